// The event-stream inspector over real engine events: the list following
// its poller, the filter bar, sorting and clearing, the list style, the
// detail's text, and the wait for a response.

#include "foundation/settings_keys/Keys.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/InspectorStates.h"
#include "editor/EditorBridge.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/streaming/SSEInspector.h"
#include "inspectors/streaming/SSEListSearchBarController.h"
#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/streaming/SSETestEvents.h"
#include "tests/inspectors/streaming/SelectionBurst.h"
#include "tests/support/TestSupport.h"
#include "ui_common/CutPasteNotice.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vardun {
namespace {

using testing::EventStreamResponse;
using testing::spinUntil;

class SSEInspectorTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        inspector = std::make_unique<SSEInspector>(PrimaryInspectionContext {InspectorLayoutSurface::mainWindow},
                                                   alerts);
        inspector->resize(900, 400);
        inspector->show();
        QApplication::setActiveWindow(inspector.get());
    }
    void TearDown() override
    {
        inspector.reset();
        SettingsTest::TearDown();
    }

    SSEListController& list() { return *inspector->listController(); }
    SSETableView& table() { return *list().tableView(); }
    int rows() { return list().tableModel()->rowCount(); }
    QString cell(int row, SSEListColumn column)
    {
        const int section = int(list().columnLayout().section(rawValue(column)));
        return list().tableModel()->index(row, section).data().toString();
    }
    int section(SSEListColumn column) { return int(list().columnLayout().section(rawValue(column))); }
    // A flow whose response is the stream.
    std::shared_ptr<Flow> flowOf(EventStreamResponse& stream)
    {
        auto flow = testing::makeTestFlow().flow;
        flow->setResponse(stream.response);
        return flow;
    }
    static void feedNumbered(EventStreamResponse& stream, int from, int to, uint64_t time = 1'700'000'000'000)
    {
        std::string bytes;
        for (int i = from; i < to; ++i)
            bytes += "id: " + std::to_string(i) + "\ndata: event " + std::to_string(i) + "\n\n";
        stream.feed(bytes, time);
    }

    ConsoleAlertPresenter alerts;
    std::unique_ptr<SSEInspector> inspector;
};

TEST_F(SSEInspectorTest, ListsThePolledEventsAndKeepsTheEndInViewOnlyWhenItWasThere)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 3);
    inspector->inspect({flowOf(stream)});
    ASSERT_EQ(rows(), 3) << "the first poll runs at once";
    EXPECT_EQ(cell(0, SSEListColumn::id), QStringLiteral("0"));
    EXPECT_EQ(cell(2, SSEListColumn::data), QStringLiteral("event 2"));
    EXPECT_EQ(cell(0, SSEListColumn::event), QStringLiteral("message"));
    EXPECT_EQ(cell(0, SSEListColumn::time),
              QDateTime::fromMSecsSinceEpoch(1'700'000'000'000).toString(QStringLiteral("HH:mm:ss.zzz")));

    // At the end: a long batch keeps the last row in view.
    feedNumbered(stream, 3, 200);
    ASSERT_TRUE(spinUntil([&] { return rows() == 200; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(table().verticalScrollBar()->value(), table().verticalScrollBar()->maximum());
    EXPECT_GT(table().verticalScrollBar()->maximum(), 0);

    // Scrolled up, the position stays.
    table().scrollToTop();
    feedNumbered(stream, 200, 250);
    ASSERT_TRUE(spinUntil([&] { return rows() == 250; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(table().verticalScrollBar()->value(), 0);

    // Inspecting the flow again lists every event again from the first.
    inspector->inspect({flowOf(stream)});
    EXPECT_EQ(rows(), 250);
    EXPECT_EQ(list().eventList()->allEvents.front()->number(), 0u);
}

TEST_F(SSEInspectorTest, WaitsForTheResponseAndResetDropsTheWait)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 2);
    auto waiting = testing::makeTestFlow().flow;
    inspector->inspect({waiting});
    EXPECT_TRUE(inspector->isWaitingForResponse());
    EXPECT_EQ(rows(), 0);
    waiting->setResponse(stream.response);
    EXPECT_FALSE(inspector->isWaitingForResponse());
    EXPECT_EQ(rows(), 2);

    auto dropped = testing::makeTestFlow().flow;
    inspector->inspect({dropped});
    EXPECT_EQ(rows(), 0) << "a new flow empties the list";
    inspector->reset();
    EXPECT_FALSE(inspector->isWaitingForResponse());
    dropped->setResponse(stream.response);
    EXPECT_EQ(list().eventPoller(), nullptr);
    EXPECT_EQ(rows(), 0);

    // No flow at all: nothing happens.
    inspector->inspect({nullptr});
    EXPECT_EQ(list().eventPoller(), nullptr);

    // A response that is not an event stream has no events.
    auto plain = testing::makeTestFlow();
    plain.respond("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nhi");
    inspector->inspect({plain.flow});
    EXPECT_EQ(list().eventPoller(), nullptr);
    EXPECT_EQ(rows(), 0);
}

TEST_F(SSEInspectorTest, ThePollerStopsWhenItsFlowIsGoneAndTheListKeepsWhatItHas)
{
    auto stream = std::make_unique<EventStreamResponse>();
    feedNumbered(*stream, 0, 2);
    auto flow = flowOf(*stream);
    inspector->inspect({flow});
    ASSERT_TRUE(list().eventPoller()->isPolling());
    // The session let go of the flow (deleted, trimmed, cleared) while it is shown.
    flow.reset();
    stream->response.reset();
    EXPECT_TRUE(spinUntil([&] { return !list().eventPoller()->isPolling(); }));
    EXPECT_EQ(rows(), 2);
}

TEST_F(SSEInspectorTest, ClearEmptiesTheListAndAltClearDropsTheEventsForGood)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 3);
    inspector->inspect({flowOf(stream)});
    table().selectRow(1);
    ASSERT_NE(list().selectedEvent(), nullptr);
    ASSERT_EQ(inspector->detailController()->tabView()->currentIndex(), 1);

    QToolButton* clear = list().searchBarController()->clearButton();
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(list().selectedEvent(), nullptr);
    EXPECT_EQ(inspector->detailController()->tabView()->currentIndex(), 0) << "the detail shows no event";
    // The poller kept its place: only later events come, numbered on.
    feedNumbered(stream, 3, 4);
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(list().eventList()->displayEvents[0]->number(), 3u);

    QTest::mouseClick(clear, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(rows(), 0);
    feedNumbered(stream, 4, 5);
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(list().eventList()->displayEvents[0]->number(), 0u) << "the poller starts again";
    EXPECT_EQ(cell(0, SSEListColumn::data), QStringLiteral("event 4"));

    // The engine dropped the events before the Alt-click: inspected again,
    // only the later one is there, numbered from 0.
    inspector->inspect({flowOf(stream)});
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(cell(0, SSEListColumn::data), QStringLiteral("event 4"));
    EXPECT_EQ(list().eventList()->displayEvents[0]->number(), 0u);
    EXPECT_NE(clear->toolTip().indexOf(QStringLiteral("drops the received events for good")), -1);
}

TEST_F(SSEInspectorTest, TheListsMenuOffersBothClears)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 2);
    inspector->inspect({flowOf(stream)});
    EXPECT_EQ(table().contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(list().searchBarController()->clearButton()->contextMenuPolicy(), Qt::CustomContextMenu);
    std::unique_ptr<QMenu> menu(list().makeClearMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Clear"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Clear Received Events"));

    menu->actions()[0]->trigger();
    EXPECT_EQ(rows(), 0);
    inspector->inspect({flowOf(stream)});
    EXPECT_EQ(rows(), 2) << "a plain clear only empties the list";

    menu->actions()[1]->trigger();
    EXPECT_EQ(rows(), 0);
    inspector->inspect({flowOf(stream)});
    EXPECT_EQ(rows(), 0) << "the engine dropped them";
    feedNumbered(stream, 2, 3);
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(list().eventList()->displayEvents[0]->number(), 0u);
}

TEST_F(SSEInspectorTest, TheFilterKeepsTheSelectedEventCentredOrGoesBackToTheTop)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 300);
    inspector->inspect({flowOf(stream)});
    ASSERT_EQ(rows(), 300);
    table().selectRow(150);
    const SSEEventHandle selected = list().selectedEvent();
    ASSERT_EQ(selected->data(), QStringLiteral("event 150"));

    SSESearchField* field = list().searchBarController()->searchField();
    field->setText(QStringLiteral("event 1"));
    EXPECT_EQ(rows(), 111); // 1, 10-19, 100-199
    const int row = list().rowOf(selected);
    ASSERT_GE(row, 0);
    EXPECT_EQ(table().selectionModel()->selectedRows().value(0).row(), row);
    const QRect visible = table().viewport()->rect();
    const QRect shown = table().visualRect(list().tableModel()->index(row, 0));
    EXPECT_LE(std::abs(shown.center().y() - visible.center().y()), shown.height()) << "centred";

    // A filter it does not pass: the list goes to its top, the detail keeps it.
    field->setText(QStringLiteral("event 2"));
    EXPECT_EQ(list().rowOf(selected), -1);
    EXPECT_TRUE(table().selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(table().verticalScrollBar()->value(), 0);
    EXPECT_EQ(list().selectedEvent(), selected);
    EXPECT_EQ(inspector->detailController()->textInspector()->shownEvent(), selected);

    // An option switched while the text is empty changes nothing.
    field->setText(QString());
    EXPECT_EQ(rows(), 300);
    table().scrollToBottom();
    const int position = table().verticalScrollBar()->value();
    list().filterParameters()->matchCase = true;
    EXPECT_EQ(table().verticalScrollBar()->value(), position);
}

// Down held, or its presses queued behind the detail's page (which the
// text view waits for in an event loop of its own, where the next presses
// reach the table), while events arrive: the list ends on the last press's
// event, highlighted and shown. Each press comes on a timer of its own.
// Presses handled while the page is busy with an earlier event's text add
// no wait of their own: only the last one's text follows it to the page.
TEST_F(SSEInspectorTest, ABurstOfDownPressesEndsOnTheLastEventHighlightedAndShown)
{
    using namespace std::chrono_literals;
    constexpr int kClicked = 3;
    constexpr int kPresses = 20;
    const struct {
        const char* name;
        std::chrono::milliseconds apart;
        bool eventsArrive;
        int mostPageTexts;
    } cases[] = {
        {"key repeat", 30ms, false, kPresses},
        {"presses queued behind the page", 0ms, false, 2},
        {"presses queued while events arrive", 0ms, true, 2},
    };
    // The page loads with the first click; on a loaded machine that may
    // take longer than the editor waits before its question.
    const double editorWait = EditorBridge::waitSeconds();
    EditorBridge::setWaitSecondsForTesting(std::chrono::duration<double>(testing::kPatientLimit).count());
    const auto restoreEditorWait = qScopeGuard([editorWait] { EditorBridge::setWaitSecondsForTesting(editorWait); });
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EventStreamResponse stream;
        feedNumbered(stream, 0, 60);
        inspector->inspect({flowOf(stream)});
        ASSERT_EQ(rows(), 60);
        table().scrollToTop();
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {},
                          table().visualRect(list().tableModel()->index(kClicked, 0)).center());
        SSETextInspector& text = *inspector->detailController()->textInspector();
        ASSERT_EQ(text.shownEvent(), list().selectedEvent());
        ASSERT_TRUE(text.editorController().isRemoteEdtiorLoaded());

        testing::SelectionBurst burst {kClicked, kPresses, false, t.apart, {}};
        if (t.eventsArrive)
            burst.oneMoreArrives = [&](int step) { feedNumbered(stream, 60 + step - 1, 60 + step); };
        ASSERT_NO_FATAL_FAILURE(testing::sendSelectionBurst(table(), text.editorController(), burst));

        const QString expected = QStringLiteral("event %1").arg(kClicked + kPresses);
        ASSERT_NO_FATAL_FAILURE(testing::expectSelectionEndedOn(
            table(), text.editorController(), kClicked + kPresses,
            [&] { return text.shownEvent() && text.shownEvent()->data() == expected; },
            [&] { return text.shownEvent() ? text.shownEvent()->data().toStdString() : "nothing"; }, expected,
            t.mostPageTexts));
        EXPECT_EQ(list().selectedEvent(), text.shownEvent());
    }
}

// An event's long data copied and pasted into the filter: far too long for
// a pattern, it is found as written, in any case; the field tells its cut.
TEST_F(SSEInspectorTest, ALongPastedFilterFindsItsEventAsWritten)
{
    std::string pasted;
    for (int i = 0; pasted.size() < 70'000; ++i)
        pasted += "(a+b)*[C" + std::to_string(i) + "]?.";
    pasted.resize(70'000);
    std::string lower = pasted;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string almost = lower;
    almost[40'000] = '#';
    EventStreamResponse stream;
    stream.feed("id: 1\ndata: hay\n\nid: 2\ndata: " + almost + "\n\nid: 3\ndata: " + lower + "\n\n", 1'700'000'000'000);
    inspector->inspect({flowOf(stream)});
    ASSERT_EQ(rows(), 3);

    SSESearchField* field = list().searchBarController()->searchField();
    QTest::mouseClick(field, Qt::LeftButton, {}, field->searchTextRect().center());
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text().size(), kSearchFieldMaximumLength);
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; })) << rows();
    EXPECT_EQ(cell(0, SSEListColumn::id), QStringLiteral("3"));
    ASSERT_TRUE(spinUntil([&] { return field->cutPasteNotice()->isVisible(); }));
}

TEST_F(SSEInspectorTest, HeaderClicksSortAndCtrlClickOrHidingTheSortedColumnUndoesIt)
{
    EventStreamResponse stream;
    stream.feed("id: b\nevent: x\ndata: first\n\n", 1000);
    stream.feed("event: y\ndata: second\n\n", 3000); // keeps the last id, "b"
    stream.feed("id: a\nevent: w\ndata: third\n\n", 2000);
    inspector->inspect({flowOf(stream)});
    const auto data = [&] {
        std::vector<QString> out;
        for (int row = 0; row < rows(); ++row)
            out.push_back(cell(row, SSEListColumn::data));
        return out;
    };

    list().headerClicked(section(SSEListColumn::event), Qt::NoModifier);
    EXPECT_EQ(data(), (std::vector<QString> {"third", "first", "second"}));
    list().headerClicked(section(SSEListColumn::event), Qt::NoModifier);
    ASSERT_EQ(list().sortDescriptors().size(), 1u);
    EXPECT_FALSE(list().sortDescriptors()[0].ascending);
    EXPECT_EQ(list().sortDescriptors()[0].sortKey, SSEListColumn::event) << "reversed, it keeps its column";
    EXPECT_EQ(data(), (std::vector<QString> {"second", "first", "third"}));
    EXPECT_EQ(table().horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Data has no ordering; Ctrl-click removes the ordering.
    list().headerClicked(section(SSEListColumn::data), Qt::NoModifier);
    EXPECT_EQ(list().sortDescriptors()[0].sortKey, SSEListColumn::event);
    list().headerClicked(section(SSEListColumn::id), Qt::ControlModifier);
    EXPECT_TRUE(list().sortDescriptors().empty());
    EXPECT_EQ(data(), (std::vector<QString> {"first", "second", "third"}));

    // Newest first: a later event goes to the top.
    list().headerClicked(section(SSEListColumn::time), Qt::NoModifier);
    list().headerClicked(section(SSEListColumn::time), Qt::NoModifier);
    stream.feed("data: fourth\n\n", 4000);
    ASSERT_TRUE(spinUntil([&] { return rows() == 4; }));
    EXPECT_EQ(data(), (std::vector<QString> {"fourth", "second", "third", "first"}));

    // Hiding the sorted column removes the ordering; Data stays.
    EXPECT_FALSE(list().canHideColumn(QStringLiteral("Data")));
    list().setColumnHidden(QStringLiteral("Data"), true);
    EXPECT_FALSE(table().isColumnHidden(section(SSEListColumn::data)));
    list().setColumnHidden(QStringLiteral("ID"), true);
    EXPECT_FALSE(list().sortDescriptors().empty());
    list().setColumnHidden(QStringLiteral("Time"), true);
    EXPECT_TRUE(list().sortDescriptors().empty());
    EXPECT_TRUE(table().isColumnHidden(section(SSEListColumn::time)));
}

TEST_F(SSEInspectorTest, TheTableFontSizeSetsGridRowHeightAndCellInsets)
{
    const struct {
        qint64 size;
        TextFindableTableListStylePolicy::GridStyle grid;
    } cases[] = {
        {11, TextFindableTableListStylePolicy::GridStyle::dashedHorizontal},
        {15, TextFindableTableListStylePolicy::GridStyle::dashedHorizontal},
        {16, TextFindableTableListStylePolicy::GridStyle::solidHorizontal},
        {22, TextFindableTableListStylePolicy::GridStyle::solidHorizontal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Keys::tableFontSize().set(FontSize(c.size));
        const double scale = 1 + 0.9 * (1 - std::exp(-0.22 * std::max<double>(0, double(c.size) - 11)));
        EXPECT_EQ(table().gridStyleMask(), c.grid);
        EXPECT_DOUBLE_EQ(list().listStyle().cellInsetsScale, scale);
        const auto* id = dynamic_cast<SSEIDCellView*>(table().itemDelegateForColumn(section(SSEListColumn::id)));
        const auto* time = dynamic_cast<SSETimeCellView*>(table().itemDelegateForColumn(section(SSEListColumn::time)));
        ASSERT_TRUE(id && time);
        EXPECT_EQ(id->leadingConstant(), int(std::round(4 * scale)));
        EXPECT_EQ(id->trailingConstant(), -int(std::round(5 * scale)));
        EXPECT_EQ(time->trailingConstant(), -int(std::round(2 * scale)));
        EXPECT_EQ(table().verticalHeader()->defaultSectionSize(),
                  int(std::ceil(list().listFontOptionsWatcher().lineHeight(QFont::Normal) + std::round(8 * scale))));
    }
}

TEST_F(SSEInspectorTest, TheFilterBarHighlightsAnActiveFilterAndStoresItsOptions)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 3);
    inspector->inspect({flowOf(stream)});
    SSEListSearchBarController& bar = *list().searchBarController();
    bar.searchField()->setText(QStringLiteral("e"));
    EXPECT_TRUE(spinUntil([&] { return bar.searchField()->searchButtonCell()->state(); }));
    bar.searchField()->setText(QString());
    EXPECT_TRUE(spinUntil([&] { return !bar.searchField()->searchButtonCell()->state(); }));

    // With no text, an option is stored and checked; the list stays.
    QAction* regex = bar.searchMenuItem(SSEListSearchBarController::regularExpressionTag);
    ASSERT_NE(regex, nullptr);
    regex->trigger();
    EXPECT_TRUE(regex->isChecked());
    EXPECT_TRUE(InspectorKeys::sseFilterUseRegex().get());
    EXPECT_TRUE(list().filterParameters()->useRegularExpression.get());
    EXPECT_EQ(rows(), 3);
    bar.toggleMatchWord(nullptr); // not from a menu item: ignored
    EXPECT_FALSE(InspectorKeys::sseFilterMatchWord().get());

    // A new inspector starts with the stored option, checked, and an empty field.
    SSEInspector next(PrimaryInspectionContext {InspectorLayoutSurface::detachedWindow}, alerts);
    SSEListSearchBarController& nextBar = *next.listController()->searchBarController();
    EXPECT_TRUE(nextBar.searchMenuItem(SSEListSearchBarController::regularExpressionTag)->isChecked());
    EXPECT_FALSE(nextBar.searchMenuItem(SSEListSearchBarController::matchCaseTag)->isChecked());
    EXPECT_TRUE(nextBar.searchField()->text().isEmpty());
    EXPECT_EQ(next.splitView()->autosaveName(), QStringLiteral("DetachedWindow.SSEInspectorSplitView"));
}

TEST_F(SSEInspectorTest, TheDetailShowsJSONPrettyOrRawAndPlainDataAsItIs)
{
    EventStreamResponse stream;
    stream.feed("data: {\"a\":[1,2]}\n\ndata: [DONE]\n\n");
    const auto events = stream.poll();
    SSEDetailController& detail = *inspector->detailController();
    SSETextInspector& text = *detail.textInspector();
    SSETextInspectorAccessory& accessory = *text.accessory();
    const QString pretty = *events[0]->formattedDataContent(text.editorFormatWatcher().textFormattingOptions());
    ASSERT_NE(pretty, events[0]->data());

    detail.showEvent(events[0]);
    EXPECT_EQ(detail.tabView()->currentIndex(), 1);
    EXPECT_EQ(text.shownText(), std::make_pair(pretty, QStringLiteral("json")));
    EXPECT_FALSE(accessory.prettyToggleButton()->isHidden());
    EXPECT_EQ(accessory.parentWidget(), detail.actionBar()->accessoryViewContainer());

    // Toggled off: the raw data, still JSON, and the setting follows.
    accessory.prettyToggleButton()->click();
    EXPECT_EQ(text.shownText(), std::make_pair(events[0]->data(), QStringLiteral("json")));
    EXPECT_FALSE(InspectorKeys::ssePrettyPrint().get());
    accessory.prettyToggleButton()->click();
    EXPECT_EQ(text.shownText()->first, pretty);
    EXPECT_TRUE(InspectorKeys::ssePrettyPrint().get());

    // The same event again is not shown again.
    InspectorKeys::ssePrettyPrint().set(false);
    detail.showEvent(events[0]);
    EXPECT_EQ(text.shownText()->first, pretty);

    // Data without a format: raw, plain text, the toggle hidden to a sliver.
    detail.showEvent(events[1]);
    EXPECT_EQ(text.shownText(), std::make_pair(QStringLiteral("[DONE]"), QString()));
    EXPECT_TRUE(accessory.prettyToggleButton()->isHidden());
    EXPECT_EQ(accessory.prettyToggleButton()->maximumWidth(), SSETextInspectorAccessory::hiddenToggleWidth);

    // The setting off: the JSON comes raw.
    detail.showEvent(events[0]);
    EXPECT_EQ(text.shownText()->first, events[0]->data());

    // None: "No Selection", and the bar holds no accessory.
    detail.showEvent(SSEEventHandle());
    EXPECT_EQ(detail.tabView()->currentIndex(), 0);
    EXPECT_EQ(detail.noSelectionPlaceholder()->textField()->text(), QStringLiteral("No Selection"));
    EXPECT_TRUE(detail.actionBar()->accessoryViewContainer()->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(text.shownEvent(), nullptr);
}

TEST_F(SSEInspectorTest, AChangedIndentWidthReformatsOnlyWhilePrettyPrinting)
{
    Keys::viewerIndentWidth().set(IndentSize(2));
    EventStreamResponse stream;
    stream.feed("data: {\"a\":1}\n\n");
    const auto events = stream.poll();
    SSETextInspector& text = *inspector->detailController()->textInspector();
    inspector->detailController()->showEvent(events[0]);
    EXPECT_TRUE(text.shownText()->first.contains(QStringLiteral("\n  \"a\""))) << qPrintable(text.shownText()->first);

    Keys::viewerIndentWidth().set(IndentSize(4));
    text.reloadContent();
    EXPECT_TRUE(text.shownText()->first.contains(QStringLiteral("\n    \"a\""))) << qPrintable(text.shownText()->first);

    // Pretty printing off: the data as it came, whatever the width.
    text.accessory()->prettyToggleButton()->click();
    EXPECT_EQ(text.shownText()->first, QStringLiteral(R"({"a":1})"));
    Keys::viewerIndentWidth().set(IndentSize(2));
    text.reloadContent();
    EXPECT_EQ(text.shownText()->first, QStringLiteral(R"({"a":1})"));
}

TEST_F(SSEInspectorTest, ANewEventSortedByTimeDescendingLandsAtTheTop)
{
    EventStreamResponse stream;
    feedNumbered(stream, 0, 3, 1'700'000'000'000);
    inspector->inspect({flowOf(stream)});
    list().setSortDescriptors({SSESortDescriptor::forColumn(SSEListColumn::time, false)});
    ASSERT_EQ(rows(), 3);
    feedNumbered(stream, 3, 4, 1'700'000'005'000);
    ASSERT_TRUE(spinUntil([&] { return rows() == 4; }));
    EXPECT_EQ(cell(0, SSEListColumn::data), QStringLiteral("event 3"));
    feedNumbered(stream, 4, 5, 1'699'999'990'000); // older than all: the bottom
    ASSERT_TRUE(spinUntil([&] { return rows() == 5; }));
    EXPECT_EQ(cell(0, SSEListColumn::data), QStringLiteral("event 3"));
    EXPECT_EQ(cell(4, SSEListColumn::data), QStringLiteral("event 4"));
}

TEST_F(SSEInspectorTest, TheCollapseButtonHidesTheListUntilClickedAgainOrAnotherFlowIsInspected)
{
    QToolButton* collapse = inspector->detailController()->actionBar()->collapseButton();
    collapse->click();
    EXPECT_TRUE(inspector->isListCollapsed());
    collapse->click();
    EXPECT_FALSE(inspector->isListCollapsed());
    collapse->click();
    EventStreamResponse stream;
    inspector->inspect({flowOf(stream)});
    EXPECT_FALSE(inspector->isListCollapsed());

    // A double click on the divider evens the panes.
    inspector->splitView()->equalizePanes();
    const QList<int> sizes = inspector->splitView()->sizes();
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1);
}

} // namespace
} // namespace vardun
