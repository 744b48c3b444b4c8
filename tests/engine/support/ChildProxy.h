#pragma once

// ostra_test_proxy running as a child process, started with the options
// given and the extra environment entries ("NAME=value", each replacing an
// inherited one of that name); its stdout is read line by line, its stderr
// too when asked for. It ends (stdin closed, then SIGTERM) with stop() or
// the object.

#include "tests/support/TestSupport.h"
#include "LineReader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class ChildProxy {
public:
    explicit ChildProxy(std::vector<std::string> options, std::vector<std::string> environment = {},
                        bool captureStderr = false)
    {
        int in[2], out[2], err[2] = {-1, -1};
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0
            || (captureStderr && ::pipe2(err, O_CLOEXEC) != 0)) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (captureStderr)
            posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        // Built beside the test program.
        const std::string program = (vardun::testing::testProgramDirectory() / "ostra_test_proxy").string();
        std::vector<std::string> args {program};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const std::string_view name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& extra : environment)
                replaced = replaced || (!name.empty() && extra.starts_with(name));
            if (!replaced)
                env.emplace_back(entry);
        }
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (captureStderr)
            ::close(err[1]);
        stdin_ = in[1];
        stdout_ = std::make_unique<LineReader>(out[0]);
        if (captureStderr)
            stderr_ = std::make_unique<LineReader>(err[0]);
        if (rc != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << program;
            return;
        }
        if (auto line = stdout_->waitFor("listening ", std::chrono::seconds(30)))
            port_ = static_cast<uint16_t>(std::stoi(line->substr(10)));
        else
            ADD_FAILURE() << "the child proxy did not say where it listens";
    }
    ~ChildProxy() { stop(); }
    ChildProxy(const ChildProxy&) = delete;
    ChildProxy& operator=(const ChildProxy&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return pid_; }
    // Its stdout; its stderr (only when captured).
    LineReader& output() { return *stdout_; }
    LineReader& log() { return *stderr_; }

    // Ends the child and waits for it and its outputs.
    void stop()
    {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        stdout_.reset();
        stderr_.reset();
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    uint16_t port_ = 0;
    std::unique_ptr<LineReader> stdout_;
    std::unique_ptr<LineReader> stderr_;
};
