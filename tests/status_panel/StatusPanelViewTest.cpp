#include "foundation/alerts/Alert.h"
#include "foundation/utils/DomainError.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "shell/SystemProxyController.h"
#include "status_panel/RulesRowView.h"
#include "status_panel/StatusPanelView.h"
#include "status_panel/StatusPanelWindow.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace std::chrono_literals;

struct RecordingAlerts final : AlertPresenter {
    std::vector<Alert> alerts;
    int runModal(const Alert& alert) override
    {
        alerts.push_back(alert);
        return Alert::firstButtonReturn;
    }
};

StatusPanelServices fakeServices(HTTPProxyState* listener, bool* failStart = nullptr)
{
    StatusPanelServices services;
    services.httpProxyState = [listener] { return *listener; };
    services.startProxy = [listener, failStart] {
        if (failStart && *failStart)
            throw makeOstraError(QStringLiteral("Port 8080 is in use"), 1);
        *listener = HTTPProxyState::running(8080);
    };
    services.stopProxy = [listener] { *listener = HTTPProxyState::stopped(); };
    services.loadSystemProxyStatus = [listener] {
        SystemProxyOverrideStatus status;
        status.httpProxyState = *listener;
        if (listener->isRunning())
            status.systemProxyStatus = SystemProxyStatus {};
        return status;
    };
    services.toggleSystemProxy = [](const std::optional<SystemProxyStatus>&) -> SystemProxyActionResult {
        throw makeOstraError(QStringLiteral("The helper tool is not installed."), 0);
    };
    services.rulesProfileService = {[] {
                                        return RulesProfileListSnapshot {{"Default", "Work"}, "Work"};
                                    },
                                    [](const QString&) {}};
    return services;
}

TEST(StatusRows, WhatEachStateShows)
{
    struct Case {
        StatusRowContent content;
        const char* status;
        StatusColor dot;
        const char* action;
        const char* tooltip;
    };
    const auto running = HTTPProxyState::running(8080);
    const auto system = [&](std::optional<SystemProxyStatus> status, HTTPProxyState state) {
        return status_row::systemProxy({state, status, false}, true);
    };
    using M = SystemProxyMatchState;
    const Case cases[] = {
        {status_row::httpProxy(running), "Listening on Port 8080", StatusColor::green, "stop.fill",
         "Stop Proxy Server"},
        {status_row::httpProxy(HTTPProxyState::stopped()), "Not Running", StatusColor::gray, "play.fill",
         "Start Proxy Server"},
        {status_row::httpProxy(HTTPProxyState::startFailed(nullptr)), "Start Failed", StatusColor::red, "play.fill",
         "Start Proxy Server"},
        {system(SystemProxyStatus {true, M::full}, HTTPProxyState::stopped()), "Proxy Stopped", StatusColor::gray,
         "inset.filled.circle.slash", "Restore System Proxy"},
        {system(std::nullopt, running), "Unavailable", StatusColor::gray, "circle.dotted.circle",
         "Use as System Proxy"},
        {system(SystemProxyStatus {false, M::full}, running), "Not Configured", StatusColor::gray,
         "inset.filled.circle.slash", "Restore System Proxy"},
        {system(SystemProxyStatus {true, M::none}, running), "Configured (Mismatch)", StatusColor::red,
         "circle.dotted.circle", "Use as System Proxy"},
        {system(SystemProxyStatus {true, M::partial}, running), "Partially Configured", StatusColor::yellow,
         "circle.dotted.circle", "Use as System Proxy"},
        {system(SystemProxyStatus {true, M::conflict}, running), "Configured (Conflict)", StatusColor::orange,
         "circle.dotted.circle", "Use as System Proxy"},
        {system(SystemProxyStatus {true, M::full}, running), "Configured", StatusColor::green,
         "inset.filled.circle.slash", "Restore System Proxy"},
        {status_row::mcp({true, MCPTransportMode::stdio, std::nullopt}), "stdio mode", StatusColor::green, "stop.fill",
         "Stop MCP Server"},
        {status_row::mcp({true, MCPTransportMode::sse, std::nullopt}), "SSE \u00b7 \u2014", StatusColor::green,
         "stop.fill", "Stop MCP Server"},
        {status_row::mcp({true, MCPTransportMode::streamableHTTP, "127.0.0.1:9000"}), "HTTP \u00b7 127.0.0.1:9000",
         StatusColor::green, "stop.fill", "Stop MCP Server"},
        {status_row::mcp({}), "Disabled", StatusColor::gray, "play.fill", "Start MCP Server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(c.content.statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(c.content.statusColor, c.dot);
        ASSERT_TRUE(c.content.actionIcon);
        EXPECT_EQ(c.content.actionIcon->name, QString::fromUtf8(c.action));
        EXPECT_EQ(c.content.actionButtonTooltip, QString::fromUtf8(c.tooltip));
        EXPECT_EQ(c.content.actionButtonAccessibilityLabel, QString::fromUtf8(c.tooltip));
    }
}

TEST(StatusRowView, TheActionButtonUnderThePointer)
{
    StatusRowView row;
    int actions = 0;
    StatusRowContent content = status_row::httpProxy(HTTPProxyState::stopped());
    row.setContent(content);
    row.setHovered(true);
    EXPECT_EQ(row.visibleActionButton(), nullptr); // no action, no button

    content.onAction = [&] { ++actions; };
    content.isActionEnabled = false;
    content.actionButtonTooltip.reset();
    row.setContent(content);
    ASSERT_NE(row.visibleActionButton(), nullptr);
    EXPECT_EQ(row.visibleActionButton()->toolTip(), QString());
    row.visibleActionButton()->click();
    EXPECT_EQ(actions, 0);
    content.isActionEnabled = true;
    row.setContent(content);
    row.visibleActionButton()->click();
    EXPECT_EQ(actions, 1);

    // The first token is not a reset; a new presentation is.
    row.setResetToken(QUuid::createUuid());
    EXPECT_TRUE(row.isHovered());
    row.setResetToken(QUuid::createUuid());
    EXPECT_FALSE(row.isHovered());
    EXPECT_EQ(row.visibleActionButton(), nullptr);
}

TEST(RulesRowView, TheProfilesMenu)
{
    RulesRowView row;
    EXPECT_EQ(row.buildProfilesMenu(), nullptr); // a press only beeps

    const QList<RuleProfile> profiles {RuleProfile::named("Default"), RuleProfile::named("Work")};
    std::vector<RuleProfile> chosen;
    row.onProfileSelected = [&](const RuleProfile& profile) { chosen.push_back(profile); };
    struct Case {
        RuleProfile current;
        std::vector<bool> checked;
    };
    for (const Case& c :
         {Case {RuleProfile::named("Work"), {false, true}}, Case {RuleProfile::placeholder(), {false, false}},
          Case {RuleProfile::named("Gone"), {false, false}}}) {
        row.setProfiles(c.current, profiles);
        QMenu* menu = row.buildProfilesMenu();
        ASSERT_NE(menu, nullptr);
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 5); // section, two profiles, separator, manage
        EXPECT_EQ(actions[0]->text(), QStringLiteral("Profiles"));
        EXPECT_EQ(actions[1]->text(), QStringLiteral("Default"));
        EXPECT_EQ(actions[1]->isChecked(), c.checked[0]);
        EXPECT_EQ(actions[2]->isChecked(), c.checked[1]);
        EXPECT_EQ(actions[4]->text(), QStringLiteral("Manage Rules\u2026"));
        EXPECT_FALSE(actions[4]->isEnabled()); // no rules window yet
    }
    row.buildProfilesMenu()->actions()[2]->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], RuleProfile::named("Work"));

    // Drawn pressed exactly while its menu is open.
    row.show();
    row.showProfilesMenu();
    QMenu* menu = row.findChild<QMenu*>();
    ASSERT_TRUE(testing::spinUntil([&] { return menu->isVisible(); }));
    EXPECT_TRUE(row.isPressed());
    menu->close();
    EXPECT_FALSE(row.isPressed());
}

// A row's action, run as its button runs it: the action gives the row new
// content, its own among it.
void runAction(const StatusRowView& row)
{
    const std::function<void()> action = row.content().onAction;
    action();
}

TEST(StatusPanelView, RowsFollowTheirModels)
{
    RecordingAlerts alerts;
    HTTPProxyState listener = HTTPProxyState::running(8080);
    bool failStart = false;
    StatusPanelViewModel model(fakeServices(&listener, &failStart));
    StatusPanelView view(model, alerts);
    model.refresh();
    EXPECT_EQ(view.httpProxyRow().content().statusText, QStringLiteral("Listening on Port 8080"));
    EXPECT_EQ(view.systemProxyRow().content().statusText, QStringLiteral("Not Configured"));
    // No helper tool: the row still acts, and its alert says what is missing.
    EXPECT_TRUE(view.systemProxyRow().content().isActionEnabled);
    runAction(view.systemProxyRow());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Unable to update system proxy settings"));
    EXPECT_EQ(alerts.alerts[0].informativeText, QStringLiteral("The helper tool is not installed."));
    alerts.alerts.clear();
    ASSERT_TRUE(testing::spinUntil([&] { return view.rulesRow().currentProfile() == RuleProfile::named("Work"); }));

    runAction(view.mcpRow());
    EXPECT_EQ(view.mcpRow().content().statusText, QStringLiteral("stdio mode"));

    runAction(view.httpProxyRow());
    EXPECT_EQ(view.httpProxyRow().content().statusText, QStringLiteral("Not Running"));
    EXPECT_EQ(view.systemProxyRow().content().statusText, QStringLiteral("Proxy Stopped"));
    failStart = true;
    runAction(view.httpProxyRow());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Port 8080 is in use"));
    EXPECT_EQ(view.httpProxyRow().content().statusText, QStringLiteral("Not Running"));

    view.adjustSize();
    EXPECT_GE(view.width(), 200);
}

TEST(StatusPanelView, ManageRulesOpensTheRulesWindowWhenThereIsOne)
{
    HTTPProxyState listener = HTTPProxyState::stopped();
    StatusPanelServices services = fakeServices(&listener);
    std::vector<QObject*> senders;
    services.openRulesWindow = [&](QObject* sender) { senders.push_back(sender); };
    RecordingAlerts alerts;
    StatusPanelViewModel model(std::move(services));
    StatusPanelView view(model, alerts);
    view.rulesRow().setProfiles(RuleProfile::named("Default"), {RuleProfile::named("Default")});
    QMenu* menu = view.rulesRow().buildProfilesMenu();
    ASSERT_NE(menu, nullptr);
    QAction* manage = menu->actions().last();
    EXPECT_EQ(manage->text(), QStringLiteral("Manage Rules\u2026"));
    ASSERT_TRUE(manage->isEnabled());
    manage->trigger();
    EXPECT_EQ(senders, std::vector<QObject*> {&view.rulesRow()});
}

struct ShownPanel {
    RecordingAlerts alerts;
    HTTPProxyState listener = HTTPProxyState::running(8080);
    QWidget owner;
    QWidget* anchor = new QWidget(&owner);
    StatusPanelController controller {alerts, fakeServices(&listener)};

    ShownPanel()
    {
        owner.resize(600, 400);
        anchor->setGeometry(500, 10, 40, 30);
        owner.show();
        controller.toggle(anchor);
    }

    // A click: the release too, so that no button stays down for the next test.
    void press(QWindow* window, QPoint global)
    {
        const QPointF local = window->mapFromGlobal(global);
        QMouseEvent event(QEvent::MouseButtonPress, local, local, QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, local, local, QPointF(global), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    }
};

TEST(StatusPanelWindow, OpensUnderItsAnchorAndClosesByItself)
{
    ShownPanel shown;
    StatusPanelWindow& panel = shown.controller.panel();
    ASSERT_TRUE(panel.isVisible());
    const QPoint anchorBottom = shown.anchor->mapToGlobal(QPoint(0, shown.anchor->height()));
    EXPECT_EQ(panel.pos(), anchorBottom + QPoint(0, 8));
    EXPECT_EQ(panel.windowHandle()->transientParent(), shown.owner.windowHandle());

    // A press on the anchor leaves the panel to the anchor's toggle.
    shown.press(shown.owner.windowHandle(), shown.anchor->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(panel.isVisible());
    shown.press(panel.windowHandle(), panel.mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(panel.isVisible());
    shown.press(shown.owner.windowHandle(), shown.owner.mapToGlobal(QPoint(20, 200)));
    EXPECT_FALSE(panel.isVisible());

    shown.controller.toggle(shown.anchor);
    ASSERT_TRUE(panel.isVisible());
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&shown.owner, &other);
    EXPECT_TRUE(panel.isVisible());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&shown.owner, &escape);
    EXPECT_FALSE(panel.isVisible());

    // The toggle closes a shown panel and reopens it with fresh state.
    shown.controller.toggle(shown.anchor);
    shown.listener = HTTPProxyState::stopped();
    shown.controller.toggle(shown.anchor);
    EXPECT_FALSE(panel.isVisible());
    shown.controller.toggle(shown.anchor);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.panelView().httpProxyRow().content().statusText, QStringLiteral("Not Running"));
}

TEST(StatusPanelWindow, ItsRoundedCornersShowWhatIsBehindWithoutACompositor)
{
    // Without a compositing manager a window's transparent pixels reach the
    // screen black: every pixel the window covers must be opaque.
    ShownPanel shown;
    StatusPanelWindow& panel = shown.controller.panel();
    ASSERT_TRUE(panel.isVisible());
    const QImage drawn = panel.grab().toImage();
    const QRegion covered = panel.mask().isEmpty() ? QRegion(panel.rect()) : panel.mask();
    const QRect area = panel.rect();
    const QPoint middle = area.center();
    for (const QPoint& point : {area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight(), middle,
                                QPoint(middle.x(), 0), QPoint(0, middle.y())}) {
        SCOPED_TRACE(::testing::Message() << point.x() << "," << point.y());
        if (covered.contains(point))
            EXPECT_EQ(drawn.pixelColor(point).alpha(), 255);
    }
    // The rounding is kept: the corners are cut out, the edges are there.
    EXPECT_FALSE(covered.contains(area.topLeft()));
    EXPECT_TRUE(covered.contains(QPoint(middle.x(), 0)));
    EXPECT_TRUE(covered.contains(QPoint(0, middle.y())));
}

// The system proxy row of the shown panel pressed while the system proxy
// cannot be changed (no helper enabled, or the listener stopped): the
// press goes to the system proxy controller, whose alert says why.
TEST(StatusPanelWindow, ThePressedSystemProxyRowSaysWhyItCannotAct)
{
    struct Case {
        const char* name;
        bool helperEnabled;
        HTTPProxyState listener;
        const char* status;
        const char* why;
    };
    const Case cases[] = {
        {"no helper", false, HTTPProxyState::running(8080), "Not Configured",
         "The helper tool is not installed or enabled."},
        {"listener stopped", true, HTTPProxyState::stopped(), "Proxy Stopped",
         "The HTTP proxy is not currently listening."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPProxyState listener = c.listener;
        int applied = 0;
        SystemProxyServices proxy;
        proxy.helperEnabled = [&] { return c.helperEnabled; };
        proxy.httpProxyState = [&] { return listener; };
        proxy.check = [](quint16) { return SystemProxyStatus {}; };
        proxy.applySettings = [&](const helper::SystemProxySettings&) { ++applied; };
        proxy.restoreConfigs = [] { return true; };
        proxy.exceptions = [] { return QString(); };
        proxy.showHUD = [](bool) {};
        SystemProxyController systemProxy(proxy);
        StatusPanelServices services = fakeServices(&listener);
        services.loadSystemProxyStatus = [&] {
            SystemProxyOverrideStatus status;
            status.httpProxyState = listener;
            if (listener.isRunning())
                status.systemProxyStatus = SystemProxyStatus {};
            status.canUpdateSystemProxySettings = systemProxy.canUpdateSystemProxySettings();
            return status;
        };
        services.toggleSystemProxy = [&](const std::optional<SystemProxyStatus>& status) {
            return systemProxy.toggle(status);
        };

        RecordingAlerts alerts;
        QWidget owner;
        owner.resize(600, 400);
        auto* anchor = new QWidget(&owner);
        anchor->setGeometry(500, 10, 40, 30);
        owner.show();
        StatusPanelController controller(alerts, services);
        controller.toggle(anchor);
        StatusPanelWindow& panel = controller.panel();
        ASSERT_TRUE(panel.isVisible());
        StatusRowView& row = panel.panelView().systemProxyRow();
        EXPECT_EQ(row.content().statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(row.content().actionButtonTooltip, QStringLiteral("Use as System Proxy"));

        // The pointer comes onto the row, which shows its action; a click on it.
        QTest::mouseMove(&row, row.rect().center());
        ASSERT_TRUE(testing::spinUntil([&] { return row.visibleActionButton() != nullptr; }));
        QAbstractButton* button = row.visibleActionButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());

        ASSERT_EQ(alerts.alerts.size(), 1u) << "the press did nothing";
        EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Unable to update system proxy settings"));
        EXPECT_EQ(alerts.alerts[0].informativeText, QString::fromUtf8(c.why));
        EXPECT_EQ(applied, 0);
        EXPECT_FALSE(controller.viewModel().isWaitingForSystemProxySettingsChange());
        EXPECT_EQ(row.content().statusText, QString::fromUtf8(c.status)) << "the row shows the state measured again";
    }
}

TEST(StatusPanelWindow, RendersInBothAppearances)
{
    const QByteArray folder = qgetenv("VARDUN_SCREENSHOT_DIR");
    for (const auto& [name, palette] : {std::pair {"light", lightPalette()}, std::pair {"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        ShownPanel shown;
        shown.controller.viewModel().rules().loadProfiles();
        ASSERT_TRUE(testing::spinUntil(
            [&] { return shown.controller.panel().panelView().rulesRow().currentProfile().name == "Work"; }));
        shown.controller.panel().panelView().httpProxyRow().setHovered(true);
        const QImage image = shown.controller.panel().grab().toImage();
        EXPECT_GE(image.width(), 200);
        if (!folder.isEmpty())
            image.save(QString::fromUtf8(folder) + QStringLiteral("/status-panel-%1.png").arg(QLatin1String(name)));
    }
    QApplication::setPalette(QPalette());
}

} // namespace
} // namespace vardun
