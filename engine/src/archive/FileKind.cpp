#include "archive/FileKind.h"

#include "archive/ArchiveFormat.h"
#include "ffi/Boundary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace ostra::archive {

namespace {

constexpr std::string_view kSqliteHeader {"SQLite format 3\0", 16};
constexpr size_t kApplicationIdOffset = 68;

bool isArchive(std::string_view head)
{
    if (head.size() < kApplicationIdOffset + 4 || !head.starts_with(kSqliteHeader))
        return false;
    uint32_t id = 0;
    for (size_t i = 0; i < 4; ++i)
        id = (id << 8) | static_cast<unsigned char>(head[kApplicationIdOffset + i]);
    return static_cast<int32_t>(id) == kApplicationId;
}

std::string_view skipSpace(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

bool isHar(std::string_view head)
{
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    head = skipSpace(head);
    if (!head.starts_with('{'))
        return false;
    head = skipSpace(head.substr(1));
    if (!head.starts_with("\"log\""))
        return false;
    return skipSpace(head.substr(5)).starts_with(':');
}

} // namespace

FileKind fileKindOf(std::string_view head)
{
    if (isArchive(head))
        return FileKind::archive;
    if (isHar(head))
        return FileKind::har;
    return FileKind::other;
}

FileKind fileKindOfFile(const std::string& path)
{
    const auto failed = [&](int error) {
        return EngineFailure("Could not read the file", {path + ": " + std::strerror(error)});
    };
    // A pipe opened without O_NONBLOCK would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw failed(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw failed(error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw failed(EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileKind::other;
    }
    std::string head(kFileKindHeadBytes, '\0');
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw failed(error);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    head.resize(got);
    return fileKindOf(head);
}

} // namespace ostra::archive
