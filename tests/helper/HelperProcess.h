#pragma once

#include "helper/protocol/HelperChannel.h"
#include "helper/protocol/HelperProtocol.h"
#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vardun::testing {

// A program run by a test, its standard output on a pipe; killed with the
// object when it still runs. `environment` adds to the test's, or replaces
// its variables. `listenFd` reaches the program as descriptor 3, as systemd
// hands a socket over.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {}, int listenFd = -1)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!environment.count(entry.substr(0, entry.find('='))))
                env.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            env.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        if (listenFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, listenFd, 3);
        if (::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        output_ = pipeFds[0];
    }
    ~ChildProcess()
    {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void kill(int signal) const { ::kill(pid_, signal); }

    // The exit status, or nullopt when it has not ended within `timeout`
    // (which only bounds a failing test).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!status_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status_;
    }

    // The next line of its output that starts with `prefix` (without it).
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        auto line = waitForLineWhere([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeout);
        return line ? std::optional(line->substr(prefix.size())) : std::nullopt;
    }
    std::optional<std::string> waitForLineContaining(const std::string& text,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitForLineWhere([&](const std::string& l) { return l.find(text) != std::string::npos; }, timeout);
    }

private:
    std::optional<std::string> waitForLineWhere(const std::function<bool(const std::string&)>& wanted,
                                                std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            for (size_t newline; (newline = buffer_.find('\n')) != std::string::npos;) {
                const std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (wanted(line))
                    return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end
                                                                                    - std::chrono::steady_clock::now());
            pollfd fd {output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// A connection to a helper's socket, -1 when nobody listens.
inline int connectToHelper(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a message and reads the answer; nullopt when the connection ends.
inline std::optional<nlohmann::json> exchange(int fd, const nlohmann::json& message)
{
    if (!helper::writeFrame(fd, message.dump()))
        return std::nullopt;
    auto frame = helper::readFrame(fd);
    return frame ? helper::parseFrame(*frame) : std::nullopt;
}

inline nlohmann::json applyRequest(uint16_t port)
{
    return helper::encode(helper::PrivilegedServiceRequest {
        helper::ApplySystemProxySettings {*helper::SystemProxySettings::httpProxy("127.0.0.1", port)}});
}

} // namespace vardun::testing
