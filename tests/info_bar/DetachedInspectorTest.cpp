#include "detached_inspector/AddressBar.h"
#include "detached_inspector/DetachedInspectorWindowController.h"
#include "detached_inspector/NavigationState.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/info_bar/OverviewTestSupport.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace vardun::testing;

const std::string kEventStream = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n";

QStringList titles(const QList<InspectorIdentifier>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.representation();
    return out;
}

TEST(NavigationStateTest, ItemsFollowTheFlowAndTheChoiceStays)
{
    NavigationState state;
    TestFlow plain = makeOverviewFlow(kGet);
    EXPECT_EQ(state.update(*plain.flow), 0);
    EXPECT_EQ(titles(state.items()), (QStringList {"Headers", "Request", "Response", "Combined"}));
    EXPECT_EQ(state.selectedInspector(), InspectorIdentifier::singleHeaders());

    state.select(2);
    const auto [index, found] = state.select(InspectorIdentifier::websocket());
    EXPECT_FALSE(found);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(state.selectedInspector(), InspectorIdentifier::singleResponse());

    // The response is an event stream: a fifth item, the choice stays.
    plain.respond(kEventStream);
    EXPECT_EQ(state.update(*plain.flow), 2);
    EXPECT_EQ(titles(state.items()).last(), QStringLiteral("Event Stream"));

    TestFlow ws = makeOverviewFlow(kHandshake, true);
    NavigationState webSocket;
    webSocket.update(*ws.flow);
    EXPECT_EQ(titles(webSocket.items()).last(), QStringLiteral("WebSocket"));
    ws.respond(kEventStream);
    webSocket.update(*ws.flow);
    EXPECT_EQ(titles(webSocket.items()).mid(4), (QStringList {"WebSocket", "Event Stream"}));

    for (const int outside : {-1, 6}) {
        webSocket.select(outside);
        EXPECT_FALSE(webSocket.selectedInspector().has_value());
    }
}

class DetachedInspectorTest : public SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* detached = qobject_cast<DetachedInspectorWindowController*>(window)) {
                detached->keepOnTopAction()->setChecked(false);
                detached->close();
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setSystemBeepForTesting(nullptr);
        SettingsTest::TearDown();
    }
    int beeps = 0;
    ConsoleAlertPresenter alerts;
    // The alerts alone: no menu bar, no reveal, nobody told of the close.
    WindowServices alertsOnly {alerts};
};

TEST_F(DetachedInspectorTest, OneWindowPerFlowUntilItCloses)
{
    TestFlow a = makeOverviewFlow(kGet);
    TestFlow b = makeOverviewFlow(kGet);
    auto* window = DetachedInspectorWindowController::show(alertsOnly, a.flow, QStringLiteral("Session 3"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Request #12 \u2014 Session 3"));
    EXPECT_EQ(DetachedInspectorWindowController::show(alertsOnly, a.flow, QStringLiteral("Other")), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Request #12 \u2014 Session 3"));
    auto* other = DetachedInspectorWindowController::show(alertsOnly, b.flow, QStringLiteral("Session 3"));
    EXPECT_NE(other, window);

    window->showResponseInspector();
    QPointer<DetachedInspectorWindowController> closed(window);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(DetachedInspectorWindowController::openController(a.flow->flowID()), nullptr);
    EXPECT_EQ(DetachedInspectorWindowController::openController(b.flow->flowID()), other);
    auto* again = DetachedInspectorWindowController::show(alertsOnly, a.flow, QStringLiteral("Session 3"));
    EXPECT_EQ(again->shownInspector(), InspectorIdentifier::singleHeaders());
    EXPECT_FALSE(again->isPinned());
}

TEST_F(DetachedInspectorTest, NavigationFollowsTheFlowAndTheCommands)
{
    TestFlow t = makeOverviewFlow(kGet);
    auto* window = DetachedInspectorWindowController::show(alertsOnly, t.flow, QStringLiteral("S"));
    EXPECT_EQ(window->navigationActions().size(), 4);
    EXPECT_EQ(window->addressBar().statusText(), QStringLiteral("Pending"));
    EXPECT_EQ(window->shownInspector(), InspectorIdentifier::singleHeaders());

    window->showRequestInspector();
    EXPECT_EQ(window->shownInspector(), InspectorIdentifier::singleRequest());
    EXPECT_TRUE(window->navigationActions()[1]->isChecked());
    window->showProtocolInspector();
    EXPECT_EQ(beeps, 1) << "neither a WebSocket nor an event stream";
    EXPECT_EQ(window->shownInspector(), InspectorIdentifier::singleRequest());

    // The response arrives: the address bar shows it, the choice stays.
    completeExchange(t, kEventStream);
    EXPECT_EQ(window->addressBar().statusText(), QStringLiteral("200 OK"));
    EXPECT_EQ(window->navigationActions().size(), 5);
    EXPECT_EQ(window->shownInspector(), InspectorIdentifier::singleRequest());
    EXPECT_EQ(window->protocolInspectorIdentifier(), InspectorIdentifier::sse());

    // Clicking a toolbar item shows its inspector.
    window->navigationActions()[0]->trigger();
    EXPECT_EQ(window->shownInspector(), InspectorIdentifier::singleHeaders());

    TestFlow ws = makeOverviewFlow(kHandshake, true);
    completeExchange(ws, kSwitching);
    auto* socket = DetachedInspectorWindowController::show(alertsOnly, ws.flow, QStringLiteral("S"));
    EXPECT_EQ(socket->navigationActions().last()->text(), QStringLiteral("WebSocket"));
    socket->showProtocolInspector();
    EXPECT_EQ(socket->navigationState().selectedInspector(), InspectorIdentifier::websocket());
    EXPECT_TRUE(socket->navigationActions().last()->isChecked());
    EXPECT_EQ(socket->shownInspector(), InspectorIdentifier::websocket());
}

TEST_F(DetachedInspectorTest, APinnedWindowAsksBeforeItCloses)
{
    TestFlow t = makeOverviewFlow(kGet);
    auto* window = DetachedInspectorWindowController::show(alertsOnly, t.flow, QStringLiteral("S"));
    window->keepOnTopAction()->trigger();
    EXPECT_TRUE(window->isPinned());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // "Cancel": the window and its registration stay.
    QPointer<DetachedInspectorWindowController> guard(window);
    window->close();
    QMessageBox* sheet = window->findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QStringLiteral("Are you sure you want to close this window?"));
    for (QAbstractButton* button : sheet->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            button->click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(guard.isNull());
    EXPECT_EQ(DetachedInspectorWindowController::openController(t.flow->flowID()), window);

    window->close();
    sheet = window->findChild<QMessageBox*>();
    ASSERT_NE(sheet, nullptr);
    for (QAbstractButton* button : sheet->buttons()) {
        if (button->text() == QStringLiteral("Close"))
            button->click();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(DetachedInspectorWindowController::openController(t.flow->flowID()), nullptr);

    // Unpinned: no question.
    auto* plain = DetachedInspectorWindowController::show(alertsOnly, t.flow, QStringLiteral("S"));
    QPointer<DetachedInspectorWindowController> plainGuard(plain);
    plain->keepOnTopAction()->trigger();
    plain->keepOnTopAction()->trigger();
    EXPECT_FALSE(plain->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    plain->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(plainGuard.isNull());
}

TEST_F(DetachedInspectorTest, AddressBarCopiesAndReveals)
{
    TestFlow t = makeOverviewFlow(kGet);
    auto* window = DetachedInspectorWindowController::show(alertsOnly, t.flow, QStringLiteral("Session 3"));
    AddressBar& bar = window->addressBar();
    std::vector<QString> copied;
    bar.writeText = [&](const QString& text) { copied.push_back(text); };
    bar.methodButton()->click();
    EXPECT_EQ(copied, std::vector<QString> {QStringLiteral("http://example.test/api/items?b=2&a=1")});
    EXPECT_EQ(bar.numberButton()->text(), QStringLiteral("No.12"));
    EXPECT_EQ(bar.numberButton()->toolTip(), QStringLiteral("Click to reveal in \"Session 3\""));

    bar.numberButton()->click();
    EXPECT_EQ(beeps, 1) << "no reveal action";
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Shown by someone who can reveal the flow.
    std::vector<QUuid> revealed;
    WindowServices services {alerts};
    services.revealFlow = [&](const FlowReveal& reveal) {
        EXPECT_FALSE(reveal.isCallID);
        EXPECT_FALSE(reveal.inNewWindow);
        revealed.push_back(reveal.id);
        return revealed.size() == 1;
    };
    window = DetachedInspectorWindowController::show(services, t.flow, QStringLiteral("Session 3"));
    QToolButton* number = window->addressBar().numberButton();
    number->click();
    EXPECT_EQ(beeps, 1);
    number->click();
    EXPECT_EQ(beeps, 2) << "the session window no longer holds the flow";
    EXPECT_EQ(revealed, (std::vector<QUuid> {t.flow->flowID(), t.flow->flowID()}));

    TestFlow done = makeOverviewFlow(kGet);
    completeExchange(done, "HTTP/1.1 204 \r\n\r\n");
    EXPECT_EQ(AddressBarStatus::of(*done.flow).text, QStringLiteral("204"));
    EXPECT_EQ(AddressBarStatus::of(*t.flow).color, std::nullopt);
}

// Under the address bar, across the window, a line of one pixel in the
// named colour "TitlebarSeparator", light and dark.
TEST_F(DetachedInspectorTest, ALineInTheTitleBarSeparatorColourRunsUnderTheAddressBar)
{
    const auto restore = qScopeGuard([] { applyAppearance(Appearances::system); });
    TestFlow t = makeOverviewFlow(kGet);
    auto* window = DetachedInspectorWindowController::show(alertsOnly, t.flow, QStringLiteral("Session 3"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (Appearances appearance : {Appearances::light, Appearances::dark}) {
        SCOPED_TRACE(appearance == Appearances::light ? "light" : "dark");
        applyAppearance(appearance);
        QCoreApplication::processEvents();
        const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
        const QPalette palette = window->palette();
        // The separator's colour over the window's background.
        QImage expected(1, 1, QImage::Format_RGB32);
        expected.fill(palette.color(QPalette::Window));
        QPainter(&expected).fillRect(0, 0, 1, 1, requiredNamedViewColor(QStringLiteral("TitlebarSeparator"), palette));
        const QWidget& bar = window->addressBar();
        const int y = bar.mapTo(window, QPoint(0, bar.height())).y();
        const QString line = QColor(expected.pixel(0, 0)).name();
        for (int x : {1, window->width() / 2, window->width() - 2})
            EXPECT_EQ(QColor(shown.pixel(x, y)).name(), line) << "at " << x << "," << y;
        EXPECT_NE(QColor(shown.pixel(window->width() / 2, y + 1)).name(), line) << "one pixel high";
    }
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST_F(DetachedInspectorTest, MenuCommandsFollowTheInspectorsOffered)
{
    const auto item = [](const char* selector) {
        auto* action = new QAction(QStringLiteral("item"), qApp);
        action->setCheckable(true);
        action->setProperty(kMenuItemSelectorProperty, QString::fromLatin1(selector));
        return action;
    };
    TestFlow plain = makeOverviewFlow(kGet);
    auto* window = DetachedInspectorWindowController::show(alertsOnly, plain.flow, QStringLiteral("S"));
    QAction* protocol = item("showProtocolInspector:");
    EXPECT_FALSE(window->validateMenuItem(protocol));
    EXPECT_EQ(protocol->text(), QStringLiteral("Protocol"));
    QAction* headers = item("showHeadersInspector:");
    QAction* request = item("showRequestInspector:");
    EXPECT_TRUE(window->validateMenuItem(headers));
    EXPECT_TRUE(headers->isChecked());
    EXPECT_TRUE(respondsToSelector(window, "showRequestInspector(QObject*)"));
    window->showRequestInspector(request);
    EXPECT_TRUE(window->validateMenuItem(request));
    EXPECT_TRUE(request->isChecked());
    window->validateMenuItem(headers);
    EXPECT_FALSE(headers->isChecked());

    TestFlow ws = makeOverviewFlow(kHandshake, true);
    auto* socket = DetachedInspectorWindowController::show(alertsOnly, ws.flow, QStringLiteral("S"));
    EXPECT_TRUE(socket->validateMenuItem(protocol));
    EXPECT_EQ(protocol->text(), QStringLiteral("WebSocket"));
    EXPECT_FALSE(protocol->isChecked());
    socket->showProtocolInspector(protocol);
    EXPECT_TRUE(protocol->isChecked());
    EXPECT_EQ(beeps, 0);
}

} // namespace
} // namespace vardun
