#include "rules/RulesFileTransaction.h"

#include "foundation/alerts/ErrorDescription.h"
#include "platform/AtomicFile.h"
#include "rules/RulesError.h"
#include "rules/RulesFileKinds.h"

#include <QFile>
#include <QStringList>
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
    stagedRemovalURLs_.push_back(parked);
}

void RulesFileTransaction::commit()
{
    beforeStep("commit");
    if (!stagedRemovalURLs_.empty())
        itemRemover_(stagedRemovalURLs_);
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
    stagedRemovalURLs_.clear();
}

namespace {

std::optional<fs::path> moveToFreedesktopTrash(const fs::path& url)
{
    QString inTrash;
    if (!QFile::moveToTrash(pathText(url), &inTrash))
        throw DomainError(QString::fromLatin1(kPosixErrorDomain), EIO,
                          QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(pathText(url.filename())));
    if (inTrash.isEmpty())
        return std::nullopt;
    return fs::path(inTrash.toStdString());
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

void moveItemsToTrash(const std::vector<fs::path>& urls)
{
    moveItemsToTrash(urls, moveToFreedesktopTrash);
}

RulesItemRemover trashItemRemover()
{
    return [](const std::vector<fs::path>& urls) { moveItemsToTrash(urls); };
}

void moveItemsToTrash(const std::vector<fs::path>& urls, const RulesTrasher& trash)
{
    std::vector<std::pair<fs::path, fs::path>> moved;
    std::exception_ptr failure;
    for (const auto& url : urls) {
        try {
            const auto inTrash = trash(url);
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
