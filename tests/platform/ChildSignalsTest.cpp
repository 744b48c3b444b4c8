#include "platform/ChildProcess.h"
#include "platform/ChildSignals.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace vardun::testing {
namespace {

// The signal lines of /proc/<pid>/status ("SigBlk:\t0000000000000000")
// as masks.
struct SignalMasks {
    unsigned long long blocked = ~0ULL;
    unsigned long long ignored = ~0ULL;
};

SignalMasks readMasks(const std::filesystem::path& file)
{
    SignalMasks masks;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigBlk:", 0) == 0)
            masks.blocked = std::stoull(line.substr(7), nullptr, 16);
        else if (line.rfind("SigIgn:", 0) == 0)
            masks.ignored = std::stoull(line.substr(7), nullptr, 16);
    }
    return masks;
}

// While it lives, the calling thread blocks SIGUSR1 and the process
// ignores SIGPIPE, as Vardun's threads may when they start a program.
struct InheritedSignals {
    InheritedSignals()
    {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        ::pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
        previousPipe = ::signal(SIGPIPE, SIG_IGN);
    }
    ~InheritedSignals()
    {
        ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        ::signal(SIGPIPE, previousPipe);
    }
    sigset_t previousMask;
    sighandler_t previousPipe;
};

TEST(ChildSignalsTest, EveryWayOfStartingAProgramClearsTheMaskAndRestoresSIGPIPE)
{
    TemporaryDirectory folder;
    // The shell execs into cat: the masks read are those the program got.
    const auto script = [](const std::filesystem::path& out) {
        return "exec cat /proc/self/status > '" + out.string() + "'";
    };
    struct Way {
        const char* name;
        std::function<void(const std::filesystem::path& out)> start;
    };
    const std::vector<Way> ways = {
        {"our own child",
         [&](const std::filesystem::path& out) {
             const auto started = platform::spawnOwnChild({"/bin/sh", {"-c", QString::fromStdString(script(out))}, {}});
             ASSERT_TRUE(std::holds_alternative<qint64>(started));
             ::waitpid(pid_t(std::get<qint64>(started)), nullptr, 0);
         }},
        {"detached",
         [&](const std::filesystem::path& out) {
             const auto started = platform::spawnDetached({"/bin/sh", {"-c", QString::fromStdString(script(out))}, {}});
             ASSERT_TRUE(std::holds_alternative<qint64>(started));
         }},
        {"spawn attributes (the NSS tool's way)",
         [&](const std::filesystem::path& out) {
             posix_spawnattr_t attributes;
             posix_spawnattr_init(&attributes);
             platform::setChildSpawnSignals(attributes);
             const std::string command = script(out);
             const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
             pid_t pid = 0;
             ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, &attributes, const_cast<char**>(argv), environ), 0);
             posix_spawnattr_destroy(&attributes);
             ::waitpid(pid, nullptr, 0);
         }},
    };
    const unsigned long long sigpipe = 1ULL << (SIGPIPE - 1);
    for (const Way& way : ways) {
        const std::filesystem::path out = folder.path() / (std::string(way.name).substr(0, 4) + ".status");
        {
            InheritedSignals inherited;
            way.start(out);
        }
        // A detached program writes when it will: both lines, then.
        ASSERT_TRUE(spinUntil([&] {
            const SignalMasks read = readMasks(out);
            return read.blocked != ~0ULL && read.ignored != ~0ULL;
        })) << way.name;
        const SignalMasks masks = readMasks(out);
        EXPECT_EQ(masks.blocked, 0ULL) << way.name;
        EXPECT_EQ(masks.ignored & sigpipe, 0ULL) << way.name;
    }
}

} // namespace
} // namespace vardun::testing
