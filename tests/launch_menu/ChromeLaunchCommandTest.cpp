#include "foundation/settings_keys/Keys.h"
#include "tests/launch_menu/LaunchMenuTestSupport.h"

#include <QThread>

#include <chrono>

namespace vardun::testing {
namespace {

const QString kProxyArgument = QStringLiteral("--proxy-server=http://127.0.0.1:9090");
const QString kBypassArgument = QStringLiteral("--proxy-bypass-list=<-loopback>");

class ChromeLaunchCommandTest : public LaunchMenuFixture {
protected:
    void SetUp() override
    {
        LaunchMenuFixture::SetUp();
        Keys::trustVardunCAWhenLaunchingChrome().set(false);
        writeRecorder("google-chrome");
    }
    void TearDown() override
    {
        Keys::trustVardunCAWhenLaunchingChrome().set(false);
        LaunchMenuFixture::TearDown();
    }

    QString trustArgument() const
    {
        return "--ignore-certificate-errors-spki-list=" + QString::fromLatin1(caKey_.spkiSHA256->toBase64());
    }
    QStringList separateArguments(bool trust) const
    {
        QStringList arguments {kProxyArgument, kBypassArgument};
        if (trust)
            arguments << trustArgument();
        return arguments << "--user-data-dir=" + path("chrome/separate");
    }
    // A browser process of the own profile, or of the separate one with
    // the given arguments.
    qint64 runChrome(const QStringList& arguments)
    {
        const qint64 pid = spawn("/bin/sleep", {"600"});
        addChromeProcess(pid, QStringList {"/opt/google/chrome/chrome"} + arguments);
        return pid;
    }
};

TEST_F(ChromeLaunchCommandTest, DialogWordingFollowsWhatRuns)
{
    struct Case {
        const char* name;
        bool own;
        bool separateWithOtherSettings;
        LaunchAlertStyle style;
        QString informative;
        QStringList buttons;
    };
    const Case cases[] = {
        {"nothing runs",
         false,
         false,
         LaunchAlertStyle::informational,
         "Choose whether to use your Chrome profile or a separate profile managed by Vardun.",
         {"Use Separate Profile", "Use Your Chrome Profile", "Cancel"}},
        {"own runs",
         true,
         false,
         LaunchAlertStyle::warning,
         "Chrome is already running. Vardun needs to quit and reopen it to use your Chrome profile with the selected "
         "launch settings.",
         {"Use Separate Profile", "Quit and Use Your Chrome Profile", "Cancel"}},
        {"separate runs otherwise",
         false,
         true,
         LaunchAlertStyle::warning,
         "The Chrome instance for the separate profile is using different launch settings. Vardun needs to quit and "
         "reopen it to apply the selected settings.",
         {"Quit and Use Separate Profile", "Use Your Chrome Profile", "Cancel"}},
        {"both run",
         true,
         true,
         LaunchAlertStyle::warning,
         "Both Chrome instances need to be restarted to apply the selected launch settings. Vardun will quit and "
         "reopen only the one you choose.",
         {"Quit and Use Separate Profile", "Quit and Use Your Chrome Profile", "Cancel"}},
    };
    for (const Case& c : cases) {
        QDir(path("proc")).removeRecursively();
        QDir().mkpath(path("proc"));
        if (c.own)
            addChromeProcess(900001, {"chrome"});
        if (c.separateWithOtherSettings)
            addChromeProcess(900002, {"chrome", "--user-data-dir=" + path("chrome/separate")});
        prompts_.alerts.clear();
        prompts_.answers.push_back(ScriptedLaunchPrompts::press(2, true));
        controller().openGoogleChromeWithProxy();
        ASSERT_EQ(prompts_.alerts.size(), 1u) << c.name;
        const LaunchAlert& dialog = prompts_.alerts[0];
        EXPECT_EQ(dialog.style, c.style) << c.name;
        EXPECT_EQ(dialog.icon, LaunchAlert::applicationIconName) << c.name;
        EXPECT_EQ(dialog.message, "Open Google Chrome with Proxy") << c.name;
        EXPECT_EQ(dialog.informativeText, c.informative) << c.name;
        EXPECT_EQ(dialog.buttons, c.buttons) << c.name;
        EXPECT_EQ(dialog.checkBoxTitle, "Trust Vardun CA") << c.name;
        EXPECT_FALSE(dialog.checkBoxOn) << c.name;
    }
    // Cancel keeps the setting and opens nothing.
    EXPECT_FALSE(Keys::trustVardunCAWhenLaunchingChrome().get());
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(hasRecord("google-chrome"));
}

TEST_F(ChromeLaunchCommandTest, ChosenProfileAndTrustGiveTheArguments)
{
    struct Case {
        const char* name;
        int button;
        bool trust;
        QStringList expected;
    };
    const Case cases[] = {
        {"separate", 0, false, separateArguments(false)},
        {"separate trusted", 0, true, separateArguments(true)},
        {"own", 1, false, {kProxyArgument, kBypassArgument}},
        {"own trusted",
         1,
         true,
         {kProxyArgument, kBypassArgument, trustArgument(), "--user-data-dir=" + path("chrome/own")}},
    };
    bool shownTrust = false;
    for (const Case& c : cases) {
        QFile::remove(path("records/google-chrome"));
        const int ensuredBefore = bundleEnsured_;
        prompts_.answers.push_back(ScriptedLaunchPrompts::press(c.button, c.trust));
        controller().openGoogleChromeWithProxy();
        EXPECT_EQ(record("google-chrome").arguments, c.expected) << c.name;
        EXPECT_EQ(Keys::trustVardunCAWhenLaunchingChrome().get(), c.trust) << c.name;
        // Each dialog shows the box as last confirmed.
        EXPECT_EQ(prompts_.alerts.back().checkBoxOn, shownTrust) << c.name;
        shownTrust = c.trust;
        EXPECT_EQ(bundleEnsured_, ensuredBefore + 1) << c.name;
    }
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(2));
    controller().openGoogleChromeWithProxy();
    EXPECT_TRUE(prompts_.alerts.back().checkBoxOn);
    EXPECT_EQ(prompts_.alerts.size(), 5u);
}

TEST_F(ChromeLaunchCommandTest, OwnProfileChosenQuitsOnlyTheOwnInstance)
{
    const qint64 own = runChrome({});
    const qint64 separate = runChrome({"--user-data-dir=" + path("chrome/separate")});
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(1, false));
    controller().openGoogleChromeWithProxy();
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    EXPECT_TRUE(isProcessTerminated(own));
    EXPECT_FALSE(isProcessTerminated(separate));
    EXPECT_EQ(record("google-chrome").arguments, (QStringList {kProxyArgument, kBypassArgument}));
    EXPECT_EQ(prompts_.alerts.size(), 1u);
}

TEST_F(ChromeLaunchCommandTest, SeparateProfileStates)
{
    // Started with the arguments asked for: opened again beside it, nothing quit.
    const qint64 same = runChrome(separateArguments(false));
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(0, false));
    controller().openGoogleChromeWithProxy();
    EXPECT_EQ(record("google-chrome").arguments, separateArguments(false));
    EXPECT_FALSE(isProcessTerminated(same));
    EXPECT_EQ(prompts_.alerts.size(), 1u);

    // Trust chosen in the dialog makes it one of other settings: asked, then quit and reopened.
    QFile::remove(path("records/google-chrome"));
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(0, true));
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(0));
    controller().openGoogleChromeWithProxy();
    ASSERT_EQ(prompts_.alerts.size(), 3u);
    const LaunchAlert& restart = prompts_.alerts[2];
    EXPECT_EQ(restart.style, LaunchAlertStyle::warning);
    EXPECT_EQ(restart.message, "Google Chrome needs to restart");
    EXPECT_EQ(restart.informativeText, "Vardun needs to quit and reopen Chrome to apply the selected launch settings.");
    EXPECT_EQ(restart.buttons, (QStringList {"Quit and Reopen", "Cancel"}));
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    EXPECT_TRUE(isProcessTerminated(same));
    EXPECT_EQ(record("google-chrome").arguments, separateArguments(true));
}

TEST_F(ChromeLaunchCommandTest, SeparateInstanceIsLookedForAgainAfterTheRestartQuestion)
{
    const qint64 first = runChrome(separateArguments(false));
    qint64 second = 0;
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(0, true));
    // While the restart question is up that instance ends and another starts.
    prompts_.answers.push_back(ScriptedLaunchPrompts::pressAfter(0, false, [&] {
        killChild(first);
        QDir(path(QStringLiteral("proc/%1").arg(first))).removeRecursively();
        second = runChrome(separateArguments(false));
    }));
    controller().openGoogleChromeWithProxy();
    ASSERT_EQ(prompts_.alerts.size(), 2u);
    ASSERT_TRUE(spinUntil([&] { return !controller().isRelaunchPending(); }));
    EXPECT_TRUE(isProcessTerminated(second));
    EXPECT_EQ(record("google-chrome").arguments, separateArguments(true));
}

TEST_F(ChromeLaunchCommandTest, FailuresAfterTheDialog)
{
    struct Case {
        const char* name;
        int button;
        bool trust;
        std::function<void()> meanwhile;
        QString message;
        QString informative;
    };
    const Case cases[] = {
        {"CA unavailable", 0, true,
         [this] {
             caKey_ = {std::nullopt, "The CA could not be read."};
         },
         "Vardun CA is unavailable", "The CA could not be read."},
        {"own started meanwhile", 1, false, [this] { addChromeProcess(900003, {"chrome"}); },
         "Google Chrome started while you were choosing a profile",
         "Try again to confirm quitting Chrome, or use the separate profile."},
        {"proxy stopped", 0, false, [this] { proxy_.reset(); }, "Proxy server is not running",
         "Restart the proxy server, then try opening Google Chrome again."},
        {"separate undetermined", 0, false,
         [this] {
             QDir().mkpath(path("proc/900004"));
             QFile comm(path("proc/900004/comm"));
             comm.open(QIODevice::WriteOnly);
             comm.write("chrome\n");
         },
         "Vardun cannot determine whether Chrome is using the separate profile",
         "Quit Chrome if it is using the separate Vardun profile, then try again."},
        {"program gone", 0, false, [this] { QFile::remove(path("bin/google-chrome")); },
         "Google Chrome is not installed", "Install Google Chrome, then try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path("proc")).removeRecursively();
        QDir().mkpath(path("proc"));
        writeRecorder("google-chrome");
        caKey_ = {QByteArray(32, '\x07'), {}};
        proxy_ = HTTPProxyEnvironment("127.0.0.1:9090");
        prompts_.alerts.clear();
        prompts_.answers.push_back(ScriptedLaunchPrompts::pressAfter(c.button, c.trust, c.meanwhile));
        controller().openGoogleChromeWithProxy();
        if (QString(c.name) == "program gone") {
            // Gone before the dialog: the command says so at once; gone during it, the launch does.
            ASSERT_EQ(prompts_.alerts.size(), 2u);
            EXPECT_EQ(prompts_.alerts[1].message, "Unable to open Google Chrome");
            EXPECT_EQ(prompts_.alerts[1].informativeText, "Google Chrome is not installed.");
            prompts_.alerts.clear();
            controller().openGoogleChromeWithProxy();
            ASSERT_EQ(prompts_.alerts.size(), 1u);
            EXPECT_EQ(prompts_.alerts[0].message, c.message);
            EXPECT_EQ(prompts_.alerts[0].informativeText, c.informative);
            EXPECT_FALSE(controller().isEnabled(LaunchMenuController::Command::openGoogleChrome));
            continue;
        }
        ASSERT_EQ(prompts_.alerts.size(), 2u);
        EXPECT_EQ(prompts_.alerts[1].style, LaunchAlertStyle::critical);
        EXPECT_EQ(prompts_.alerts[1].message, c.message);
        EXPECT_EQ(prompts_.alerts[1].informativeText, c.informative);
        spinFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(hasRecord("google-chrome"));
    }
}

TEST_F(ChromeLaunchCommandTest, ChromiumIsCalledByItsName)
{
    QFile::remove(path("bin/google-chrome"));
    writeRecorder("chromium");
    EXPECT_EQ(controller().browserName(), "Chromium");
    addChromeProcess(900001, {"chromium"});
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(2));
    controller().openGoogleChromeWithProxy();
    ASSERT_EQ(prompts_.alerts.size(), 1u);
    EXPECT_EQ(prompts_.alerts[0].message, "Open Chromium with Proxy");
    EXPECT_EQ(prompts_.alerts[0].informativeText,
              "Chromium is already running. Vardun needs to quit and reopen it to use your Chromium profile with the "
              "selected launch settings.");
    EXPECT_EQ(prompts_.alerts[0].buttons,
              (QStringList {"Use Separate Profile", "Quit and Use Your Chromium Profile", "Cancel"}));

    QDir(path("proc/900001")).removeRecursively();
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(1));
    controller().openGoogleChromeWithProxy();
    EXPECT_EQ(prompts_.alerts[1].informativeText,
              "Choose whether to use your Chromium profile or a separate profile managed by Vardun.");
    EXPECT_EQ(record("chromium").arguments, (QStringList {kProxyArgument, kBypassArgument}));
}

// Chromium run as root without --no-sandbox writes why and ends at once:
// the user is told, instead of nothing opening.
TEST_F(ChromeLaunchCommandTest, ABrowserThatEndsAsItStartsSaysWhy)
{
    struct Case {
        const char* name;
        QByteArray script;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {"refused as root",
         "#!/bin/sh\necho 'Starting' >&2\n"
         "echo '[9:9:0101/000000.000000:ERROR:zygote_host_impl_linux.cc(100)] Running as root without --no-sandbox "
         "is not supported. See https://crbug.com/638180.' >&2\nexit 1\n",
         "Starting\nRunning as root without --no-sandbox is not supported. See https://crbug.com/638180.\n\n"
         "It ended with exit status 1."},
        {"silent", "#!/bin/sh\nexit 3\n", "It ended with exit status 3."},
        {"killed", "#!/bin/sh\nkill -TERM $$\n", "It was ended by a signal."},
        // The page went to the browser that runs already.
        {"handed over", "#!/bin/sh\necho 'Opening in existing browser session.'\nexit 0\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeExecutable("google-chrome", c.script);
        prompts_.alerts.clear();
        prompts_.answers.push_back(ScriptedLaunchPrompts::press(0));
        controller().openGoogleChromeWithProxy();
        ASSERT_EQ(prompts_.alerts.size(), 1u);
        if (!c.shown) {
            spinFor(std::chrono::milliseconds(500));
            EXPECT_EQ(prompts_.alerts.size(), 1u);
            continue;
        }
        ASSERT_TRUE(spinUntil([&] { return prompts_.alerts.size() == 2; }, std::chrono::seconds(60)));
        EXPECT_EQ(prompts_.alerts[1].style, LaunchAlertStyle::critical);
        EXPECT_EQ(prompts_.alerts[1].message, "Unable to open Google Chrome");
        EXPECT_EQ(prompts_.alerts[1].informativeText, *c.shown);
    }

    // One that ends after its start is a browser the user quit, even when
    // the loop hears of its end and of the window's close at once (a
    // machine so busy that the loop did not run meanwhile).
    controller_.reset();
    browserStartWindow_ = std::chrono::milliseconds(100);
    const QString pidFile = path("records/browser-pid");
    writeExecutable("google-chrome", "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + ".tmp' && mv '" + pidFile.toUtf8()
                                         + ".tmp' '" + pidFile.toUtf8() + "'\nsleep 1\nexit 1\n");
    prompts_.alerts.clear();
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(0));
    controller().openGoogleChromeWithProxy();
    const auto ended = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    };
    // The loop is held until the browser has ended; the bound only ends a
    // failing run.
    qint64 pid = 0;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((pid == 0 || !ended(pid)) && std::chrono::steady_clock::now() < bound) {
        QThread::msleep(10);
        QFile file(pidFile);
        if (pid == 0 && file.open(QIODevice::ReadOnly))
            pid = file.readAll().trimmed().toLongLong();
    }
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(ended(pid));
    // Reaped once the loop heard of it.
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }));
    EXPECT_EQ(prompts_.alerts.size(), 1u);
}

TEST_F(ChromeLaunchCommandTest, CAUnreadableBeforeTheDialogStillOpensIt)
{
    Keys::trustVardunCAWhenLaunchingChrome().set(true);
    caKey_ = {std::nullopt, "No key."};
    prompts_.answers.push_back(ScriptedLaunchPrompts::press(0, false));
    controller().openGoogleChromeWithProxy();
    ASSERT_GE(prompts_.alerts.size(), 1u);
    EXPECT_TRUE(prompts_.alerts[0].checkBoxOn);
    EXPECT_EQ(record("google-chrome").arguments, separateArguments(false));
}

TEST_F(ChromeLaunchCommandTest, WithoutTheProxyTheCommandOnlyBeeps)
{
    proxy_.reset();
    EXPECT_FALSE(controller().isEnabled(LaunchMenuController::Command::openGoogleChrome));
    controller().openGoogleChromeWithProxy();
    EXPECT_EQ(prompts_.beeps, 1);
    EXPECT_TRUE(prompts_.alerts.empty());
}

} // namespace
} // namespace vardun::testing
