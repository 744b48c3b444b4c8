#include "app/sessions/MessageContentFileCache.h"

#include "foundation/utils/DomainError.h"
#include "platform/Identifiers.h"
#include "platform/XdgPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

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
    auto base = platform::xdgRuntimeDir();
    if (base.empty())
        base = platform::xdgCacheHome();
    return QString::fromStdString((base / platform::kApplicationIdentifier / "TemporaryItems").string());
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

void MessageContentFileCache::clear()
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(temporaryDirectory_.toStdString()), ignored);
    temporaryFiles_.clear();
}

} // namespace vardun
