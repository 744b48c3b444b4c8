#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "settings/ProxiesPane.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "shell/GlobalShortcut.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/settings/SettingsWindowTestSupport.h"
#include "tests/shell/FakeGlobalHotKey.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vardun {
namespace {

using testing::SettingsFileTest;

// A port on 127.0.0.1 held by another program.
class HeldPort {
public:
    HeldPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 1) != 0)
            ADD_FAILURE() << "cannot hold a loopback port";
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { release(); }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

bool acceptsOnLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class RecordingProxyAlerts : public ProxyAlertPresenter {
public:
    void presentError(const QString& title, const QString& message) override
    {
        shown.push_back(title + QStringLiteral(" / ") + message);
    }
    std::vector<QString> shown;
};

class ListenerPortTest : public SettingsFileTest {
protected:
    void SetUp() override
    {
        testing::ensureRuntimeStarted();
        SettingsFileTest::SetUp();
        Keys::httpProxyListenOnAllInterfaces().set(false);
        Keys::httpProxyAutoAssignPort().set(false);
        controller = std::make_unique<ProxiesController>();
        controller->setAlertPresenter(alerts);
    }
    void TearDown() override
    {
        controller->stop();
        controller.reset();
        SettingsFileTest::TearDown();
    }

    void typePort(PortField* field, quint16 port)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::number(port));
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::shared_ptr<RecordingProxyAlerts> alerts = std::make_shared<RecordingProxyAlerts>();
    std::unique_ptr<ProxiesController> controller;
};

TEST_F(ListenerPortTest, TheListenerMovesToThePortChosenInThePaneAndAPortInUseLeavesItServing)
{
    quint16 first = 0;
    quint16 second = 0;
    {
        HeldPort a;
        HeldPort b;
        first = a.port();
        second = b.port();
    }
    Keys::httpProxyPort().set(first);
    controller->start();
    ASSERT_EQ(controller->httpProxyState().listeningPort(), first);

    ProxiesPane pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    typePort(pane.portField(), second);
    ASSERT_TRUE(testing::spinUntil([&] { return controller->httpProxyState().listeningPort() == second; }));
    EXPECT_TRUE(acceptsOnLoopback(second));
    EXPECT_FALSE(acceptsOnLoopback(first)) << "the old port is let go";
    EXPECT_TRUE(alerts->shown.empty());

    // Another program holds the next port: reported, and the proxy stays.
    HeldPort busy;
    typePort(pane.portField(), busy.port());
    ASSERT_TRUE(testing::spinUntil([&] { return !alerts->shown.empty(); }));
    EXPECT_TRUE(alerts->shown[0].contains(QStringLiteral("already in use"))) << alerts->shown[0].toStdString();
    EXPECT_TRUE(alerts->shown[0].contains(QStringLiteral("on port %1").arg(second)));
    EXPECT_EQ(controller->httpProxyState().listeningPort(), second);
    EXPECT_TRUE(acceptsOnLoopback(second));
    // What is stored and shown is the port in use, for the next start too.
    EXPECT_EQ(inFile(QStringLiteral("httpProxyPort")), QVariant(qlonglong(second)));
    EXPECT_TRUE(testing::spinUntil([&] { return pane.portField()->text() == QString::number(second); }))
        << pane.portField()->text().toStdString();
    EXPECT_TRUE(pane.portField()->hasFocus());

    // Typing goes on from there, and a free port still moves the listener.
    typePort(pane.portField(), first);
    ASSERT_TRUE(testing::spinUntil([&] { return controller->httpProxyState().listeningPort() == first; }));
    EXPECT_EQ(pane.portField()->text(), QString::number(first));
}

using SettingsManagerTest = SettingsFileTest;

TEST_F(SettingsManagerTest, OpensOnGeneralThenWhereTheUserLeftItOrOnANamedPane)
{
    SettingsManager manager({alerts});
    manager.showSettings();
    SettingsWindow& window = manager.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.selectedPane(), QStringLiteral("general"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("General"));

    // The toolbar's items, in order, select their panes.
    QStringList titles;
    for (QAction* action : window.findChild<QToolBar*>(QStringLiteral("settingsToolbar"))->actions())
        titles.append(action->text());
    EXPECT_EQ(titles,
              (QStringList {"General", "Display & Editing", "Proxies", "Certificates", "Access Control", "Advanced"}));
    window.findChild<QToolBar*>()->actions()[2]->trigger();
    EXPECT_EQ(window.selectedPane(), QStringLiteral("proxies"));
    window.close();
    EXPECT_FALSE(window.isVisible());
    manager.showSettings();
    EXPECT_EQ(&manager.window(), &window) << "the same window";
    EXPECT_EQ(window.selectedPane(), QStringLiteral("proxies"));

    manager.showCertificatesPane();
    EXPECT_EQ(window.selectedPane(), QStringLiteral("certificates"));
    EXPECT_NE(window.pane(QStringLiteral("certificates")), nullptr) << "a slot for the certificates pane";
    manager.showGeneralPane();
    EXPECT_EQ(window.selectedPane(), QStringLiteral("general"));
}

TEST_F(SettingsManagerTest, AFirstNamedShowOpensThereAndPanesComeFromTheServices)
{
    testing::ScopedLogCapture log;
    GlobalShortcut shortcut(platform::makeUnavailableGlobalHotKey(QStringLiteral("No global shortcuts here.")), {});
    SettingsManager manager({alerts, nullptr, nullptr,
                             [] {
                                 auto* pane = new QLabel(QStringLiteral("certificates"));
                                 pane->setObjectName(QStringLiteral("certificatesPane"));
                                 return static_cast<QWidget*>(pane);
                             },
                             [] {
                                 auto* row = new QLabel(QStringLiteral("helper"));
                                 row->setObjectName(QStringLiteral("helperRow"));
                                 return static_cast<QWidget*>(row);
                             },
                             [&shortcut] { return &shortcut; }});
    manager.showProxiesPane();
    SettingsWindow& window = manager.window();
    EXPECT_EQ(window.selectedPane(), QStringLiteral("proxies"));
    EXPECT_EQ(window.pane(QStringLiteral("certificates"))->objectName(), QStringLiteral("certificatesPane"));
    EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("helperRow")), nullptr);
    // A desktop without global shortcuts: the recorder says so and records
    // nothing.
    EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("toggleVardun"))->isEnabled());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("toggleVardunNote"))->text(),
              QStringLiteral("No global shortcuts here."));
    manager.showSettings();
    EXPECT_EQ(window.selectedPane(), QStringLiteral("proxies"));
}

TEST_F(SettingsManagerTest, TheNextRunOpensTheWindowWhereItWasLeft)
{
    // Where an earlier run kept its position alone.
    writeInFile(QStringLiteral("SettingsWindow Frame"), QStringLiteral("267 247"));
    QPoint left;
    {
        SettingsManager manager({alerts});
        manager.showSettings();
        SettingsWindow& window = manager.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(window.x() + 40, window.y() + 30);
        left = window.geometry().topLeft();
        window.close();
    }
    EXPECT_TRUE(inFile(windowFrameDefaultsKey(QStringLiteral("SettingsWindow"))).has_value());
    EXPECT_FALSE(inFile(QStringLiteral("SettingsWindow Frame")).has_value()) << "the former key goes";

    SettingsManager next({alerts});
    next.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next.window()));
    EXPECT_EQ(next.window().geometry().topLeft(), left);
}

// Escape closes the window when the focus leaves the key: from a pane, from
// a field that has no use for it; the shortcut recorder keeps it (it puts
// back the combination it showed).
TEST_F(SettingsManagerTest, EscapeClosesTheWindowUnlessTheFocusTakesIt)
{
    auto fake = std::make_shared<testing::FakeGlobalHotKey::Shared>();
    GlobalShortcut shortcut(std::make_unique<testing::FakeGlobalHotKey>(fake), {});
    SettingsManager manager({alerts, nullptr, nullptr, nullptr, nullptr, [&shortcut] { return &shortcut; }});
    SettingsWindow& window = manager.window();
    const struct {
        const char* pane;
        const char* focus; // none: the window itself
        bool closes;
    } cases[] = {
        {"general", nullptr, true},
        {"proxies", "httpProxyPort", true},
        {"general", "toggleVardun", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pane) + " " + (c.focus ? c.focus : "window"));
        manager.showSettings(QString::fromLatin1(c.pane));
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.focus) {
            QWidget* focus = window.findChild<QWidget*>(QString::fromLatin1(c.focus));
            ASSERT_NE(focus, nullptr);
            focus->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(focus->hasFocus());
        } else if (QWidget* focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        // Where the keyboard sends it.
        QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(receiver, Qt::Key_Escape);
        EXPECT_EQ(window.isVisible(), !c.closes);
        window.hide();
    }
}

} // namespace
} // namespace vardun
