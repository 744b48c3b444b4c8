#include "core/flows/Archive.h"
#include "platform/UniqueInstance.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/support/SessionBusUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vardun {
namespace {

// This program is built in tests/app of the build folder.
std::filesystem::path buildFolder()
{
    return std::filesystem::weakly_canonical(testing::testProgramDirectory() / ".." / "..");
}

struct ToolRun {
    int exitCode = -1;
    QString output;
};

// Runs a tool to its end while the event loop keeps turning (the running
// instance of a hand-over test answers from this thread).
ToolRun runTool(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                const QString& workingFolder = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {-1, program + QStringLiteral(" did not start")};
    if (!testing::spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(60))) {
        process.kill();
        process.waitForFinished();
        return {-1, program + QStringLiteral(" did not end: ") + QString::fromUtf8(process.readAll())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// `cmake --install` of the build into a scratch prefix, as a user installs
// into ~/.local.
class DesktopInstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix_ = std::make_unique<testing::TemporaryDirectory>();
        install_ = runTool(QStringLiteral("cmake"), {QStringLiteral("--install"), path(buildFolder()),
                                                     QStringLiteral("--prefix"), path(prefix_->path())});
    }
    static void TearDownTestSuite() { prefix_.reset(); }
    void SetUp() override { ASSERT_EQ(install_.exitCode, 0) << install_.output.toStdString(); }

    static QString path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
    static QString installed(const std::string& relative) { return path(prefix_->path() / relative); }
    // The desktop looks in the prefix before the system's folders.
    static QProcessEnvironment desktopEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), installed("share") + QStringLiteral(":/usr/share"));
        return environment;
    }
    static QString mimeTypeOf(const QString& file)
    {
        const ToolRun run = runTool(QStringLiteral("mimetype"), {QStringLiteral("--brief"), file},
                                    desktopEnvironment());
        return run.exitCode == 0 ? run.output.trimmed() : QStringLiteral("<mimetype failed: %1>").arg(run.output);
    }

    static inline std::unique_ptr<testing::TemporaryDirectory> prefix_;
    static inline ToolRun install_;
    testing::TemporaryDirectory files;
};

TEST_F(DesktopInstallTest, TheProgramEntryIconsAndDescriptionsGoWhereTheDesktopLooks)
{
    EXPECT_TRUE(QFileInfo(installed("bin/vardun")).isExecutable());
    for (const char* file :
         {"share/applications/com.vardunapp.Vardun.desktop", "share/metainfo/com.vardunapp.Vardun.metainfo.xml",
          "share/mime/packages/com.vardunapp.Vardun.xml", "share/icons/hicolor/scalable/apps/com.vardunapp.Vardun.svg"})
        EXPECT_TRUE(QFileInfo::exists(installed(file))) << file;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string icon = "share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size)
                                 + "/apps/com.vardunapp.Vardun.png";
        EXPECT_EQ(QImageReader(installed(icon)).size(), QSize(size, size)) << icon;
    }
}

TEST_F(DesktopInstallTest, TheDesktopsValidatorsAcceptTheEntryAndTheDescription)
{
    const ToolRun entry = runTool(QStringLiteral("desktop-file-validate"),
                                  {installed("share/applications/com.vardunapp.Vardun.desktop")});
    EXPECT_EQ(entry.exitCode, 0) << entry.output.toStdString();
    // Hints (two main categories, as wanted) are no errors.
    EXPECT_FALSE(entry.output.contains(QLatin1String("error:"))) << entry.output.toStdString();
    const ToolRun metainfo = runTool(QStringLiteral("appstreamcli"),
                                     {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                      installed("share/metainfo/com.vardunapp.Vardun.metainfo.xml")});
    EXPECT_EQ(metainfo.exitCode, 0) << metainfo.output.toStdString();
}

TEST_F(DesktopInstallTest, SavedArchivesAndHARFilesHaveVardunsTypes)
{
    const ToolRun update = runTool(QStringLiteral("update-mime-database"), {installed("share/mime")});
    ASSERT_EQ(update.exitCode, 0) << update.output.toStdString();

    const QString archive = path(files.path() / "capture.vardun");
    Archive::exportFile(archive, {testing::makeTestFlow().flow}, {});
    // Under another name the contents tell: the SQLite header with Vardun's
    // application id.
    const QString renamed = path(files.path() / "capture-without-extension");
    ASSERT_TRUE(QFile::copy(archive, renamed));
    // Any other SQLite database stays one.
    const QString database = path(files.path() / "other-database");
    std::ofstream(database.toStdString()) << std::string("SQLite format 3\0", 16) << std::string(84, '\0');
    const QString har = path(files.path() / "trace.har");
    std::ofstream(har.toStdString()) << R"({"log":{"version":"1.2","entries":[]}})";

    EXPECT_EQ(mimeTypeOf(archive), QStringLiteral("application/x-vardun-session"));
    EXPECT_EQ(mimeTypeOf(renamed), QStringLiteral("application/x-vardun-session"));
    EXPECT_EQ(mimeTypeOf(database), QStringLiteral("application/vnd.sqlite3"));
    EXPECT_EQ(mimeTypeOf(har), QStringLiteral("application/x-har"));
}

// A second start of the real program, with files and without, while the
// running instance is this test's (over the session bus, or over the
// socket where there is none).
class LaterLaunchTest : public ::testing::TestWithParam<bool> {
protected:
    bool overBus() const { return GetParam(); }
    // Vardun's start, with windows (offscreen) and no way to a display.
    QProcessEnvironment launchEnvironment(const testing::SessionBusUnderTest& bus) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VARDUN_OFFSCREEN_WINDOWS"), QStringLiteral("1"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           overBus() ? bus.address() : QStringLiteral("unix:path=/nonexistent/bus"));
        return environment;
    }
};

TEST_P(LaterLaunchTest, ASecondStartHandsItsFilesToTheRunningVardunAndEnds)
{
    testing::SessionBusUnderTest bus;
    ASSERT_TRUE(bus.started());
    platform::UniqueInstance::Options options;
    options.bus = overBus() ? bus.connect(QStringLiteral("running")) : QDBusConnection(QStringLiteral("no bus"));
    platform::UniqueInstance running(options);
    ASSERT_EQ(running.claim({}), platform::UniqueInstance::Claim::primary);
    ASSERT_EQ(running.transport(), overBus() ? platform::UniqueInstance::Transport::sessionBus
                                             : platform::UniqueInstance::Transport::localSocket);
    QList<QStringList> requests;
    running.setRequestHandler([&](const QStringList& files) { requests.append(files); });

    testing::TemporaryDirectory folder;
    const QString program = QString::fromStdString((buildFolder() / "app" / "vardun").string());
    const QString working = QString::fromStdString(folder.path().string());
    const ToolRun withFiles = runTool(program, {QStringLiteral("trace.har"), QStringLiteral("/tmp/a b.vardun")},
                                      launchEnvironment(bus), working);
    EXPECT_EQ(withFiles.exitCode, 0) << withFiles.output.toStdString();
    const ToolRun withoutFiles = runTool(program, {}, launchEnvironment(bus), working);
    EXPECT_EQ(withoutFiles.exitCode, 0) << withoutFiles.output.toStdString();

    ASSERT_TRUE(testing::spinUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[0],
              (QStringList {QDir(working).filePath(QStringLiteral("trace.har")), QStringLiteral("/tmp/a b.vardun")}));
    EXPECT_EQ(requests[1], QStringList {});
}

INSTANTIATE_TEST_SUITE_P(Transports, LaterLaunchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SessionBus" : "Socket";
                         });

} // namespace
} // namespace vardun
