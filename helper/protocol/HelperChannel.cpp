#include "helper/protocol/HelperChannel.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun::helper {

namespace {

// An absolute path from the environment, else empty.
std::filesystem::path absoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path homeFolder()
{
    std::filesystem::path home = absoluteFromEnvironment("HOME");
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            home = user->pw_dir;
    }
    return home;
}

} // namespace

// The XDG rules are read here again rather than from the platform layer, so
// that this library needs nothing but the standard library and JSON.
std::filesystem::path helperSocketPath()
{
    std::filesystem::path runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!runtime.empty())
        return runtime / "vardun" / "helper.sock";
    std::filesystem::path cache = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (cache.empty())
        cache = homeFolder() / ".cache";
    return cache / "vardun" / "run" / "helper.sock";
}

std::filesystem::path helperBackupPath()
{
    std::filesystem::path state = absoluteFromEnvironment("XDG_STATE_HOME");
    if (state.empty())
        state = homeFolder() / ".local" / "state";
    return state / "vardun" / "helper" / "SystemProxyBackup.json";
}

std::filesystem::path helperLogPath()
{
    return helperBackupPath().parent_path() / kHelperLogFileName;
}

std::filesystem::path helperLeftAsChangedPath(const std::filesystem::path& backupFile)
{
    return backupFile.parent_path() / kHelperLeftAsChangedFileName;
}

void prepareSocketDirectory(const std::filesystem::path& directory)
{
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0)
        throw std::runtime_error("Cannot read the folder " + directory.string());
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw std::runtime_error("The folder " + directory.string() + " is not this user's own");
    if ((status.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0)
        throw std::runtime_error("Cannot make the folder " + directory.string() + " private");
}

namespace {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// 1 when read whole, 0 at the end of the stream before any byte, -1 otherwise.
int readAll(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            return done == 0 ? 0 : -1;
        done += static_cast<size_t>(got);
    }
    return 1;
}

} // namespace

bool writeFrame(int fd, const std::string& text)
{
    if (text.size() > kMaximumFrameLength)
        return false;
    const auto length = static_cast<uint32_t>(text.size());
    const char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                            static_cast<char>(length >> 8), static_cast<char>(length)};
    return writeAll(fd, header, sizeof header) && writeAll(fd, text.data(), text.size());
}

std::optional<std::string> readFrame(int fd, bool* endedCleanly)
{
    if (endedCleanly)
        *endedCleanly = false;
    unsigned char header[4];
    const int status = readAll(fd, reinterpret_cast<char*>(header), sizeof header);
    if (status <= 0) {
        if (endedCleanly)
            *endedCleanly = status == 0;
        return std::nullopt;
    }
    const uint32_t length = (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8)
                            | uint32_t(header[3]);
    if (length > kMaximumFrameLength)
        return std::nullopt;
    std::string text(length, '\0');
    if (length > 0 && readAll(fd, text.data(), length) != 1)
        return std::nullopt;
    return text;
}

std::optional<nlohmann::json> parseFrame(const std::string& text)
{
    nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace vardun::helper
