#include "sessions/MessageContentFileCache.h"

#include "foundation/utils/DomainError.h"
#include "platform/Logger.h"
#include "platform/XdgPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun {

namespace {

constexpr qsizetype kMaximumFileNameBytes = 255; // NAME_MAX of the usual file systems
constexpr qsizetype kMaximumKeptExtension = 32;

[[noreturn]] void throwPosixError(int error, const QString& what, const QString& path)
{
    throw DomainError(QString::fromLatin1(kPosixErrorDomain), error,
                      QStringLiteral("%1 “%2”: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(error))));
}

// Creates each missing folder on the way to `path` private to the user.
// Folders that exist already are left as they are.
void createMissingFolders(const std::filesystem::path& path)
{
    std::filesystem::path prefix;
    for (const auto& component : path) {
        prefix /= component;
        if (component == prefix.root_path() || component.empty())
            continue;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throwPosixError(errno, QStringLiteral("Could not create the folder"),
                            QString::fromStdString(prefix.string()));
    }
}

// The cache's own folder must be a real folder of this user, readable by no
// one else: contents of captured messages are written below it.
void makePrivateFolder(const std::filesystem::path& path)
{
    const auto text = QString::fromStdString(path.string());
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throwPosixError(errno, QStringLiteral("Could not create the folder"), text);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throwPosixError(errno, QStringLiteral("Could not read the folder"), text);
    if (!S_ISDIR(info.st_mode))
        throwPosixError(ENOTDIR, QStringLiteral("Not a folder"), text);
    if (info.st_uid != ::geteuid())
        throwPosixError(EACCES, QStringLiteral("The folder belongs to another user"), text);
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        throwPosixError(errno, QStringLiteral("Could not make the folder private"), text);
}

void writeNewFile(const QString& path, const QByteArray& content)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throwPosixError(errno, QStringLiteral("Could not create the file"), path);
    const char* data = content.constData();
    qsizetype remaining = content.size();
    while (remaining > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(remaining));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throwPosixError(error, QStringLiteral("Could not write the file"), path);
        }
        data += written;
        remaining -= written;
    }
    if (::close(fd) != 0)
        throwPosixError(errno, QStringLiteral("Could not write the file"), path);
}

// Drops whole characters from the end of `text` until its UTF-8 form fits.
QString cutToBytes(QString text, qsizetype bytes)
{
    while (!text.isEmpty() && text.toUtf8().size() > bytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

std::string describeErrno(int error, const std::string& what, const std::string& path)
{
    return what + " “" + path + "”: " + std::strerror(error);
}

// Empties the open folder `folder` (and closes it). Every entry is reached
// relative to its folder's descriptor and opened with O_NOFOLLOW, so a link,
// or a folder swapped for one meanwhile, is removed as a link and never
// leads out. Answers the first failure's description, empty when all went.
std::string removeContents(int folder, const std::string& path)
{
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        const int error = errno;
        ::close(folder);
        return describeErrno(error, "Could not list", path);
    }
    // Names first, removals after: readdir's view of a folder that changes
    // under it is unspecified.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    std::string failure;
    for (const std::string& name : names) {
        const std::string child = path + '/' + name;
        if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno != EISDIR) {
            if (failure.empty())
                failure = describeErrno(errno, "Could not remove", child);
            continue;
        }
        const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::string innerFailure = inner < 0 ? describeErrno(errno, "Could not open", child)
                                             : removeContents(inner, child);
        if (innerFailure.empty() && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            innerFailure = describeErrno(errno, "Could not remove", child);
        if (failure.empty())
            failure = std::move(innerFailure);
    }
    ::closedir(listing);
    return failure;
}

// Removes the folder at `path` with its contents when it is a real folder of
// this user; anything else there is not the cache's and stays.
std::string removeOwnFolder(const std::string& path)
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno == ENOENT)
            return {};
        return describeErrno(errno == ELOOP ? ENOTDIR : errno, "Left alone, not a folder of the cache", path);
    }
    struct stat info {};
    if (::fstat(folder, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(folder);
        return describeErrno(EACCES, "Left alone, the folder belongs to another user", path);
    }
    if (std::string failure = removeContents(folder, path); !failure.empty())
        return failure;
    // rmdir() never follows a final link: a folder swapped for one stays.
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
        return describeErrno(errno, "Could not remove", path);
    return {};
}

} // namespace

MessageContentFileCache& MessageContentFileCache::shared()
{
    static MessageContentFileCache instance(defaultTemporaryDirectory());
    return instance;
}

MessageContentFileCache::MessageContentFileCache(QString temporaryDirectory)
    : temporaryDirectory_(std::move(temporaryDirectory))
{
}

QString MessageContentFileCache::defaultTemporaryDirectory()
{
    return QString::fromStdString((platform::xdgCacheHome() / "vardun" / "TemporaryItems").string());
}

QString MessageContentFileCache::safeFileName(const QString& fileName)
{
    QString name = fileName;
    for (QChar& character : name) {
        if (character == u'/' || character == u'\\' || character == QChar(u'\0'))
            character = u'_';
    }
    if (name.isEmpty() || name == u"." || name == u"..")
        return QStringLiteral("content");
    if (name.toUtf8().size() <= kMaximumFileNameBytes)
        return name;

    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension;
    if (dot > 0 && name.size() - dot <= kMaximumKeptExtension + 1)
        extension = name.mid(dot);
    QString stem = cutToBytes(name.left(name.size() - extension.size()),
                              kMaximumFileNameBytes - extension.toUtf8().size());
    if (stem.isEmpty())
        stem = QStringLiteral("content");
    return stem + extension;
}

std::optional<QUrl> MessageContentFileCache::contentURL(const QUuid& key)
{
    const auto entry = temporaryFiles_.constFind(key);
    if (entry == temporaryFiles_.constEnd())
        return std::nullopt;
    if (QFileInfo::exists(entry->toLocalFile()))
        return *entry;
    temporaryFiles_.erase(entry);
    return std::nullopt;
}

QUrl MessageContentFileCache::store(const QByteArray& content, const QString& fileName, const QUuid& key)
{
    const std::filesystem::path root(temporaryDirectory_.toStdString());
    if (root.has_parent_path())
        createMissingFolders(root.parent_path());
    makePrivateFolder(root);

    const QString folder = temporaryDirectory_ + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throwPosixError(errno, QStringLiteral("Could not create the folder"), folder);

    const QString path = folder + u'/' + safeFileName(fileName);
    writeNewFile(path, content);

    const QUrl url = QUrl::fromLocalFile(path);
    temporaryFiles_.insert(key, url);
    return url;
}

bool MessageContentFileCache::removeLeftovers()
{
    const std::string failure = removeOwnFolder(QFile::encodeName(temporaryDirectory_).toStdString());
    if (failure.empty())
        return true;
    platform::Logger("Default").error("Message content cache: " + failure);
    return false;
}

void MessageContentFileCache::clear()
{
    removeLeftovers();
    temporaryFiles_.clear();
}

} // namespace vardun
