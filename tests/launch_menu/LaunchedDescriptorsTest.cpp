#include "platform/ChildProcess.h"
#include "shell/TerminalCommand.h"
#include "tests/launch_menu/LaunchMenuTestSupport.h"

#include <QDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vardun::testing {
namespace {

// A listening loopback socket that a careless exec would pass on, as the
// engine's sockets are.
class InheritableListener {
public:
    InheritableListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            listening_ = ::listen(fd_, 4) == 0;
    }
    ~InheritableListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool inheritable() const { return listening_ && (::fcntl(fd_, F_GETFD) & FD_CLOEXEC) == 0; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

struct LaunchStarter {
    const char* name;
    // Starts `script` (which execs the program to look at) as that launcher does.
    std::function<bool(const QString& script)> start;
};

void PrintTo(const LaunchStarter& starter, std::ostream* out)
{
    *out << starter.name;
}

class LaunchedDescriptorsTest : public LaunchMenuFixture, public ::testing::WithParamInterface<LaunchStarter> {};

TEST_P(LaunchedDescriptorsTest, TheStartedProgramHoldsNothingButItsStandardStreams)
{
    InheritableListener listener;
    ASSERT_TRUE(listener.inheritable());
    const QString program = copyProgram("/bin/sleep", "launched-sleeper");
    const QString script = writeExecutable("launched", "#!/bin/sh\nexec '" + program.toUtf8() + "' 600\n");
    ASSERT_TRUE(GetParam().start(script));

    std::vector<qint64> running;
    ASSERT_TRUE(spinUntil([&] { return (running = runningProcessesOfProgram(program)).size() == 1; }));
    children_.push_back(running[0]);
    // The program may hold a file a moment while it starts (its locale):
    // what stays open is what was inherited.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(running[0]));
    QStringList open;
    EXPECT_TRUE(spinUntil([&] {
        open = fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System, QDir::Name);
        return open == QStringList {"0", "1", "2"};
    })) << open.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, LaunchedDescriptorsTest,
    ::testing::Values(
        LaunchStarter {"Application",
                       [](const QString& script) {
                           // Its exit is reaped by the fixture's tear-down kill of the program it became.
                           return std::holds_alternative<qint64>(spawnChildProcess(script, {}, {}));
                       }},
        LaunchStarter {"Detached",
                       [](const QString& script) {
                           return std::holds_alternative<qint64>(platform::spawnDetached({script, {}, {}}));
                       }},
        LaunchStarter {"GoogleChrome",
                       [](const QString& script) {
                           // A child of ours: reaped by the fixture's tear-down kill, as an application.
                           return std::holds_alternative<StartedBrowser>(
                               GoogleChromeLauncher::launch(script, false, "http://127.0.0.1:9090", std::nullopt, {}));
                       }},
        LaunchStarter {
            "Terminal",
            [](const QString& script) {
                return !TerminalLauncher::start({script, {}, {{"http_proxy", "http://127.0.0.1:9090"}}}).has_value();
            }},
        LaunchStarter {"CommandInTerminal",
                       [](const QString& script) {
                           return !runInTerminal("true", [script](const QString&) { return script; }).has_value();
                       }}),
    [](const ::testing::TestParamInfo<LaunchStarter>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vardun::testing
