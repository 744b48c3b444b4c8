#include "foundation/widgets/RevealInFileManager.h"
#include "tests/support/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace vardun {
namespace {

struct Calls {
    QList<QStringList> shown;
    QList<QUrl> opened;
    QStringList failures; // the reasons told
};

// Its folder opener fails (at once) unless `openAnswers`.
FileRevealer recording(Calls& calls, bool showAnswers, bool openAnswers)
{
    return {[&calls, showAnswers](const QStringList& uris) {
                calls.shown.append(uris);
                return showAnswers;
            },
            [&calls, openAnswers](const QUrl& folder, const FileRevealer::FolderOpenFailed& failed) {
                calls.opened.append(folder);
                if (!openAnswers)
                    failed({QStringLiteral("xdg-open '/usr/bin'"), QStringLiteral("No file manager."), {}});
            }};
}

FileRevealer::FolderOpenFailed told(Calls& calls)
{
    return [&calls](const platform::DesktopToolFailure& failure) { calls.failures.append(failure.reason); };
}

TEST(RevealInFileManagerTest, AFileManagerThatAnswersShowsTheFileAndNothingElseOpens)
{
    Calls calls;
    revealInFinder(QUrl::fromLocalFile(QStringLiteral("/opt/Some App/bin/some app")), told(calls),
                   recording(calls, true, true));
    ASSERT_EQ(calls.shown.size(), 1);
    EXPECT_EQ(calls.shown[0], QStringList {QStringLiteral("file:///opt/Some%20App/bin/some%20app")});
    EXPECT_TRUE(calls.opened.isEmpty());
}

TEST(RevealInFileManagerTest, WithoutAFileManagerTheContainingFolderOpens)
{
    Calls calls;
    revealInFinder(QUrl::fromLocalFile(QStringLiteral("/usr/lib/firefox/firefox")), told(calls),
                   recording(calls, false, true));
    EXPECT_EQ(calls.shown.size(), 1);
    EXPECT_EQ(calls.opened, QList<QUrl> {QUrl::fromLocalFile(QStringLiteral("/usr/lib/firefox"))});
    EXPECT_TRUE(calls.failures.isEmpty());
}

TEST(RevealInFileManagerTest, FailuresAreThrown)
{
    // The folder the desktop could not open is told.
    Calls calls;
    revealInFinder(QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")), told(calls), recording(calls, false, false));
    EXPECT_EQ(calls.opened.size(), 1);
    EXPECT_EQ(calls.failures, QStringList {QStringLiteral("No file manager.")});

    // No file manager answered and no way to open the folder.
    Calls unopened;
    try {
        revealInFinder(QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")), told(unopened),
                       {[](const QStringList&) { return false; }, {}});
        FAIL() << "no error";
    } catch (const FileRevealError& error) {
        EXPECT_EQ(error.kind(), FileRevealError::Kind::nothingAnswered);
    }

    Calls none;
    try {
        revealInFinder(QUrl(QStringLiteral("https://127.0.0.1/file")), told(none), recording(none, true, true));
        FAIL() << "no error";
    } catch (const FileRevealError& error) {
        EXPECT_EQ(error.kind(), FileRevealError::Kind::notAFileUrl);
    }
    EXPECT_TRUE(none.shown.isEmpty());
    EXPECT_TRUE(none.opened.isEmpty());
}

// A file manager on a private bus, serving in its own thread while the
// revealer blocks on its call.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<std::pair<QStringList, QString>> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        std::lock_guard lock(mutex_);
        calls_.append({uris, startupId});
    }

private:
    mutable std::mutex mutex_;
    QList<std::pair<QStringList, QString>> calls_;
};

// Its socket in a folder of the test's: the session configuration puts it
// in /tmp whatever TMPDIR says. Ended with SIGTERM, which removes it.
class PrivateBus {
public:
    PrivateBus()
    {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--address=unix:dir=") + QString::fromStdString(folder_.path().string())});
        // A minute only bounds a bus that never answers.
        if (daemon_.waitForStarted(60000) && daemon_.waitForReadyRead(60000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000))
            daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    testing::TemporaryDirectory folder_;
    QProcess daemon_;
    QString address_;
};

TEST(RevealInFileManagerTest, TheSystemRevealerCallsShowItemsOnTheBus)
{
    if (const auto missing = testing::notInstalled({"dbus-daemon"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reveal-client"));
    ASSERT_TRUE(client.isConnected());

    // No file manager on the bus yet: the folder opens.
    std::vector<QUrl> opened;
    FileRevealer revealer = FileRevealer::system(client);
    revealer.openFolder = [&opened](const QUrl& folder, const FileRevealer::FolderOpenFailed&) {
        opened.push_back(folder);
    };
    revealInFinder(QUrl::fromLocalFile(QStringLiteral("/srv/a b/c.txt")), {}, revealer);
    EXPECT_EQ(opened, std::vector<QUrl> {QUrl::fromLocalFile(QStringLiteral("/srv/a b"))});

    QThread serviceThread;
    serviceThread.start();
    auto manager = std::make_unique<FakeFileManager>();
    manager->moveToThread(&serviceThread);
    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("reveal-service"));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), manager.get(),
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        revealInFinder(QUrl::fromLocalFile(QStringLiteral("/srv/a b/c.txt")), {}, revealer);
        EXPECT_EQ(opened.size(), 1u);
        const auto calls = manager->calls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].first, QStringList {QStringLiteral("file:///srv/a%20b/c.txt")});
        EXPECT_EQ(calls[0].second, QString());
        service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("reveal-client"));
    serviceThread.quit();
    serviceThread.wait();
}

} // namespace
} // namespace vardun

#include "RevealInFileManagerTest.moc"
