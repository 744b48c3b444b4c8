#pragma once

#include "platform/SecretStoreLibsecret.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vardun::testing {

// A private D-Bus session bus, and on demand GNOME Keyring's Secret Service
// on it, whose home, data and runtime folders are a temporary folder: tests
// never reach the user's bus or keyring. The bus activates nothing, so a
// stopped keyring stays stopped. Every process is stopped with the object.
class PrivateSecretService {
public:
    static constexpr const char* loginPassword = "vardun-test-password";

    // What is missing to run one ("" when dbus-daemon, dbus-monitor and
    // gnome-keyring-daemon are installed).
    static std::string missingBinaries()
    {
        std::string missing;
        for (const char* name : {"dbus-daemon", "dbus-monitor", "gnome-keyring-daemon"})
            if (findBinary(name).empty())
                missing += std::string(missing.empty() ? "" : ", ") + name;
        return missing;
    }

    // Starts the bus; throws std::runtime_error when it does not start. With
    // `keyringOnDemand` the bus starts gnome-keyring-daemon (without a login
    // password) when someone calls the Secret Service, as a desktop's would;
    // that daemon ends with the bus.
    explicit PrivateSecretService(bool keyringOnDemand = false)
    {
        runtime_ = dir_.path() / "run";
        home_ = dir_.path() / "home";
        std::filesystem::create_directories(home_ / "data");
        std::filesystem::create_directory(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::string serviceDir;
        if (keyringOnDemand) {
            std::filesystem::create_directory(dir_.path() / "services");
            std::ofstream(dir_.path() / "services" / "org.freedesktop.secrets.service")
                << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << findBinary("gnome-keyring-daemon")
                << " --foreground --components=secrets\n";
            serviceDir = "  <servicedir>" + (dir_.path() / "services").string() + "</servicedir>\n";
        }
        const auto config = dir_.path() / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:path="
                              << (dir_.path() / "bus").string() << "</listen>\n"
                              << serviceDir
                              << "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        busPid_ = spawn(
            {findBinary("dbus-daemon"), "--config-file=" + config.string(), "--nofork", "--print-address=1"}, -1,
            out[1], "dbus-daemon.log");
        ::close(out[1]);
        address_ = readLine(out[0], std::chrono::seconds(10));
        ::close(out[0]);
        if (address_.empty()) {
            stop(busPid_);
            throw std::runtime_error("dbus-daemon did not start: " + log("dbus-daemon.log"));
        }
    }

    ~PrivateSecretService()
    {
        stopKeyring();
        stopBus();
    }

    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    const std::string& address() const { return address_; }
    const std::filesystem::path& home() const { return home_; }

    // Starts gnome-keyring-daemon and waits until it owns its bus name. With
    // `unlock` it gets the login password, so that the login keyring (created
    // by the first start) is unlocked; without, an existing one stays locked.
    void startKeyring(bool unlock = true)
    {
        int in[2] = {-1, -1};
        if (unlock && ::pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        std::vector<std::string> argv {findBinary("gnome-keyring-daemon"), "--foreground", "--components=secrets"};
        if (unlock)
            argv.push_back("--unlock");
        keyringPid_ = spawn(argv, in[0], -1, "gnome-keyring.log");
        if (unlock) {
            ::close(in[0]);
            const std::string password = loginPassword;
            [[maybe_unused]] auto n = ::write(in[1], password.data(), password.size());
            ::close(in[1]);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!platform::SecretStoreLibsecret::isAvailable(address_, std::chrono::seconds(1))) {
            int status = 0;
            if (::waitpid(keyringPid_, &status, WNOHANG) == keyringPid_) {
                keyringPid_ = -1;
                throw std::runtime_error("gnome-keyring-daemon exited: " + log("gnome-keyring.log"));
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stopKeyring();
                throw std::runtime_error("gnome-keyring-daemon did not register: " + log("gnome-keyring.log"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void stopKeyring() { stop(keyringPid_); }
    void stopBus()
    {
        stop(monitorPid_);
        stop(busPid_);
    }

    // Starts dbus-monitor, recording the messages that match the rule, and
    // waits until it records.
    void startMonitor(const std::string& matchRule)
    {
        monitorPid_ = spawn({findBinary("dbus-monitor"), "--address", address_, matchRule}, -1, -1, "monitor.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A monitor's first words are the loss of its own name.
        while (monitorLog().find("member=NameLost") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("dbus-monitor did not start: " + monitorLog());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::string monitorLog() const { return log("monitor.log"); }

private:
    static std::string findBinary(const std::string& name)
    {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/bin");
        for (std::string dir; std::getline(dirs, dir, ':');) {
            if (dir.empty())
                continue;
            const auto candidate = std::filesystem::path(dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
        return {};
    }

    std::string log(const std::string& name) const
    {
        std::ifstream in(dir_.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    pid_t spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, const std::string& logName)
    {
        const std::vector<std::string> env {
            "PATH=/usr/local/bin:/usr/bin:/bin",
            "HOME=" + home_.string(),
            "XDG_DATA_HOME=" + (home_ / "data").string(),
            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
            "XDG_CACHE_HOME=" + (home_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + runtime_.string(),
            "DBUS_SESSION_BUS_ADDRESS=" + address_,
            "LC_ALL=C",
        };
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        const std::string logPath = (dir_.path() / logName).string();
        // fork() rather than posix_spawn(): the child asks to be killed with
        // its parent, so that a crashing test leaves no daemons behind. Only
        // async-signal-safe calls between fork() and exec.
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("cannot start " + argv[0]);
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            const int devNull = ::open("/dev/null", O_RDONLY);
            const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(stdinFd >= 0 ? stdinFd : devNull, 0);
            ::dup2(stdoutFd >= 0 ? stdoutFd : logFd, 1);
            ::dup2(logFd, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    static std::string readLine(int fd, std::chrono::milliseconds timeout)
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            pollfd p {fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return {};
            line.append(buffer, static_cast<size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    static void stop(pid_t& pid)
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
    }

    TemporaryDirectory dir_;
    std::filesystem::path home_;
    std::filesystem::path runtime_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    pid_t monitorPid_ = -1;
};

} // namespace vardun::testing
