#include "platform/UniqueInstance.h"
#include "tests/support/SessionBusUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

using vardun::platform::UniqueInstance;
using Claim = UniqueInstance::Claim;
using Transport = UniqueInstance::Transport;
using vardun::testing::SessionBusUnderTest;

namespace {

UniqueInstance::Options onBus(const QDBusConnection& bus)
{
    UniqueInstance::Options options;
    options.name = QStringLiteral("com.vardunapp.VardunTest");
    options.bus = bus;
    return options;
}

UniqueInstance::Options onSocket(const std::filesystem::path& directory)
{
    UniqueInstance::Options options;
    // A connection that never connected: as a desktop without a session bus.
    options.bus = QDBusConnection(QStringLiteral("no bus"));
    options.socketDirectory = directory;
    return options;
}

// Collects what later starts ask of an instance.
struct ReceivedRequests {
    void attach(UniqueInstance& instance)
    {
        instance.setRequestHandler([this](const QStringList& files) { requests.append(files); });
    }
    bool waitFor(qsizetype count)
    {
        return vardun::testing::spinUntil([&] { return requests.size() >= count; });
    }
    QList<QStringList> requests;
};

QString absolute(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// A socket file that nobody listens on any more, as a crashed instance leaves it.
void leaveStaleSocket(const std::filesystem::path& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::is_socket(path));
}

} // namespace

TEST(UniqueInstanceTest, ALaterStartHandsItsFilesToTheRunningInstanceOverTheSessionBus)
{
    SessionBusUnderTest bus;
    ASSERT_TRUE(bus.started()) << "dbus-run-session did not start a bus";
    UniqueInstance first(onBus(bus.connect(QStringLiteral("first"))));
    ASSERT_EQ(first.claim({QStringLiteral("own.vardun")}), Claim::primary);
    EXPECT_EQ(first.transport(), Transport::sessionBus);
    EXPECT_EQ(first.objectPath(), QStringLiteral("/com/vardunapp/VardunTest"));

    // Requests that come before the application is ready wait for it.
    {
        UniqueInstance early(onBus(bus.connect(QStringLiteral("early"))));
        EXPECT_EQ(early.claim({QStringLiteral("early capture.har")}), Claim::handedOver);
    }
    ReceivedRequests received;
    received.attach(first);
    UniqueInstance second(onBus(bus.connect(QStringLiteral("second"))));
    EXPECT_EQ(second.claim({QStringLiteral("trace.har"), QStringLiteral("/tmp/a b/session.vardun")}),
              Claim::handedOver);
    UniqueInstance third(onBus(bus.connect(QStringLiteral("third"))));
    EXPECT_EQ(third.claim({}), Claim::handedOver);

    ASSERT_TRUE(received.waitFor(3));
    EXPECT_EQ(received.requests[0], QStringList {absolute(QStringLiteral("early capture.har"))});
    EXPECT_EQ(received.requests[1],
              (QStringList {absolute(QStringLiteral("trace.har")), QStringLiteral("/tmp/a b/session.vardun")}));
    // No files: bring the front window forward.
    EXPECT_EQ(received.requests[2], QStringList {});
}

TEST(UniqueInstanceTest, TheNameIsFreeAgainOnceTheRunningInstanceEnds)
{
    SessionBusUnderTest bus;
    ASSERT_TRUE(bus.started());
    QDBusConnection connection = bus.connect(QStringLiteral("watcher"));
    {
        UniqueInstance first(onBus(bus.connect(QStringLiteral("first"))));
        ASSERT_EQ(first.claim({}), Claim::primary);
        EXPECT_TRUE(connection.interface()->isServiceRegistered(QStringLiteral("com.vardunapp.VardunTest")));
    }
    UniqueInstance next(onBus(bus.connect(QStringLiteral("next"))));
    EXPECT_EQ(next.claim({}), Claim::primary);
}

TEST(UniqueInstanceTest, WithoutASessionBusTheSocketCarriesTheFiles)
{
    vardun::testing::TemporaryDirectory dir;
    UniqueInstance first(onSocket(dir.path()));
    ASSERT_EQ(first.claim({}), Claim::primary);
    EXPECT_EQ(first.transport(), Transport::localSocket);
    EXPECT_EQ(first.socketPath().toStdString(), (dir.path() / "instance.sock").string());
    ReceivedRequests received;
    received.attach(first);

    UniqueInstance second(onSocket(dir.path()));
    EXPECT_EQ(second.claim({QStringLiteral("b.har"), QStringLiteral("/x/ä ö.vardun")}), Claim::handedOver);
    UniqueInstance third(onSocket(dir.path()));
    EXPECT_EQ(third.claim({}), Claim::handedOver);
    ASSERT_TRUE(received.waitFor(2));
    EXPECT_EQ(received.requests[0], (QStringList {absolute(QStringLiteral("b.har")), QStringLiteral("/x/ä ö.vardun")}));
    EXPECT_EQ(received.requests[1], QStringList {});
}

TEST(UniqueInstanceTest, TheSocketACrashedInstanceLeftIsTakenOver)
{
    vardun::testing::TemporaryDirectory dir;
    leaveStaleSocket(dir.path() / "instance.sock");
    UniqueInstance first(onSocket(dir.path()));
    ASSERT_EQ(first.claim({}), Claim::primary);
    EXPECT_EQ(first.transport(), Transport::localSocket);
    ReceivedRequests received;
    received.attach(first);

    UniqueInstance second(onSocket(dir.path()));
    EXPECT_EQ(second.claim({QStringLiteral("/tmp/after-crash.vardun")}), Claim::handedOver);
    ASSERT_TRUE(received.waitFor(1));
    EXPECT_EQ(received.requests[0], QStringList {QStringLiteral("/tmp/after-crash.vardun")});
}

TEST(UniqueInstanceTest, ARunningInstanceThatNeverAnswersFailsTheLaterStart)
{
    vardun::testing::TemporaryDirectory dir;
    // Holds the lock and never listens.
    const int lock = ::open((dir.path() / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    UniqueInstance::Options options = onSocket(dir.path());
    options.timeout = std::chrono::milliseconds(300);
    UniqueInstance later(options);
    EXPECT_EQ(later.claim({QStringLiteral("/tmp/x.har")}), Claim::failed);
    ::close(lock);

    // Once the lock is free, the next start runs.
    UniqueInstance next(onSocket(dir.path()));
    EXPECT_EQ(next.claim({}), Claim::primary);
}

TEST(UniqueInstanceTest, ASocketWithoutAFolderToPutItInRunsOnItsOwn)
{
    vardun::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    UniqueInstance::Options options = onSocket({});
    UniqueInstance first(options);
    EXPECT_EQ(first.claim({}), Claim::primary);
    EXPECT_EQ(first.transport(), Transport::none);
}
