// The built program started under an X server of the test's own with no
// session bus at all, as in an X session started without one. Under X11,
// libdbus and GLib start a bus of their own for a connection without an
// address (dbus-launch --autolaunch), and that bus outlives the program.
// On KDE the system proxy at launch also runs the helper, which tells KIO
// over the session bus.

#include "platform/AtomicFile.h"
#include "platform/PrivilegedHelperTool.h"
#include "tests/support/ProgramHome.h"
#include "tests/support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vardun {
namespace {

// A process whose environment carries the test's own home.
struct MarkedProcess {
    pid_t pid;
    std::string program;
};

struct BuslessDesktop {
    const char* name;
    bool kde;
};

class NoSessionBusTest : public ::testing::TestWithParam<BuslessDesktop> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-launch"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                VARDUN_SKIP_NOT_INSTALLED() << tool << " (scripts/install-deps.sh installs it)";
        // A display number no other server holds, named once it listens.
        display_.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1024x768x24")});
        QByteArray number;
        ASSERT_TRUE(testing::spinUntil([&] {
            number += display_.readAllStandardOutput();
            return number.contains('\n') || display_.state() == QProcess::NotRunning;
        })) << "Xvfb did not name its display";
        ASSERT_TRUE(number.contains('\n')) << "Xvfb ended: " << display_.readAllStandardError().toStdString();
        displayName_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        // A runtime folder without a bus socket in it.
        std::filesystem::create_directories(home() / "runtime");
        std::filesystem::permissions(home() / "runtime", std::filesystem::perms::owner_all);
        // The desktop's opener, which records what it got for the bus's
        // address: Vardun's own is "disabled:", the user's is unset.
        std::filesystem::create_directories(bin());
        std::ofstream(bin() / "xdg-open") << "#!/bin/sh\n"
                                             "if [ \"${DBUS_SESSION_BUS_ADDRESS+set}\" = set ]; then\n"
                                             "  printf 'set:%s' \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0.part\"\n"
                                             "else\n"
                                             "  printf unset > \"$0.part\"\n"
                                             "fi\n"
                                             "mv \"$0.part\" \"$0.bus\"\n";
        std::filesystem::permissions(bin() / "xdg-open", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(home() / ".config" / "vardun");
        platform::writeFileAtomically(home() / ".config" / "vardun" / "preferences.json",
                                      std::string(R"({"httpProxyAutoAssignPort": true,
                                                      "httpProxyListenOnAllInterfaces": false,
                                                      "statusCenterShowGetReadyOnLaunch": false,
                                                      "overrideSystemProxySettingsOnLaunch": )")
                                          + (GetParam().kde ? "true}" : "false}"),
                                      0600);
    }
    void TearDown() override
    {
        if (vardun_.state() != QProcess::NotRunning) {
            vardun_.kill();
            vardun_.waitForFinished();
        }
        // What this test's run left behind is this test's to end.
        for (const MarkedProcess& process : markedProcesses())
            ::kill(process.pid, SIGKILL);
        display_.terminate();
        display_.waitForFinished();
    }

    std::filesystem::path home() const { return files_.path() / "home"; }
    std::filesystem::path bin() const { return files_.path() / "bin"; }
    // What the opener got for DBUS_SESSION_BUS_ADDRESS, once it ran.
    std::optional<std::string> openerSawBus() const
    {
        std::ifstream in(bin() / "xdg-open.bus");
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("XAUTHORITY"));
        if (GetParam().kde)
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        else
            environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        environment.insert(QStringLiteral("DISPLAY"), displayName_);
        environment.insert(QStringLiteral("PATH"),
                           QString::fromStdString(bin().string()) + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("VARDUN_LOG_STDERR"), QStringLiteral("1"));
        // The helper starts and answers late on a loaded machine: this
        // test's own wait ends a failing run, not the application's limits.
        environment.insert(QString::fromLatin1(platform::kHelperLimitVariable),
                           QString::number(testing::kPatientLimit.count()));
        testing::placeProgramHome(environment, home());
        return environment;
    }

    // Every process whose environment names this test's home: Vardun, and
    // whatever it started (a bus would inherit the environment).
    std::vector<MarkedProcess> markedProcesses() const
    {
        std::vector<MarkedProcess> found;
        const std::string marker = "HOME=" + home().string();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == ::getpid())
                continue;
            std::ifstream environ(entry.path() / "environ");
            bool marked = false;
            for (std::string variable; !marked && std::getline(environ, variable, '\0');)
                marked = variable == marker;
            if (!marked)
                continue;
            std::ifstream commandLine(entry.path() / "cmdline");
            std::string program;
            std::getline(commandLine, program, '\0');
            found.push_back({std::stoi(pid), program});
        }
        return found;
    }
    static std::string describe(const std::vector<MarkedProcess>& processes)
    {
        std::ostringstream out;
        for (const MarkedProcess& process : processes)
            out << process.pid << ' ' << process.program << '\n';
        return out.str();
    }
    static std::vector<MarkedProcess> buses(const std::vector<MarkedProcess>& processes)
    {
        std::vector<MarkedProcess> found;
        for (const MarkedProcess& process : processes) {
            const std::string name = std::filesystem::path(process.program).filename().string();
            if (name == "dbus-daemon" || name == "dbus-launch")
                found.push_back(process);
        }
        return found;
    }
    bool windowShows(const QString& title) const
    {
        QProcess search;
        search.setProcessEnvironment(environment());
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QLatin1Char('^') + title + u'$'});
        return search.waitForFinished(10000) && search.exitCode() == 0
               && !search.readAllStandardOutput().trimmed().isEmpty();
    }

    testing::TemporaryDirectory files_;
    QProcess display_;
    QString displayName_;
    QProcess vardun_;
};

TEST_P(NoSessionBusTest, ARunWithoutASessionBusStartsNoneAndLeavesNothingBehind)
{
    ASSERT_TRUE(markedProcesses().empty());
    const auto program = testing::testProgramDirectory() / ".." / ".." / "app" / "vardun";
    vardun_.setProcessChannelMode(QProcess::MergedChannels);
    vardun_.setProcessEnvironment(environment());
    vardun_.setWorkingDirectory(QString::fromStdString(home().string()));
    vardun_.start(QString::fromStdString(program.string()), {});
    // Started as a user sees it: listening, its first window shown (with
    // its menu bar and the accessibility bridge), its tray icon asked for.
    QString output;
    ASSERT_TRUE(testing::spinUntil([&] {
        output += QString::fromUtf8(vardun_.readAll());
        return (output.contains(QRegularExpression(QStringLiteral("^Listening on 127\\.0\\.0\\.1:\\d+$"),
                                                   QRegularExpression::MultilineOption))
                && windowShows(QStringLiteral("Session 1")))
               || vardun_.state() == QProcess::NotRunning;
    })) << output.toStdString();
    ASSERT_NE(vardun_.state(), QProcess::NotRunning) << output.toStdString();
    if (GetParam().kde) {
        const auto kioslaverc = home() / ".config" / "kioslaverc";
        EXPECT_TRUE(testing::spinUntil([&] {
            std::ifstream file(kioslaverc);
            return std::string(std::istreambuf_iterator<char>(file), {}).find("httpProxy=http://127.0.0.1")
                   != std::string::npos;
        })) << "the helper did not take the system proxy over";
    }
    EXPECT_EQ(describe(buses(markedProcesses())), "") << "a session bus was started";
    // A page opened from the Help menu (F1) gets the user's environment.
    QProcess help;
    help.setProcessEnvironment(environment());
    help.start(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^Session 1$"), QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                QStringLiteral("key"), QStringLiteral("F1")});
    ASSERT_TRUE(help.waitForFinished(30000) && help.exitCode() == 0) << help.readAllStandardError().toStdString();
    ASSERT_TRUE(testing::spinUntil([&] { return openerSawBus().has_value(); })) << "Vardun Help opened nothing";
    EXPECT_EQ(openerSawBus(), "unset");

    vardun_.terminate();
    ASSERT_TRUE(testing::spinUntil([&] { return vardun_.state() == QProcess::NotRunning; }));
    EXPECT_EQ(vardun_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vardun_.exitCode(), 0) << (output + QString::fromUtf8(vardun_.readAll())).toStdString();
    // Its web views' processes end with it; nothing else may stay.
    testing::spinUntil([&] { return markedProcesses().empty(); });
    EXPECT_EQ(describe(markedProcesses()), "") << "left behind";
}

INSTANTIATE_TEST_SUITE_P(Desktops, NoSessionBusTest,
                         ::testing::Values(BuslessDesktop {"Plain", false},
                                           BuslessDesktop {"KdeWithSystemProxy", true}),
                         [](const ::testing::TestParamInfo<BuslessDesktop>& info) { return info.param.name; });

} // namespace
} // namespace vardun
