#include "helper/protocol/HelperChannel.h"
#include "helper/protocol/HelperProtocol.h"
#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "platform/SystemProxyConfigurator.h"
#include "tests/platform/FakeSystemctl.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using namespace vardun::platform;
using vardun::testing::FakeSystemctl;

namespace {

// A helper that leaves a file behind and says it listens, as the real one
// does once its socket is in place.
constexpr const char* kListeningHelper =
    "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\n[ \"$3\" = --ready-fd ] && printf L >&3\n";

class PrivilegedHelperToolTest : public testing::Test {
protected:
    PrivilegedHelperTool makeTool(bool systemd = true, bool helperInstalled = true)
    {
        if (helperInstalled)
            writeFileAtomically(helperProgram(), kListeningHelper, 0755);
        return PrivilegedHelperTool({{helperProgram()}, "/usr/bin/vardun", unitFolder(), systemd, systemctl.runner()});
    }
    std::filesystem::path helperProgram() const { return directory.path() / "libexec" / "vardun-helper"; }
    std::filesystem::path unitFolder() const { return directory.path() / "systemd" / "user"; }

    void SetUp() override { std::filesystem::create_directories(helperProgram().parent_path()); }

    vardun::testing::TemporaryDirectory directory;
    FakeSystemctl systemctl;
};

TEST_F(PrivilegedHelperToolTest, StatusFromTheUnits)
{
    using S = HelperRegistrationStatus;
    const struct {
        const char* name;
        bool systemd, helperInstalled, unitsWritten;
        const char* isEnabled;
        S status;
    } cases[] = {
        {"no helper program", true, false, true, "enabled", S::notFound},
        {"no units", true, true, false, "enabled", S::notRegistered},
        {"enabled", true, true, true, "enabled", S::enabled},
        {"disabled by the user", true, true, true, "disabled", S::requiresApproval},
        {"masked by the user", true, true, true, "masked", S::requiresApproval},
        {"unit unknown to systemd", true, true, true, "not-found", S::notRegistered},
        {"no systemd: started on demand", false, true, false, "", S::enabled},
        {"no systemd, no helper", false, false, false, "", S::notFound},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(unitFolder());
        std::filesystem::remove(helperProgram());
        PrivilegedHelperTool tool = makeTool(c.systemd, c.helperInstalled);
        if (c.unitsWritten) {
            std::filesystem::create_directories(unitFolder());
            writeFileAtomically(unitFolder() / vardun::helper::kHelperSocketUnit, tool.socketUnit());
        }
        systemctl.isEnabled = c.isEnabled;
        EXPECT_EQ(tool.status(), c.status) << c.name;
    }
}

// The places of a program (beside it, installed, built), each holding a
// helper or not: the first that holds one is named by the units and started.
TEST_F(PrivilegedHelperToolTest, TheFirstPlaceHoldingTheHelperServes)
{
    const std::vector<std::filesystem::path> places = {directory.path() / "bin" / "vardun-helper",
                                                       directory.path() / "libexec" / "vardun" / "vardun-helper",
                                                       directory.path() / "build" / "helper" / "vardun-helper"};
    enum Place { none = -1, beside, installed, built };
    const struct {
        const char* name;
        std::vector<Place> helpers;
        Place serves;
        bool besideIsExecutable = true;
    } cases[] = {
        {"beside and installed", {beside, installed}, beside},
        {"installed and built", {installed, built}, installed},
        {"built only", {built}, built},
        {"beside is no program", {beside, built}, built, false},
        {"nowhere", {}, none},
    };
    for (const auto& c : cases) {
        for (const auto& place : places)
            std::filesystem::remove_all(place.parent_path());
        std::filesystem::remove_all(unitFolder());
        for (const Place helper : c.helpers) {
            std::filesystem::create_directories(places[helper].parent_path());
            writeFileAtomically(places[helper], kListeningHelper,
                                helper == beside && !c.besideIsExecutable ? 0644 : 0755);
        }
        PrivilegedHelperTool tool({places, "/usr/bin/vardun", unitFolder(), true, systemctl.runner()});
        const HelperInstallOutcome outcome = tool.install();
        if (c.serves == none) {
            EXPECT_EQ(tool.status(), HelperRegistrationStatus::notFound) << c.name;
            EXPECT_EQ(outcome.detail, std::string(kHelperNotFoundDetail) + " Looked for " + places[0].string() + ", "
                                          + places[1].string() + " and " + places[2].string() + ".");
            EXPECT_FALSE(std::filesystem::exists(unitFolder())) << c.name;
            continue;
        }
        const std::string helper = places[c.serves].string();
        EXPECT_EQ(tool.helperProgram(), places[c.serves]) << c.name;
        EXPECT_EQ(outcome.alert, HelperInstallOutcome::Alert::none) << c.name;
        EXPECT_NE(
            readFile(unitFolder() / vardun::helper::kHelperServiceUnit).find("ExecStart=\"" + helper + "\" --client"),
            std::string::npos)
            << c.name;
        EXPECT_NE(
            readFile(unitFolder() / vardun::helper::kHelperRestoreUnit).find("ExecStart=\"" + helper + "\" --restore"),
            std::string::npos)
            << c.name;
        PrivilegedHelperTool withoutSystemd({places, "/usr/bin/vardun", unitFolder(), false, systemctl.runner()});
        EXPECT_TRUE(withoutSystemd.startHelperIfNeeded()) << c.name;
        EXPECT_TRUE(std::filesystem::exists(places[c.serves].parent_path() / "started")) << c.name;
    }
}

TEST_F(PrivilegedHelperToolTest, APlaceBesideTheProgramComesFirst)
{
    const std::vector<std::filesystem::path> places = helperProgramPlaces("/opt/vardun/bin/vardun");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], "/opt/vardun/bin/vardun-helper");
    for (const auto& place : places) {
        EXPECT_EQ(place, place.lexically_normal());
        EXPECT_EQ(place.filename(), "vardun-helper");
    }
    EXPECT_TRUE(helperProgramPlaces("").empty());
}

TEST_F(PrivilegedHelperToolTest, InstallWritesAndEnablesTheUnits)
{
    PrivilegedHelperTool tool = makeTool();
    const HelperInstallOutcome outcome = tool.install();
    EXPECT_EQ(outcome.alert, HelperInstallOutcome::Alert::none);
    for (const char* unit :
         {vardun::helper::kHelperSocketUnit, vardun::helper::kHelperServiceUnit, vardun::helper::kHelperRestoreUnit})
        EXPECT_TRUE(std::filesystem::exists(unitFolder() / unit)) << unit;
    const std::string service = readFile(unitFolder() / vardun::helper::kHelperServiceUnit);
    EXPECT_NE(service.find("ExecStart=\"" + helperProgram().string() + "\" --client \"/usr/bin/vardun\""),
              std::string::npos)
        << service;
    const std::string restore = readFile(unitFolder() / vardun::helper::kHelperRestoreUnit);
    EXPECT_NE(restore.find("--restore"), std::string::npos);
    EXPECT_NE(restore.find("WantedBy=default.target"), std::string::npos);
    EXPECT_NE(readFile(unitFolder() / vardun::helper::kHelperSocketUnit).find("ListenStream=%t/vardun/helper.sock"),
              std::string::npos);
    const std::vector<std::string> enable = {"systemctl",
                                             "--user",
                                             "enable",
                                             "--now",
                                             vardun::helper::kHelperSocketUnit,
                                             vardun::helper::kHelperRestoreUnit};
    EXPECT_NE(std::find(systemctl.commands.begin(), systemctl.commands.end(), enable), systemctl.commands.end());
}

TEST_F(PrivilegedHelperToolTest, InstallOutcomes)
{
    using A = HelperInstallOutcome::Alert;
    const struct {
        const char* name;
        bool helperInstalled;
        const char* isEnabled;
        int enableStatus;
        A alert;
        std::string detail;
    } cases[] = {
        {"enabled", true, "enabled", 0, A::none, ""},
        // Enabling a masked unit fails: the failure is kept beside the state.
        {"masked by the user", true, "masked", 1, A::approval,
         "systemctl could not enable com.vardunapp.Vardun.Helper.socket."},
        // A good enable turns a disabled unit on; a linked one stays as it is.
        {"left linked", true, "linked", 0, A::approval, ""},
        {"enable failed", true, "not-found", 1, A::failure,
         "systemctl could not enable com.vardunapp.Vardun.Helper.socket."},
        {"nothing registered", true, "not-found", 0, A::failure, kHelperNotRegisteredDetail},
        {"no helper program", false, "enabled", 0, A::failure,
         std::string(kHelperNotFoundDetail) + " Looked for " + helperProgram().string() + "."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(unitFolder());
        std::filesystem::remove(helperProgram());
        systemctl.isEnabled = c.isEnabled;
        systemctl.enableStatus = c.enableStatus;
        const HelperInstallOutcome outcome = makeTool(true, c.helperInstalled).install();
        EXPECT_EQ(outcome.alert, c.alert) << c.name;
        EXPECT_EQ(outcome.detail, c.detail) << c.name;
    }
}

TEST_F(PrivilegedHelperToolTest, ApprovalUnmasksAndEnables)
{
    const struct {
        const char* name;
        const char* isEnabled;
        int enableStatus;
        HelperInstallOutcome::Alert alert;
        HelperRegistrationStatus status;
    } cases[] = {
        {"masked", "masked", 0, HelperInstallOutcome::Alert::none, HelperRegistrationStatus::enabled},
        {"disabled", "disabled", 0, HelperInstallOutcome::Alert::none, HelperRegistrationStatus::enabled},
        {"enable refused", "masked", 1, HelperInstallOutcome::Alert::approval,
         HelperRegistrationStatus::requiresApproval},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(unitFolder());
        PrivilegedHelperTool tool = makeTool();
        tool.install();
        systemctl.isEnabled = c.isEnabled;
        systemctl.enableStatus = c.enableStatus;
        systemctl.commands.clear();
        EXPECT_EQ(tool.approve().alert, c.alert) << c.name;
        EXPECT_EQ(tool.status(), c.status) << c.name;
        ASSERT_FALSE(systemctl.commands.empty()) << c.name;
        EXPECT_EQ(systemctl.commands.front().at(2), "unmask") << c.name;
    }
}

TEST_F(PrivilegedHelperToolTest, UninstallRunsTheHookFirst)
{
    PrivilegedHelperTool tool = makeTool();
    int hookRuns = 0;
    tool.prepareForUninstall = [&] {
        ++hookRuns;
        systemctl.commands.push_back({"hook", "", "hook"});
    };
    // Never registered: the hook runs, nothing is shown.
    EXPECT_EQ(tool.uninstall(), std::nullopt);
    EXPECT_EQ(hookRuns, 1);

    tool.install();
    systemctl.disableStatus = 1;
    EXPECT_EQ(tool.uninstall(), "systemctl could not disable com.vardunapp.Vardun.Helper.socket.");
    systemctl.disableStatus = 0;
    EXPECT_EQ(tool.uninstall(), std::nullopt);
    EXPECT_EQ(hookRuns, 3);
    // The helper is still there to restore through when the hook runs.
    const auto& commands = systemctl.commands;
    ASSERT_GE(commands.size(), 2u);
    auto last = [&](const char* verb) {
        for (size_t i = commands.size(); i-- > 0;) {
            if (commands[i].at(2) == verb)
                return i;
        }
        return size_t(0);
    };
    EXPECT_LT(last("hook"), last("disable"));
    EXPECT_FALSE(std::filesystem::exists(unitFolder() / vardun::helper::kHelperSocketUnit));
    EXPECT_EQ(tool.status(), HelperRegistrationStatus::notRegistered);
}

// Without systemd the start returns once the helper says it listens,
// however slow its start, and at once when it ends without listening.
TEST_F(PrivilegedHelperToolTest, WithoutSystemdTheApplicationStartsTheHelperAndWaitsUntilItListens)
{
    EXPECT_FALSE(makeTool(true).startHelperIfNeeded());
    const std::filesystem::path started = helperProgram().parent_path() / "started";
    const struct {
        const char* name;
        const char* script;
        bool listening;
    } cases[] = {
        {"listens", kListeningHelper, true},
        {"listens after a slow start",
         "#!/bin/sh\nsleep 1\necho \"$@\" > \"$(dirname \"$0\")/started\"\nprintf L >&3\nexec sleep 0\n", true},
        {"ends without listening", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/started\"\nexit 1\n", false},
        {"cannot run", "#!/nonexistent/interpreter\n", false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(started);
        PrivilegedHelperTool tool = makeTool(false);
        writeFileAtomically(helperProgram(), c.script, 0755);
        EXPECT_EQ(tool.startHelperIfNeeded(), c.listening) << c.name;
        if (c.listening)
            EXPECT_EQ(readFile(started), "--client /usr/bin/vardun --ready-fd 3\n") << c.name;
    }
}

// Without systemd the restore at login is an XDG autostart entry, put in
// place as the helper is started, that names the helper wherever it is: a
// desktop (GIO's launcher here) runs it as `vardun-helper --restore`.
TEST_F(PrivilegedHelperToolTest, WithoutSystemdTheRestoreAtLoginIsAnAutostartEntry)
{
    const std::filesystem::path autostart = directory.path() / "config" / "autostart";
    const std::filesystem::path entry = autostart / vardun::helper::kHelperRestoreAutostartEntry;
    // With systemd its restore unit does it.
    PrivilegedHelperTool withSystemd(
        {{helperProgram()}, "/usr/bin/vardun", unitFolder(), true, systemctl.runner(), kHelperStartLimit, autostart});
    writeFileAtomically(helperProgram(), kListeningHelper, 0755);
    EXPECT_FALSE(withSystemd.startHelperIfNeeded());
    EXPECT_FALSE(std::filesystem::exists(entry));

    for (const char* folder : {"libexec", "my tools", "odd $name", "a \"quoted\" back\\slash"}) {
        SCOPED_TRACE(folder);
        const std::filesystem::path helper = directory.path() / folder / "vardun-helper";
        std::filesystem::create_directories(helper.parent_path());
        writeFileAtomically(helper, kListeningHelper, 0755);
        PrivilegedHelperTool tool(
            {{helper}, "/usr/bin/vardun", unitFolder(), false, systemctl.runner(), kHelperStartLimit, autostart});
        EXPECT_TRUE(tool.startHelperIfNeeded());
        ASSERT_TRUE(std::filesystem::exists(entry));
        const PrivilegedHelperTool::CommandResult validated = runCommand({"desktop-file-validate", entry.string()});
        EXPECT_EQ(validated.exitStatus, 0) << validated.output;
        EXPECT_EQ(validated.output.find("error:"), std::string::npos) << validated.output;

        const std::filesystem::path started = helper.parent_path() / "started";
        std::filesystem::remove(started);
        const PrivilegedHelperTool::CommandResult launched = runCommand({"gio", "launch", entry.string()});
        ASSERT_EQ(launched.exitStatus, 0) << launched.output;
        EXPECT_TRUE(vardun::testing::spinUntil([&] {
            std::error_code error;
            return std::filesystem::exists(started, error) && readFile(started) == "--restore\n";
        })) << readFile(entry);
    }
}

// An entry the user turned off in the desktop's startup settings stays as
// the user left it; any other is brought up to date as the helper starts.
// Uninstalling removes it, with systemd or without.
TEST_F(PrivilegedHelperToolTest, TheAutostartEntryKeepsTheUsersChoiceAndGoesWithTheHelper)
{
    const std::filesystem::path autostart = directory.path() / "config" / "autostart";
    const std::filesystem::path entry = autostart / vardun::helper::kHelperRestoreAutostartEntry;
    auto tool = [&](bool systemd) {
        writeFileAtomically(helperProgram(), kListeningHelper, 0755);
        return PrivilegedHelperTool({{helperProgram()},
                                     "/usr/bin/vardun",
                                     unitFolder(),
                                     systemd,
                                     systemctl.runner(),
                                     kHelperStartLimit,
                                     autostart});
    };
    ASSERT_TRUE(tool(false).startHelperIfNeeded());
    const std::string ours = readFile(entry);
    const struct {
        const char* name;
        std::string found;
        bool kept;
    } cases[] = {
        {"turned off in KDE's settings", ours + "Hidden=true\n", true},
        {"turned off in GNOME's settings", ours + "X-GNOME-Autostart-enabled=false\n", true},
        {"turned off, spaced", ours + "Hidden = true\r\n", true},
        {"turned on again", ours + "X-GNOME-Autostart-enabled=true\nHidden=false\n", false},
        {"an older build's", "[Desktop Entry]\nType=Application\nExec=/old/vardun-helper --restore\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileAtomically(entry, c.found, 0644);
        EXPECT_TRUE(tool(false).startHelperIfNeeded());
        EXPECT_EQ(readFile(entry), c.kept ? c.found : ours);
    }

    for (const bool systemd : {false, true}) {
        SCOPED_TRACE(systemd ? "with systemd" : "without systemd");
        writeFileAtomically(entry, ours, 0644);
        PrivilegedHelperTool uninstalling = tool(systemd);
        if (systemd)
            uninstalling.install();
        EXPECT_EQ(uninstalling.uninstall(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(entry));
    }
}

// The test setting replaces a limit only with milliseconds poll() can wait.
TEST(HelperLimitTest, TheSettingReplacesTheLimitOnlyWithAWholePositiveNumber)
{
    using std::chrono::milliseconds;
    const milliseconds limit = kHelperStartLimit;
    const struct {
        const char* setting;
        milliseconds limit;
    } cases[] = {
        {nullptr, limit},
        {"", limit},
        {"120000", milliseconds(120000)},
        {"1", milliseconds(1)},
        {"86400000", milliseconds(86400000)},
        {"86400001", limit},
        {"0", limit},
        {"-5", limit},
        {"+5", limit},
        {" 5", limit},
        {"5s", limit},
        {"99999999999999999999999", limit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(helperLimit(limit, c.setting), c.limit) << (c.setting ? c.setting : "(none)");
}

// Where no journal takes them, the helper that Vardun starts keeps its
// messages in a file beside its backup too, the file the user is told of;
// elsewhere the user is sent to the journal.
TEST_F(PrivilegedHelperToolTest, TheHelpersMessagesAreWhereTheUserIsToldToLook)
{
    const std::filesystem::path state = directory.path() / "state";
    const std::filesystem::path log = state / "vardun" / "helper" / "helper.log";
    const std::string inTheJournal = "The helper's messages are in the journal: journalctl SYSLOG_IDENTIFIER=vardun "
                                     "VARDUN_SUBSYSTEM=com.vardunapp.Vardun.Helper";
    for (const bool systemd : {false, true}) {
        PrivilegedHelperTool::Setup setup {
            {helperProgram()}, "/usr/bin/vardun", unitFolder(), systemd, systemctl.runner()};
        setup.helperLog = log;
        EXPECT_EQ(PrivilegedHelperTool(setup).whereHelperLogs(),
                  systemd ? inTheJournal : "The helper's messages are in " + log.string() + ".");
        setup.helperLogsToJournal = true;
        EXPECT_EQ(PrivilegedHelperTool(setup).whereHelperLogs(), inTheJournal);
    }

    // The real helper, on a machine where it finds no desktop to change:
    // it ends at once, saying why.
    const vardun::testing::ScopedEnv stateHome("XDG_STATE_HOME", state.string());
    const vardun::testing::ScopedEnv noJournal("VARDUN_LOG_STDERR", "1");
    const vardun::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const vardun::testing::ScopedEnv noDesktop("XDG_CURRENT_DESKTOP", "");
    const std::string why = "No desktop proxy settings were found";
    const struct {
        const char* name;
        std::string before; // "-": no log yet
        std::string kept;   // what the log still starts with
    } cases[] = {
        {"the first start", "-", ""},
        {"an earlier helper's messages", "earlier\n", "earlier\n"},
        {"a log past its limit", std::string(vardun::helper::kHelperLogLimit + 1, 'x'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(state);
        if (c.before != "-") {
            std::filesystem::create_directories(log.parent_path());
            writeFileAtomically(log, c.before, 0600);
        }
        PrivilegedHelperTool::Setup setup {
            {vardun::testing::builtHelperProgram()}, "/usr/bin/vardun", unitFolder(), false, systemctl.runner()};
        setup.helperLog = vardun::helper::helperLogPath();
        ASSERT_EQ(setup.helperLog, log);
        PrivilegedHelperTool tool(setup);
        EXPECT_FALSE(tool.startHelperIfNeeded());
        EXPECT_EQ(tool.whereHelperLogs(), "The helper's messages are in " + log.string() + ".");
        ASSERT_TRUE(std::filesystem::exists(log));
        const std::string text = readFile(log);
        EXPECT_EQ(text.substr(0, c.kept.size()), c.kept);
        EXPECT_NE(text.find(why, c.kept.size()), std::string::npos) << text.substr(0, 300);
        EXPECT_LT(text.size(), 4096u) << "begun anew";
        struct stat status {};
        ASSERT_EQ(::stat(log.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST_F(PrivilegedHelperToolTest, TheStartedHelperHoldsNoneOfTheApplicationsDescriptors)
{
    // A listening loopback socket without close-on-exec, as the engine's are.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // The helper becomes a copy of sleep whose pid it leaves behind.
    const auto folder = helperProgram().parent_path();
    std::filesystem::copy_file("/bin/sleep", folder / "sleeper");
    std::filesystem::permissions(folder / "sleeper", std::filesystem::perms::owner_all);
    PrivilegedHelperTool tool = makeTool(false);
    writeFileAtomically(helperProgram(),
                        "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nprintf L >&3\nexec 3>&-\n"
                        "exec \"$(dirname \"$0\")/sleeper\" 600\n",
                        0755);
    EXPECT_TRUE(tool.startHelperIfNeeded());
    std::string pid;
    ASSERT_TRUE(vardun::testing::spinUntil([&] {
        std::ifstream in(folder / "pid");
        std::error_code error;
        return bool(in >> pid) && std::filesystem::read_symlink("/proc/" + pid + "/exe", error).filename() == "sleeper";
    }));
    std::set<std::string> open;
    EXPECT_TRUE(vardun::testing::spinUntil([&] {
        open.clear();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd", error))
            open.insert(entry.path().filename().string());
        return open == std::set<std::string> {"0", "1", "2"};
    })) << open.size();
    ::kill(std::stoi(pid), SIGKILL);
    ::close(listener);
}

// A helper that stopped answering (kill -STOP) while the application waits
// for it: where systemd runs it, its units are named and the settings can
// mend them; where Vardun starts it itself, neither, but where its messages
// are, a file that is there.
TEST_F(PrivilegedHelperToolTest, AHelperThatDoesNotAnswerIsToldAsThisMachineRunsIt)
{
    PrivilegedHelperTool withSystemd({{helperProgram()}, "/usr/bin/vardun", unitFolder(), true, systemctl.runner()});
    const SystemProxyConfigurator::Options systemd = SystemProxyConfigurator::optionsFor(
        withSystemd, directory.path() / "helper.sock", vardun::testing::kPatientLimit);
    EXPECT_EQ(systemd.timedOutText, kHelperTimedOutText);
    EXPECT_TRUE(systemd.timeOutMendedInSettings);

    // The real helper, on KDE's settings in a home of the test's own, with
    // no journal.
    const std::filesystem::path runtime = directory.path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const vardun::testing::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.string());
    const vardun::testing::ScopedEnv stateHome("XDG_STATE_HOME", (directory.path() / "state").string());
    const vardun::testing::ScopedEnv configHome("XDG_CONFIG_HOME", (directory.path() / "config").string());
    const vardun::testing::ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
    const vardun::testing::ScopedEnv noJournal("VARDUN_LOG_STDERR", "1");
    const vardun::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    PrivilegedHelperTool::Setup setup {{vardun::testing::builtHelperProgram()},
                                       std::filesystem::read_symlink("/proc/self/exe"),
                                       unitFolder(),
                                       false,
                                       systemctl.runner()};
    setup.autostartFolder = directory.path() / "config" / "autostart";
    setup.helperLog = vardun::helper::helperLogPath();
    PrivilegedHelperTool tool(setup);
    auto holding = std::make_unique<SystemProxyConfigurator>(
        SystemProxyConfigurator::optionsFor(tool, vardun::helper::helperSocketPath(), vardun::testing::kPatientLimit));
    ASSERT_NO_THROW(holding->applySettings(*vardun::helper::SystemProxySettings::httpProxy("127.0.0.1", 8080)));

    // The helper is the process that listens on its socket.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, vardun::helper::helperSocketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ucred helper {};
    socklen_t length = sizeof helper;
    ASSERT_EQ(::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &helper, &length), 0);
    ::close(probe);
    ASSERT_GT(helper.pid, 0);
    ::kill(helper.pid, SIGSTOP);

    // Only the request to the stopped helper has a short limit.
    SystemProxyConfigurator waiting(
        SystemProxyConfigurator::optionsFor(tool, vardun::helper::helperSocketPath(), std::chrono::milliseconds(500)));
    try {
        waiting.restoreConfigs();
        ADD_FAILURE() << "answered";
    } catch (const SystemProxyConfiguratorError& error) {
        EXPECT_EQ(error.kind(), SystemProxyConfiguratorError::Kind::timedOut);
        EXPECT_EQ(error.what(), std::string(kHelperTimedOutStartedByVardunText) + " The helper's messages are in "
                                    + vardun::helper::helperLogPath().string() + ".");
        EXPECT_FALSE(error.mendedInSettings());
    }
    EXPECT_TRUE(std::filesystem::exists(vardun::helper::helperLogPath()));
    ::kill(helper.pid, SIGCONT);
    // Its client gone, the helper gives the settings back and ends.
    holding.reset();
    EXPECT_TRUE(vardun::testing::spinUntil([&] { return ::kill(helper.pid, 0) != 0; }));
}

// The helper adds to its note while the application takes it: it writes
// the joined note in the old one's place, as it does, between the take's
// read and its end. What the helper added is not removed with the note the
// take read: the next take finds it, and nothing is left behind.
TEST_F(PrivilegedHelperToolTest, ANoteAddedToWhileItIsTakenIsFoundByTheNextTake)
{
    namespace ProxySettingsPart = vardun::helper::ProxySettingsPart;
    const std::filesystem::path backup = directory.path() / "state" / "SystemProxyBackup.json";
    const std::filesystem::path note = vardun::helper::helperLeftAsChangedPath(backup);
    std::filesystem::create_directories(note.parent_path());
    const auto noteOf = [](std::vector<std::string> parts) {
        return vardun::helper::encode(vardun::helper::PrivilegedServiceCompletion {
                                          vardun::helper::SystemProxyConfigsRestored {true, std::move(parts)}})
            .dump();
    };
    // The note the take reads is a named pipe: the take waits in its read
    // until the test, having written the helper's new note, ends the pipe.
    ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
    const int pipe = ::open(note.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    bool pipeOpen = true;
    const auto endPipe = [&] {
        if (std::exchange(pipeOpen, false))
            ::close(pipe);
    };
    const std::string first = noteOf({ProxySettingsPart::exceptions});
    ASSERT_EQ(::write(pipe, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    auto taking = std::async(std::launch::async,
                             [&] { return PrivilegedHelperTool::takeSettingsLeftAsChanged(backup); });
    const bool read = vardun::testing::spinUntil([&] {
        int queued = -1;
        return ::ioctl(pipe, FIONREAD, &queued) == 0 && queued == 0;
    });
    if (read)
        writeFileAtomically(note, noteOf({ProxySettingsPart::mode, ProxySettingsPart::exceptions}), 0600);
    endPipe();
    const auto taken = taking.get();
    ASSERT_TRUE(read) << "the take did not read the note";
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->leftAsChanged, std::vector<std::string> {ProxySettingsPart::exceptions});

    const auto next = PrivilegedHelperTool::takeSettingsLeftAsChanged(backup);
    ASSERT_TRUE(next.has_value()) << "what the helper added was removed unread";
    EXPECT_EQ(next->leftAsChanged, (std::vector<std::string> {ProxySettingsPart::mode, ProxySettingsPart::exceptions}));
    EXPECT_FALSE(PrivilegedHelperTool::takeSettingsLeftAsChanged(backup).has_value());
    EXPECT_TRUE(std::filesystem::is_empty(note.parent_path())) << "a taken note was left behind";
}

} // namespace
