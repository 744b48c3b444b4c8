#include "sidebar/model/CustomFilterManager.h"

#include "filtering/FilterRule.h"
#include "foundation/utils/DomainError.h"
#include "foundation/utils/FileManagerExtensions.h"
#include "platform/AtomicFile.h"
#include "platform/XdgPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vardun {

CustomFilterManager& CustomFilterManager::shared()
{
    static CustomFilterManager store(platform::applicationSupportDirectory() / "Filters.json");
    return store;
}

CustomFilterManager::CustomFilterManager(std::filesystem::path file) : file_(std::move(file)) {}

std::shared_ptr<FilterRule> CustomFilterManager::makeDefaultFilter()
{
    return std::make_shared<FilterRule>(QStringLiteral("My Custom"),
                                        FilterIcon(FilterIconColor::purple, QStringLiteral("cat.fill")));
}

CustomFilterManager::FilterList CustomFilterManager::load()
{
    auto current = filters_.value();
    if (!current.empty())
        return current;

    std::error_code error;
    const bool exists = std::filesystem::exists(file_, error);
    if (!exists && !error) {
        filters_.send({makeDefaultFilter()});
        return filters_.value();
    }

    skipped_.clear();
    QByteArray bytes;
    try {
        if (error)
            throw platform::FileError("Cannot look at " + file_.string() + ": " + error.message(), error.value());
        const std::string contents = platform::readFile(file_);
        bytes = QByteArray(contents.data(), static_cast<qsizetype>(contents.size()));
    } catch (const platform::FileError& e) {
        setAside(true, {QString::fromStdString(e.what())}, {});
        throw DomainError(kPosixErrorDomain, e.errorNumber(), e.what());
    }

    QJsonParseError parseError;
    const auto document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        const std::string problem = parseError.error != QJsonParseError::NoError
                                        ? "the custom filters are not JSON: " + parseError.errorString().toStdString()
                                        : std::string("the custom filters are not a JSON array");
        setAside(true, {QString::fromStdString(problem)}, {});
        throw FilterDecodingError(problem);
    }
    // One filter that cannot be read costs only itself.
    FilterList loaded;
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        try {
            loaded.push_back(FilterRule::fromJSON(array.at(i)));
        } catch (const std::exception& e) {
            skipped_.append(QStringLiteral("filter %1: %2").arg(i + 1).arg(QString::fromUtf8(e.what())));
        }
    }
    filters_.send(loaded);
    if (!skipped_.isEmpty())
        setAside(false, skipped_, loaded);
    return filters_.value();
}

void CustomFilterManager::setAside(bool wholeFile, QStringList problems, const FilterList& kept)
{
    Damage damage {wholeFile, std::move(problems), file_};
    try {
        damage.keptAt = platform::moveAside(file_);
    } catch (const platform::FileError&) {
        // Where it is, then; the first write tries again.
        keepsFileAside_ = true;
    }
    // A damage already told of (a file that cannot be moved, read again by
    // the next window) is not told again.
    if (!std::exchange(damageNoted_, true))
        damage_ = std::move(damage);
    if (keepsFileAside_)
        return;
    try {
        writeFileAtomically(QFile::decodeName(file_.c_str()), encodeFilterRules(kept));
    } catch (const std::exception&) {
        // The filters read are in memory, and the next change writes them.
    }
}

void CustomFilterManager::write()
{
    const QString folder = QFile::decodeName(file_.parent_path().c_str());
    ensureDirectoryExists(QUrl::fromLocalFile(folder));
    if (keepsFileAside_) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(file_, error))) {
            try {
                platform::moveAside(file_);
            } catch (const platform::FileError& e) {
                throw DomainError(kPosixErrorDomain, e.errorNumber(), e.what());
            }
        }
        keepsFileAside_ = false;
    }
    writeFileAtomically(QFile::decodeName(file_.c_str()), encodeFilterRules(filters_.value()));
}

void CustomFilterManager::commit(FilterList list, const FilterList& former)
{
    filters_.send(list);
    try {
        write();
    } catch (...) {
        filters_.send(former);
        throw;
    }
}

void CustomFilterManager::insert(std::shared_ptr<FilterRule> filter, size_t index)
{
    const auto former = filters_.value();
    auto list = former;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), std::move(filter));
    commit(std::move(list), former);
}

void CustomFilterManager::deleteFilters(const FilterList& filters)
{
    const auto former = filters_.value();
    auto list = former;
    std::erase_if(list, [&](const std::shared_ptr<FilterRule>& rule) {
        return std::any_of(filters.begin(), filters.end(),
                           [&](const std::shared_ptr<FilterRule>& gone) { return gone->id() == rule->id(); });
    });
    commit(std::move(list), former);
}

void CustomFilterManager::save()
{
    write();
}

} // namespace vardun
