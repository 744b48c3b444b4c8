#include "launch_menu/model/PendingApplicationRelaunch.h"
#include "tests/launch_menu/LaunchMenuTestSupport.h"

#include <QProcess>

namespace vardun::testing {
namespace {

using Command = LaunchMenuController::Command;

// The environment of a running process.
QMap<QString, QString> launchTestEnvironmentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    QMap<QString, QString> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        const qsizetype eq = entry.indexOf('=');
        if (eq > 0)
            result.insert(QString::fromLocal8Bit(entry.left(eq)), QString::fromLocal8Bit(entry.mid(eq + 1)));
    }
    return result;
}

class ApplicationLaunchTest : public LaunchMenuFixture {
protected:
    void expectFailure(size_t index, const QString& message, const QString& informative)
    {
        ASSERT_LT(index, prompts_.alerts.size());
        const LaunchAlert& alert = prompts_.alerts[index];
        EXPECT_EQ(alert.style, LaunchAlertStyle::critical);
        EXPECT_EQ(alert.message, message);
        EXPECT_EQ(alert.informativeText, informative);
        EXPECT_EQ(alert.buttons, QStringList {"OK"});
    }

    // The processes of a copied program other than the ones the test
    // started, once they have their arguments: /proc names the new program
    // a moment before its arguments and environment are readable.
    std::vector<qint64> reopened(const QString& program, const std::vector<qint64>& before)
    {
        std::vector<qint64> result;
        for (const qint64 pid : runningProcessesOfProgram(program)) {
            if (std::find(before.begin(), before.end(), pid) == before.end() && processHasArguments(pid))
                result.push_back(pid);
        }
        return result;
    }
};

TEST_F(ApplicationLaunchTest, OpensTheChosenApplicationWithTheProxyAndTrustVariables)
{
    writeRecorder("editor");
    writeEntry("org.example.Editor", "Name=Editor\nExec=editor %F\n");
    writeEntry("org.example.Other", "Name=Other\nExec=/bin/true\n");
    prompts_.choice = "Editor";
    controller().openApplicationWithProxy();

    ASSERT_EQ(prompts_.offered.size(), 2u);
    EXPECT_EQ(prompts_.offered[0].name, "Editor");
    const ProgramRecord launched = record("editor");
    EXPECT_TRUE(launched.arguments.isEmpty());
    EXPECT_EQ(launched.environment.value("http_proxy"), "http://127.0.0.1:9090");
    EXPECT_EQ(launched.environment.value("HTTPS_PROXY"), "http://127.0.0.1:9090");
    EXPECT_EQ(launched.environment.value("SSL_CERT_FILE"), path("ca-bundle.pem"));
    EXPECT_EQ(launched.environment.value("NODE_EXTRA_CA_CERTS"), path("ca-bundle.pem"));
    EXPECT_EQ(bundleEnsured_, 1);
    EXPECT_TRUE(prompts_.alerts.empty());
}

TEST_F(ApplicationLaunchTest, TerminalApplicationRunsInATerminalWithTheVariablesExported)
{
    // Quotes, dollars and blanks in the program's folder and name, its
    // arguments and the variables' values all reach it unchanged.
    const QString folder = path("bin/it's $HOME  a b");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString top = writeRecorderAt(folder + "/top 'q' $x", "top");
    writeRecorder("xterm");
    bundleName_ = "it's $HOME ca  bundle.pem";
    LaunchableApplication application;
    application.identifier = "top";
    application.name = "Top's $TERM";
    application.exec = {top, "-d", "1", "it's $HOME  `two`  \"spaces\"", "%F"};
    application.program = top;
    application.terminal = true;
    controller().openApplication(application);
    const ProgramRecord terminal = record("xterm");
    ASSERT_EQ(terminal.arguments.size(), 4);
    EXPECT_EQ(terminal.arguments.mid(0, 3), (QStringList {"-e", "sh", "-c"}));
    // The command line itself, run by a real shell, starts the program on the proxy.
    QProcess shell;
    shell.start("/bin/sh", {"-c", terminal.arguments[3]});
    ASSERT_TRUE(shell.waitForFinished());
    const ProgramRecord launched = record("top");
    EXPECT_EQ(launched.arguments, (QStringList {"-d", "1", "it's $HOME  `two`  \"spaces\""}));
    EXPECT_EQ(launched.environment.value("https_proxy"), "http://127.0.0.1:9090");
    EXPECT_EQ(launched.environment.value("GIT_SSL_CAINFO"), path(bundleName_));
    EXPECT_EQ(launched.environment.value("SSL_CERT_FILE"), path(bundleName_));
}

TEST_F(ApplicationLaunchTest, TerminalApplicationOpensAtOnceBesideItsRunningInstances)
{
    const QString program = copyProgram("/bin/sleep", "fakeapp");
    const qint64 pid = spawn(program, {"600"});
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(program).size() == 1; }));
    writeRecorder("xterm");
    controller().openApplication(entry("org.example.Fake", "Name=Fake\nTerminal=true\nExec=" + program + " 600\n"));
    EXPECT_EQ(record("xterm").arguments.size(), 4);
    EXPECT_TRUE(prompts_.alerts.empty());
    EXPECT_FALSE(controller().isRelaunchPending());
    EXPECT_FALSE(isProcessTerminated(pid));
}

TEST_F(ApplicationLaunchTest, HostProgramCountsOnlyTheProcessesWithTheEntrysArguments)
{
    const QString host = copyProgram("/bin/sleep", "host");
    const qint64 other = spawn(host, {"500"});
    const qint64 mine = spawn(host, {"600"});
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(host).size() == 2; }));

    // Nothing runs with these arguments: opened at once.
    controller().openApplication(entry("org.example.Idle", "Name=Idle\nExec=" + host + " 700 %U\n"));
    EXPECT_TRUE(prompts_.alerts.empty());
    std::vector<qint64> fresh;
    ASSERT_TRUE(spinUntil([&] { return (fresh = reopened(host, {other, mine})).size() == 1; }));
    children_.push_back(fresh[0]);

    controller().openApplication(entry("org.example.Hosted", "Name=Hosted\nExec=" + host + " 600 %U\n"));
    ASSERT_EQ(prompts_.alerts.size(), 1u);
    EXPECT_EQ(prompts_.alerts[0].message, "Hosted is already running");
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    EXPECT_TRUE(isProcessTerminated(mine));
    EXPECT_FALSE(isProcessTerminated(other));
    EXPECT_FALSE(isProcessTerminated(fresh[0]));
    std::vector<qint64> again;
    ASSERT_TRUE(spinUntil([&] { return (again = reopened(host, {other, mine, fresh[0]})).size() == 1; }));
    children_.push_back(again[0]);
}

TEST_F(ApplicationLaunchTest, InstancesAreLookedForAgainAfterTheQuestion)
{
    const QString program = copyProgram("/bin/sleep", "fakeapp");
    const auto application = entry("org.example.Fake", "Name=Fake\nExec=" + program + " 600\n");
    const qint64 first = spawn(program, {"600"});
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(program).size() == 1; }));
    // While the question is up the first one ends and another starts.
    qint64 second = 0;
    prompts_.answers.push_back(ScriptedLaunchPrompts::pressAfter(0, false, [&] {
        killChild(first);
        second = spawn(program, {"600"});
        spinUntil([&] { return runningProcessesOfProgram(program) == std::vector<qint64> {second}; });
    }));
    controller().openApplication(application);
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    EXPECT_TRUE(isProcessTerminated(second));
    std::vector<qint64> fresh;
    ASSERT_TRUE(spinUntil([&] { return (fresh = reopened(program, {first, second})).size() == 1; }));
    children_.push_back(fresh[0]);
}

TEST_F(ApplicationLaunchTest, RefusalsBeforeAnythingStarts)
{
    writeRecorder("editor");
    const auto editor = entry("org.example.Editor", "Name=Editor\nExec=editor\n");
    const auto self = entry("com.vardunapp.Vardun", "Name=Vardun\nExec=editor\n");
    const auto brokenCommand = entry("broken", "Name=Broken\nExec=not-installed-anywhere\n");

    proxy_.reset();
    controller().openApplication(editor);
    expectFailure(0, "Proxy server is not running",
                  "Start the Vardun proxy server before opening an application with its environment.");

    proxy_ = HTTPProxyEnvironment("127.0.0.1:9090");
    controller().openApplication(self);
    expectFailure(1, "Vardun cannot reopen itself", "Choose another application.");

    controller().openApplication(brokenCommand);
    expectFailure(2, "Unable to open Broken", "The program not-installed-anywhere could not be found.");

    EXPECT_EQ(prompts_.beeps, 3);
    EXPECT_FALSE(hasRecord("editor"));
}

TEST_F(ApplicationLaunchTest, AnApplicationStartsInItsPathFolder)
{
    const QString folder = path("work, dir's");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // Records the folder it runs in.
    const QByteArray here = path("records/here").toUtf8();
    writeExecutable("here", "#!/bin/sh\nprintf 'arg %s\\n' \"$(pwd -P)\" > '" + here + ".tmp' && mv '" + here
                                + ".tmp' '" + here + "'\n");
    writeEntry("org.example.Here", "Name=Here\nExec=here %U\nPath=" + folder + "\n");
    prompts_.choice = "Here";
    controller().openApplicationWithProxy();
    EXPECT_EQ(record("here").arguments, QStringList {canonical});
    EXPECT_TRUE(prompts_.alerts.empty());

    // In a terminal the command enters the folder itself.
    QFile::remove(path("records/here"));
    writeRecorder("xterm");
    auto inTerminal = entry("org.example.HereTerminal",
                            "Name=Here Too\nExec=here\nTerminal=true\nPath=" + folder + "\n");
    inTerminal.program = path("bin/here");
    controller().openApplication(inTerminal);
    const ProgramRecord terminal = record("xterm");
    ASSERT_EQ(terminal.arguments.size(), 4);
    QProcess shell;
    shell.setWorkingDirectory(path("bin"));
    shell.start("/bin/sh", {"-c", terminal.arguments[3]});
    ASSERT_TRUE(shell.waitForFinished());
    EXPECT_EQ(record("here").arguments, QStringList {canonical});

    // A folder that is not there is told, and nothing starts.
    QFile::remove(path("records/here"));
    writeEntry("org.example.Gone", "Name=Gone\nExec=here\nPath=" + path("gone") + "\n");
    prompts_.choice = "Gone";
    controller().openApplicationWithProxy();
    expectFailure(0, "Unable to open Gone",
                  "The folder “" + path("gone") + "” cannot be entered: No such file or directory");
    EXPECT_FALSE(hasRecord("here"));
}

TEST_F(ApplicationLaunchTest, CancelledChoiceOpensNothing)
{
    writeRecorder("editor");
    writeEntry("org.example.Editor", "Name=Editor\nExec=editor\n");
    prompts_.choice = "Nothing of that name";
    controller().openApplicationWithProxy();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(hasRecord("editor"));
    EXPECT_TRUE(prompts_.alerts.empty());
}

TEST_F(ApplicationLaunchTest, RunningApplicationIsQuitAndReopenedWhenEveryInstanceHasEnded)
{
    const QString program = copyProgram("/bin/sleep", "fakeapp");
    const auto application = entry("org.example.Fake", "Name=Fake App\nIcon=fake-icon\nExec=" + program + " 600\n");
    const std::vector<qint64> before = {spawn(program, {"600"}), spawn(program, {"600"})};
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(program).size() == 2; }));

    controller().openApplication(application);
    ASSERT_EQ(prompts_.alerts.size(), 1u);
    const LaunchAlert& question = prompts_.alerts[0];
    EXPECT_EQ(question.style, LaunchAlertStyle::warning);
    EXPECT_EQ(question.icon, "fake-icon");
    EXPECT_EQ(question.message, "Fake App is already running");
    EXPECT_EQ(question.informativeText,
              "Vardun needs to quit and reopen Fake App before the proxy environment can take effect.");
    EXPECT_EQ(question.buttons, (QStringList {"Quit and Reopen", "Cancel"}));

    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    for (const qint64 pid : before)
        EXPECT_TRUE(isProcessTerminated(pid));
    std::vector<qint64> fresh;
    ASSERT_TRUE(spinUntil([&] { return (fresh = reopened(program, before)).size() == 1; }));
    children_.push_back(fresh[0]);
    const auto environment = launchTestEnvironmentOf(fresh[0]);
    EXPECT_EQ(environment.value("https_proxy"), "http://127.0.0.1:9090");
    EXPECT_EQ(environment.value("CURL_CA_BUNDLE"), path("ca-bundle.pem"));
    EXPECT_EQ(prompts_.alerts.size(), 1u);
}

TEST_F(ApplicationLaunchTest, CancellingTheQuestionLeavesTheApplicationRunning)
{
    const QString program = copyProgram("/bin/sleep", "fakeapp");
    const auto application = entry("org.example.Fake", "Name=Fake\nExec=" + program + " 600\n");
    const qint64 pid = spawn(program, {"600"});
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(program).size() == 1; }));
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(1));
    controller().openApplication(application);
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(isProcessTerminated(pid));
    EXPECT_FALSE(controller().isRelaunchPending());
    EXPECT_EQ(runningProcessesOfProgram(program), std::vector<qint64> {pid});
}

TEST_F(ApplicationLaunchTest, ProxyStoppingWhileTheApplicationQuitsReopensNothing)
{
    const QString program = copyProgram("/bin/sleep", "fakeapp");
    const auto application = entry("org.example.Fake", "Name=Fake\nExec=" + program + " 600\n");
    const std::vector<qint64> before = {spawn(program, {"600"})};
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(program).size() == 1; }));
    prompts_.answers.push_back(ScriptedLaunchPrompts::pressAfter(0, false, [this] { proxy_.reset(); }));
    controller().openApplication(application);
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    expectFailure(1, "Proxy server is not running", "Restart the proxy server, then try opening Fake again.");
    spinFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(reopened(program, before).empty());
}

// A program that ignores the quit request until it is killed.
class StubbornApplicationTest : public ApplicationLaunchTest {
protected:
    void startStubborn()
    {
        program_ = copyProgram("/bin/sh", "stubborn");
        QFile script(path("stubborn.sh"));
        script.open(QIODevice::WriteOnly);
        script.write(("trap '' TERM\ntouch '" + path("ready") + "'\nwhile :; do sleep 1; done\n").toUtf8());
        script.close();
        application_ = entry("org.example.Stubborn",
                             "Name=Stubborn\nExec=" + program_ + " " + path("stubborn.sh") + "\n");
        pid_ = spawn(program_, {path("stubborn.sh")});
        ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(path("ready")); })) << processTreeState(pid_);
    }

    // The shell's and its children's /proc stat lines up to their start
    // times: whether a start that never made its file was killed, stopped or
    // still waiting to run.
    static std::string processTreeState(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return "gone";
        std::string state = stat.readAll().split(' ').mid(0, 22).join(' ').toStdString();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : children.readAll().split(' ')) {
                if (!child.trimmed().isEmpty())
                    state += "\nchild: " + processTreeState(child.trimmed().toLongLong());
            }
        }
        return state;
    }

    QString program_;
    LaunchableApplication application_;
    qint64 pid_ = 0;
};

TEST_F(StubbornApplicationTest, WhilePendingTheApplicationAndChromeCommandsOnlyBeep)
{
    writeRecorder("google-chrome");
    startStubborn();
    EXPECT_TRUE(controller().isEnabled(Command::openApplication));
    EXPECT_TRUE(controller().isEnabled(Command::openGoogleChrome));
    controller().openApplication(application_);
    ASSERT_TRUE(controller().isRelaunchPending());
    EXPECT_FALSE(controller().isEnabled(Command::openApplication));
    EXPECT_FALSE(controller().isEnabled(Command::openGoogleChrome));
    EXPECT_TRUE(controller().isEnabled(Command::openTerminal));
    controller().openApplicationWithProxy();
    controller().openGoogleChromeWithProxy();
    EXPECT_EQ(prompts_.beeps, 2);
    EXPECT_TRUE(prompts_.offered.empty());
    EXPECT_EQ(prompts_.alerts.size(), 1u);

    // Once it is gone for good, it is opened again.
    ::kill(pid_t(pid_), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    std::vector<qint64> fresh;
    ASSERT_TRUE(spinUntil([&] { return (fresh = reopened(program_, {pid_})).size() == 1; }));
    children_.push_back(fresh[0]);
    EXPECT_TRUE(controller().isEnabled(Command::openApplication));
}

TEST_F(StubbornApplicationTest, ApplicationChosenWhileARelaunchBeganElsewhereOnlyBeeps)
{
    const QString program = copyProgram("/bin/sleep", "fakeapp");
    writeEntry("org.example.Fake", "Name=Fake\nExec=" + program + " 600\n");
    const qint64 pid = spawn(program, {"600"});
    ASSERT_TRUE(spinUntil([&] { return runningProcessesOfProgram(program).size() == 1; }));
    prompts_.deferChoice = true;
    controller().openApplicationWithProxy();
    ASSERT_TRUE(prompts_.openChooser);

    startStubborn();
    controller().openApplication(application_);
    ASSERT_TRUE(controller().isRelaunchPending());
    const auto fake = std::find_if(prompts_.offered.begin(), prompts_.offered.end(),
                                   [](const LaunchableApplication& a) { return a.name == "Fake"; });
    ASSERT_NE(fake, prompts_.offered.end());
    prompts_.openChooser(*fake);

    EXPECT_EQ(prompts_.beeps, 1);
    EXPECT_EQ(prompts_.alerts.size(), 1u);
    EXPECT_FALSE(isProcessTerminated(pid));
    // The relaunch begun first still runs to its end.
    ::kill(pid_t(pid_), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    std::vector<qint64> fresh;
    ASSERT_TRUE(spinUntil([&] { return (fresh = reopened(program_, {pid_})).size() == 1; }));
    children_.push_back(fresh[0]);
}

TEST_F(StubbornApplicationTest, ApplicationThatDoesNotQuitInTimeIsLeftRunning)
{
    relaunchTimeout_ = std::chrono::milliseconds(300);
    startStubborn();
    controller().openApplication(application_);
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    expectFailure(1, "Stubborn did not quit", "Quit Stubborn, then try again.");
    EXPECT_FALSE(isProcessTerminated(pid_));
    EXPECT_TRUE(reopened(program_, {pid_}).empty());
}

// The relaunch itself, with processes that answer as scripted.
struct ScriptedProcess {
    bool terminated = false;
    bool acceptsQuit = true;
    bool quitsAtOnce = false;
    int quitRequests = 0;
};

std::vector<PendingApplicationRelaunch::Process> launchTestProcesses(std::vector<ScriptedProcess>& scripted)
{
    std::vector<PendingApplicationRelaunch::Process> processes;
    for (ScriptedProcess& process : scripted) {
        processes.push_back({[&process] { return process.terminated; },
                             [&process] {
                                 ++process.quitRequests;
                                 if (process.quitsAtOnce)
                                     process.terminated = true;
                                 return process.acceptsQuit;
                             },
                             0});
    }
    return processes;
}

TEST(PendingApplicationRelaunch, RunsOneOfItsHandlersAtMostOnce)
{
    struct Case {
        const char* name;
        std::vector<ScriptedProcess> processes;
        bool started;
        int completions; // right after start()
        std::vector<int> quitRequests;
    };
    const Case cases[] = {
        {"all quit during start", {{false, true, true}, {true}}, true, 1, {1, 0}},
        {"still quitting", {{}, {}}, true, 0, {1, 1}},
        {"second refuses", {{}, {false, false}, {}}, false, 0, {1, 1, 0}},
        {"refuses but ended meanwhile", {{false, false, true}}, true, 1, {1}},
    };
    for (const Case& c : cases) {
        auto scripted = c.processes;
        int completions = 0;
        int timeouts = 0;
        PendingApplicationRelaunch relaunch(
            launchTestProcesses(scripted), [&] { ++completions; }, [&] { ++timeouts; }, std::chrono::hours(1));
        EXPECT_EQ(relaunch.start(), c.started) << c.name;
        EXPECT_EQ(completions, c.completions) << c.name;
        for (size_t i = 0; i < scripted.size(); ++i)
            EXPECT_EQ(scripted[i].quitRequests, c.quitRequests[i]) << c.name << " process " << i;
        for (auto& process : scripted)
            process.terminated = true;
        relaunch.checkTermination();
        relaunch.finish(true);
        EXPECT_EQ(completions, c.started ? 1 : 0) << c.name;
        EXPECT_EQ(timeouts, 0) << c.name;
    }
}

TEST(PendingApplicationRelaunch, TimeOutRunsOnlyTheTimeoutHandler)
{
    std::vector<ScriptedProcess> scripted(2);
    int completions = 0;
    int timeouts = 0;
    PendingApplicationRelaunch relaunch(
        launchTestProcesses(scripted), [&] { ++completions; }, [&] { ++timeouts; }, std::chrono::milliseconds(20));
    ASSERT_TRUE(relaunch.start());
    // One of two ending is not enough.
    scripted[0].terminated = true;
    relaunch.checkTermination();
    EXPECT_EQ(completions, 0);
    ASSERT_TRUE(spinUntil([&] { return timeouts == 1; }));
    scripted[1].terminated = true;
    relaunch.checkTermination();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(timeouts, 1);
}

TEST(LaunchProcesses, ChildExitStatusAndStartFailure)
{
    const auto missing = spawnChildProcess("/nonexistent/program", {}, {});
    ASSERT_TRUE(std::holds_alternative<QString>(missing));
    EXPECT_FALSE(std::get<QString>(missing).isEmpty());

    const auto started = spawnChildProcess("/bin/sh", {"-c", "exit 7"}, {});
    ASSERT_TRUE(std::holds_alternative<qint64>(started));
    ProcessExitWatch watch(std::get<qint64>(started), true);
    int status = -2;
    QObject::connect(&watch, &ProcessExitWatch::exited, [&](int exited) { status = exited; });
    ASSERT_TRUE(spinUntil([&] { return status != -2; }));
    EXPECT_EQ(status, 7);
    EXPECT_TRUE(isProcessTerminated(std::get<qint64>(started)));
}

} // namespace
} // namespace vardun::testing
