#include "core/flows/Archive.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/SystemProxyConfigurator.h"
#include "platform/UniqueInstance.h"
#include "shell/SystemProxyKeeper.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/platform/FakeSystemctl.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/SessionBusUnderTest.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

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

// The applications GNOME offers for a file type (`gio mime`, as "Open
// With" asks), with the desktop reading `share` first and a PATH without
// the prefix's bin, as on a desktop that has not put ~/.local/bin on it.
QStringList applicationsRegisteredFor(const QString& mimeType, const QString& share, const std::filesystem::path& home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((home / "data").string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((home / "config").string()));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), share + QStringLiteral(":/usr/share"));
    const ToolRun run = runTool(QStringLiteral("gio"), {QStringLiteral("mime"), mimeType}, environment);
    if (run.exitCode != 0)
        return {QStringLiteral("<gio failed: %1>").arg(run.output)};
    // "Registered applications:", then one tab-indented entry per line.
    QStringList registered;
    bool inList = false;
    for (const QString& line : run.output.split(u'\n')) {
        if (!line.startsWith(u'\t'))
            inList = line == QStringLiteral("Registered applications:");
        else if (inList)
            registered << line.trimmed();
    }
    return registered;
}

TEST_F(DesktopInstallTest, TheDesktopOffersVardunForItsFilesThoughThePrefixsBinIsNotOnPath)
{
    const std::filesystem::path home = files.path() / "home";
    std::filesystem::create_directories(home);
    for (const QString& type : {QStringLiteral("application/x-har"), QStringLiteral("application/x-vardun-session")})
        EXPECT_TRUE(applicationsRegisteredFor(type, installed("share"), home)
                        .contains(QStringLiteral("com.vardunapp.Vardun.desktop")))
            << type.toStdString() << ": "
            << applicationsRegisteredFor(type, installed("share"), home).join(u' ').toStdString();

    std::ifstream entry(installed("share/applications/com.vardunapp.Vardun.desktop").toStdString());
    std::vector<std::string> programLines;
    for (std::string line; std::getline(entry, line);)
        if (line.starts_with("Exec=") || line.starts_with("TryExec="))
            programLines.push_back(line);
    const std::string program = (prefix_->path() / "bin" / "vardun").string();
    EXPECT_EQ(programLines, (std::vector<std::string> {"Exec=" + program + " %F", "TryExec=" + program}));
}

// A package staged under DESTDIR names the program where the package puts
// it; a prefix with a space in its path is quoted on the command line.
TEST_F(DesktopInstallTest, AStagedInstallNamesTheProgramInItsPrefix)
{
    const std::filesystem::path prefix = files.path() / "opt" / "my tools";
    const std::filesystem::path stage = files.path() / "stage";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), path(stage));
    const ToolRun staged = runTool(
        QStringLiteral("cmake"),
        {QStringLiteral("--install"), path(buildFolder()), QStringLiteral("--prefix"), path(prefix)}, environment);
    ASSERT_EQ(staged.exitCode, 0) << staged.output.toStdString();
    EXPECT_FALSE(std::filesystem::exists(prefix)) << "nothing goes outside the stage";

    // The package manager unpacks the stage at the root and refreshes the
    // desktop's caches.
    std::filesystem::create_directories(prefix.parent_path());
    std::filesystem::rename(stage / prefix.relative_path(), prefix);
    for (const auto& [tool, folder] :
         {std::pair {"update-desktop-database", "applications"}, {"update-mime-database", "mime"}}) {
        const ToolRun update = runTool(QString::fromLatin1(tool), {path(prefix / "share" / folder)});
        ASSERT_EQ(update.exitCode, 0) << tool << ": " << update.output.toStdString();
    }
    const QString entry = path(prefix / "share" / "applications" / "com.vardunapp.Vardun.desktop");
    const ToolRun validated = runTool(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(validated.exitCode, 0) << validated.output.toStdString();
    EXPECT_FALSE(validated.output.contains(QLatin1String("error:"))) << validated.output.toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString program = path(prefix / "bin" / "vardun");
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"%1\" %F\n").arg(program))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nTryExec=%1\n").arg(program))) << text.toStdString();

    const std::filesystem::path home = files.path() / "home";
    std::filesystem::create_directories(home);
    EXPECT_TRUE(applicationsRegisteredFor(QStringLiteral("application/x-har"), path(prefix / "share"), home)
                    .contains(QStringLiteral("com.vardunapp.Vardun.desktop")));
}

// What the install wrote goes with the script it put beside its list, and
// so does what Vardun set up for the user around this prefix's helper (its
// restore at login, its systemd user units); what is not Vardun's stays.
TEST_F(DesktopInstallTest, TheInstallIsRemovedWithWhatItWroteAndTheUsersRestoreAtLoginGoesWithIt)
{
    const struct {
        const char* name;
        std::filesystem::path prefix;
        bool staged; // under DESTDIR, then unpacked at the root as a package is
    } cases[] = {
        {"a per-user prefix", files.path() / "local", false},
        {"a staged prefix with a space", files.path() / "opt" / "my tools", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment installing = QProcessEnvironment::systemEnvironment();
        const std::filesystem::path stage = files.path() / "stage";
        if (c.staged)
            installing.insert(QStringLiteral("DESTDIR"), path(stage));
        const ToolRun install = runTool(
            QStringLiteral("cmake"),
            {QStringLiteral("--install"), path(buildFolder()), QStringLiteral("--prefix"), path(c.prefix)}, installing);
        ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        if (c.staged) {
            std::filesystem::create_directories(c.prefix.parent_path());
            std::filesystem::rename(stage / c.prefix.relative_path(), c.prefix);
        }
        platform::writeFileAtomically(c.prefix / "bin" / "mine", "not Vardun's\n", 0755);

        // The user's side, as Vardun writes it for this prefix's helper.
        const std::filesystem::path home = files.path() / "home";
        const std::filesystem::path config = home / "config";
        const std::filesystem::path program = c.prefix / "bin" / "vardun";
        testing::FakeSystemctl systemctl;
        platform::PrivilegedHelperTool tool(
            {platform::helperProgramPlaces(program), program, config / "systemd" / "user", true, systemctl.runner()});
        ASSERT_EQ(tool.install().alert, platform::HelperInstallOutcome::Alert::none);
        const std::optional<std::string> entry = tool.restoreAutostartEntry();
        ASSERT_TRUE(entry);
        const std::filesystem::path autostart = config / "autostart";
        std::filesystem::create_directories(autostart);
        platform::writeFileAtomically(autostart / helper::kHelperRestoreAutostartEntry, *entry);
        platform::writeFileAtomically(autostart / "other.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");

        QProcessEnvironment user = QProcessEnvironment::systemEnvironment();
        user.insert(QStringLiteral("HOME"), path(home));
        user.insert(QStringLiteral("XDG_CONFIG_HOME"), path(config));
        user.insert(QStringLiteral("XDG_STATE_HOME"), path(home / "state"));
        // No service manager of the user's to be told.
        user.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(home / "runtime"));
        user.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        const ToolRun removal = runTool(QStringLiteral("cmake"),
                                        {QStringLiteral("-P"), path(c.prefix / "share" / "vardun" / "uninstall.cmake")},
                                        user);
        ASSERT_EQ(removal.exitCode, 0) << removal.output.toStdString();

        EXPECT_FALSE(std::filesystem::exists(autostart / helper::kHelperRestoreAutostartEntry));
        EXPECT_TRUE(std::filesystem::exists(autostart / "other.desktop"));
        for (const char* unit : {helper::kHelperSocketUnit, helper::kHelperServiceUnit, helper::kHelperRestoreUnit})
            EXPECT_FALSE(std::filesystem::exists(config / "systemd" / "user" / unit)) << unit;
        EXPECT_TRUE(std::filesystem::exists(c.prefix / "bin" / "mine"));
        EXPECT_FALSE(std::filesystem::exists(c.prefix / "libexec" / "vardun"));
        EXPECT_FALSE(std::filesystem::exists(c.prefix / "share" / "vardun"));
        // Left: the user's file and the desktop's caches, made anew without
        // Vardun's entry and types.
        for (const auto& file : std::filesystem::recursive_directory_iterator(c.prefix)) {
            if (!file.is_regular_file() || file.path() == c.prefix / "bin" / "mine")
                continue;
            EXPECT_EQ(QString::fromStdString(file.path().filename().string())
                          .indexOf(QLatin1String("vardun"), 0, Qt::CaseInsensitive),
                      -1)
                << file.path();
            EXPECT_EQ(QString::fromStdString(platform::readFile(file.path()))
                          .indexOf(QLatin1String("vardun"), 0, Qt::CaseInsensitive),
                      -1)
                << file.path() << " still names Vardun";
        }
    }
}

TEST_F(DesktopInstallTest, TheInstalledProgramFindsItsHelperWhereverThePrefixGoes)
{
    // The one helper the install put into the prefix, wherever that is.
    const auto helperIn = [](const std::filesystem::path& prefix) {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
            if (entry.path().filename() == "vardun-helper")
                found.push_back(entry.path());
        return found;
    };
    ASSERT_EQ(helperIn(prefix_->path()).size(), 1u);
    // A prefix copied elsewhere, as one moved is.
    const std::filesystem::path moved = files.path() / "moved";
    std::filesystem::copy(prefix_->path(), moved, std::filesystem::copy_options::recursive);

    for (const std::filesystem::path& prefix : {prefix_->path(), moved}) {
        const std::filesystem::path program = prefix / "bin" / "vardun";
        const std::filesystem::path units = files.path() / "units" / prefix.filename();
        testing::FakeSystemctl systemctl;
        platform::PrivilegedHelperTool tool(
            {platform::helperProgramPlaces(program), program, units, true, systemctl.runner()});
        EXPECT_EQ(tool.helperProgram(), helperIn(prefix).front()) << prefix;
        EXPECT_EQ(tool.status(), platform::HelperRegistrationStatus::notRegistered) << prefix;
        EXPECT_EQ(tool.install().alert, platform::HelperInstallOutcome::Alert::none) << prefix;
        EXPECT_EQ(tool.status(), platform::HelperRegistrationStatus::enabled) << prefix;
        const std::string service = platform::readFile(units / helper::kHelperServiceUnit);
        EXPECT_NE(service.find("ExecStart=\"" + helperIn(prefix).front().string() + "\" --client \"" + program.string()
                               + "\""),
                  std::string::npos)
            << service;
    }
}

// Vardun started as a user starts it, from where it was built or installed,
// on a GNOME or KDE desktop of the test's own holding the user's proxy: its
// helper found, it takes the desktop's proxy over at launch (as set) and
// gives the user's back as it ends.
enum class Layout { buildTree, installed, movedPrefix, sideBySide };
enum class Desktop { gnome, kde };
struct HelperLayout {
    Layout layout;
    Desktop desktop;
    const char* name;
};

class HelperLayoutTest : public DesktopInstallTest, public ::testing::WithParamInterface<HelperLayout> {
protected:
    void SetUp() override
    {
        DesktopInstallTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_directories(home() / "runtime");
        std::filesystem::permissions(home() / "runtime", std::filesystem::perms::owner_all);
        // The bus offers dconf alone: nothing else (a keyring) starts on demand.
        std::filesystem::create_directories(files.path() / "bus-services");
        std::filesystem::copy_file("/usr/share/dbus-1/services/ca.desrt.dconf.service",
                                   files.path() / "bus-services" / "ca.desrt.dconf.service");
        platform::writeFileAtomically(
            files.path() / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir="
                + (home() / "runtime").string() + "</listen><servicedir>" + (files.path() / "bus-services").string()
                + "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        bus_.setProcessEnvironment(environment());
        bus_.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + path(files.path() / "bus.conf"), QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(testing::spinUntil([this] { return bus_.canReadLine(); })) << "the session bus did not start";
        busAddress_ = QString::fromUtf8(bus_.readLine().trimmed());
        // On loopback at a port of its own, no Get Ready window, and the
        // system proxy taken over at launch.
        std::filesystem::create_directories(home() / ".config" / "vardun");
        platform::writeFileAtomically(home() / ".config" / "vardun" / "preferences.json",
                                      R"({"httpProxyAutoAssignPort": true, "httpProxyListenOnAllInterfaces": false,
                                          "statusCenterShowGetReadyOnLaunch": false,
                                          "overrideSystemProxySettingsOnLaunch": true})",
                                      0600);
    }
    void TearDown() override
    {
        if (vardun_.state() != QProcess::NotRunning) {
            vardun_.kill();
            vardun_.waitForFinished();
        }
        // The helper goes once its client has: wait for it, so that nothing
        // outlives the test.
        if (!testing::spinUntil([this] { return helpersOfThisHome().empty(); }))
            for (const pid_t pid : helpersOfThisHome())
                ::kill(pid, SIGKILL);
        bus_.terminate();
        bus_.waitForFinished();
    }

    std::filesystem::path home() const { return files.path() / "home"; }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        testing::placeProgramHome(environment, home());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("dconf"));
        // The helper takes KDE's settings where the desktop is named KDE,
        // else GNOME's.
        if (GetParam().desktop == Desktop::kde)
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        else
            environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        if (!busAddress_.isEmpty())
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
        // Windows, offscreen.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("VARDUN_OFFSCREEN_WINDOWS"), QStringLiteral("1"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The helper starts and answers late on a loaded machine: this
        // test's own wait ends a failing run, not the application's limits.
        environment.insert(QString::fromLatin1(platform::kHelperLimitVariable),
                           QString::number(testing::kPatientLimit.count()));
        // Its log beside its output: a failed take-over says why.
        environment.insert(QStringLiteral("VARDUN_LOG_STDERR"), QStringLiteral("1"));
        return environment;
    }
    QString gsettings(const QStringList& arguments) const
    {
        const ToolRun run = runTool(QStringLiteral("gsettings"), arguments, environment());
        return run.output.trimmed();
    }
    std::filesystem::path kioslaverc() const { return home() / ".config" / "kioslaverc"; }
    // The user's own proxy for both web protocols.
    void setUsersProxy() const
    {
        if (GetParam().desktop == Desktop::kde) {
            platform::writeFileAtomically(kioslaverc(),
                                          "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 3128\n"
                                          "httpsProxy=http://proxy.corp 3128\n",
                                          0600);
            return;
        }
        const QString proxy = QStringLiteral("org.gnome.system.proxy");
        for (const QString& scheme : {QStringLiteral(".http"), QStringLiteral(".https")}) {
            gsettings({QStringLiteral("set"), proxy + scheme, QStringLiteral("host"), QStringLiteral("proxy.corp")});
            gsettings({QStringLiteral("set"), proxy + scheme, QStringLiteral("port"), QStringLiteral("3128")});
        }
        gsettings({QStringLiteral("set"), proxy, QStringLiteral("mode"), QStringLiteral("manual")});
    }
    // The desktop's HTTP and HTTPS proxies as "host:port host:port", or
    // "none".
    QString desktopProxies() const
    {
        if (GetParam().desktop == Desktop::kde) {
            std::map<std::string, std::string> keys;
            std::ifstream file(kioslaverc());
            bool inGroup = false;
            for (std::string line; std::getline(file, line);) {
                if (line.starts_with('['))
                    inGroup = line == "[Proxy Settings]";
                else if (const size_t equals = line.find('='); inGroup && equals != std::string::npos)
                    keys[line.substr(0, equals)] = line.substr(equals + 1);
            }
            if (keys["ProxyType"] != "1")
                return QStringLiteral("none");
            // "http://host port"
            const auto address = [&](const std::string& key) {
                return QString::fromStdString(keys[key]).remove(QStringLiteral("http://")).replace(u' ', u':');
            };
            return address("httpProxy") + u' ' + address("httpsProxy");
        }
        const QString proxy = QStringLiteral("org.gnome.system.proxy");
        if (gsettings({QStringLiteral("get"), proxy, QStringLiteral("mode")}) != QStringLiteral("'manual'"))
            return QStringLiteral("none");
        QStringList addresses;
        for (const QString& scheme : {QStringLiteral(".http"), QStringLiteral(".https")})
            addresses << gsettings({QStringLiteral("get"), proxy + scheme, QStringLiteral("host")}).remove(u'\'') + u':'
                             + gsettings({QStringLiteral("get"), proxy + scheme, QStringLiteral("port")});
        return addresses.join(u' ');
    }
    // Lays the program out as the parameter says; returns it.
    std::filesystem::path layOutProgram()
    {
        const std::filesystem::path built = buildFolder() / "app" / "vardun";
        switch (GetParam().layout) {
        case Layout::buildTree:
            return built;
        case Layout::installed:
            return prefix_->path() / "bin" / "vardun";
        case Layout::movedPrefix:
            std::filesystem::copy(prefix_->path(), files.path() / "moved", std::filesystem::copy_options::recursive);
            return files.path() / "moved" / "bin" / "vardun";
        case Layout::sideBySide:
            std::filesystem::create_directories(files.path() / "folder");
            std::filesystem::copy_file(built, files.path() / "folder" / "vardun");
            std::filesystem::copy_file(buildFolder() / "helper" / "vardun-helper",
                                       files.path() / "folder" / "vardun-helper");
            return files.path() / "folder" / "vardun";
        }
        return {};
    }
    // Helpers running for this test's home.
    std::vector<pid_t> helpersOfThisHome() const
    {
        std::vector<pid_t> found;
        const std::string ownHome = "HOME=" + home().string();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos
                || std::filesystem::read_symlink(entry.path() / "exe", error).filename() != "vardun-helper")
                continue;
            std::ifstream environ(entry.path() / "environ");
            for (std::string variable; std::getline(environ, variable, '\0');)
                if (variable == ownHome)
                    found.push_back(std::stoi(pid));
        }
        return found;
    }
    // Polls a few times a second: a poll may start gsettings.
    static bool pollUntil(const std::function<bool()>& done)
    {
        for (int tries = 0; tries < 150; ++tries) {
            if (done())
                return true;
            testing::spinFor(std::chrono::milliseconds(200));
        }
        return false;
    }

    // Starts Vardun, laid out as the parameter says, and waits until it
    // listens and has taken the desktop's proxy over (as set); `ours`: the
    // desktop's proxies then.
    void startVardun(QString& ours)
    {
        vardun_.setProcessChannelMode(QProcess::MergedChannels);
        vardun_.setProcessEnvironment(environment());
        vardun_.setWorkingDirectory(path(home()));
        vardun_.start(path(layOutProgram()), {});
        QString& output = output_;
        QString port;
        // A failed take-over is logged before its alert, which nobody answers
        // here and which holds the address back.
        const QString failed = QStringLiteral("Could not take the system proxy over at launch");
        const std::chrono::seconds ownLimit(60);
        testing::spinUntil(
            [&] {
                output += QString::fromUtf8(vardun_.readAll());
                const auto match = QRegularExpression(QStringLiteral("^Listening on 127\\.0\\.0\\.1:(\\d+)$"),
                                                      QRegularExpression::MultilineOption)
                                       .match(output);
                port = match.captured(1);
                return !port.isEmpty() || output.contains(failed) || vardun_.state() == QProcess::NotRunning;
            },
            ownLimit);
        // Which limit ended the wait, when one did.
        const QString limitVariable = QString::fromLatin1(platform::kHelperLimitVariable);
        const std::string given = (limitVariable + u'='
                                   + vardun_.processEnvironment().value(limitVariable, QStringLiteral("unset")))
                                      .toStdString();
        ASSERT_FALSE(output.contains(QString::fromUtf8(platform::kHelperTimedOutText)))
            << "the application's limit on the helper's answer ran out (" << given << "):\n"
            << output.toStdString();
        ASSERT_FALSE(output.contains(QStringLiteral("Could not connect to the helper")))
            << "the helper did not listen: its start failed, or the application's limit on it ran out (" << given
            << "):\n"
            << output.toStdString();
        ASSERT_FALSE(output.contains(failed)) << output.toStdString();
        ASSERT_FALSE(port.isEmpty()) << "Vardun did not start listening within this test's " << ownLimit.count()
                                     << " s:\n"
                                     << output.toStdString();

        ours = QStringLiteral("127.0.0.1:%1 127.0.0.1:%1").arg(port);
        EXPECT_TRUE(pollUntil([&] { return desktopProxies() == ours; }))
            << "the system proxy was not taken over: " << desktopProxies().toStdString() << "\n"
            << (output + QString::fromUtf8(vardun_.readAll())).toStdString();
    }

    QProcess bus_;
    QString busAddress_;
    QProcess vardun_;
    QString output_; // Vardun's, as read so far
};

TEST_P(HelperLayoutTest, TheHelperIsFoundAndTakesTheSystemProxyOverAtLaunch)
{
    const QString users = QStringLiteral("proxy.corp:3128 proxy.corp:3128");
    ASSERT_EQ(desktopProxies(), QStringLiteral("none"));
    setUsersProxy();
    ASSERT_EQ(desktopProxies(), users) << "the desktop's settings are not reached";

    QString ours;
    ASSERT_NO_FATAL_FAILURE(startVardun(ours));

    vardun_.terminate();
    ASSERT_TRUE(testing::spinUntil([&] { return vardun_.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    EXPECT_EQ(vardun_.exitCode(), 0);
    EXPECT_TRUE(pollUntil([&] { return desktopProxies() == users; }))
        << "the user's proxy was not given back: " << desktopProxies().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, HelperLayoutTest,
                         ::testing::Values(HelperLayout {Layout::buildTree, Desktop::gnome, "BuildTreeOnGnome"},
                                           HelperLayout {Layout::buildTree, Desktop::kde, "BuildTreeOnKde"},
                                           HelperLayout {Layout::installed, Desktop::gnome, "InstalledOnGnome"},
                                           HelperLayout {Layout::installed, Desktop::kde, "InstalledOnKde"},
                                           HelperLayout {Layout::movedPrefix, Desktop::gnome, "MovedPrefixOnGnome"},
                                           HelperLayout {Layout::sideBySide, Desktop::kde, "SideBySideOnKde"}),
                         [](const ::testing::TestParamInfo<HelperLayout>& info) { return info.param.name; });

// Vardun and its helper killed, as an out-of-memory kill or the end of a
// session kills them, on a desktop without a systemd user manager (the
// test's home has none): the desktop never stays pointed at the dead
// listener. GNOME's holds the user's own proxy; KDE's starts from a fresh
// home, whose kioslaverc keeps no key of the proxy once it is given back.
class HelperKillTest : public HelperLayoutTest {
protected:
    void SetUp() override
    {
        HelperLayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        if (GetParam().desktop == Desktop::gnome)
            setUsersProxy();
        ASSERT_EQ(desktopProxies(), users()) << "the desktop's settings are not reached";
    }

    QString users() const
    {
        return GetParam().desktop == Desktop::gnome ? QStringLiteral("proxy.corp:3128 proxy.corp:3128")
                                                    : QStringLiteral("none");
    }
    std::string kioslavercText() const
    {
        std::error_code error;
        return std::filesystem::exists(kioslaverc(), error) ? platform::readFile(kioslaverc()) : std::string();
    }
    // The user's own settings, exactly.
    bool givenBack() const { return desktopProxies() == users() && kioslavercText().empty(); }
    std::string desktopNow() const { return desktopProxies().toStdString() + "\n" + kioslavercText(); }
    pid_t vardunPid() const { return static_cast<pid_t>(vardun_.processId()); }
    // Vardun started, the desktop taken over through its one helper.
    void startVardunWithItsHelper(QString& ours, pid_t& helper)
    {
        ASSERT_NO_FATAL_FAILURE(startVardun(ours));
        ASSERT_EQ(desktopProxies(), ours);
        const std::vector<pid_t> helpers = helpersOfThisHome();
        ASSERT_EQ(helpers.size(), 1u);
        helper = helpers.front();
    }
};

TEST_P(HelperKillTest, KilledTogetherTheyLeaveTheDesktopToTheRestoreAtTheNextLogin)
{
    QString ours;
    pid_t helper = -1;
    ASSERT_NO_FATAL_FAILURE(startVardunWithItsHelper(ours, helper));
    // Together: Vardun held still, neither sees the other go.
    ::kill(vardunPid(), SIGSTOP);
    ::kill(helper, SIGKILL);
    ::kill(vardunPid(), SIGKILL);
    ASSERT_TRUE(
        testing::spinUntil([&] { return vardun_.state() == QProcess::NotRunning && helpersOfThisHome().empty(); }));
    ASSERT_EQ(desktopProxies(), ours) << "something gave the desktop back";

    // The next login: the desktop runs the user's autostart entries.
    const std::filesystem::path entry = home() / ".config" / "autostart" / helper::kHelperRestoreAutostartEntry;
    ASSERT_TRUE(std::filesystem::exists(entry)) << "no restore at login";
    const ToolRun login = runTool(QStringLiteral("gio"), {QStringLiteral("launch"), path(entry)}, environment());
    ASSERT_EQ(login.exitCode, 0) << login.output.toStdString();
    EXPECT_TRUE(pollUntil([&] { return givenBack(); })) << "not given back: " << desktopNow();
}

TEST_P(HelperKillTest, AHelperKilledAloneIsStartedAgainAndGivesTheDesktopBackWhenVardunIsKilledLater)
{
    QString ours;
    pid_t first = -1;
    ASSERT_NO_FATAL_FAILURE(startVardunWithItsHelper(ours, first));
    ::kill(first, SIGKILL);

    // Vardun starts another, which takes the desktop over again for it.
    const QString message = QString::fromLatin1(kSystemProxyTakenOverAgainMessage);
    EXPECT_TRUE(testing::spinUntil([&] {
        output_ += QString::fromUtf8(vardun_.readAll());
        return output_.contains(message) || vardun_.state() == QProcess::NotRunning;
    })) << output_.toStdString();
    ASSERT_TRUE(output_.contains(message)) << output_.toStdString();
    const std::vector<pid_t> second = helpersOfThisHome();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second.front(), first);
    EXPECT_EQ(desktopProxies(), ours);

    ::kill(vardunPid(), SIGKILL);
    EXPECT_TRUE(pollUntil([&] { return givenBack(); })) << "not given back: " << desktopNow();
    EXPECT_TRUE(testing::spinUntil([&] { return helpersOfThisHome().empty(); })) << "the helper did not end";
}

// Stopped while Vardun runs (`kill`, `systemctl --user stop`, a logout),
// the helper gives the user's settings back before it goes: Vardun hears
// its end, finds the desktop its user's again and starts no other helper
// to take it over.
TEST_P(HelperKillTest, AStoppedHelperGivesTheDesktopBackAndIsNotReplaced)
{
    QString ours;
    pid_t helper = -1;
    ASSERT_NO_FATAL_FAILURE(startVardunWithItsHelper(ours, helper));
    ::kill(helper, SIGTERM);

    const QString nothingToKeep = QString::fromLatin1(kHelperEndedNothingToKeepMessage);
    const QString takenOver = QString::fromLatin1(kSystemProxyTakenOverAgainMessage);
    // Vardun's every answer to a helper's end, the failed take-over's alert
    // included, is logged.
    const QString couldNot = QStringLiteral("a new one could not take it over");
    EXPECT_TRUE(testing::spinUntil([&] {
        output_ += QString::fromUtf8(vardun_.readAll());
        return output_.contains(nothingToKeep) || output_.contains(takenOver) || output_.contains(couldNot)
               || vardun_.state() == QProcess::NotRunning;
    })) << output_.toStdString();
    EXPECT_TRUE(output_.contains(nothingToKeep)) << output_.toStdString();
    EXPECT_FALSE(output_.contains(takenOver)) << output_.toStdString();
    EXPECT_FALSE(output_.contains(couldNot)) << output_.toStdString();
    EXPECT_TRUE(givenBack()) << "not given back: " << desktopNow();
    EXPECT_TRUE(testing::spinUntil([&] { return helpersOfThisHome().empty(); })) << "a helper still runs";
    EXPECT_EQ(vardun_.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Desktops, HelperKillTest,
                         ::testing::Values(HelperLayout {Layout::installed, Desktop::gnome, "InstalledOnGnome"},
                                           HelperLayout {Layout::installed, Desktop::kde, "InstalledOnKde"}),
                         [](const ::testing::TestParamInfo<HelperLayout>& info) { return info.param.name; });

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
