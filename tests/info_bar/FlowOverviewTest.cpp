#include "info_bar/FlowOverviewViewController.h"
#include "info_bar/GeneralSectionController.h"
#include "info_bar/InfoBarPageRegistry.h"
#include "info_bar/OverviewStyle.h"
#include "info_bar/PayloadSizeSectionController.h"
#include "info_bar/TimingSectionController.h"
#include "info_bar/WebSocketSectionController.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/info_bar/OverviewTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vardun {
namespace {

using namespace vardun::testing;
using I = GeneralItemIdentifier;
using State = StackItemHeaderViewController::State;

class FlowOverviewTest : public SettingsTest {
protected:
    ConsoleAlertPresenter alerts;
    FlowOverviewViewController page {WindowServices(alerts)};

    GeneralSectionController& general()
    {
        return *static_cast<GeneralSectionController*>(body(StackItemCategory::general));
    }
    PayloadSizeSectionController& payload()
    {
        return *static_cast<PayloadSizeSectionController*>(body(StackItemCategory::payloadSize));
    }
    TimingSectionController& timing()
    {
        return *static_cast<TimingSectionController*>(body(StackItemCategory::timing));
    }
    WebSocketSectionController& webSocket()
    {
        return *static_cast<WebSocketSectionController*>(body(StackItemCategory::webSocket));
    }
    StackItemBodyViewController* body(StackItemCategory category) { return page.body(category); }
    FlowOverviewViewController::StackItemContainer& item(StackItemCategory category) { return *page.item(category); }
    void inspect(const TestFlow& t)
    {
        page.reset();
        page.inspect({t.flow});
    }
    QString generalText(I identifier)
    {
        QWidget* view = general().valueView(identifier)->view();
        if (auto* label = qobject_cast<ExpandableLabel*>(view))
            return label->stringValue();
        if (auto* status = dynamic_cast<ResponseStatusView*>(view))
            return status->text();
        if (auto* protocol = dynamic_cast<ProtocolView*>(view))
            return protocol->text();
        if (auto* client = dynamic_cast<DetailIconView*>(view))
            return client->text();
        return static_cast<RequestLineView*>(view)->urlText();
    }
    QStringList rowLabels(const QList<QPair<QString, QString>>& rows)
    {
        QStringList labels;
        for (const auto& row : rows)
            labels << row.first;
        return labels;
    }
};

TEST_F(FlowOverviewTest, ANewPageHasFourExpandedSectionsInOrder)
{
    ASSERT_EQ(page.stackItems().size(), 4u);
    const StackItemCategory order[] = {StackItemCategory::general, StackItemCategory::payloadSize,
                                       StackItemCategory::timing, StackItemCategory::webSocket};
    const QString titles[] = {"General", "Payload Size", "Timing", "WebSocket"};
    for (size_t i = 0; i < 4; ++i) {
        const auto& item = *page.stackItems()[i];
        EXPECT_EQ(item.category, order[i]);
        EXPECT_EQ(item.state, State::on);
        EXPECT_EQ(item.header->title(), titles[i]);
        EXPECT_EQ(item.header->separator()->isHidden(), i == 0);
        EXPECT_FALSE(item.body->isHidden());
    }
    // Inspecting nothing changes nothing.
    page.inspect({});
    EXPECT_EQ(page.flow(), nullptr);
}

TEST_F(FlowOverviewTest, AnUnfinishedFlowShowsWhatItHasAndFollowsItsProgress)
{
    TestFlow t = makeOverviewFlow(kGet);
    t.engine->addUploaded(64);
    inspect(t);

    EXPECT_EQ(general().shownRows(),
              (std::vector<I> {I::requestLine, I::responseStatus, I::client, I::remote, I::protocol}));
    EXPECT_EQ(generalText(I::requestLine), QStringLiteral("http://example.test/api/items?b=2&a=1"));
    EXPECT_EQ(generalText(I::responseStatus), QStringLiteral("-"));
    EXPECT_EQ(generalText(I::remote), QStringLiteral("-"));
    EXPECT_EQ(generalText(I::protocol), QStringLiteral("-"));
    EXPECT_TRUE(payload().isRefreshing());
    EXPECT_EQ(payload().transferredText(true), QStringLiteral("64 bytes"));
    EXPECT_EQ(payload().transferredText(false), QStringLiteral("Zero"));
    EXPECT_TRUE(payload().transferredLabel(false)->tooltipText().isEmpty());
    EXPECT_TRUE(timing().isWaiting());
    EXPECT_TRUE(timing().shownRows().isEmpty());
    EXPECT_TRUE(item(StackItemCategory::webSocket).header->isHidden());
    EXPECT_TRUE(webSocket().isHidden());

    completeExchange(t);
    // The response and the completion rebuilt the general rows and drew the
    // timing once.
    EXPECT_EQ(general().shownRows(), (std::vector<I> {I::requestLine, I::responseStatus, I::client, I::remote,
                                                      I::resource, I::mime, I::protocol}));
    EXPECT_EQ(generalText(I::responseStatus), QStringLiteral("200 OK"));
    EXPECT_EQ(generalText(I::mime), QStringLiteral("application/json"));
    EXPECT_EQ(generalText(I::protocol), QStringLiteral("HTTP/1.1"));
    EXPECT_FALSE(timing().isWaiting());
    EXPECT_EQ(rowLabels(timing().shownRows()), (QStringList {"Start", "Request", "Waiting", "Response", "Duration"}));

    // The next tick reads the final figures and stops.
    ASSERT_TRUE(spinUntil([&] { return !payload().isRefreshing(); }));
    EXPECT_EQ(payload().transferredText(false), QStringLiteral("2.4 KB"));
    EXPECT_EQ(payload().transferredLabel(false)->tooltipText(), QLocale().toString(2400) + QStringLiteral(" bytes"));
}

// The one-time tip "Click here to copy the URL" points at the method of a
// shown overview without covering the Status row under the request line,
// inside the window (here with a toolbar's height above the overview).
TEST_F(FlowOverviewTest, TheCopyTipLeavesTheStatusRowInView)
{
    TestFlow t = makeOverviewFlow(kGet);
    completeExchange(t);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(60);
    layout->addWidget(&page);
    // The page is the fixture's: it leaves the window before the window goes.
    const auto release = qScopeGuard([this] { page.setParent(nullptr); });
    window.resize(360, 620);
    window.show();
    inspect(t);
    ASSERT_TRUE(spinUntil([&] { return general().requestLineView().copyHint() != nullptr; }));
    QWidget* tip = general().requestLineView().copyHint();
    ASSERT_TRUE(tip->isVisible());
    const auto inWindow = [&](const QWidget* widget) {
        return QRect(window.mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size());
    };
    const QRect tipAt = inWindow(tip);
    EXPECT_TRUE(window.rect().contains(tipAt));
    QWidget* status = general().valueView(I::responseStatus)->view();
    // The whole row, its key included.
    const QRect row(0, inWindow(status).y(), window.width(), status->height());
    EXPECT_FALSE(tipAt.intersects(row)) << "tip " << tipAt.y() << "+" << tipAt.height() << ", Status row " << row.y();
    const QRect methodAt = inWindow(general().requestLineView().methodButton());
    EXPECT_LE(std::abs(tipAt.left() - methodAt.left()), 2) << "it points at the method";
    EXPECT_GE(methodAt.top() - tipAt.bottom(), 0) << "above it";
    EXPECT_LE(methodAt.top() - tipAt.bottom(), 4);
}

TEST_F(FlowOverviewTest, AFailedFlowShowsItsFailureAndNoTimer)
{
    TestFlow t = makeOverviewFlow(kGet);
    t.engine->setError("connection reset by peer");
    completeExchange(t);
    inspect(t);
    EXPECT_EQ(general().shownRows()[2], I::failure);
    EXPECT_EQ(generalText(I::failure), QStringLiteral("connection reset by peer"));
    EXPECT_FALSE(payload().isRefreshing());
    EXPECT_FALSE(timing().isWaiting());
    EXPECT_EQ(timing().sectionTitle(), QStringLiteral("Timing"));
}

TEST_F(FlowOverviewTest, ATunnelShowsItsTimingOnlyOnceItHasEnded)
{
    TestFlow t = makeOverviewFlow(kConnect, true);
    t.flow->request()->setCompleted(true);
    inspect(t);
    EXPECT_TRUE(timing().isWaiting());
    EXPECT_TRUE(timing().shownRows().isEmpty());
    EXPECT_TRUE(item(StackItemCategory::webSocket).header->isHidden());
    EXPECT_TRUE(payload().isRefreshing());

    t.engine->markTunnelEnd();
    t.flow->setTunnelCompleted(true);
    EXPECT_EQ(rowLabels(timing().shownRows()), (QStringList {"Start", "End", "Duration"}));
    ASSERT_TRUE(spinUntil([&] { return !payload().isRefreshing(); }));

    // A reset before the end: the end draws nothing.
    TestFlow open = makeOverviewFlow(kConnect, true);
    inspect(open);
    page.reset();
    open.flow->setTunnelCompleted(true);
    EXPECT_TRUE(timing().shownRows().isEmpty());
    EXPECT_FALSE(payload().isRefreshing());
}

TEST_F(FlowOverviewTest, AWebSocketShowsItsStatisticsAndTheHandshakesTiming)
{
    using ostra::flow::WebSocketDirection;
    using ostra::flow::WebSocketFrameType;
    TestFlow t = makeOverviewFlow(kHandshake, true);
    completeExchange(t, kSwitching);
    appendFrame(t, WebSocketFrameType::text, WebSocketDirection::inbound);
    inspect(t);

    EXPECT_FALSE(item(StackItemCategory::webSocket).header->isHidden());
    EXPECT_EQ(generalText(I::protocol), QStringLiteral("WebSocket"));
    // Titled for what it shows, in the header too.
    EXPECT_EQ(timing().sectionTitle(), QStringLiteral("Handshake Timing"));
    EXPECT_EQ(item(StackItemCategory::timing).header->title(), QStringLiteral("Handshake Timing"));
    EXPECT_FALSE(timing().shownRows().isEmpty());
    EXPECT_TRUE(webSocket().isRefreshing());
    EXPECT_EQ(webSocket().data().inboundMessages, QStringLiteral("1"));

    appendFrame(t, WebSocketFrameType::ping, WebSocketDirection::outbound);
    appendFrame(t, WebSocketFrameType::text, WebSocketDirection::outbound);
    appendFrame(t, WebSocketFrameType::text, WebSocketDirection::outbound);
    t.flow->setTunnelCompleted(true);
    ASSERT_TRUE(spinUntil([&] { return !webSocket().isRefreshing(); }));
    const auto rows = webSocket().shownRows();
    EXPECT_EQ(rowLabels(rows), (QStringList {"Origin", "Messages Sent", "Messages Received", "Control Frames Sent",
                                             "Control Frames Received", "Duration"}));
    EXPECT_EQ(rows[0].second, QStringLiteral("https://app.test"));
    // Sent by the client (outbound), received from the server (inbound).
    EXPECT_EQ(rows[1].second, QStringLiteral("2"));
    EXPECT_EQ(rows[2].second, QStringLiteral("1"));
    EXPECT_EQ(rows[3].second, QStringLiteral("1"));
    EXPECT_EQ(rows[4].second, QStringLiteral("0"));

    // A plain flow next hides the section and resets it; the title is back.
    TestFlow plain = makeOverviewFlow(kGet);
    completeExchange(plain);
    inspect(plain);
    EXPECT_TRUE(item(StackItemCategory::webSocket).header->isHidden());
    EXPECT_EQ(item(StackItemCategory::timing).header->title(), QStringLiteral("Timing"));
}

TEST_F(FlowOverviewTest, CollapsedAndHiddenSectionsKeepTheirStateAcrossFlows)
{
    TestFlow a = makeOverviewFlow(kGet);
    completeExchange(a);
    TestFlow ws = makeOverviewFlow(kHandshake, true);
    completeExchange(ws, kSwitching);
    ws.flow->setTunnelCompleted(true);

    inspect(ws);
    auto& payloadItem = item(StackItemCategory::payloadSize);
    payloadItem.header->titleButton()->click();
    EXPECT_EQ(payloadItem.state, State::off);
    EXPECT_TRUE(payload().isHidden());
    EXPECT_TRUE(payloadItem.header->isArrowShown());
    EXPECT_EQ(payloadItem.header->titleButton()->arrowType(), Qt::DownArrow);
    auto& wsItem = item(StackItemCategory::webSocket);
    wsItem.header->titleButton()->click();

    inspect(a);
    EXPECT_TRUE(payload().isHidden());
    EXPECT_EQ(payloadItem.header->titleButton()->arrowType(), Qt::DownArrow);
    EXPECT_TRUE(wsItem.header->isHidden());
    page.reset();
    EXPECT_TRUE(wsItem.header->isHidden());

    inspect(ws);
    EXPECT_FALSE(wsItem.header->isHidden());
    EXPECT_TRUE(webSocket().isHidden()) << "hidden while collapsed, back collapsed";
    payloadItem.header->titleButton()->click();
    EXPECT_FALSE(payload().isHidden());
    // An expanded section's arrow shows only under the pointer.
    EXPECT_FALSE(payloadItem.header->isArrowShown());
}

TEST_F(FlowOverviewTest, SectionTimersEndWithTheirSection)
{
    TestFlow t = makeOverviewFlow(kHandshake, true);
    completeExchange(t, kSwitching);
    auto* section = new WebSocketSectionController;
    section->present(t.flow);
    ASSERT_TRUE(section->isRefreshing());
    auto* sizes = new PayloadSizeSectionController;
    TestFlow running = makeOverviewFlow(kGet);
    sizes->present(running.flow);
    ASSERT_TRUE(sizes->isRefreshing());
    const QPointer<QTimer> statistics = section->findChild<QTimer*>();
    const QPointer<QTimer> figures = sizes->findChild<QTimer*>();
    ASSERT_TRUE(statistics && figures);
    delete section;
    delete sizes;
    EXPECT_TRUE(statistics.isNull());
    EXPECT_TRUE(figures.isNull());
}

TEST(InfoBarPageRegistryTest, EveryRegisteredIdentifierMakesANewPageAndTheOthersNone)
{
    ConsoleAlertPresenter alerts;
    const WindowServices services(alerts);
    EXPECT_EQ(makeInfoBarPage(InfoBarPageIdentifier::noSelection(), services), nullptr);
    EXPECT_EQ(makeInfoBarPage(InfoBarPageIdentifier(QStringLiteral("Unknown")), services), nullptr);
    auto overview = makeInfoBarPage(InfoBarPageIdentifier(QStringLiteral("FlowOverviewView")), services);
    EXPECT_NE(dynamic_cast<FlowOverviewViewController*>(overview.get()), nullptr);
    auto first = makeInfoBarPage(InfoBarPageIdentifier::gallery(), services);
    auto second = makeInfoBarPage(InfoBarPageIdentifier::gallery(), services);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(makeInfoBarPage(InfoBarPageIdentifier::multiFlowOverview(), services), nullptr);
    EXPECT_NE(makeInfoBarPage(InfoBarPageIdentifier::sessionOverview(), services), nullptr);

    const InfoBarPageIdentifier raw(QStringLiteral("FlowOverviewView"));
    EXPECT_EQ(raw, InfoBarPageIdentifier::flowOverview());
    EXPECT_EQ(qHash(raw), qHash(InfoBarPageIdentifier::flowOverview()));
    EXPECT_EQ(raw.representation(), QStringLiteral("FlowOverviewView"));
    EXPECT_EQ(InfoBarPageIdentifier::flowOverview().representation(), QStringLiteral("Overview"));
    EXPECT_NE(InfoBarPageIdentifier::flowOverview(), InfoBarPageIdentifier::sessionOverview());
}

} // namespace
} // namespace vardun
