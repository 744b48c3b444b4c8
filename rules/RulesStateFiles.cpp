#include "rules/RulesStateFiles.h"

#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"
#include "toml/TOMLDecoder.h"
#include "toml/TOMLEncoder.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vardun {

namespace {

// A wrong value outside `general_rules` counts as an absent one.
template <class Read>
auto lenient(Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

constexpr std::array<bool RulesGeneralState::*, 5> kFlags = {
    &RulesGeneralState::certificatesEnabled, &RulesGeneralState::decryptionEnabled,
    &RulesGeneralState::dnsOverrideEnabled, &RulesGeneralState::loggingEnabled,
    &RulesGeneralState::contentMappingEnabled};

constexpr std::array<std::optional<bool> RulesProfileMetadataFile::GeneralRulesSection::*, 5> kSectionFlags = {
    &RulesProfileMetadataFile::GeneralRulesSection::certificates,
    &RulesProfileMetadataFile::GeneralRulesSection::decryption,
    &RulesProfileMetadataFile::GeneralRulesSection::dnsOverride,
    &RulesProfileMetadataFile::GeneralRulesSection::logging,
    &RulesProfileMetadataFile::GeneralRulesSection::contentMapping};

// Plain text order: Unicode scalar values of the composed form, which is
// the order of the UTF-8 bytes.
QStringList sortedByScalars(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.normalized(QString::NormalizationForm_C).toUtf8()
               < b.normalized(QString::NormalizationForm_C).toUtf8();
    });
    return names;
}

} // namespace

bool RulesGeneralState::isEnabled(RulesGeneralRuleID id) const
{
    return this->*kFlags[static_cast<size_t>(id)];
}

void RulesGeneralState::setEnabled(RulesGeneralRuleID id, bool enabled)
{
    this->*kFlags[static_cast<size_t>(id)] = enabled;
}

QStringList normalizedNames(const QStringList& names)
{
    QStringList result;
    QSet<QString> seen;
    for (const auto& name : names) {
        if (!name.isEmpty() && !seen.contains(name)) {
            seen.insert(name);
            result << name;
        }
    }
    return result;
}

RulesRootMetadataFile::ProfileSection RulesRootMetadataFile::ProfileSection::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {lenient([&] { return c.decodeIfPresent<QString>("active"); })};
}

void RulesRootMetadataFile::ProfileSection::encode(TOMLRecordEncoder& encoder) const
{
    encoder.container().encodeIfPresent(active, "active");
}

RulesRootMetadataFile RulesRootMetadataFile::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {lenient([&] { return c.decodeIfPresent<ProfileSection>("profile"); })};
}

void RulesRootMetadataFile::encode(TOMLRecordEncoder& encoder) const
{
    encoder.container().encodeIfPresent(profile, "profile");
}

RulesProfileMetadataFile::GeneralRulesSection RulesProfileMetadataFile::GeneralRulesSection::decode(
    const TOMLRecordDecoder& decoder)
{
    GeneralRulesSection section;
    const auto c = decoder.container();
    for (const auto id : kAllRulesGeneralRuleIDs)
        section.*kSectionFlags[static_cast<size_t>(id)] = c.decodeIfPresent<bool>(rawValue(id));
    return section;
}

void RulesProfileMetadataFile::GeneralRulesSection::encode(TOMLRecordEncoder& encoder) const
{
    auto c = encoder.container();
    for (const auto id : kAllRulesGeneralRuleIDs)
        c.encodeIfPresent(this->*kSectionFlags[static_cast<size_t>(id)], rawValue(id));
}

RulesProfileMetadataFile::RuleSetsSection RulesProfileMetadataFile::RuleSetsSection::decode(
    const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {lenient([&] { return c.decodeIfPresent<QStringList>("order"); })};
}

void RulesProfileMetadataFile::RuleSetsSection::encode(TOMLRecordEncoder& encoder) const
{
    encoder.container().encodeIfPresent(order, "order");
}

RulesProfileMetadataFile RulesProfileMetadataFile::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {c.decodeIfPresent<GeneralRulesSection>("general_rules"),
            lenient([&] { return c.decodeIfPresent<RuleSetsSection>("rulesets"); })};
}

void RulesProfileMetadataFile::encode(TOMLRecordEncoder& encoder) const
{
    auto c = encoder.container();
    c.encodeIfPresent(generalRules, "general_rules");
    c.encodeIfPresent(ruleSets, "rulesets");
}

RulesRuleSetMetadataFile::RuleSetSection RulesRuleSetMetadataFile::RuleSetSection::decode(
    const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {lenient([&] { return c.decodeIfPresent<bool>("enabled"); }),
            lenient([&] { return c.decodeIfPresent<QStringList>("disabled_rules"); }),
            lenient([&] { return c.decodeIfPresent<QStringList>("order"); })};
}

void RulesRuleSetMetadataFile::RuleSetSection::encode(TOMLRecordEncoder& encoder) const
{
    auto c = encoder.container();
    c.encodeIfPresent(enabled, "enabled");
    c.encodeIfPresent(disabledRules, "disabled_rules");
    c.encodeIfPresent(order, "order");
}

RulesRuleSetMetadataFile RulesRuleSetMetadataFile::decode(const TOMLRecordDecoder& decoder)
{
    const auto c = decoder.container();
    return {lenient([&] { return c.decodeIfPresent<RuleSetSection>("ruleset"); })};
}

void RulesRuleSetMetadataFile::encode(TOMLRecordEncoder& encoder) const
{
    encoder.container().encodeIfPresent(ruleSet, "ruleset");
}

std::optional<QString> decodeActiveProfileName(const QString& text)
{
    const auto file = TOMLDecoder().decode<RulesRootMetadataFile>(text);
    if (!file.profile || !file.profile->active || file.profile->active->isEmpty())
        return std::nullopt;
    return file.profile->active;
}

RulesGeneralState decodeProfileState(const QString& text)
{
    const auto file = TOMLDecoder().decode<RulesProfileMetadataFile>(text);
    RulesGeneralState state;
    if (file.generalRules) {
        for (const auto id : kAllRulesGeneralRuleIDs) {
            if (const auto& flag = (*file.generalRules).*kSectionFlags[static_cast<size_t>(id)])
                state.setEnabled(id, *flag);
        }
    }
    if (file.ruleSets && file.ruleSets->order)
        state.ruleSetOrder = normalizedNames(*file.ruleSets->order);
    return state;
}

RuleSetState decodeRuleSetState(const QString& text)
{
    const auto file = TOMLDecoder().decode<RulesRuleSetMetadataFile>(text);
    RuleSetState state;
    if (!file.ruleSet)
        return state;
    state.isEnabled = file.ruleSet->enabled.value_or(true);
    const QStringList disabled = normalizedNames(file.ruleSet->disabledRules.value_or(QStringList()));
    state.disabledRuleNames = QSet<QString>(disabled.begin(), disabled.end());
    state.ruleOrder = normalizedNames(file.ruleSet->order.value_or(QStringList()));
    return state;
}

QString rootMetadataText(const RulesRootMetadataFile& file)
{
    return TOMLEncoder().encodeToString(file);
}

QString rootMetadataText(const QString& activeProfile)
{
    RulesRootMetadataFile file;
    if (!activeProfile.isEmpty())
        file.profile = RulesRootMetadataFile::ProfileSection {activeProfile};
    return rootMetadataText(file);
}

QString profileMetadataText(const RulesProfileMetadataFile& file)
{
    return TOMLEncoder().encodeToString(file);
}

QString profileMetadataText(const RulesGeneralState& state)
{
    RulesProfileMetadataFile file;
    file.generalRules.emplace();
    for (const auto id : kAllRulesGeneralRuleIDs)
        (*file.generalRules).*kSectionFlags[static_cast<size_t>(id)] = state.isEnabled(id);
    if (!state.ruleSetOrder.isEmpty())
        file.ruleSets = RulesProfileMetadataFile::RuleSetsSection {normalizedNames(state.ruleSetOrder)};
    return profileMetadataText(file);
}

QString ruleSetMetadataText(const RulesRuleSetMetadataFile& file)
{
    return TOMLEncoder().encodeToString(file);
}

QString ruleSetMetadataText(const RuleSetState& state)
{
    RulesRuleSetMetadataFile::RuleSetSection section;
    section.enabled = state.isEnabled;
    if (!state.disabledRuleNames.isEmpty())
        section.disabledRules = normalizedNames(
            sortedByScalars(QStringList(state.disabledRuleNames.begin(), state.disabledRuleNames.end())));
    if (!state.ruleOrder.isEmpty())
        section.order = normalizedNames(state.ruleOrder);
    return ruleSetMetadataText(RulesRuleSetMetadataFile {section});
}

void throwMetadataInvalid(const fs::path& file, const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TOMLDecodingError& decoding) {
        throw RulesError::metadataInvalid(file, decoding.description());
    } catch (const DecodingError& decoding) {
        throw RulesError::metadataInvalid(file, decoding.description());
    }
}

namespace {

[[noreturn]] void throwStateUnreadable(const fs::path& file, const char* action, const QString& reason)
{
    throw RulesError::metadataUnreadable(file, QLatin1String(action) + pathText(file) + QStringLiteral(": ") + reason);
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The bytes of a state file. The engine reads only a regular file that is
// not a link; here a FIFO must not block the caller and a device or a huge
// file must not be read to its end before the size is known.
std::string readStateBytes(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throwStateUnreadable(file, "Cannot open ",
                             error == ELOOP ? QStringLiteral("it is a symbolic link") : systemErrorText(error));
    }
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throwStateUnreadable(file, "Cannot read ", systemErrorText(errno));
    if (!S_ISREG(status.st_mode))
        throwStateUnreadable(file, "Cannot read ", QStringLiteral("it is not a regular file"));
    const std::int64_t limit = DecodingLimits::defaultLimits.maxInputSize;
    const auto tooLarge = [&] {
        throwMetadataInvalid(file, std::make_exception_ptr(TOMLDecodingError::inputTooLarge(limit)));
    };
    if (status.st_size > limit)
        tooLarge();
    // At most one byte past the limit, should the file grow meanwhile.
    std::string bytes(static_cast<size_t>(status.st_size) + 1, '\0');
    size_t length = 0;
    for (;;) {
        if (length == bytes.size()) {
            if (length > static_cast<size_t>(limit))
                tooLarge();
            bytes.resize(std::min(bytes.size() * 2, static_cast<size_t>(limit) + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + length, bytes.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwStateUnreadable(file, "Cannot read ", systemErrorText(errno));
        if (n == 0)
            break;
        length += static_cast<size_t>(n);
    }
    bytes.resize(length);
    return bytes;
}

} // namespace

QString readStateText(const fs::path& file)
{
    const std::string bytes = readStateBytes(file);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        throw RulesError::metadataUnreadable(file, QStringLiteral("The file is not valid UTF-8 text."));
    return text;
}

namespace {

template <class State, class Decode>
State readState(const fs::path& directory, Decode decode)
{
    const fs::path file = directory / kRulesStateFileName;
    if (!itemExists(file))
        return State {};
    return decodeStateText(file, readStateText(file), decode);
}

} // namespace

RulesGeneralState readProfileState(const fs::path& profileDirectory)
{
    return readState<RulesGeneralState>(profileDirectory, decodeProfileState);
}

RuleSetState readRuleSetState(const fs::path& ruleSetDirectory)
{
    return readState<RuleSetState>(ruleSetDirectory, decodeRuleSetState);
}

} // namespace vardun
