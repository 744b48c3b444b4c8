#include "rules/RulesFileTransaction.h"

#include "foundation/alerts/ErrorDescription.h"
#include "platform/AtomicFile.h"
#include "platform/Logger.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vardun {

namespace {

QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

[[noreturn]] void fail(const char* what, const fs::path& a, const fs::path& b, int error)
{
    throw fs::filesystem_error(what, a, b, std::error_code(error, std::generic_category()));
}

// A rename that never replaces what stands at the destination: rename(2)
// would silently put a file over a file or a folder over an empty folder.
void renameWithoutReplacing(const fs::path& source, const fs::path& destination)
{
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        fail("cannot move", source, destination, errno);
    // A file system without the flag: the check and the rename are two steps.
    if (itemExists(destination))
        fail("cannot move", source, destination, EEXIST);
    if (::rename(source.c_str(), destination.c_str()) != 0)
        fail("cannot move", source, destination, errno);
}

// A folder that did not exist before (with the permissions of `like`, if
// given): one that appeared meanwhile is someone else's, never taken over.
void makeNewDirectory(const fs::path& path, const std::optional<fs::path>& like = std::nullopt)
{
    if (!(like ? fs::create_directory(path, *like) : fs::create_directory(path)))
        fail("cannot create directory", path, {}, EEXIST);
}

void makeNewFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create", path, {}, errno);
    ::close(fd);
}

void removeIfPresent(const fs::path& path)
{
    if (itemExists(path))
        fs::remove_all(path);
}

QString describe(const std::exception_ptr& error)
{
    return errorDescription(error);
}

} // namespace

namespace {

thread_local RulesFileTransaction::StepHook stepHook;

const platform::Logger& transactionLogger()
{
    static const platform::Logger logger("Rules.Store");
    return logger;
}

} // namespace

void RulesFileTransaction::setStepHookForTesting(StepHook hook)
{
    stepHook = std::move(hook);
}

void RulesFileTransaction::beforeStep(const char* step)
{
    if (stepHook)
        stepHook(step);
}

RulesFileTransaction::RulesFileTransaction(fs::path stagingParentURL, RulesItemRemover itemRemover)
    : stagingParentURL_(std::move(stagingParentURL)), itemRemover_(std::move(itemRemover))
{
}

void RulesFileTransaction::createDirectory(const fs::path& url)
{
    beforeStep("create directory");
    makeNewDirectory(url);
    rollbackActions_.push_back({QStringLiteral("remove ") + pathText(url), [url] { removeIfPresent(url); }});
}

void RulesFileTransaction::copyItem(const fs::path& source, const fs::path& destination)
{
    beforeStep("copy");
    const auto kind = fs::symlink_status(source).type();
    if (kind == fs::file_type::symlink) {
        fs::copy_symlink(source, destination); // symlink(2) never replaces
    } else {
        // The destination is made here and only when nothing stands there, so
        // that a copy cut short takes away nothing but what it made itself.
        if (kind == fs::file_type::directory)
            makeNewDirectory(destination, source);
        else
            makeNewFile(destination);
        try {
            if (kind == fs::file_type::directory) {
                for (const auto& entry : fs::directory_iterator(source))
                    fs::copy(entry.path(), destination / entry.path().filename(),
                             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            } else {
                fs::copy_file(source, destination, fs::copy_options::overwrite_existing);
            }
        } catch (...) {
            // A copy cut short is no step to undo, so it is taken away here.
            std::error_code ignored;
            fs::remove_all(destination, ignored);
            throw;
        }
    }
    rollbackActions_.push_back(
        {QStringLiteral("remove ") + pathText(destination), [destination] { removeIfPresent(destination); }});
}

void RulesFileTransaction::moveItem(const fs::path& source, const fs::path& destination)
{
    beforeStep("move");
    renameWithoutReplacing(source, destination);
    rollbackActions_.push_back(
        {QStringLiteral("move ") + pathText(destination) + QStringLiteral(" back"), [source, destination] {
             if (itemExists(destination))
                 renameWithoutReplacing(destination, source);
         }});
}

void RulesFileTransaction::writeFile(const QString& text, const fs::path& url)
{
    beforeStep("write");
    // A link would lead the write out of the rules folder (a state.toml
    // pointing at any file the user can write).
    if (isSymbolicLink(url))
        fail("cannot write through a symbolic link", url, {}, ELOOP);
    std::optional<std::string> previous;
    if (itemExists(url))
        previous = platform::readFile(url);
    const QByteArray bytes = text.toUtf8();
    platform::writeFileAtomicallyNoFollow(url, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    rollbackActions_.push_back({QStringLiteral("restore ") + pathText(url), [url, previous] {
                                    if (previous)
                                        platform::writeFileAtomicallyNoFollow(url, *previous);
                                    else
                                        removeIfPresent(url);
                                }});
}

const fs::path& RulesFileTransaction::stagingDirectory()
{
    if (!stagingDirectoryURL_) {
        const fs::path folder = stagingParentURL_ / (kRulesStagingPrefix + uuidText().toStdString());
        makeNewDirectory(folder);
        stagingDirectoryURL_ = folder;
        rollbackActions_.push_back({QStringLiteral("remove staging directory"), [folder] { removeIfPresent(folder); }});
    }
    return *stagingDirectoryURL_;
}

void RulesFileTransaction::stageRemoval(const fs::path& url)
{
    beforeStep("stage removal");
    if (!itemExists(url))
        return;
    // One container per item keeps two items of the same name apart.
    const fs::path container = stagingDirectory() / uuidText().toStdString();
    makeNewDirectory(container);
    const fs::path parked = container / url.filename();
    moveItem(url, parked);
    stagedRemovals_.push_back({parked, url});
}

std::vector<fs::path> RulesFileTransaction::stagedRemovalURLs() const
{
    std::vector<fs::path> urls;
    for (const RulesRemovedItem& item : stagedRemovals_)
        urls.push_back(item.url);
    return urls;
}

void RulesFileTransaction::commit()
{
    beforeStep("commit");
    if (!stagedRemovals_.empty())
        itemRemover_(stagedRemovals_);
    if (stagingDirectoryURL_) {
        std::error_code ignored; // the change is made; a stray staging folder is harmless
        fs::remove_all(*stagingDirectoryURL_, ignored);
    }
    clear();
}

void RulesFileTransaction::rollback(const std::exception_ptr& error)
{
    QStringList notes;
    for (auto entry = rollbackActions_.rbegin(); entry != rollbackActions_.rend(); ++entry) {
        try {
            entry->action();
        } catch (...) {
            notes << entry->description + QStringLiteral(": ") + describe(std::current_exception());
        }
    }
    clear();
    if (!notes.isEmpty())
        throw RulesError::rollbackFailed(describe(error), notes.join(QStringLiteral("; ")));
    std::rethrow_exception(error);
}

void RulesFileTransaction::run(const std::function<void()>& steps)
{
    try {
        steps();
        commit();
    } catch (...) {
        rollback(std::current_exception());
    }
}

void RulesFileTransaction::clear()
{
    rollbackActions_.clear();
    stagingDirectoryURL_.reset();
    stagedRemovals_.clear();
}

namespace {

std::optional<fs::path> moveToFreedesktopTrash(const RulesRemovedItem& item)
{
    // Without the data folder Qt makes the Trash's folders in the current
    // folder instead.
    std::error_code ignored;
    fs::create_directories(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(),
                           ignored);
    QString inTrash;
    if (!QFile::moveToTrash(pathText(item.url), &inTrash))
        throw DomainError(QString::fromLatin1(kPosixErrorDomain), EIO,
                          QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(pathText(item.url.filename())));
    if (inTrash.isEmpty())
        return std::nullopt;
    const fs::path trashed(inTrash.toStdString());
    if (item.originalURL != item.url) {
        try {
            recordOriginalPlaceInTrash(trashed, item);
        } catch (const std::exception& error) {
            // The item is safe in the Trash all the same, only harder to
            // put back: not worth undoing the user's change for.
            transactionLogger().error("The Trash's record of " + trashed.string() + " still names " + item.url.string()
                                      + ": " + error.what());
        }
    }
    return trashed;
}

// Taking an item back out of the Trash also drops its record there, so
// that the Trash does not list an entry whose file is gone.
void restoreFromTrash(const fs::path& inTrash, const fs::path& url)
{
    renameWithoutReplacing(inTrash, url);
    const fs::path trashRoot = inTrash.parent_path().parent_path();
    if (inTrash.parent_path().filename() == "files") {
        std::error_code ignored;
        fs::remove(trashRoot / "info" / (inTrash.filename().string() + ".trashinfo"), ignored);
    }
}

} // namespace

void moveItemsToTrash(const std::vector<RulesRemovedItem>& items)
{
    moveItemsToTrash(items, moveToFreedesktopTrash);
}

RulesItemRemover trashItemRemover()
{
    return [](const std::vector<RulesRemovedItem>& items) { moveItemsToTrash(items); };
}

void recordOriginalPlaceInTrash(const fs::path& inTrash, const RulesRemovedItem& item)
{
    if (inTrash.parent_path().filename() != "files")
        throw std::runtime_error("not in a Trash's files folder");
    const fs::path record = inTrash.parent_path().parent_path() / "info" / (inTrash.filename().string() + ".trashinfo");
    const std::string text = platform::readFile(record);
    const std::string key = "Path=";
    const size_t at = text.starts_with(key) ? 0 : text.find("\n" + key);
    if (at == std::string::npos)
        throw std::runtime_error("no Path in " + record.string());
    const size_t valueStart = at + (at == 0 ? 0 : 1) + key.size();
    const size_t valueEnd = std::min(text.find('\n', valueStart), text.size());
    const fs::path recorded = QUrl::fromPercentEncoding(
                                  QByteArray::fromStdString(text.substr(valueStart, valueEnd - valueStart)))
                                  .toStdString();
    // A Trash on another device than the home folder records paths from
    // its device's top folder: the original's is written the same way.
    fs::path place = fs::absolute(item.originalURL);
    if (recorded.is_relative()) {
        const fs::path parked = fs::absolute(item.url);
        const std::string parkedText = parked.string();
        const std::string tail = "/" + recorded.string();
        if (!parkedText.ends_with(tail))
            throw std::runtime_error("the recorded " + recorded.string() + " is not where the item lay");
        place = place.lexically_relative(parkedText.substr(0, parkedText.size() - tail.size()));
        if (place.empty() || *place.begin() == "..")
            place = fs::absolute(item.originalURL);
    }
    // Percent-encoded, the slashes kept: the freedesktop Trash format.
    const std::string value = QUrl::toPercentEncoding(pathText(place), "/").toStdString();
    platform::writeFileAtomically(record, text.substr(0, valueStart) + value + text.substr(valueEnd), 0600);
}

void moveItemsToTrash(const std::vector<RulesRemovedItem>& items, const RulesTrasher& trash)
{
    std::vector<std::pair<fs::path, fs::path>> moved;
    std::exception_ptr failure;
    for (const auto& item : items) {
        const fs::path& url = item.url;
        try {
            const auto inTrash = trash(item);
            if (!inTrash) {
                failure = std::make_exception_ptr(RulesError::rollbackFailed(
                    QStringLiteral("Move ") + pathText(url.filename()) + QStringLiteral(" to Trash"),
                    QStringLiteral("The Trash location was not returned")));
                break;
            }
            moved.emplace_back(url, *inTrash);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    if (!failure)
        return;
    QStringList notes;
    for (auto pair = moved.rbegin(); pair != moved.rend(); ++pair) {
        try {
            restoreFromTrash(pair->second, pair->first);
        } catch (...) {
            notes << QStringLiteral("restore ") + pathText(pair->first.filename()) + QStringLiteral(": ")
                         + describe(std::current_exception());
        }
    }
    if (!notes.isEmpty())
        throw RulesError::rollbackFailed(describe(failure), notes.join(QStringLiteral("; ")));
    std::rethrow_exception(failure);
}

} // namespace vardun
