#include "shell/TerminalCommand.h"
#include "app/AppDelegate.h"
#include "app/ColumnsMenuController.h"
#include "app/MainMenu.h"
#include "app/services/ApplicationServices.h"
#include "app/ShellPrompts.h"
#include "core/flows/Archive.h"
#include "core/flows/HAR.h"
#include "core/services/CACertificateManager.h"
#include "core/services/RuntimeService.h"
#include "composer/ComposerController.h"
#include "composer/RequestLineController.h"
#include "detached_inspector/DetachedInspectorWindowController.h"
#include "editor/EditorView.h"
#include "filter_editor/FilterEditorWindow.h"
#include "filter_editor/FilterIconControls.h"
#include "url_viewer/URLFindableTextView.h"
#include "url_viewer/URLViewerController.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Windows.h"
#include "hosting/SessionExportOptions.h"
#include "hosting/SessionWindowCommands.h"
#include "platform/SecretStore.h"
#include "platform/ShellQuoting.h"
#include "platform/SystemProxyConfigurator.h"
#include "rules/RulesLibraryStore.h"
#include "rules_window/EditViewController.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/RulesWindowController.h"
#include "sidebar/CustomFilterEditors.h"
#include "sidebar/SidebarController.h"
#include "session_window/WindowSplitViewController.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/info_bar/OverviewTestSupport.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/shell/FakeGlobalHotKey.h"
#include "tests/support/EditorRenderer.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/stat.h>

namespace vardun {
namespace {

using testing::ScriptedRulesPrompter;
using testing::kCancel;
using testing::kDontSave;

// The delegate over the test's session manager, with every desktop service
// replaced: start-up steps succeed unless a test says otherwise.
class AppDelegateTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        makeDelegate();
    }
    // With `openers` of the test's.
    void makeDelegate(WindowOpeners openers = {})
    {
        delegate.reset();
        delegate = std::make_unique<AppDelegate>(*sessionManager, services, std::move(openers));
        replaceDesktopServices();
    }
    // As the application makes it, with every window.
    void makeApplicationDelegate()
    {
        delegate.reset();
        application = std::make_unique<ApplicationServices>(alerts);
        application->sessionWindows.setRecordingEnabled = services.setRecordingEnabled;
        application->sessionWindows.chooseSavePath = services.chooseSavePath;
        delegate = application->makeDelegate(*sessionManager);
        replaceDesktopServices();
    }
    void replaceDesktopServices()
    {
        auto& s = delegate->services();
        s.restoreLeftSystemProxy = [] {};
        s.takeSystemProxyLeftAsChanged = [] { return std::nullopt; };
        s.restoreSystemProxyAtQuit = [] {};
        s.runPreflightRepairs = [] { return true; };
        s.startRuntime = [] {};
        s.startProxies = [] {};
        s.quitApplication = [this] { ++quits; };
        s.openURL = [this](const QString& url) {
            openedURLs.push_back(url);
            return true;
        };
        s.chooseFile = [this](AppDelegate::FileKind, QWidget*, std::function<void(std::optional<QString>)> done) {
            done(fileChoice);
        };
        s.keyWindow = [] { return nullptr; };
        s.isHTTPProxyRunning = [this] { return proxyRunning; };
        s.applySystemProxySettings = [this] {
            systemProxyCalls.push_back("apply");
            if (systemProxyFailure)
                throw std::runtime_error(systemProxyFailure);
        };
        s.toggleSystemProxy = [this] {
            systemProxyCalls.push_back("toggle");
            if (systemProxyFailure)
                throw std::runtime_error(systemProxyFailure);
        };
        s.systemProxyActionPresentation = [this] { return systemProxyPresentation; };
        s.canUpdateSystemProxySettings = [this] { return canUpdateSystemProxy; };
    }
    void TearDown() override
    {
        // An editor left open (the menu's New Custom Filter opens one) would
        // keep the next test's application running.
        std::vector<QPointer<FilterEditorWindow>> editors;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* editor = qobject_cast<FilterEditorWindow*>(widget))
                editors.emplace_back(editor);
        for (const auto& editor : editors)
            delete editor.data();
        delegate.reset();
        application.reset();
        // Set by a test that fails before it resets it, it would change the next test's launch.
        Keys::showGetReadyOnLaunch().reset();
        ShellWindowTest::TearDown();
    }
    SessionWindowManager& windows() { return delegate->sessionWindowManager(); }

    // A session archive holding `count` flows, written by the engine.
    QString writeArchive(const std::string& name, int count)
    {
        std::vector<std::shared_ptr<Flow>> flows;
        for (int i = 0; i < count; ++i)
            flows.push_back(testing::makeTestFlow().flow);
        const QString path = QString::fromStdString((folder.path() / name).string());
        Archive::exportFile(path, flows, {});
        return path;
    }
    QString writeFile(const std::string& name, const std::string& content)
    {
        std::ofstream(folder.path() / name) << content;
        return QString::fromStdString((folder.path() / name).string());
    }
    QStringList titles()
    {
        QStringList out;
        for (auto* controller : windows().windowControllers())
            out.append(controller->session()->title());
        return out;
    }

    std::unique_ptr<ApplicationServices> application;
    std::unique_ptr<AppDelegate> delegate;
    testing::TemporaryDirectory folder;
    int quits = 0;
    std::vector<QString> openedURLs;
    std::optional<QString> fileChoice;
    // The system proxy as the delegate's services see it.
    bool proxyRunning = true;
    const char* systemProxyFailure = nullptr;
    std::vector<std::string> systemProxyCalls;
    SystemProxyController::ActionPresentation systemProxyPresentation {
        QStringLiteral("Use as System Proxy"), QStringLiteral("circle.dotted.circle"), QSize(18, 18)};
    bool canUpdateSystemProxy = false;
};

TEST_F(AppDelegateTest, StartUpOpensTheFirstSessionWindowRecording)
{
    int getReady = 0;
    WindowOpeners openers;
    openers.showGetReady = [&](QObject* sender) {
        EXPECT_EQ(sender, delegate.get());
        ++getReady;
    };
    makeDelegate(std::move(openers));
    ASSERT_TRUE(delegate->startUp());
    settle();
    // "Show Get Ready on launch" is on by default.
    EXPECT_EQ(getReady, 1);
    EXPECT_EQ(titles(), QStringList {QStringLiteral("Session 1")});
    EXPECT_EQ(windows().activeSessionWindowController(), windows().windowControllers().front());
    EXPECT_EQ(recording, std::vector {true});
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(AppDelegateTest, GetReadyWithItsLaunchSettingOffShowsOnlyFromItsMenu)
{
    int shown = 0;
    WindowOpeners openers;
    openers.showGetReady = [&](QObject*) { ++shown; };
    makeDelegate(std::move(openers));
    QAction* item = delegate->mainMenu().action(QStringLiteral("showGetReady:"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    Keys::showGetReadyOnLaunch().set(false);
    ASSERT_TRUE(delegate->startUp());
    settle();
    EXPECT_EQ(shown, 0);
    item->trigger();
    EXPECT_EQ(shown, 1);
}

// The openers the delegate is made with enable their commands from the
// start (a shortcut works before its menu ever opened) and are what every
// way to those windows runs.
TEST_F(AppDelegateTest, TheOpenersItIsMadeWithEnableTheirCommandsAndOpenTheirWindows)
{
    std::vector<QString> opened;
    WindowOpeners openers;
    openers.openRulesWindow = [&](QObject*) { opened.push_back(QStringLiteral("rules")); };
    openers.openSettings = [&](const QString& pane) { opened.push_back(QStringLiteral("settings ") + pane); };
    openers.showGetReady = [&](QObject*) { opened.push_back(QStringLiteral("get ready")); };
    openers.newRequest = [&](QObject*) { opened.push_back(QStringLiteral("composer")); };
    makeDelegate(std::move(openers));
    const struct {
        const char* command;
        const char* opens;
    } rows[] = {{"openRuleManager:", "rules"},
                {"openSettings:", "settings "},
                {"showGetReady:", "get ready"},
                {"newRequest:", "composer"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        QAction* item = delegate->mainMenu().action(QString::fromLatin1(row.command));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        opened.clear();
        item->trigger();
        EXPECT_EQ(opened, std::vector {QString::fromLatin1(row.opens)});
    }

    Keys::showGetReadyOnLaunch().set(false);
    ASSERT_TRUE(delegate->startUp());
    opened.clear();
    ASSERT_TRUE(delegate->menuBarExtraController().openRulesWindowAction) << "the tray's Manage Rules...";
    delegate->menuBarExtraController().openRulesWindowAction();
    delegate->openSettingsPane(QStringLiteral("general"));
    EXPECT_EQ(opened, (std::vector {QStringLiteral("rules"), QStringLiteral("settings general")}));
}

TEST_F(AppDelegateTest, ARuntimeThatCannotStartEndsStartUpWithItsAlertAndNoWindow)
{
    delegate->services().startRuntime = [] { throw std::runtime_error("no CA"); };
    EXPECT_FALSE(delegate->startUp());
    EXPECT_EQ(delegate->exitStatus(), 1);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Runtime could not start"));
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("The runtime could not be started. The application cannot continue.\n\nDetails: no CA"));
    EXPECT_EQ(alerts.shown[0].buttons, QStringList {QStringLiteral("Quit")});
    EXPECT_TRUE(windows().windowControllers().empty());
    EXPECT_FALSE(delegate->menuBarExtraController().isShowingStatusItem());
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, AProxyThatCannotStartStillLeadsToARecordingWindow)
{
    delegate->services().startProxies = [] { throw std::runtime_error("port 8888 is in use"); };
    ASSERT_TRUE(delegate->startUp());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0], (Alert {QStringLiteral("Proxy server could not start"),
                                       QStringLiteral("port 8888 is in use"),
                                       {QStringLiteral("OK")},
                                       AlertStyle::warning,
                                       {}}));
    EXPECT_EQ(windows().windowControllers().size(), 1u);
    EXPECT_EQ(recording, std::vector {true});
}

TEST_F(AppDelegateTest, AFailedPreflightEndsStartUpBeforeAnythingStarts)
{
    bool runtimeStarted = false;
    delegate->services().runPreflightRepairs = [] { return false; };
    delegate->services().startRuntime = [&] { runtimeStarted = true; };
    EXPECT_FALSE(delegate->startUp());
    EXPECT_FALSE(runtimeStarted);
    EXPECT_TRUE(windows().windowControllers().empty());
}

// A helper killed with its client left the desktop pointed at Vardun: the
// user's settings come back before anything reads the desktop's proxy or
// the listener takes a port, and at the quit too, for a helper that died
// during the run.
TEST_F(AppDelegateTest, ABackupLeftBehindIsGivenBackFirstAtStartAndAgainAtQuit)
{
    std::vector<std::string> steps;
    auto& s = delegate->services();
    s.restoreLeftSystemProxy = [&] { steps.push_back("restore"); };
    s.runPreflightRepairs = [&] {
        steps.push_back("preflight");
        return true;
    };
    s.startRuntime = [&] { steps.push_back("runtime"); };
    s.startProxies = [&] { steps.push_back("proxies"); };
    ASSERT_TRUE(delegate->startUp());
    EXPECT_EQ(steps, (std::vector<std::string> {"restore", "preflight", "runtime", "proxies"}));

    steps.clear();
    delegate->requestTermination();
    settle();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(steps, std::vector<std::string> {"restore"});
}

// A quit the user asked for (Ctrl+Q with either tab of a window of two in
// front, the window's tabs closed one by one with Ctrl+W) gives the
// desktop's proxy back while the user is there to be told what the helper
// left as the user changed it; a signal's end leaves that to the helper
// (its note tells the next start). Other failures of that restore are only
// logged: the helper gives the settings back when the application's
// connection ends anyway.
TEST_F(AppDelegateTest, AQuitTheUserAskedForGivesTheDesktopBackAndTellsWhatWasLeft)
{
    using platform::SystemProxyConfiguratorError;
    enum class End { quitFirstInFront, quitSecondInFront, tabsClosed, signal };
    const auto leftMode = [] {
        return std::make_exception_ptr(
            SystemProxyConfiguratorError::leftAsChanged({helper::ProxySettingsPart::mode}, true));
    };
    const struct {
        const char* name;
        End end;
        std::exception_ptr failure; // none: the restore succeeds
        bool told;
    } cases[] = {
        {"Ctrl+Q, the first tab in front, left as changed", End::quitFirstInFront, leftMode(), true},
        {"Ctrl+Q, the second tab in front, left as changed", End::quitSecondInFront, leftMode(), true},
        {"the tabs closed with Ctrl+W, left as changed", End::tabsClosed, leftMode(), true},
        {"Ctrl+Q, given back", End::quitSecondInFront, nullptr, false},
        {"Ctrl+Q, the helper does not answer", End::quitFirstInFront,
         std::make_exception_ptr(SystemProxyConfiguratorError::timedOut()), false},
        {"a termination signal", End::signal, leftMode(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDelegate();
        alerts.shown.clear();
        quits = 0;
        int restores = 0;
        delegate->services().restoreSystemProxyAtQuit = [&] {
            ++restores;
            if (c.failure)
                std::rethrow_exception(c.failure);
        };
        ASSERT_TRUE(delegate->startUp());
        settle();
        ASSERT_EQ(windows().windowControllers().size(), 1u);
        SessionWindowController* first = windows().windowControllers().front();
        ASSERT_NO_FATAL_FAILURE(testing::showInFront(first));
        SessionWindowController* second = testing::openTab(windows());
        switch (c.end) {
        case End::quitFirstInFront:
        case End::quitSecondInFront:
            ASSERT_NO_FATAL_FAILURE(testing::showInFront(c.end == End::quitFirstInFront ? first : second));
            testing::press(QKeySequence(Qt::CTRL | Qt::Key_Q));
            break;
        case End::tabsClosed:
            ASSERT_NO_FATAL_FAILURE(testing::showInFront(second));
            testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
            ASSERT_TRUE(testing::spinUntil([&] { return windows().windowControllers().size() == 1u; }));
            EXPECT_EQ(quits, 0) << "a window is still open";
            ASSERT_NO_FATAL_FAILURE(testing::showInFront(first));
            testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
            break;
        case End::signal:
            delegate->applicationWillTerminate();
            break;
        }
        if (c.end != End::signal)
            ASSERT_TRUE(testing::spinUntil([&] { return quits == 1; })) << "no quit";
        EXPECT_EQ(restores, c.end == End::signal ? 0 : 1);
        ASSERT_EQ(alerts.shown.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(alerts.shown[0].messageText, QString::fromUtf8(platform::kSettingsLeftAsChangedTitle));
            EXPECT_EQ(alerts.shown[0].style, AlertStyle::warning);
        }
        testing::closeSessionWindows(windows());
    }
}

// The start-up check finds the CA unreadable, the user picks Show in
// Folder, and the check quits right after, on a desktop that cannot open
// the folder: the failure is told, as every failed launch is, before the
// quit.
TEST_F(AppDelegateTest, ShowInFolderFromTheStartUpCheckTellsItsFailureBeforeTheQuit)
{
    // The check's rules folder and CA of the test's own.
    testing::TemporaryDirectory data;
    testing::ScopedEnv home("HOME", data.path().string());
    testing::ScopedEnv dataHome("XDG_DATA_HOME", (data.path() / "data").string());
    platform::SecretStore::setSharedForTesting(nullptr); // the file, as there is no bus
    const auto forgetSecrets = qScopeGuard([] { platform::SecretStore::setSharedForTesting(nullptr); });
    // The check reads through the shared manager, which may hold a CA an
    // earlier test of the program loaded.
    CACertificateManager::shared().deleteCertificate();
    CACertificateManager().resetCertificateStorage();
    std::ofstream(CACertificateManager::certificateURL(), std::ios::trunc) << "not a certificate";
    testing::FakeXdgEmail tools;
    tools.installFailingXdgOpen();
    testing::ScopedEnv path("PATH", tools.path());
    alerts.modalAnswers = {Alert::firstButtonReturn + 1, Alert::firstButtonReturn};
    int quitsWhenTold = -1;
    alerts.whenShown = [&](const Alert&) { quitsWhenTold = quits; };

    EXPECT_FALSE(delegate->runPreflightRepairs());
    settle();
    ASSERT_EQ(alerts.shown.size(), 2u) << "the failure was not told";
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("CA certificate cannot be loaded"));
    ASSERT_EQ(alerts.shown[0].buttons.value(1), QStringLiteral("Show in Folder"));
    const QString folder = QString::fromStdString(CACertificateManager::storageDirectory().string());
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("“%1” could not be opened.").arg(folder));
    EXPECT_EQ(alerts.shown[1].informativeText,
              QStringLiteral("The desktop could not open the folder: set a file manager as the default for folders, "
                             "then try again.\n\nCommand: xdg-open ")
                  + platform::shellQuoted(folder));
    EXPECT_EQ(alerts.shown[1].style, AlertStyle::warning);
    EXPECT_EQ(quitsWhenTold, 0) << "told after the quit";
    EXPECT_EQ(quits, 1);
}

TEST_F(AppDelegateTest, FilesFromTheCommandLineOpenInOrderAndADamagedOneOnlyShowsItsAlert)
{
    ASSERT_TRUE(delegate->startUp());
    const QString first = writeArchive("Monday.vardun", 2);
    const QString damaged = writeFile("broken.vardun", "not an archive");
    const QString upper = writeArchive("Tuesday.VARDUN", 1);
    const QString har = writeFile("api calls.har",
                                  R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})");
    const QString other = writeFile("notes.txt", "hello");
    delegate->documents().openFiles({first, damaged, other, upper, har});
    // Read off the main thread, opened in order beside the session the start
    // opened, even though nothing was captured in it yet.
    ASSERT_TRUE(testing::spinUntil([&] {
        return windows().windowControllers().size() == 4
               && windows().windowControllers().back()->session()->title() == QStringLiteral("api calls");
    }));
    settle();

    EXPECT_EQ(titles(), (QStringList {QStringLiteral("Session 1"), QStringLiteral("Monday"), QStringLiteral("Tuesday"),
                                      QStringLiteral("api calls")}));
    // The damaged archive, then the text file that is neither kind.
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Unable to open session"));
    EXPECT_TRUE(alerts.shown[0].informativeText.startsWith(damaged + QStringLiteral("\n\n")));
    EXPECT_GT(alerts.shown[0].informativeText.size(), damaged.size() + 2);
    EXPECT_EQ(alerts.shown[1].messageText, QStringLiteral("Unable to open session"));
    EXPECT_EQ(alerts.shown[1].informativeText,
              other + QStringLiteral("\n\nThe file “notes.txt” is neither a Vardun session archive nor a HAR file."));
    // Opened archives keep their flows, never become active, never record:
    // captured traffic still goes to the first session.
    EXPECT_EQ(windows().windowControllers()[1]->session()->allFlows().size(), 2u);
    EXPECT_EQ(sessionManager->activeSession(), windows().windowControllers()[0]->session());
    EXPECT_TRUE(windows().windowControllers()[0]->session()->isRecording());
    EXPECT_FALSE(windows().windowControllers()[1]->session()->isRecording());
    EXPECT_FALSE(windows().windowControllers()[2]->session()->isRecording());
}

// Saved, sent or downloaded without the extension that says what they are:
// what a file holds decides, and one that holds neither is told as a
// damaged one is.
TEST_F(AppDelegateTest, FilesOpenByWhatTheyHoldWhereTheirNameDoesNotSay)
{
    ASSERT_TRUE(delegate->startUp());
    const std::string har = R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})";
    const QString archive = writeArchive("saved.vardun", 2);
    std::ifstream archiveFile(archive.toStdString(), std::ios::binary);
    const std::string archiveBytes((std::istreambuf_iterator<char>(archiveFile)), std::istreambuf_iterator<char>());
    std::filesystem::create_directory(folder.path() / "a folder");
    ASSERT_EQ(::mkfifo((folder.path() / "a pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::optional<std::string> content; // none: made above, or missing
        // The session's title, or the alert's reason after the path.
        const char* title;
        const char* reason;
    } cases[] = {
        {"noext-archive", archiveBytes, "noext-archive", nullptr},
        {"capture.bak", archiveBytes, "capture", nullptr},
        {"noext-har", har, "noext-har", nullptr},
        {"trace.json", har, "trace", nullptr},
        // As editors and Windows tools write JSON.
        {"with-bom", "\xEF\xBB\xBF \r\n{ \"log\" :" + har.substr(7), "with-bom", nullptr},
        {"other-database", std::string("SQLite format 3\0", 16) + std::string(84, '\0'), nullptr,
         "The file “other-database” is neither a Vardun session archive nor a HAR file."},
        {"settings", R"({"version": 1, "log": {}})", nullptr,
         "The file “settings” is neither a Vardun session archive nor a HAR file."},
        {"empty", "", nullptr, "The file “empty” is neither a Vardun session archive nor a HAR file."},
        {"a pipe", std::nullopt, nullptr, "The file “a pipe” is neither a Vardun session archive nor a HAR file."},
        {"a folder", std::nullopt, nullptr, "Is a directory"},
        {"missing", std::nullopt, nullptr, "No such file or directory"},
    };
    QStringList paths;
    QStringList expectedTitles {QStringLiteral("Session 1")};
    for (const auto& c : cases) {
        const QString path = c.content ? writeFile(c.name, *c.content)
                                       : QString::fromStdString((folder.path() / c.name).string());
        paths << path;
        if (c.title)
            expectedTitles << QString::fromUtf8(c.title);
    }
    delegate->documents().openFiles(paths);

    const auto told = [&] {
        std::string all;
        for (const Alert& shown : alerts.shown)
            all += (shown.messageText + u' ' + shown.informativeText).toStdString() + "\n";
        return all;
    };
    const size_t neither = std::count_if(std::begin(cases), std::end(cases), [](const auto& c) { return c.reason; });
    ASSERT_TRUE(testing::spinUntil([&] { return alerts.shown.size() >= neither; })) << told();
    ASSERT_EQ(alerts.shown.size(), neither) << told();
    ASSERT_TRUE(testing::spinUntil([&] { return titles() == expectedTitles; })) << titles().join(u'|').toStdString();
    size_t alert = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].reason)
            continue;
        SCOPED_TRACE(cases[i].name);
        ASSERT_LT(alert, alerts.shown.size());
        EXPECT_EQ(alerts.shown[alert].messageText, QStringLiteral("Unable to open session"));
        const QString text = alerts.shown[alert].informativeText;
        EXPECT_TRUE(text.startsWith(paths[qsizetype(i)] + QStringLiteral("\n\n"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(cases[i].reason))) << text.toStdString();
        ++alert;
    }
    // Each opened as its kind does: an archive as the saved document it is,
    // a HAR file imported into a session of its own.
    EXPECT_EQ(windows().windowControllers()[1]->session()->allFlows().size(), 2u);
    EXPECT_EQ(windows().windowControllers()[1]->session()->savedArchiveURL(), QUrl::fromLocalFile(paths[0]));
    EXPECT_EQ(windows().windowControllers()[3]->session()->savedArchiveURL(), std::nullopt);
}

// Handed to a window of two tabs with sessions opening in tabs, with each
// tab in front: the files opened by what they hold join the window as tabs,
// the last in front, and the file that is neither is told.
TEST_F(AppDelegateTest, FilesOpenedByWhatTheyHoldJoinTheWindowOfTheTabInFront)
{
    ASSERT_TRUE(delegate->startUp());
    Keys::sessionOpeningBehavior().set(SessionOpeningBehavior::newTab);
    const auto resetOpening = qScopeGuard([] { Keys::sessionOpeningBehavior().reset(); });
    const auto [first, second] = testing::openTwoTabs(windows());
    WindowTabGroup* group = WindowTabGroup::of(first->window());
    ASSERT_NE(group, nullptr);
    std::ifstream archiveFile(writeArchive("saved.vardun", 2).toStdString(), std::ios::binary);
    const std::string archiveBytes((std::istreambuf_iterator<char>(archiveFile)), std::istreambuf_iterator<char>());
    const std::string har = R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})";
    for (SessionWindowController* front : {first, second}) {
        const std::string round = front->session()->title().toStdString();
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(testing::showInFront(front));
        const size_t open = windows().windowControllers().size();
        const size_t told = alerts.shown.size();
        const QString neither = writeFile("neither " + round, "hello");
        delegate->documents().openFiles(
            {writeFile("archive " + round, archiveBytes), neither, writeFile("har " + round, har)});
        ASSERT_TRUE(testing::spinUntil(
            [&] { return windows().windowControllers().size() == open + 2 && alerts.shown.size() == told + 1; }));
        SessionWindowController* archive = windows().windowControllers()[open];
        SessionWindowController* imported = windows().windowControllers()[open + 1];
        EXPECT_EQ(archive->session()->allFlows().size(), 2u);
        EXPECT_EQ(imported->session()->title().toStdString(), "har " + round);
        for (SessionWindowController* opened : {archive, imported})
            EXPECT_EQ(WindowTabGroup::of(opened->window()), group) << opened->session()->title().toStdString();
        EXPECT_TRUE(testing::waitUntilInFront(imported));
        EXPECT_EQ(alerts.shown[told].informativeText.toStdString(),
                  neither.toStdString() + "\n\nThe file “neither " + round
                      + "” is neither a Vardun session archive nor a HAR file.");
    }
}

TEST_F(AppDelegateTest, HARImportsMakeOneSessionEachAndAnUnnamedFileIsImportedHAR)
{
    const QString har = writeFile("trace.har",
                                  R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})");
    const QString unnamed = writeFile(".har",
                                      R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[]}})");
    fileChoice = har;
    delegate->documents().importHAR();
    delegate->documents().importHAR();
    fileChoice = unnamed;
    delegate->documents().importHAR();
    fileChoice.reset(); // Cancelled: nothing happens.
    delegate->documents().importHAR();
    delegate->documents().openDocument();
    ASSERT_TRUE(testing::spinUntil([&] { return windows().windowControllers().size() == 3; }));
    settle();
    EXPECT_EQ(titles(),
              (QStringList {QStringLiteral("trace"), QStringLiteral("trace"), QStringLiteral("Imported HAR")}));

    fileChoice = writeFile("bad.har", "{");
    delegate->documents().importHAR();
    ASSERT_TRUE(testing::spinUntil([&] { return !alerts.shown.empty(); }));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Unable to import HAR"));
    EXPECT_TRUE(alerts.shown[0].informativeText.startsWith(*fileChoice + QStringLiteral("\n\n")));
}

TEST_F(AppDelegateTest, QuittingAsksOnlyWhenSomethingIsUnsavedAndRefusesASecondRequestMeanwhile)
{
    ASSERT_TRUE(delegate->startUp());
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::now);

    sessionManager->activeSession()->appendFlow(testing::makeTestFlow().flow);
    delegate->requestTermination();
    settle();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(delegate->isTerminationReplyPending());
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::cancel);
    EXPECT_EQ(alerts.pending.size(), 1u);

    alerts.answerSheet(kCancel);
    settle();
    EXPECT_FALSE(delegate->isTerminationReplyPending());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(windows().windowControllers().size(), 1u);

    delegate->requestTermination();
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(delegate->hasTerminated());
}

// Flows the engine reported in the last interval, not yet applied by the
// batch timer (which does not fire again once the loop has ended), are
// there for the save question and for everything after the quit.
TEST_F(AppDelegateTest, QuittingAppliesTheFlowsOfTheLastIntervalFirst)
{
    ASSERT_TRUE(delegate->startUp());
    const auto session = sessionManager->activeSession();
    const auto asked = testing::makeTestFlow().flow;
    events.send(FlowEvent::newRequest(asked));
    ASSERT_TRUE(session->allFlows().empty());
    delegate->requestTermination();
    settle();
    EXPECT_EQ(session->allFlows(), Session::FlowList {asked});
    ASSERT_EQ(alerts.pending.size(), 1u) << "the new flow is an unsaved change";
    alerts.answerSheet(kCancel);
    settle();

    // A termination signal ends the loop without a question.
    const auto late = testing::makeTestFlow().flow;
    events.send(FlowEvent::newRequest(late));
    delegate->applicationWillTerminate();
    EXPECT_EQ(session->allFlows(), (Session::FlowList {asked, late}));
}

// A message box's answer, as the user clicks it.
void clickButton(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

TEST_F(AppDelegateTest, AnOpenRulesWindowOrComposerKeepsTheApplicationRunningUntilItCloses)
{
    Keys::showIconInMenubar().set(false);
    makeApplicationDelegate();
    const std::filesystem::path rulesRoot = RulesStorageLocation::rulesRootDirectory();
    RulesLibraryStore(rulesRoot).createProfile(QStringLiteral("Default"));
    ScriptedRulesPrompter prompter;
    ASSERT_TRUE(delegate->startUp());
    settle();

    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    ASSERT_TRUE(RulesWindowController::hasOpenWindow());
    RulesWindowController& rules = *RulesWindowController::current();
    rules.sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
    rules.sidebarController()->selectItems(
        {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    ASSERT_TRUE(rules.workspace().currentDocument());
    rules.workspace().currentDocument()->updateDraftText(QStringLiteral("edited = true\n"));
    delegate->mainMenu().action(QStringLiteral("newRequest:"))->trigger();
    ASSERT_EQ(ComposerController::managedComposers().size(), 1);
    QPointer<ComposerWindow> composer = ComposerController::managedComposers().front()->window();
    ComposerController::managedComposers().front()->requestLine()->urlTextField()->setText(
        QStringLiteral("http://127.0.0.1:9/"));

    windows().windowControllers().front()->window()->close();
    settle();
    ASSERT_TRUE(windows().windowControllers().empty());
    EXPECT_EQ(quits, 0) << "the rules window and its unsaved rule keep the application";
    EXPECT_TRUE(rules.window()->isVisible());

    rules.window()->close();
    settle();
    EXPECT_EQ(prompter.asked, QStringList {"Do you want to save your changes before closing?"});
    EXPECT_EQ(quits, 0) << "the composer and its draft keep the application";

    EXPECT_FALSE(composer->close());
    QMessageBox* question = composer->findChild<QMessageBox*>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Are you sure you want to close Composer?"));
    clickButton(*question, QStringLiteral("Close"));
    ASSERT_TRUE(testing::spinUntil([&] { return composer.isNull(); }));
    settle();
    EXPECT_EQ(quits, 1) << "the last window closed";
    std::filesystem::remove_all(rulesRoot);
}

// Custom filter editors opened from a session window's sidebar, their close
// question answered with `editorAnswer` and recorded.
class AppDelegateFilterEditorTest : public AppDelegateTest {
protected:
    void SetUp() override
    {
        AppDelegateTest::SetUp();
        Keys::showIconInMenubar().set(false);
        // As the application's services do.
        services.filterEditors.windowClosed = [this] { delegate->workWindowDidClose(); };
        options.alertPresenter = [this](QMessageBox* alert, QWidget&, std::function<void(int)> completion) {
            asked << alert->text();
            delete alert;
            QMetaObject::invokeMethod(
                qApp, [completion, answer = editorAnswer] { completion(answer); }, Qt::QueuedConnection);
        };
    }
    void TearDown() override
    {
        editorAnswer = kAlertFirstButtonReturn;
        for (const auto& editor : editors)
            if (editor)
                editor->close();
        settleAll();
        AppDelegateTest::TearDown();
    }
    QPointer<FilterEditorWindow> openEditor(bool changed)
    {
        // From the first session window's sidebar, as its New Custom Filter does.
        SidebarController* sidebar = windows().windowControllers().front()->splitViewController()->sidebarController();
        sidebar->setFilterEditorOptions(options);
        QPointer<FilterEditorWindow> editor = sidebar->openFilterEditor(CustomFilterEditMode::create, nullptr);
        if (changed)
            editor->nameField()->setText(QStringLiteral("Changed"));
        editors.push_back(editor);
        return editor;
    }
    // Editors close one after the other, each a few posted steps.
    static void settleAll()
    {
        for (int i = 0; i < 5; ++i)
            settle();
    }

    FilterEditorOptions options;
    int editorAnswer = kAlertFirstButtonReturn + 1; // "Cancel"
    QStringList asked;
    std::vector<QPointer<FilterEditorWindow>> editors;
};

TEST_F(AppDelegateFilterEditorTest, AnOpenEditorKeepsTheApplicationRunningUntilItCloses)
{
    ASSERT_TRUE(delegate->startUp());
    settle();
    const auto untouched = openEditor(false);
    const auto changed = openEditor(true);

    windows().windowControllers().front()->window()->close();
    settleAll();
    ASSERT_TRUE(windows().windowControllers().empty());
    EXPECT_EQ(quits, 0) << "the editors keep the application";

    untouched->close();
    settleAll();
    EXPECT_FALSE(untouched);
    EXPECT_EQ(quits, 0) << "one editor is still open";

    changed->close();
    settleAll();
    ASSERT_TRUE(changed) << "Cancel";
    EXPECT_EQ(quits, 0);

    editorAnswer = kAlertFirstButtonReturn; // "Close"
    changed->close();
    settleAll();
    EXPECT_FALSE(changed);
    EXPECT_EQ(quits, 1) << "the last window closed";
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(AppDelegateFilterEditorTest, QuittingClosesTheEditorsAskingFirstAndACancelKeepsTheApplication)
{
    ASSERT_TRUE(delegate->startUp());
    settle();
    const auto untouched = openEditor(false);
    const auto changed = openEditor(true);

    delegate->requestTermination();
    EXPECT_TRUE(delegate->isTerminationReplyPending());
    EXPECT_EQ(delegate->applicationShouldTerminate(), AppDelegate::TerminateReply::cancel) << "one quit at a time";
    settleAll();
    EXPECT_EQ(asked, QStringList {"Are you sure you want to close the editor?"});
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(delegate->isTerminationReplyPending());
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->isVisible());
    EXPECT_EQ(changed->model().response(), FilterEditorResponse::cancel) << "nothing discarded";
    EXPECT_EQ(windows().windowControllers().size(), 1u);

    editorAnswer = kAlertFirstButtonReturn; // "Close"
    delegate->requestTermination();
    settleAll();
    EXPECT_FALSE(changed);
    EXPECT_FALSE(untouched);
    EXPECT_EQ(CustomFilterEditors::openCount(), 0u);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(delegate->hasTerminated());
}

TEST_F(AppDelegateFilterEditorTest, LogoutClosesTheEditorsAndIsHeldBackByACancel)
{
    ASSERT_TRUE(delegate->startUp());
    const auto changed = openEditor(true);
    EXPECT_FALSE(delegate->confirmTerminationBlocking());
    EXPECT_TRUE(changed);
    editorAnswer = kAlertFirstButtonReturn; // "Close"
    EXPECT_TRUE(delegate->confirmTerminationBlocking());
    settle();
    EXPECT_FALSE(changed);
}

// Whose work a quit asks about, in the order it asks.
enum class Owner { editor, rules, composer, session, none };

struct QuitCase {
    const char* name;
    enum class Entry { quitCommand, trayQuit, logout } entry;
    // The owner whose question is answered with Cancel; none: every owner
    // lets go.
    Owner keptBy;
    // The rules window's answer when it is not the one keeping its work.
    const char* rulesAnswer = "Save";
};

void PrintTo(const QuitCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every owner of unsaved work at once, in real windows: a changed filter
// editor, a rule typed into the rules window's editor page (its change
// notice held back, as for a keystroke just made), a composer with a draft
// made through File > New Request, and an unsaved session. The composers'
// questions (real message boxes) and the sessions' are answered as they
// come up, each recorded in `asked` with the others.
class AppDelegateQuitTest : public AppDelegateFilterEditorTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    void SetUp() override
    {
        AppDelegateFilterEditorTest::SetUp();
        testing::keepEditorRendererRunning();
        makeApplicationDelegate();
        RulesLibraryStore(rulesRoot).createProfile(QStringLiteral("Default"));
        ASSERT_TRUE(delegate->startUp());
        settle();
        responder.setInterval(5);
        QObject::connect(&responder, &QTimer::timeout, [this] { answerQuestionsUp(); });
        responder.start();
    }
    void TearDown() override
    {
        responder.stop();
        for (const auto& composer : ComposerController::managedComposers())
            delete composer;
        if (RulesWindowController::current()) {
            QPointer<RulesWindowController> rules = RulesWindowController::current();
            rulesPrompter.answers.clear();
            rules->window()->close(); // "Don’t Save"
            testing::spinUntil([&] { return rules.isNull(); });
        }
        std::filesystem::remove_all(rulesRoot);
        AppDelegateFilterEditorTest::TearDown();
    }

    void makeEveryOwnersWork()
    {
        editor = openEditor(true);

        delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
        RulesWindowController& rules = *RulesWindowController::current();
        rules.sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
        rules.sidebarController()->selectItems(
            {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
        rule = rules.workspace().currentDocument();
        ASSERT_TRUE(rule);
        EditViewController* page = rules.detailViewController()->editViewController();
        ASSERT_EQ(page->loadedContentGeneration(), rule->contentGeneration);
        page->editorController().setDelegate(nullptr);
        page->editorController().replaceText(QStringLiteral("typed = true\n"));

        delegate->mainMenu().action(QStringLiteral("newRequest:"))->trigger();
        ASSERT_EQ(ComposerController::managedComposers().size(), 1);
        composer = ComposerController::managedComposers().front();
        composer->requestLine()->urlTextField()->setText(QStringLiteral("http://127.0.0.1:9/"));

        sessionManager->activeSession()->appendFlow(testing::makeTestFlow().flow);
    }

    // One question at a time: whichever is up is answered, Cancel by the
    // owner the case names.
    void answerQuestionsUp()
    {
        QMessageBox* box = nullptr;
        if (composer && composer->window())
            for (auto* child : composer->window()->findChildren<QMessageBox*>())
                if (child->isVisible())
                    box = child;
        EXPECT_FALSE(box && !alerts.pending.empty()) << "two questions at once";
        const bool keeps = box ? GetParam().keptBy == Owner::composer : GetParam().keptBy == Owner::session;
        if (box) {
            asked << box->text();
            clickButton(*box, keeps ? QStringLiteral("Cancel") : QStringLiteral("Close"));
        } else if (!alerts.pending.empty()) {
            asked << alerts.pending.front().alert.messageText;
            alerts.answerSheet(keeps ? kCancel : kDontSave);
        }
    }

    const std::filesystem::path rulesRoot = RulesStorageLocation::rulesRootDirectory();
    ScriptedRulesPrompter rulesPrompter {&asked};
    QTimer responder;
    QPointer<FilterEditorWindow> editor;
    RuleDocumentPtr rule;
    QPointer<ComposerController> composer;
};

TEST_P(AppDelegateQuitTest, AsksEveryOwnerInTurnUntilOneKeepsItsWork)
{
    const QuitCase& c = GetParam();
    makeEveryOwnersWork();
    if (HasFatalFailure())
        return;
    const QString savedRule = rule->savedText;
    const auto kept = [&](Owner owner) { return c.keptBy <= owner; };
    editorAnswer = c.keptBy == Owner::editor ? kAlertFirstButtonReturn + 1 : kAlertFirstButtonReturn;
    rulesPrompter.answers = {QString::fromUtf8(c.keptBy == Owner::rules ? "Cancel" : c.rulesAnswer)};

    std::optional<bool> logoutAnswer;
    switch (c.entry) {
    case QuitCase::Entry::quitCommand:
        delegate->mainMenu().action(QStringLiteral("terminate:"))->trigger();
        break;
    case QuitCase::Entry::trayQuit: {
        MenuBarExtraController& tray = delegate->menuBarExtraController();
        tray.menuNeedsUpdate(tray.menu());
        for (QAction* item : tray.menu()->actions())
            if (item->text() == QStringLiteral("Quit Vardun"))
                item->trigger();
        break;
    }
    case QuitCase::Entry::logout:
        logoutAnswer = delegate->confirmTerminationBlocking();
        EXPECT_EQ(quits, 0) << "a logout leaves the ending to the desktop";
        break;
    }
    ASSERT_TRUE(testing::spinUntil([&] { return !delegate->isTerminationReplyPending(); }));
    settleAll();

    const QStringList questions {
        "Are you sure you want to close the editor?", "Do you want to save your changes before closing?",
        "Are you sure you want to close Composer?", "Do you want to save this session before closing?"};
    EXPECT_EQ(asked, questions.mid(0, int(c.keptBy) + 1));
    if (c.entry == QuitCase::Entry::logout)
        EXPECT_EQ(logoutAnswer, c.keptBy == Owner::none);
    else
        EXPECT_EQ(quits, c.keptBy == Owner::none ? 1 : 0);

    // What was let go is closed; what was kept stays, with its work.
    EXPECT_EQ(bool(editor), kept(Owner::editor));
    EXPECT_EQ(RulesWindowController::hasOpenWindow(), kept(Owner::rules));
    if (c.keptBy == Owner::rules) {
        EXPECT_EQ(rule->draftText, QStringLiteral("typed = true\n"));
    }
    const bool ruleSaved = !kept(Owner::rules) && QString::fromUtf8(c.rulesAnswer) == QStringLiteral("Save");
    std::ifstream file(rule->fileURL);
    const std::string onDisk {std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(QString::fromStdString(onDisk), ruleSaved ? QStringLiteral("typed = true\n") : savedRule);
    EXPECT_EQ(bool(composer), kept(Owner::composer));
    if (composer) {
        EXPECT_EQ(composer->requestLine()->urlTextField()->text(), QStringLiteral("http://127.0.0.1:9/"));
    }
    EXPECT_EQ(windows().windowControllers().size(), kept(Owner::session) ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, AppDelegateQuitTest,
    ::testing::Values(QuitCase {"QuitEveryOwnerLetsGoTheRuleSaved", QuitCase::Entry::quitCommand, Owner::none},
                      QuitCase {"QuitTheRuleDiscarded", QuitCase::Entry::quitCommand, Owner::none, "Don’t Save"},
                      QuitCase {"QuitTheEditorKept", QuitCase::Entry::quitCommand, Owner::editor},
                      QuitCase {"QuitTheRuleKept", QuitCase::Entry::quitCommand, Owner::rules},
                      QuitCase {"QuitTheDraftKept", QuitCase::Entry::quitCommand, Owner::composer},
                      QuitCase {"QuitTheSessionKept", QuitCase::Entry::quitCommand, Owner::session},
                      QuitCase {"TrayQuitEveryOwnerLetsGo", QuitCase::Entry::trayQuit, Owner::none},
                      QuitCase {"TrayQuitTheDraftKept", QuitCase::Entry::trayQuit, Owner::composer},
                      QuitCase {"LogoutEveryOwnerLetsGo", QuitCase::Entry::logout, Owner::none},
                      QuitCase {"LogoutTheRuleKept", QuitCase::Entry::logout, Owner::rules}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// A key typed into the rules editor just before the quit, the page's word
// of it still on its way: the quit asks about the rule, and Save writes it.
TEST_F(AppDelegateTest, AKeyTypedIntoTheRulesEditorJustBeforeAQuitIsAskedAbout)
{
    testing::keepEditorRendererRunning();
    Keys::showIconInMenubar().set(false);
    makeApplicationDelegate();
    const std::filesystem::path rulesRoot = RulesStorageLocation::rulesRootDirectory();
    RulesLibraryStore(rulesRoot).createProfile(QStringLiteral("Default"));
    const auto removeRules = qScopeGuard([&] { std::filesystem::remove_all(rulesRoot); });
    ScriptedRulesPrompter prompter;
    ASSERT_TRUE(delegate->startUp());
    settle();

    delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
    RulesWindowController& rules = *RulesWindowController::current();
    rules.sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
    rules.sidebarController()->selectItems(
        {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
    const RuleDocumentPtr rule = rules.workspace().currentDocument();
    ASSERT_TRUE(rule);
    EditViewController* pane = rules.detailViewController()->editViewController();
    ASSERT_EQ(pane->loadedContentGeneration(), rule->contentGeneration);
    QWidget* keys = pane->editorController().view()->webView()->focusProxy();
    ASSERT_NE(keys, nullptr);
    QApplication::setActiveWindow(rules.window());
    pane->editorController().focus();
    pane->editorController().view()->messageRouter()->setHeldForTesting(true);
    QTest::keyClick(keys, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(keys, QStringLiteral("x"));

    prompter.answers = {QStringLiteral("Save")};
    // Ctrl+Q in the editor, as a user quits there.
    QTest::keyClick(keys, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(testing::spinUntil([&] { return quits == 1 || !prompter.asked.isEmpty(); }));
    ASSERT_TRUE(testing::spinUntil([&] { return !delegate->isTerminationReplyPending(); }));
    settle();
    EXPECT_EQ(prompter.asked, QStringList {"Do you want to save your changes before closing?"});
    EXPECT_EQ(quits, 1);
    std::ifstream file(rule->fileURL);
    const std::string onDisk {std::istreambuf_iterator<char>(file), {}};
    EXPECT_TRUE(onDisk.ends_with("x")) << onDisk;
}

// Quitting for real ends every event loop of the process for good, so this
// runs in a child process of its own.
TEST_F(AppDelegateTest, AGrantedQuitEndsTheEventLoopEvenWhenAWindowWouldNowAsk)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            delegate->services().quitApplication = AppDelegate::exitEventLoops;
            // _Exit: the child ends here, without exit handlers (a leak
            // check under the sanitizers would take the status over).
            if (!delegate->startUp())
                std::_Exit(2);
            auto archive = sessionManager->newArchivedSession(QStringLiteral("A"),
                                                              QUrl::fromLocalFile(QStringLiteral("/tmp/a.vardun")), {});
            archive->appendFlow(testing::makeTestFlow().flow); // Changed since it was saved.
            windows().openWindow(archive, nullptr, false, nullptr);
            settle();
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] { delegate->requestTermination(); });
            QTimer::singleShot(50, &loop, [&] {
                // Traffic reaches the active session while the question is up:
                // its window would ask now, but the quit was granted.
                sessionManager->activeSession()->appendFlow(testing::makeTestFlow().flow);
                alerts.answerSheet(kDontSave);
            });
            QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });
            const int status = loop.exec();
            std::_Exit(status == 0 && delegate->hasTerminated() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AppDelegateTest, LogoutAsksLikeAQuitAndIsHeldBackByACancel)
{
    ASSERT_TRUE(delegate->startUp());
    EXPECT_TRUE(delegate->confirmTerminationBlocking());
    sessionManager->activeSession()->appendFlow(testing::makeTestFlow().flow);
    QTimer::singleShot(0, [&] { alerts.answerSheet(kCancel); });
    EXPECT_FALSE(delegate->confirmTerminationBlocking());
    EXPECT_EQ(windows().windowControllers().size(), 1u);
    QTimer::singleShot(0, [&] { alerts.answerSheet(kDontSave); });
    EXPECT_TRUE(delegate->confirmTerminationBlocking());
    EXPECT_TRUE(windows().windowControllers().empty());
    EXPECT_EQ(quits, 0);
}

// What the session's last save wrote decides whether a quit asks: every
// flow (All, or a Filtered list that shows them all) asks nothing; a
// Selected save that left one out asks again.
TEST_F(AppDelegateTest, AQuitAsksAgainAfterASaveThatLeftFlowsOut)
{
    const struct {
        const char* name;
        SessionExportFlowScope scope;
        bool asks;
    } cases[] = {
        {"all", SessionExportFlowScope::all, false},
        {"filtered, every flow shown", SessionExportFlowScope::filtered, false},
        {"selected, one of two", SessionExportFlowScope::selected, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeDelegate();
        quits = 0;
        alerts.shown.clear();
        ASSERT_TRUE(delegate->startUp());
        settle();
        const auto session = sessionManager->activeSession();
        // Through the intake, so that the list shows them (the Filtered scope).
        events.send(FlowEvent::newRequest(testing::makeTestFlow().flow));
        events.send(FlowEvent::newRequest(testing::makeTestFlow().flow));
        sessionManager->applyPendingFlowEvents();
        settle();
        SessionWindowController* controller = windows().activeSessionWindowController();
        controller->selectFlow(session->allFlows()[1]->flowID());
        ASSERT_EQ(controller->flows(c.scope).size(), c.asks ? 1u : 2u);
        const QString path = QString::fromStdString((folder.path() / "saved.vardun").string());
        services.chooseSavePath = [scope = c.scope, path](QWidget*, const FilePanelOptions& options,
                                                          std::function<void(std::optional<QString>)> done) {
            auto* view = qobject_cast<SessionExportOptionsView*>(options.accessory);
            ASSERT_NE(view, nullptr);
            view->scopePicker()->setCurrentIndex(view->scopePicker()->findText(rawValue(scope)));
            delete view;
            done(path);
        };
        controller->saveSessionArchive([](bool) {});
        alerts.shown.clear();

        delegate->requestTermination();
        settle();
        if (!c.asks) {
            EXPECT_EQ(quits, 1);
            EXPECT_TRUE(alerts.shown.empty());
            continue;
        }
        EXPECT_EQ(quits, 0);
        ASSERT_EQ(alerts.pending.size(), 1u);
        EXPECT_EQ(alerts.pending.front().alert.messageText,
                  QStringLiteral("Do you want to save changes to this session before closing?"));
        alerts.answerSheet(kCancel);
        settle();
        EXPECT_EQ(quits, 0);
    }
}

TEST_F(AppDelegateTest, QuittingWithTheQuestionSwitchedOffQuitsAtOnce)
{
    ASSERT_TRUE(delegate->startUp());
    sessionManager->activeSession()->appendFlow(testing::makeTestFlow().flow);
    Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
    delegate->requestTermination();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(alerts.shown.empty());
}

TEST_F(AppDelegateTest, StartUpTakesTheSystemProxyOverOnlyWhenAskedAndTheListenerRuns)
{
    const struct {
        const char* name;
        bool setting;
        bool running;
        const char* failure;
        std::vector<std::string> calls;
        bool alert;
    } rows[] = {
        {"asked, running", true, true, nullptr, {"apply"}, false},
        {"asked, listener failed to start", true, false, nullptr, {}, false},
        {"not asked", false, true, nullptr, {}, false},
        {"asked, the helper fails", true, true, "The helper did not respond in time.", {"apply"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        makeDelegate();
        systemProxyCalls.clear();
        Keys::overrideSystemProxySettingsOnLaunch().set(row.setting);
        proxyRunning = row.running;
        systemProxyFailure = row.failure;
        std::optional<size_t> windowsUnderTheAlert;
        alerts.whenShown = [&](const Alert&) { windowsUnderTheAlert = windows().windowControllers().size(); };
        ASSERT_TRUE(delegate->startUp());
        alerts.whenShown = {};
        settle();
        EXPECT_EQ(systemProxyCalls, row.calls);
        if (row.alert) {
            ASSERT_EQ(alerts.shown.size(), 1u);
            EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Unable to update system proxy settings"));
            EXPECT_EQ(alerts.shown[0].informativeText, QString::fromUtf8(row.failure));
            // Over the first window, not over an empty screen.
            EXPECT_EQ(windowsUnderTheAlert, 1u);
        } else {
            EXPECT_TRUE(alerts.shown.empty());
        }
        // Start-up goes on to the first window whatever happened.
        EXPECT_EQ(windows().windowControllers().size(), 1u);
        alerts.shown.clear();
    }
    Keys::overrideSystemProxySettingsOnLaunch().reset();
}

TEST_F(AppDelegateTest, UseAsSystemProxyIsNamedAndEnabledByTheControllerAndShowsItsFailure)
{
    MainMenu& menu = delegate->mainMenu();
    QAction* item = menu.action(QStringLiteral("toggleSystemProxy:"));
    ASSERT_NE(item, nullptr);
    canUpdateSystemProxy = true;
    systemProxyPresentation = {QStringLiteral("Restore System Proxy"), QStringLiteral("inset.filled.circle.slash"),
                               QSize(20, 20)};
    EXPECT_TRUE(delegate->commands().validate(QStringLiteral("toggleSystemProxy:"), item));
    EXPECT_EQ(item->text(), QStringLiteral("Restore System Proxy"));
    EXPECT_FALSE(item->icon().isNull());

    canUpdateSystemProxy = false;
    systemProxyPresentation = {QStringLiteral("Use as System Proxy"), QStringLiteral("circle.dotted.circle"),
                               QSize(18, 18)};
    item->setEnabled(delegate->commands().validate(QStringLiteral("toggleSystemProxy:"), item));
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("Use as System Proxy"));
    // Disabled, it cannot be chosen.
    item->trigger();
    EXPECT_TRUE(systemProxyCalls.empty());

    canUpdateSystemProxy = true;
    item->setEnabled(delegate->commands().validate(QStringLiteral("toggleSystemProxy:"), item));
    item->trigger();
    systemProxyFailure = "The helper tool is not installed or enabled.";
    item->trigger();
    EXPECT_EQ(systemProxyCalls, (std::vector<std::string> {"toggle", "toggle"}));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Unable to update system proxy settings"));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("The helper tool is not installed or enabled."));
    EXPECT_EQ(alerts.shown[0].buttons, QStringList {QStringLiteral("OK")});
}

TEST_F(AppDelegateTest, MenuItemsOfWindowsNotBuiltYetAreThereAndDisabled)
{
    MainMenu& menu = delegate->mainMenu();
    const QStringList enabled = {
        "newDocument:",     "newWindowForTab:",      "openDocument:",        "importHAR:",
        "showAllRuleLogs:", "showRuleMatchLogs:",    "showRuleUpdateLogs:",  "showRuleFileChangeLogs:",
        "showHelp:",        "openGitHubIssuesPage:", "composeSupportEmail:", "terminate:"};
    const QStringList disabled = {"saveDocument:", "exportHAR:",    "newRequest:",        "openRuleManager:",
                                  "showGetReady:", "openSettings:", "toggleSystemProxy:", "checkForUpdates:"};
    for (QMenu* m : menu.menus())
        menu.validate(m);
    for (const QString& selector : enabled) {
        ASSERT_NE(menu.action(selector), nullptr) << selector.toStdString();
        EXPECT_TRUE(menu.action(selector)->isEnabled()) << selector.toStdString();
    }
    for (const QString& selector : disabled) {
        ASSERT_NE(menu.action(selector), nullptr) << selector.toStdString();
        EXPECT_FALSE(menu.action(selector)->isEnabled()) << selector.toStdString();
    }

    menu.action(QStringLiteral("showHelp:"))->trigger();
    menu.action(QStringLiteral("openGitHubIssuesPage:"))->trigger();
    menu.action(QStringLiteral("composeSupportEmail:"))->trigger();
    EXPECT_EQ(openedURLs, (std::vector<QString> {QStringLiteral("https://vardun.app/support"),
                                                 QStringLiteral("https://vardun.app/issues"),
                                                 QStringLiteral("mailto:support@vardun.app")}));

    // New Session makes a new active, recording session in its own window.
    menu.action(QStringLiteral("newDocument:"))->trigger();
    settle();
    EXPECT_EQ(titles(), QStringList {QStringLiteral("Session 1")});
    EXPECT_EQ(recording, std::vector {true});
}

TEST_F(AppDelegateTest, SessionMenuItemsFollowTheKeySessionWindow)
{
    MainMenu& menu = delegate->mainMenu();
    QAction* recording = menu.action(QStringLiteral("toggleRecording:"));
    QAction* clear = menu.action(QStringLiteral("clearSession:"));
    ASSERT_NE(recording, nullptr);
    for (QMenu* m : menu.menus())
        menu.validate(m);
    EXPECT_FALSE(recording->isEnabled()); // No session window in front.

    ASSERT_TRUE(delegate->startUp());
    SessionWindowController* controller = windows().windowControllers().front();
    delegate->services().keyWindow = [&] { return controller->window(); };
    for (QMenu* m : menu.menus())
        menu.validate(m);
    EXPECT_TRUE(recording->isEnabled());
    EXPECT_EQ(recording->text(), QStringLiteral("Pause Recording"));
    EXPECT_TRUE(clear->isEnabled());

    // Running an item reaches that window's commands.
    recording->trigger();
    EXPECT_FALSE(sessionManager->activeSession()->isRecording());
    for (QMenu* m : menu.menus())
        menu.validate(m);
    EXPECT_EQ(recording->text(), QStringLiteral("Resume Recording"));
}

TEST_F(AppDelegateTest, FindFilterAndDashboardItemsReachTheKeySessionWindow)
{
    MainMenu& menu = delegate->mainMenu();
    const auto validateAll = [&] {
        for (QMenu* m : menu.menus())
            menu.validate(m);
    };
    const QStringList selectors = {"performFindPanelAction:", "focusSearchBar:", "toggleQuickFiltersPanel:",
                                   "newCustomFilter:", "toggleInspector:"};
    validateAll();
    for (const QString& selector : selectors) {
        ASSERT_NE(menu.action(selector), nullptr) << selector.toStdString();
        EXPECT_FALSE(menu.action(selector)->isEnabled()) << selector.toStdString() << " without a session window";
    }

    ASSERT_TRUE(delegate->startUp());
    SessionWindowController* controller = windows().windowControllers().front();
    delegate->services().keyWindow = [&] { return controller->window(); };
    validateAll();
    for (const QString& selector : selectors)
        EXPECT_TRUE(menu.action(selector)->isEnabled()) << selector.toStdString();
    EXPECT_EQ(menu.action(QStringLiteral("performFindPanelAction:"))->text(), QStringLiteral("Find…"));

    std::vector<std::pair<QString, QObject*>> posted;
    QObject::connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted,
                     delegate.get(), [&](const QString& name, QObject* object) { posted.emplace_back(name, object); });
    menu.action(QStringLiteral("performFindPanelAction:"))->trigger();
    menu.action(QStringLiteral("focusSearchBar:"))->trigger();
    const QString search = QString::fromLatin1(SessionWindowNotification::focusSearchBarRequested);
    EXPECT_EQ(posted, (std::vector<std::pair<QString, QObject*>> {{search, controller->window()},
                                                                  {search, controller->window()}}));
    // No sidebar or search bar yet: nothing happens, nothing breaks.
    menu.action(QStringLiteral("toggleQuickFiltersPanel:"))->trigger();
    menu.action(QStringLiteral("newCustomFilter:"))->trigger();

    QAction* dashboard = menu.action(QStringLiteral("toggleInspector:"));
    WindowSplitViewController* split = controller->splitViewController();
    const struct {
        bool collapsed;
        const char* title;
    } rows[] = {{false, "Hide Dashboard"}, {true, "Show Dashboard"}, {false, "Hide Dashboard"}};
    for (const auto& row : rows) {
        EXPECT_EQ(split->isInfoBarCollapsed(), row.collapsed);
        validateAll();
        EXPECT_EQ(dashboard->text(), QString::fromUtf8(row.title));
        dashboard->trigger();
    }
}

// A detached inspector or a URL viewer in front: the inspector and find
// items reach that window, with its menu bar; session commands are off.
TEST_F(AppDelegateTest, InspectorAndFindItemsReachADetachedWindowOrAURLViewerInFront)
{
    MainMenu& menu = delegate->mainMenu();
    const auto validateAll = [&] {
        for (QMenu* m : menu.menus())
            menu.validate(m);
    };
    QAction* headers = menu.action(QStringLiteral("showHeadersInspector:"));
    QAction* response = menu.action(QStringLiteral("showResponseInspector:"));
    QAction* protocol = menu.action(QStringLiteral("showProtocolInspector:"));
    QAction* find = menu.action(QStringLiteral("performFindPanelAction:"));
    QAction* recording = menu.action(QStringLiteral("toggleRecording:"));
    WindowServices withMenuBar {alerts};
    withMenuBar.makeMenuBar = [&](QWidget* window) { return menu.makeMenuBar(window); };

    testing::TestFlow webSocket = testing::makeOverviewFlow(testing::kHandshake, true);
    QPointer<DetachedInspectorWindowController> detached = DetachedInspectorWindowController::show(
        withMenuBar, webSocket.flow, QStringLiteral("Session 1"));
    EXPECT_NE(detached->menuWidget(), nullptr);
    delegate->services().keyWindow = [&] { return detached.data(); };
    validateAll();
    EXPECT_TRUE(headers->isEnabled());
    EXPECT_TRUE(headers->isChecked());
    EXPECT_TRUE(protocol->isEnabled());
    EXPECT_EQ(protocol->text(), QStringLiteral("WebSocket"));
    EXPECT_FALSE(recording->isEnabled());

    response->trigger();
    EXPECT_EQ(detached->shownInspector(), InspectorIdentifier::singleResponse());
    protocol->trigger();
    EXPECT_EQ(detached->shownInspector(), InspectorIdentifier::websocket());
    validateAll();
    EXPECT_FALSE(headers->isChecked());
    EXPECT_TRUE(protocol->isChecked());
    recording->trigger(); // nobody in this window answers it
    detached->close();

    URLViewerController viewer(QStringLiteral("https://example.test/a?b=1"), std::nullopt, withMenuBar);
    EXPECT_NE(viewer.menuWidget(), nullptr);
    delegate->services().keyWindow = [&] { return &viewer; };
    validateAll();
    EXPECT_TRUE(find->isEnabled());
    EXPECT_FALSE(headers->isEnabled());
    EXPECT_FALSE(protocol->isEnabled());
    TextFindBarController* bar = viewer.findableTextView()->findBarController();
    EXPECT_TRUE(bar->view()->isHidden());
    find->trigger();
    EXPECT_FALSE(bar->view()->isHidden());
}

// What assistive technologies read of a window's menu bar (as the
// accessibility bus hands it to a screen reader): its menus' titles, each
// with its items, in every window, also once the window whose bar was read
// first has closed.
TEST_F(AppDelegateTest, EveryMenuBarStaysWholeForAssistiveTechnologies)
{
    makeApplicationDelegate();
    MainMenu& menu = delegate->mainMenu();
    QStringList titles;
    for (const QMenu* each : menu.menus())
        titles.append(QString(each->title()).remove(QLatin1Char('&')));
    ASSERT_EQ(titles.size(), 7);
    const auto read = [](QWidget* bar) {
        QStringList read;
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(bar);
        if (!access)
            return read;
        for (int i = 0; i < access->childCount(); ++i) {
            QAccessibleInterface* title = access->child(i);
            if (!title || !title->isValid()) {
                read.append(QStringLiteral("(gone)"));
                continue;
            }
            QAccessibleInterface* items = title->childCount() == 1 ? title->child(0) : nullptr;
            const bool whole = items && items->isValid() && items->childCount() > 0 && items->child(0)->isValid()
                               && !items->child(0)->text(QAccessible::Name).isEmpty();
            read.append(title->text(QAccessible::Name) + (whole ? QString() : QStringLiteral(" (no items)")));
        }
        return read;
    };
    SessionWindowController* first = windows().openNewSession(nullptr);
    SessionWindowController* second = windows().openNewSession(nullptr);
    SessionWindowController* tab = testing::openTab(windows());
    ASSERT_EQ(WindowTabGroup::hostOf(tab->window()), WindowTabGroup::hostOf(second->window()));
    for (SessionWindowController* window : {first, second})
        EXPECT_EQ(read(window->window()->menuWidget()), titles) << window->session()->title().toStdString();

    first->window()->close();
    settle();
    ASSERT_EQ(windows().windowControllers().size(), 2u);
    QWidget* host = WindowTabGroup::hostOf(tab->window());
    QMenuBar* bar = host->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(read(bar), titles) << "the window left, with tabs";
    WindowTabGroup::tearOff(tab->window(), QPoint(40, 40));
    settle();
    EXPECT_EQ(read(tab->window()->menuWidget()), titles) << "a torn-off tab";
    EXPECT_EQ(read(WindowTabGroup::hostOf(second->window())->findChild<QMenuBar*>()), titles) << "the window it left";
}

TEST_F(AppDelegateTest, TheColumnsMenuSaysNoColumnsWhileNoFlowListIsInFront)
{
    MainMenu& menu = delegate->mainMenu();
    ColumnsMenuController& columns = menu.columnsMenuController();
    auto expectNoColumns = [&] {
        const auto actions = menu.columnsMenu()->actions();
        ASSERT_EQ(actions.size(), 1);
        EXPECT_EQ(actions[0]->text(), QStringLiteral("No Columns Available"));
        EXPECT_FALSE(actions[0]->isEnabled());
    };
    columns.keyWindow = [] { return nullptr; };
    columns.mainWindow = [] { return nullptr; };
    columns.menuNeedsUpdate(menu.columnsMenu());
    expectNoColumns();

    ASSERT_TRUE(delegate->startUp());
    QWidget settings; // A key window that is not a session window.
    SessionWindowController* controller = windows().windowControllers().front();
    columns.keyWindow = [&] { return &settings; };
    columns.mainWindow = [&] { return controller->window(); };
    // The flow list is not loaded yet.
    columns.menuNeedsUpdate(menu.columnsMenu());
    expectNoColumns();
    // Once it is, the main window's flow list fills the menu.
    controller->setColumnsMenuPopulator([](QMenu* m) {
        m->clear();
        m->addAction(QStringLiteral("URL"));
        return true;
    });
    columns.menuNeedsUpdate(menu.columnsMenu());
    ASSERT_EQ(menu.columnsMenu()->actions().size(), 1);
    EXPECT_EQ(menu.columnsMenu()->actions()[0]->text(), QStringLiteral("URL"));
    // Another menu is never touched.
    QMenu other;
    other.addAction(QStringLiteral("keep"));
    columns.menuNeedsUpdate(&other);
    EXPECT_EQ(other.actions().size(), 1);
}

TEST_F(AppDelegateTest, TheHotKeyHidesAShowingWindowAndOtherwiseShowsTheActiveSession)
{
    ASSERT_TRUE(delegate->startUp());
    settle();
    bool active = true;
    int hides = 0;
    int unhides = 0;
    delegate->services().isApplicationActive = [&] { return active; };
    delegate->services().hideApplication = [&] { ++hides; };
    delegate->services().unhideApplication = [&] { ++unhides; };
    QWidget* window = windows().windowControllers().front()->window();

    delegate->toggleAppVisibility();
    EXPECT_EQ(hides, 1);

    // Miniaturized: shown again instead of hiding the application.
    window->showMinimized();
    settle();
    delegate->toggleAppVisibility();
    settle();
    EXPECT_EQ(hides, 1);
    EXPECT_FALSE(window->isMinimized());

    // Inactive, the active session's window closed: a new session with a
    // window, recording.
    window->close();
    settle();
    active = false;
    recording.clear();
    delegate->toggleAppVisibility();
    settle();
    EXPECT_EQ(unhides, 1);
    EXPECT_EQ(titles(), QStringList {QStringLiteral("Session 2")});
    EXPECT_EQ(recording, std::vector {true});
}

TEST_F(AppDelegateTest, TheHotKeyFollowsTheRecordedShortcutAndKnowsWhenItIsRefused)
{
    auto fake = std::make_shared<testing::FakeGlobalHotKey::Shared>();
    fake->answer = platform::HotKeyGrab::taken;
    delegate->services().makeGlobalHotKey = [fake] { return std::make_unique<testing::FakeGlobalHotKey>(fake); };
    Keys::toggleVardun().set(QStringLiteral("Ctrl+Alt+V, Ctrl+B"));
    ASSERT_TRUE(delegate->startUp());
    settle();
    ASSERT_NE(delegate->globalShortcut(), nullptr);
    EXPECT_EQ(fake->asked, std::vector<QKeyCombination> {Qt::ControlModifier | Qt::AltModifier | Qt::Key_V})
        << "the first combination";
    EXPECT_EQ(delegate->globalShortcut()->state().note, QString::fromLatin1(kGlobalShortcutTakenNote));

    fake->answer = platform::HotKeyGrab::grabbed;
    Keys::toggleVardun().set(QStringLiteral("Meta+F5"));
    EXPECT_EQ(fake->asked.back(), Qt::MetaModifier | Qt::Key_F5);
    EXPECT_TRUE(delegate->globalShortcut()->state().note.isEmpty());

    int hides = 0;
    delegate->services().isApplicationActive = [] { return true; };
    delegate->services().hideApplication = [&] { ++hides; };
    fake->hotKey->onActivated();
    EXPECT_EQ(hides, 1);

    Keys::toggleVardun().reset();
    EXPECT_EQ(fake->asked.back(), QKeyCombination()) << "nothing recorded: let go";
}

TEST(RuleLogCommand, FollowsTheApplicationsRuleCategoriesInTheJournal)
{
    const LogCommand all = ApplicationCommandHandlers::ruleLogCommand(
        LogCommandBuilder::CategoryFilter::matching("Rules.*"));
    EXPECT_EQ(all.executable, QStringLiteral("journalctl"));
    EXPECT_TRUE(all.arguments.contains(QStringLiteral("VARDUN_SUBSYSTEM=com.vardunapp.Vardun")));
    EXPECT_TRUE(all.arguments.contains(QStringLiteral("VARDUN_CATEGORY_PREFIX=Rules.")));
    const LogCommand match = ApplicationCommandHandlers::ruleLogCommand(
        LogCommandBuilder::CategoryFilter::exact("Rules.Evaluation"));
    EXPECT_TRUE(match.arguments.contains(QStringLiteral("VARDUN_CATEGORY=Rules.Evaluation")));
    EXPECT_TRUE(match.arguments.contains(QStringLiteral("--follow")));
}

TEST(TerminalCommand, RunsTheCommandInTheFirstTerminalFound)
{
    EXPECT_EQ(terminalInvocation(QStringLiteral("gnome-terminal"), QStringLiteral("journalctl -f")),
              (TerminalInvocation {QStringLiteral("gnome-terminal"),
                                   {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("journalctl -f")}}));
    EXPECT_EQ(terminalInvocation(QStringLiteral("xterm"), QStringLiteral("x"))->arguments.front(),
              QStringLiteral("-e"));
    EXPECT_FALSE(terminalInvocation(QStringLiteral("unknown"), QStringLiteral("x")));

    QString started;
    QStringList arguments;
    const auto onlyKonsole = [](const QString& name) {
        return name == QLatin1String("konsole") ? QStringLiteral("/usr/bin/konsole") : QString();
    };
    const auto none = runInTerminal(QStringLiteral("journalctl -f"), onlyKonsole,
                                    [&](const QString& program, const QStringList& args) {
                                        started = program;
                                        arguments = args;
                                        return true;
                                    });
    EXPECT_FALSE(none);
    EXPECT_EQ(started, QStringLiteral("/usr/bin/konsole"));
    EXPECT_EQ(arguments.last(), QStringLiteral("journalctl -f"));

    const auto missing = runInTerminal(
        QStringLiteral("x"), [](const QString&) { return QString(); },
        [](const QString&, const QStringList&) { return true; });
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->startsWith(QStringLiteral("No terminal emulator was found")));
}

TEST_F(AppDelegateTest, ATerminalThatCannotBeStartedIsTheRuleLogsAlert)
{
    delegate->services().runCommandInTerminal = [](const QString&) {
        return QStringLiteral("xterm could not be started.");
    };
    delegate->commands().perform(QStringLiteral("showAllRuleLogs:"), nullptr);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Failed to run command in Terminal"));
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("xterm could not be started."));
}

TEST(AccessAuthorizationAlert, AllowsOnlyWithTheFirstButton)
{
    testing::FakeAlerts alerts;
    AlertAccessAuthorizationPrompt prompt(alerts);
    const AccessAuthorizationRequest request {QUuid::createUuid(), QStringLiteral("192.0.2.7")};
    std::vector<AccessDecision> answers;
    alerts.modalAnswers = {Alert::firstButtonReturn, Alert::firstButtonReturn + 1};
    prompt.ask(request, [&](AccessDecision d) { answers.push_back(d); });
    prompt.ask(request, [&](AccessDecision d) { answers.push_back(d); });
    EXPECT_EQ(answers, (std::vector {AccessDecision::allow, AccessDecision::deny}));
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[0].messageText, AccessAuthorizationAlert::messageText(QStringLiteral("192.0.2.7")));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList {QStringLiteral("Allow"), QStringLiteral("Deny")}));
}

} // namespace
} // namespace vardun
