#include "platform/AtomicFile.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vardun {
namespace {

// A port on 127.0.0.1 held by another program while the object lives.
class TakenPort {
public:
    TakenPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 1) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~TakenPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    // 0 when none could be taken.
    quint16 port() const { return port_; }

private:
    int fd_;
    quint16 port_ = 0;
};

// The built program, started as a user starts it on a machine without a
// display (a server, an SSH session): a home of its own, loopback only.
class HeadlessStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* folder : {".config/vardun", ".local/share", ".local/state", ".cache", "runtime"})
            std::filesystem::create_directories(home() / folder);
        std::filesystem::permissions(home() / "runtime", std::filesystem::perms::owner_all);
    }
    void TearDown() override
    {
        if (vardun_.state() != QProcess::NotRunning) {
            vardun_.kill();
            vardun_.waitForFinished();
        }
    }

    std::filesystem::path home() const { return folder_.path() / "home"; }
    void listenAt(quint16 port)
    {
        platform::writeFileAtomically(home() / ".config" / "vardun" / "preferences.json",
                                      R"({"httpProxyPort": )" + std::to_string(port)
                                          + R"(, "httpProxyAutoAssignPort": false,
                                          "httpProxyListenOnAllInterfaces": false})",
                                      0600);
    }
    void start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VARDUN_OFFSCREEN_WINDOWS"})
            environment.remove(QString::fromLatin1(name));
        testing::placeProgramHome(environment, home());
        // No desktop session: no keyring, no desktop proxy settings.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        vardun_.setProcessChannelMode(QProcess::MergedChannels);
        vardun_.setProcessEnvironment(environment);
        vardun_.setWorkingDirectory(path(home()));
        vardun_.start(path(testing::testProgramDirectory() / ".." / ".." / "app" / "vardun"), {});
        ASSERT_TRUE(vardun_.waitForStarted());
    }
    // Reads the output until `line` shows or the program ends.
    bool waitForOutput(const QString& line)
    {
        testing::spinUntil(
            [&] {
                output_ += QString::fromUtf8(vardun_.readAll());
                return output_.contains(line) || vardun_.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60));
        output_ += QString::fromUtf8(vardun_.readAll());
        return output_.contains(line);
    }
    bool waitForEnd()
    {
        const bool ended = testing::spinUntil([&] { return vardun_.state() == QProcess::NotRunning; },
                                              std::chrono::seconds(60));
        output_ += QString::fromUtf8(vardun_.readAll());
        return ended;
    }
    static QString path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

    testing::TemporaryDirectory folder_;
    QProcess vardun_;
    QString output_;
};

TEST_F(HeadlessStartTest, APortTakenByAnotherProgramEndsTheRunWithTheReason)
{
    const TakenPort other;
    ASSERT_NE(other.port(), 0);
    listenAt(other.port());
    start();

    ASSERT_TRUE(waitForEnd()) << "Vardun keeps running without a listener: " << output_.toStdString();
    EXPECT_EQ(vardun_.exitStatus(), QProcess::NormalExit) << output_.toStdString();
    EXPECT_EQ(vardun_.exitCode(), 1) << output_.toStdString();
    EXPECT_TRUE(output_.contains(QStringLiteral("Proxy server could not start: "))) << output_.toStdString();
    EXPECT_TRUE(output_.contains(QStringLiteral("in use"))) << output_.toStdString();
    EXPECT_FALSE(output_.contains(QStringLiteral("running as a plain proxy"))) << output_.toStdString();
}

TEST_F(HeadlessStartTest, AFreePortRunsAsAPlainProxyUntilTerminated)
{
    quint16 port = 0;
    {
        const TakenPort free;
        port = free.port();
    }
    ASSERT_NE(port, 0);
    listenAt(port);
    start();

    ASSERT_TRUE(waitForOutput(QStringLiteral("No display: running as a plain proxy"))) << output_.toStdString();
    EXPECT_TRUE(output_.contains(QStringLiteral("Listening on 127.0.0.1:%1").arg(port))) << output_.toStdString();
    vardun_.terminate();
    ASSERT_TRUE(waitForEnd()) << output_.toStdString();
    EXPECT_EQ(vardun_.exitStatus(), QProcess::NormalExit) << output_.toStdString();
    EXPECT_EQ(vardun_.exitCode(), 0) << output_.toStdString();
}

} // namespace
} // namespace vardun
