#include "core/handles/EngineRegex.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/handles/RawString.h"
#include "core/handles/Utf8Text.h"
#include "platform/Logger.h"

#include <QStringDecoder>

namespace vardun {

namespace {

// Configuration byte k, in the order of the option bits.
constexpr uint8_t ostra_regex_config::*kConfigBytes[] = {
    &ostra_regex_config::unicode_mode, &ostra_regex_config::case_insensitive,
    &ostra_regex_config::multi_line,   &ostra_regex_config::dot_matches_new_line,
    &ostra_regex_config::crlf_mode,    &ostra_regex_config::ignore_whitespace,
};

// Engine bytes that are only borrowed (a match inside the caller's text,
// the pattern) read as strict UTF-8; absent when there are none or they are
// not UTF-8.
std::optional<QString> borrowedText(slice_ref_uint8 slice)
{
    return decodeUtf8(slice.ptr, slice.len);
}

const platform::Logger& logger()
{
    static const platform::Logger log(platform::LogCategory::core);
    return log;
}

ostra_regex* compile(const QString& pattern, EngineRegex::Options options)
{
    const Utf8Text text(pattern);
    const ostra_regex_config config = options.engineConfig();
    ostra_regex* handle = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_regex_new(text.c_str(), config, err); });
    if (!handle)
        throw CoreError::internal(QStringLiteral("The engine made no regular expression."));
    return handle;
}

} // namespace

ostra_regex_config EngineRegex::Options::engineConfig() const
{
    ostra_regex_config config {};
    for (int k = 0; k < 6; ++k)
        config.*kConfigBytes[k] = (rawValue >> k) & 1 ? 1 : 0;
    return config;
}

EngineRegex::Options EngineRegex::Options::fromEngineConfig(const ostra_regex_config& config)
{
    Options options;
    for (int k = 0; k < 6; ++k) {
        if (config.*kConfigBytes[k] & 1)
            options.rawValue |= qint64(1) << k;
    }
    return options;
}

EngineRegex::Options EngineRegex::Options::defaultOptions()
{
    static const Options defaults = fromEngineConfig(ostra_regex_default_config());
    return defaults;
}

EngineRegex::EngineRegex(const QString& pattern, Options options) : FFIRepresentation(compile(pattern, options)) {}

EngineRegex::EngineRegex(ostra_regex* rawValue) : FFIRepresentation(rawValue) {}

EngineRegex::~EngineRegex()
{
    ostra_regex_free(rawValue_);
}

bool EngineRegex::isMatch(const QString& text) const
{
    const Utf8Text utf8(text);
    return ostra_regex_is_match(rawValue_, utf8.data(), utf8.size());
}

bool EngineRegex::isMatch(const QByteArray& utf8Encoded) const
{
    return ostra_regex_is_match(rawValue_, reinterpret_cast<const uint8_t*>(utf8Encoded.constData()),
                                static_cast<size_t>(utf8Encoded.size()));
}

bool EngineRegex::isMatch(const RawString& rawString) const
{
    return ostra_regex_is_match(rawValue_, rawString.rawValue().start, rawString.rawValue().len);
}

std::optional<QString> EngineRegex::find(const QString& text) const
{
    const Utf8Text utf8(text);
    return borrowedText(ostra_regex_find(rawValue_, utf8.data(), utf8.size()));
}

std::optional<QString> EngineRegex::captureGroup(qsizetype index, const QString& text) const
{
    if (index < 0)
        return std::nullopt;
    const Utf8Text utf8(text);
    return borrowedText(ostra_regex_capture(rawValue_, utf8.data(), utf8.size(), static_cast<size_t>(index)));
}

QString EngineRegex::pattern() const
{
    std::optional<QString> text = borrowedText(ostra_regex_pattern(rawValue_));
    if (!text) {
        logger().fault("The engine answered no UTF-8 pattern for a regular expression.");
        return QString();
    }
    return *text;
}

QString EngineRegex::debugDescription() const
{
    return QStringLiteral("EngineRegex(\"") + pattern() + QStringLiteral("\")");
}

QString EngineRegex::escapedPattern(const QString& literal)
{
    const Utf8Text text(literal);
    std::optional<QString> pattern = takeOptionalEngineString(ostra_regex_escape(text.c_str()));
    if (!pattern) {
        // An engine fault: a pattern that never matches is the safe
        // stand-in for a literal, wherever it is spliced in.
        logger().fault("The engine answered no escaped pattern.");
        return QStringLiteral("(*FAIL)");
    }
    return *pattern;
}

EngineRegex::Options EngineRegex::defaultOptions(bool caseInsensitive)
{
    Options options = Options::defaultOptions();
    if (caseInsensitive)
        options.insert(Options::caseInsensitive);
    return options;
}

QDebug operator<<(QDebug debug, const EngineRegex& regex)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << regex.debugDescription();
    return debug;
}

bool isValidJavaScriptRegex(const QString& pattern)
{
    const Utf8Text text(pattern);
    return ostra_js_regex_validate(text.c_str());
}

} // namespace vardun
