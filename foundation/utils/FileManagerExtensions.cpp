#include "foundation/utils/FileManagerExtensions.h"

#include "platform/AtomicFile.h"

#include <QFile>

#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun {

namespace {

enum class Entry { none, file, folder };

DomainError urlError(std::int64_t code, const char* description)
{
    return DomainError(kUrlErrorDomain, code, description);
}

QByteArray localPath(const QUrl& location)
{
    if (!location.isLocalFile())
        throw urlError(kUrlErrorBadUrl, "The URL is not a file URL.");
    return QFile::encodeName(location.toLocalFile());
}

// Anything we cannot stat counts as nothing, as with the platform's existence
// test: a later creation then reports the real cause.
Entry entryAt(const QByteArray& path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return Entry::none;
    return S_ISDIR(info.st_mode) ? Entry::folder : Entry::file;
}

void createFolders(const QByteArray& path)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error)
        throw DomainError(kPosixErrorDomain, error.value(),
                          "Cannot create the folder " + path.toStdString() + ": " + error.message());
}

} // namespace

bool directoryExists(const QUrl& location)
{
    if (!location.isLocalFile())
        return false;
    return entryAt(QFile::encodeName(location.toLocalFile())) == Entry::folder;
}

void ensureDirectoryExists(const QUrl& location)
{
    const QByteArray path = localPath(location);
    switch (entryAt(path)) {
    case Entry::none:
        createFolders(path);
        return;
    case Entry::folder:
        return;
    case Entry::file:
        throw urlError(0, "URL already exists as a file.");
    }
}

void ensureFileExists(const QUrl& location)
{
    const QByteArray path = localPath(location);
    switch (entryAt(path)) {
    case Entry::none: {
        // O_EXCL: a file that appeared since the test is not truncated.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    case Entry::file:
        return;
    case Entry::folder:
        throw urlError(0, "URL already exists as a directory.");
    }
}

void writeFileAtomically(const QString& path, QByteArrayView bytes)
{
    try {
        platform::writeFileAtomically(QFile::encodeName(path).toStdString(),
                                      std::string_view(bytes.data(), static_cast<size_t>(bytes.size())));
    } catch (const platform::FileError& e) {
        throw DomainError(kPosixErrorDomain, e.errorNumber(), e.what());
    }
}

} // namespace vardun
