#include "inspectors/CombinedInspectors.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MessageTableInspector.h"
#include "inspectors/MultiFlowOverviewInspector.h"
#include "inspectors/RequestResponseInspectors.h"
#include "ui_common/SplitViewAutosave.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/MessageInspectorTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using I = InspectorIdentifier;

TEST(PrimaryInspectorRegistryTest, TheFrameMakesItsPrimaryInspectors)
{
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
    const PrimaryInspectionContext context {InspectorLayoutSurface::mainWindow};
    EXPECT_NE(dynamic_cast<CombinedHeadersInspector*>(states.makePrimaryInspector(I::singleHeaders(), context).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<RequestInspector*>(states.makePrimaryInspector(I::singleRequest(), context).get()), nullptr);
    EXPECT_NE(dynamic_cast<ResponseInspector*>(states.makePrimaryInspector(I::singleResponse(), context).get()),
              nullptr);
    EXPECT_NE(
        dynamic_cast<CombinedMessagesInspector*>(states.makePrimaryInspector(I::combinedMessages(), context).get()),
        nullptr);
    EXPECT_NE(
        dynamic_cast<MultiFlowOverviewInspector*>(states.makePrimaryInspector(I::multiStatistics(), context).get()),
        nullptr);
    // The session window's own way in, by raw value.
    auto byText = states.makePrimaryInspector(QStringLiteral("SingleResponseInspector"),
                                              InspectorLayoutSurface::mainWindow);
    EXPECT_NE(dynamic_cast<ResponseInspector*>(byText.get()), nullptr);
    EXPECT_EQ(states.makePrimaryInspector(I::messageHeaders(), context), nullptr);
    EXPECT_EQ(states.makeMessageInspector(I::singleRequest(), MessageInspectionContext {}), nullptr);
}

// The split views save their dividers in the settings.
class CombinedInspectorsTest : public testing::SettingsTest {
protected:
    ConsoleAlertPresenter alerts;
    InspectorStates states {alerts};
};

TEST_F(CombinedInspectorsTest, SplitNamesAndDividerPosition)
{
    EXPECT_EQ(equalPanesDividerPosition(801, 2), 400);
    EXPECT_EQ(equalPanesDividerPosition(800, 2), 399);
    EXPECT_EQ(equalPanesDividerPosition(803, 2), 401) << "halves away from zero";

    CombinedHeadersInspector headers(PrimaryInspectionContext {InspectorLayoutSurface::detachedWindow}, states);
    EXPECT_EQ(headers.splitView()->autosaveName(), QStringLiteral("DetachedWindow.CombinedHeadersInspectorSplitView"));
    EXPECT_EQ(headers.splitView()->count(), 2);
    EXPECT_EQ(CombinedHeadersInspector::requestPaneContext(InspectorLayoutSurface::mainWindow)
                  .autosaveName(QStringLiteral("CombinedHeaders.Request.TableView")),
              QStringLiteral("MainWindow.Standalone.CombinedHeaders.Request.TableView"));
    EXPECT_EQ(CombinedHeadersInspector::responsePaneContext(InspectorLayoutSurface::mainWindow).recentsBaseName,
              QStringLiteral("Response.Headers"));

    CombinedMessagesInspector messages(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, states);
    EXPECT_EQ(messages.splitView()->autosaveName(), QStringLiteral("MainWindow.CombinedMessagesInspectorSplitView"));
    EXPECT_EQ(messages.splitView()->widget(0), messages.requestInspector());
    EXPECT_EQ(messages.splitView()->widget(1), messages.responseInspector());
    EXPECT_EQ(messages.requestInspector()->messageLayoutMode(), MessageInspectorLayoutMode::combinedMessages);
    EXPECT_EQ(&messages.responseInspector()->inspectorStates(), &states);

    messages.resize(801, 300);
    messages.show();
    messages.splitView()->setSizes({600, 199});
    messages.splitView()->equalizePanes();
    EXPECT_EQ(messages.splitView()->sizes().first(), 400);
    EXPECT_EQ(splitViewAutosaveName(*messages.splitView()),
              QStringLiteral("MainWindow.CombinedMessagesInspectorSplitView"));
    // No pane gets narrower than 64.
    messages.splitView()->setSizes({800, 0});
    EXPECT_GE(messages.splitView()->sizes().last(), InspectorPanesSplitView::minimumPaneThickness);
}

// Enough header lines that neither pane's table shows them all.
std::string manyHeaders(const std::string& startLine)
{
    std::string wire = startLine;
    for (int i = 0; i < 60; ++i)
        wire += "X-Header-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
    return wire;
}

TEST_F(CombinedInspectorsTest, ADoubleClickedDividerFitsAndScrollsBothHeaderTables)
{
    CombinedHeadersInspector headers(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, states);
    headers.resize(601, 200);
    headers.show();
    testing::TestFlow flow = testing::makeTestFlow(manyHeaders("GET /p HTTP/1.1\r\nHost: example.test\r\n") + "\r\n");
    flow.respond(manyHeaders("HTTP/1.1 200 OK\r\n") + "Content-Length: 0\r\n\r\n");
    headers.inspect({flow.flow});
    QCoreApplication::processEvents(); // the tables lay out their rows

    std::vector<TextFindableTableViewController*> tables;
    for (MessageInspection* pane : {headers.requestHeadersInspector(), headers.responseHeadersInspector()}) {
        auto* table = qobject_cast<MessageTableInspector*>(pane->view());
        ASSERT_NE(table, nullptr);
        tables.push_back(table->tableViewController());
    }
    for (TextFindableTableViewController* table : tables) {
        QScrollBar* scroller = table->tableView()->verticalScrollBar();
        scroller->setValue(scroller->maximum());
        ASSERT_GT(scroller->value(), 0) << "the table scrolls";
        // As if the last column had been left narrower than its table.
        QHeaderView* header = table->tableView()->horizontalHeader();
        header->setStretchLastSection(false);
        header->resizeSection(header->logicalIndex(header->count() - 1), 50);
    }
    headers.splitView()->setSizes({450, 149});

    QWidget* divider = headers.splitView()->handle(1);
    const QPointF inside(divider->rect().center());
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, inside, divider->mapToGlobal(inside), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &doubleClick);
    EXPECT_EQ(headers.splitView()->sizes().first(), 300);
    for (TextFindableTableViewController* table : tables) {
        const QHeaderView* header = table->tableView()->horizontalHeader();
        EXPECT_TRUE(header->stretchLastSection()) << "fitted at once";
        const int last = header->logicalIndex(header->count() - 1);
        EXPECT_EQ(header->sectionViewportPosition(last) + header->sectionSize(last), header->viewport()->width());
        EXPECT_GT(table->tableView()->verticalScrollBar()->value(), 0) << "scrolled on the next turn";
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    for (TextFindableTableViewController* table : tables)
        EXPECT_EQ(table->tableView()->verticalScrollBar()->value(), 0) << "back at the top";
}

TEST_F(CombinedInspectorsTest, CombinedHeadersFollowTheFlowUntilItsResponseArrives)
{
    CombinedHeadersInspector headers(PrimaryInspectionContext {}, states);
    testing::TestFlow pending = testing::makeTestFlow();
    headers.inspect({pending.flow});
    EXPECT_EQ(headers.flow(), pending.flow);
    EXPECT_TRUE(headers.isWaitingForResponse());
    pending.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_FALSE(headers.isWaitingForResponse());

    // A reset while waiting cancels the wait.
    testing::TestFlow later = testing::makeTestFlow();
    headers.reset();
    headers.inspect({later.flow});
    EXPECT_TRUE(headers.isWaitingForResponse());
    headers.reset();
    EXPECT_FALSE(headers.isWaitingForResponse());
    EXPECT_EQ(headers.flow(), nullptr);
    later.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(headers.flow(), nullptr);

    testing::TestFlow answered = testing::makeTestFlow();
    answered.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    headers.inspect({answered.flow});
    EXPECT_FALSE(headers.isWaitingForResponse());
}

// How many pixels of the section's right end, where the sort arrow goes,
// differ clearly from the same strip in `plain`.
int inkBesides(const QImage& shown, const QImage& plain, const QRect& strip)
{
    int ink = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        for (int x = strip.left(); x <= strip.right(); ++x) {
            const QColor a = shown.pixelColor(x, y);
            const QColor b = plain.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90)
                ++ink;
        }
    return ink;
}

// A click on a header sorts the table and shows the arrow; a second turns
// it round; a Ctrl-click clears the sorting and takes the arrow away.
TEST_F(CombinedInspectorsTest, AClickedHeaderShowsItsSortArrow)
{
    CombinedHeadersInspector headers(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow}, states);
    headers.resize(900, 300);
    headers.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&headers));
    testing::TestFlow flow = testing::makeTestFlow("GET /p HTTP/1.1\r\nHost: example.test\r\nAccept: */*\r\n\r\n");
    flow.respond("HTTP/1.1 200 OK\r\nServer: t\r\nContent-Length: 0\r\n\r\n");
    headers.inspect({flow.flow});
    QCoreApplication::processEvents();

    auto* pane = qobject_cast<MessageTableInspector*>(headers.responseHeadersInspector()->view());
    ASSERT_NE(pane, nullptr);
    QTableView* table = pane->tableViewController()->tableView();
    QHeaderView* header = table->horizontalHeader();
    ASSERT_EQ(header->height(), 24);
    const int section = header->logicalIndexAt(header->sectionViewportPosition(0) + 1);
    ASSERT_GE(header->sectionSize(section), 120) << "room for the title and the arrow apart";
    const int left = header->sectionViewportPosition(section);
    const QPoint inside(left + header->sectionSize(section) / 2, header->height() / 2);
    // The right end of the section but its divider: the title stays clear of it.
    const QRect strip(left + header->sectionSize(section) - 26, 0, 22, header->height());
    const QImage plain = header->grab().toImage();
    ASSERT_EQ(inkBesides(plain, plain, strip), 0);

    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, inside);
    ASSERT_EQ(header->sortIndicatorSection(), section);
    const QImage ascending = header->grab().toImage();
    EXPECT_GE(inkBesides(ascending, plain, strip), 6) << "no arrow drawn for the sorted column";

    // Outside the double-click interval: a second click, not a double one.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, inside,
                      QApplication::doubleClickInterval() + 1);
    ASSERT_EQ(header->sortIndicatorSection(), section);
    const QImage descending = header->grab().toImage();
    EXPECT_GE(inkBesides(descending, plain, strip), 6);
    EXPECT_GE(inkBesides(descending, ascending, strip), 6) << "the arrow did not turn round";

    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ControlModifier, inside,
                      QApplication::doubleClickInterval() + 1);
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(inkBesides(header->grab().toImage(), plain, strip), 0) << "an arrow left after Clear Sorting";
}

TEST_F(CombinedInspectorsTest, CombinedMessagesHandTheFlowToBothSides)
{
    CombinedMessagesInspector messages(PrimaryInspectionContext {}, states);
    testing::TestFlow pending = testing::makeTestFlow();
    messages.inspect({pending.flow});
    EXPECT_EQ(messages.requestInspector()->flow(), pending.flow);
    EXPECT_EQ(messages.responseInspector()->flow(), pending.flow);
    EXPECT_TRUE(messages.responseInspector()->isWaitingForMessage());
    EXPECT_FALSE(messages.requestInspector()->isWaitingForMessage());
    messages.reset();
    EXPECT_EQ(messages.requestInspector()->flow(), nullptr);
    EXPECT_FALSE(messages.responseInspector()->isWaitingForMessage());
}

TEST(MultiFlowOverviewInspectorTest, TheLineCountsTheSelectedRequests)
{
    EXPECT_EQ(selectedRequestsText(0), QStringLiteral("0 Requests Selected"));
    EXPECT_EQ(selectedRequestsText(1), QStringLiteral("1 Request Selected"));
    EXPECT_EQ(selectedRequestsText(3), QStringLiteral("3 Requests Selected"));

    MultiFlowOverviewInspector overview;
    int changes = 0;
    QObject::connect(&overview.model(), &MultiFlowOverviewModel::selectedFlowCountChanged, [&changes] { ++changes; });
    std::vector<std::shared_ptr<Flow>> flows;
    for (int i = 0; i < 5; ++i)
        flows.push_back(testing::makeTestFlow().flow);

    overview.inspect({flows.begin(), flows.begin() + 2});
    EXPECT_EQ(overview.text(), QStringLiteral("2 Requests Selected"));
    overview.inspect(flows);
    EXPECT_EQ(overview.text(), QStringLiteral("5 Requests Selected"));
    overview.inspect(flows);
    EXPECT_EQ(changes, 2) << "the same count changes nothing";
    overview.inspect({flows.front()});
    EXPECT_EQ(overview.text(), QStringLiteral("1 Request Selected"));
    overview.reset();
    EXPECT_EQ(overview.text(), QStringLiteral("0 Requests Selected"));
    overview.reset();
    EXPECT_EQ(changes, 4);
}

} // namespace
} // namespace vardun
