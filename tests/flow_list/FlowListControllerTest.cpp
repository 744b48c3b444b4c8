#include "flow_list/FlowListCells.h"
#include "flow_list/FlowListColumnManager.h"
#include "flow_list/FlowListTableColumn.h"
#include "flow_list/model/FlowListKeys.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/TableRows.h"
#include "tests/flow_list/FlowListTestSupport.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <memory>
#include <set>

namespace vardun::testing {
namespace {

using Move = FlowListHandling::SelectionMove;

std::vector<qint64> range(qint64 first, qint64 last)
{
    std::vector<qint64> numbers(static_cast<size_t>(last - first + 1));
    std::iota(numbers.begin(), numbers.end(), first);
    return numbers;
}

class FlowListControllerTest : public FlowListTest {
protected:
    // Clicks the header of the column with that identifier.
    void clickHeader(const QString& identifier, Qt::KeyboardModifiers modifiers = {})
    {
        QHeaderView* header = table().horizontalHeader();
        const int logical = header->logicalIndex(table().columnWithIdentifier(identifier));
        const QPoint at(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
    }
    std::optional<std::pair<QString, bool>> sort() const
    {
        const auto& descriptor = table().sortDescriptor();
        if (!descriptor)
            return std::nullopt;
        return std::pair {descriptor->key(), descriptor->ascending()};
    }
};

TEST_F(FlowListControllerTest, ASupplementAppendsKeepsTheSelectionAndFollowsTheEndOnlyFromTheEnd)
{
    show();
    deliver(10);
    EXPECT_EQ(shownNumbers(), range(1, 10));

    // At the end: the new last row comes into view.
    table().scrollToBottom();
    select({3});
    ASSERT_TRUE(isLastRowVisible(table()));
    deliver(3);
    EXPECT_EQ(shownNumbers(), range(1, 13));
    EXPECT_EQ(selectedRows(), std::vector {3});
    EXPECT_EQ(selectedNumbers, std::vector<qint64> {4});
    EXPECT_TRUE(isLastRowVisible(table()));
    EXPECT_EQ(sentCounts.back(), 13);

    // Away from the end: the list stays where it is.
    table().scrollToTop();
    const int position = table().verticalScrollBar()->value();
    deliver(3);
    EXPECT_EQ(table().verticalScrollBar()->value(), position);
    EXPECT_FALSE(isLastRowVisible(table()));
    EXPECT_EQ(selectedRows(), std::vector {3});
    EXPECT_EQ(sentCounts.back(), 16);
}

// A list that stands at its end keeps its last row in view when it gets
// shorter (a new window splits its list after the first rows came), be it
// scrolled there or short enough to fit; one scrolled up stays where it is.
TEST_F(FlowListControllerTest, AListThatStandsAtItsEndKeepsItThroughAShrink)
{
    show();
    const int rowHeight = table().verticalHeader()->defaultSectionSize();
    const int tall = controller->height();
    const auto shrink = [&] {
        const int before = table().viewport()->height();
        controller->resize(controller->width(), tall - 3 * rowHeight);
        return spinUntil([&] { return table().viewport()->height() < before; });
    };
    const auto grow = [&] {
        controller->resize(controller->width(), tall);
        return spinUntil([&] { return table().viewport()->height() > 3 * rowHeight; });
    };

    deliver(visibleRowCount - 1);
    ASSERT_EQ(table().rowAt(0), 0);
    ASSERT_TRUE(shrink());
    EXPECT_TRUE(isLastRowVisible(table())) << "a list that fitted";
    EXPECT_GT(table().rowAt(0), 0);

    ASSERT_TRUE(grow());
    deliver(3 * visibleRowCount);
    table().scrollToTop();
    ASSERT_TRUE(shrink());
    EXPECT_EQ(table().rowAt(0), 0) << "a list scrolled up";
    EXPECT_FALSE(isLastRowVisible(table()));

    ASSERT_TRUE(grow());
    table().scrollToBottom();
    ASSERT_TRUE(shrink());
    EXPECT_TRUE(isLastRowVisible(table())) << "a list scrolled to its end";
}

// The number column grows with the numbers it shows, so that the last
// digits are never cut ("200…"); it never shrinks on its own.
TEST_F(FlowListControllerTest, TheNumberColumnFitsTheLargestNumberShown)
{
    show();
    deliver(3);
    const int column = table().horizontalHeader()->logicalIndex(table().columnWithIdentifier(QStringLiteral("Number")));
    ASSERT_GE(column, 0);
    const int defaultWidth = table().horizontalHeader()->sectionSize(column);
    // Whether the number's whole text fits in the text area of its cell.
    const auto showsWhole = [&](int row) {
        const QModelIndex index = model().index(row, column);
        const QRectF text = cellTextRect(FlowListCellKind::number, table().visualRect(index),
                                         FlowListController::insetsScale(currentFontOptions().fontSize));
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        return QFontMetricsF(font).horizontalAdvance(index.data().toString()) <= text.width();
    };
    EXPECT_TRUE(showsWhole(2));

    for (const qint64 number : {200023, 2000000023}) {
        auto flow = makeFlow("/many");
        session->appendFlow(flow);
        flow->setNumber(number);
        const int rows = model().rowCount();
        session->evaluateFlows({flow}, FlowAdditionAction::supplement);
        ASSERT_TRUE(spinUntil([&] { return model().rowCount() == rows + 1; }));
        EXPECT_TRUE(showsWhole(rows)) << number;
    }
    const int wide = table().horizontalHeader()->sectionSize(column);
    EXPECT_GT(wide, defaultWidth);

    deliver(1); // Numbered 6: no narrower.
    EXPECT_EQ(table().horizontalHeader()->sectionSize(column), wide);
}

TEST_F(FlowListControllerTest, AReplaceRebuildsTheListAndKeepsOnlyASingleSelectedFlowThatStillMatches)
{
    struct Case {
        const char* name;
        std::vector<int> selectedRows; // before
        std::function<bool(const Flow&)> matches;
        std::vector<qint64> shown;
        std::vector<qint64> selected; // flow numbers after
    };
    const auto even = [](const Flow& flow) { return flow.number() % 2 == 0; };
    const Case cases[] = {
        {"one selected flow still listed", {3}, even, {2, 4, 6, 8, 10}, {4}},
        {"one selected flow filtered out", {2}, even, {2, 4, 6, 8, 10}, {}},
        {"two selected flows", {1, 3}, even, {2, 4, 6, 8, 10}, {}},
        {"nothing matches", {1}, [](const Flow&) { return false; }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        show();
        deliver(10);
        select(c.selectedRows);
        sentCounts.clear();
        refilter(c.matches);
        EXPECT_EQ(shownNumbers(), c.shown);
        EXPECT_EQ(selectedNumbers, c.selected);
        std::vector<qint64> selectedShown;
        for (int row : selectedRows())
            selectedShown.push_back(controller->flowList()->at(row)->number());
        EXPECT_EQ(selectedShown, c.selected);
        // Cleared (0), then the new count.
        EXPECT_EQ(sentCounts, (std::vector<qsizetype> {0, static_cast<qsizetype>(c.shown.size())}));
    }
}

TEST_F(FlowListControllerTest, AReplaceFromTheEndStillShowsTheNewLastRow)
{
    show();
    deliver(20);
    table().scrollToBottom();
    refilter([](const Flow& flow) { return flow.number() > 2; });
    EXPECT_EQ(shownNumbers().size(), 18u);
    EXPECT_TRUE(isLastRowVisible(table()));
}

TEST_F(FlowListControllerTest, RemovingRowsRepairsTheSelectionAsAsked)
{
    struct Case {
        const char* name;
        std::vector<int> selected;
        std::vector<int> removed;
        Move move;
        std::vector<int> expectedRows;
        std::vector<qint64> expectedNumbers;
    };
    const Case cases[] = {
        {"forward past a removed selection", {4, 5}, {4, 5}, Move::forward, {4}, {7}},
        {"backward before it", {4, 5}, {4, 5}, Move::backward, {3}, {4}},
        {"forward at the end takes the new last row", {8, 9}, {8, 9}, Move::forward, {7}, {8}},
        {"backward from the first row stays on the first row", {0}, {0}, Move::backward, {0}, {2}},
        {"no move leaves nothing selected", {4, 5}, {4, 5}, Move::none, {}, {}},
        {"surviving selected flows stay selected", {5, 7}, {1, 2, 7}, Move::none, {3}, {6}},
        {"a trim keeps the selected flows at their new rows", {6}, {0, 1}, Move::none, {4}, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        show();
        deliver(10);
        select(c.selected);
        controller->adjustSelectionAfterRemoving(idsOfRows(c.removed), c.move);
        EXPECT_EQ(model().rowCount(), 10 - static_cast<int>(c.removed.size()));
        EXPECT_EQ(selectedRows(), c.expectedRows);
        EXPECT_EQ(selectedNumbers, c.expectedNumbers);
        EXPECT_EQ(sentCounts.back(), 10 - static_cast<qsizetype>(c.removed.size()));
    }
}

TEST_F(FlowListControllerTest, RemovingFlowsThatAreNotListedOnlySendsTheCount)
{
    show();
    deliver(5);
    select({2});
    sentCounts.clear();
    auto stranger = makeFlow();
    controller->adjustSelectionAfterRemoving({stranger->flowID()}, Move::forward);
    EXPECT_EQ(model().rowCount(), 5);
    EXPECT_EQ(selectedRows(), std::vector {2});
    EXPECT_EQ(sentCounts, std::vector<qsizetype> {5});

    // The session's trim reaches the list by itself, never moving the selection.
    session->trimToLimit(3, session->selectedFlowIDs());
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {3, 4, 5}));
    EXPECT_EQ(selectedNumbers, std::vector<qint64> {3});
}

// A trim's flows end with the table's references: they are let go of on
// later turns of the loop, not in the trim's, whether their rows are a run
// (arrival order) or scattered (sorted).
TEST_F(FlowListControllerTest, TrimmedFlowsAreLetGoOfAfterTheTrim)
{
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "sorted" : "arrival order");
        restart();
        show();
        std::vector<std::weak_ptr<Flow>> oldest;
        {
            const auto flows = deliver(6);
            for (size_t i = 0; i < 3; ++i)
                oldest.push_back(flows[i]);
            if (sorted) {
                // Descending: 60 50 40 30 20 10, the oldest three at rows 0, 2 and 5.
                for (size_t i = 0; i < flows.size(); ++i)
                    flows[i]->setNumber(std::array<qint64, 6> {60, 10, 40, 50, 20, 30}[i]);
                clickHeader(QStringLiteral("Number"));
            }
        }
        select({sorted ? 3 : 5}); // the newest flow
        const qint64 selected = sorted ? 30 : 6;
        ASSERT_EQ(selectedNumbers, std::vector<qint64> {selected});
        session->trimToLimitSparingSelection(3);
        EXPECT_EQ(model().rowCount(), 3);
        EXPECT_TRUE(std::none_of(oldest.begin(), oldest.end(), [](const auto& flow) { return flow.expired(); }));
        EXPECT_TRUE(spinUntil([&] {
            return std::all_of(oldest.begin(), oldest.end(), [](const auto& flow) { return flow.expired(); });
        }));
        EXPECT_EQ(selectedNumbers, std::vector<qint64> {selected});
        EXPECT_EQ(controller->flowList()->at(selectedRows().front())->number(), selected);
    }
}

// Select All in a sorted table, less two of the oldest flows, leaves a
// selection larger than the trim's surplus: the session reads the borrowed
// selection's flows by id, spares the selected oldest, and the scattered
// rows that go leave the selection as it was.
TEST_F(FlowListControllerTest, ASortedSelectAllLargerThanTheTrimSparesItsOldestFlows)
{
    show();
    const auto flows = deliver(8);
    for (size_t i = 0; i < flows.size(); ++i)
        flows[i]->setNumber(std::array<qint64, 8> {500, 100, 800, 300, 700, 200, 600, 400}[i]);
    clickHeader(QStringLiteral("Number")); // descending: 800 700 600 500 400 300 200 100
    ASSERT_EQ(shownNumbers(), (std::vector<qint64> {800, 700, 600, 500, 400, 300, 200, 100}));
    table().selectAll();
    for (const int row : {3, 7}) // 500 and 100, the two oldest, as Ctrl-clicks take them out
        table().selectionModel()->select(model().index(row, 0),
                                         QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    const std::vector<qint64> selected {800, 700, 600, 400, 300, 200};
    ASSERT_EQ(selectedNumbers, selected);
    ASSERT_TRUE(session->selectedFlows().value().isBorrowed());
    deliver(2); // 9 and 10, below the others

    const QSet<QUuid> trimmed = session->trimToLimitSparingSelection(7); // the oldest three: 500 100 800
    EXPECT_EQ(trimmed, (QSet<QUuid> {flows[0]->flowID(), flows[1]->flowID()}));
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {800, 700, 600, 400, 300, 200, 10, 9}));
    EXPECT_EQ(selectedNumbers, selected);
    std::vector<qint64> held;
    for (const auto& flow : session->selectedFlows().value())
        held.push_back(flow->number());
    EXPECT_EQ(held, selected);
}

TEST_F(FlowListControllerTest, TheReplacementRowFollowsTheRemovedSelection)
{
    struct Case {
        RowSet removed;
        RowSet selection;
        bool forward;
        int rowCount; // after the removal
        std::optional<int> row;
    };
    const Case cases[] = {
        {{4, 5}, {4, 5}, true, 8, 4},     {{4, 5}, {4, 5}, false, 8, 3},   {{8, 9}, {8, 9}, true, 8, 7},
        {{0}, {0}, false, 9, 0},          {{2, 3, 5}, {2, 3}, true, 7, 2}, // row 4 comes next and moves up by two
        {{1, 3, 4}, {3, 4}, false, 7, 1},                                  // row 2 before them, row 1 removed below it
        {{4}, {}, true, 9, std::nullopt},                                  // no selection: nothing to follow
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowListController::replacementRow(c.removed, c.selection, c.forward, c.rowCount), c.row)
            << c.removed.front() << (c.forward ? " forward" : " backward");
}

TEST_F(FlowListControllerTest, TheNumberHeaderSortsDescendingThenBackToArrivalOrder)
{
    show();
    deliver(4);
    clickHeader(QStringLiteral("Number"));
    EXPECT_EQ(sort(), (std::pair {QStringLiteral("Number"), false}));
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {4, 3, 2, 1}));
    EXPECT_TRUE(FlowListKeys::flowListSortDescriptor().get().has_value());
    clickHeader(QStringLiteral("Number"));
    EXPECT_EQ(sort(), std::nullopt);
    EXPECT_EQ(shownNumbers(), range(1, 4));
    EXPECT_FALSE(FlowListKeys::flowListSortDescriptor().get().has_value());

    // Another column: ascending first, then descending.
    clickHeader(QStringLiteral("Host"));
    EXPECT_EQ(sort(), (std::pair {QStringLiteral("Host"), true}));
    clickHeader(QStringLiteral("Host"));
    EXPECT_EQ(sort(), (std::pair {QStringLiteral("Host"), false}));
    // The status indicator does not sort.
    clickHeader(QStringLiteral("Status Indicator"));
    EXPECT_EQ(sort(), (std::pair {QStringLiteral("Host"), false}));
}

TEST_F(FlowListControllerTest, TheHeaderShowsTheSortOnTheSortedColumn)
{
    show();
    deliver(3);
    QHeaderView* header = table().horizontalHeader();
    const auto section = [&](const QString& identifier) {
        return header->logicalIndex(table().columnWithIdentifier(identifier));
    };
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    clickHeader(QStringLiteral("Total Payload Size"));
    clickHeader(QStringLiteral("Total Payload Size"));
    ASSERT_EQ(sort(), (std::pair {QStringLiteral("Total Payload Size"), false}));
    EXPECT_EQ(header->sortIndicatorSection(), section(QStringLiteral("Total Payload Size")));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(QStringLiteral("Host"));
    EXPECT_EQ(header->sortIndicatorSection(), section(QStringLiteral("Host")));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    // The arrow is drawn: the Size header's picture changes with the sort.
    const auto sizeHeaderPicture = [&] {
        const int logical = section(QStringLiteral("Total Payload Size"));
        return header->viewport()
            ->grab(QRect(header->sectionViewportPosition(logical), 0, header->sectionSize(logical), header->height()))
            .toImage();
    };
    const QImage unsorted = sizeHeaderPicture();
    clickHeader(QStringLiteral("Total Payload Size"));
    const QImage sorted = sizeHeaderPicture();
    EXPECT_NE(sorted, unsorted);
}

TEST_F(FlowListControllerTest, CtrlClickOnAHeaderClearsTheSortAndKeepsTheSelectedFlows)
{
    show();
    deliver(5);
    clickHeader(QStringLiteral("Number"));
    ASSERT_EQ(shownNumbers(), (std::vector<qint64> {5, 4, 3, 2, 1}));
    select({0, 1}); // flows 5 and 4
    clickHeader(QStringLiteral("Host"), Qt::ControlModifier);
    EXPECT_EQ(sort(), std::nullopt);
    EXPECT_EQ(shownNumbers(), range(1, 5));
    EXPECT_EQ(selectedRows(), (std::vector {3, 4}));
    EXPECT_EQ(selectedNumbers, (std::vector<qint64> {4, 5}));
    // Unsorted, Ctrl-click asks for nothing.
    clickHeader(QStringLiteral("Host"), Qt::ControlModifier);
    EXPECT_EQ(sort(), std::nullopt);
}

// A supplement adds rows at the end and publishes no selection of its own;
// the selected flows stay selected, and published, through it, in arrival
// order and through the re-sort that moves them.
TEST_F(FlowListControllerTest, ASupplementKeepsThePublishedSelection)
{
    show();
    deliver(10);
    table().selectAll();
    ASSERT_EQ(selectedNumbers, range(1, 10));
    deliver(5);
    EXPECT_EQ(selectedRows(), (std::vector {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(selectedNumbers, range(1, 10));

    clickHeader(QStringLiteral("Number")); // descending, answered at once
    select({0, 1});                        // flows 15 and 14
    ASSERT_EQ(selectedNumbers, (std::vector<qint64> {15, 14}));
    deliver(2); // 17 and 16 come first
    EXPECT_EQ(shownNumbers().front(), 17);
    EXPECT_EQ(selectedRows(), (std::vector {2, 3}));
    EXPECT_EQ(selectedNumbers, (std::vector<qint64> {15, 14}));
}

// What an action reads of a selection later (a copy of the session's, kept
// after the selection changed) still reads every flow it named, however the
// table and the session let go of them meanwhile: a trim, a removal, a
// replace, the table's end. Flows that arrived meanwhile are not in it.
TEST_F(FlowListControllerTest, ASelectionTakenWithSelectAllReadsItsFlowsAfterTheyLeave)
{
    show();
    deliver(2);                               // the first list, which the session's stream keeps
    std::vector<std::weak_ptr<Flow>> watched; // flows 3 to 12
    for (const auto& flow : deliver(6))
        watched.push_back(flow);
    table().selectAll();
    const SharedFlowList held = session->selectedFlows().value();
    ASSERT_TRUE(held.isBorrowed());
    for (const auto& flow : deliver(4))
        watched.push_back(flow);
    ASSERT_EQ(selectedNumbers, range(1, 8));
    select({10});
    ASSERT_EQ(selectedNumbers, std::vector<qint64> {11});

    session->trimToLimitSparingSelection(8); // flows 1 to 4
    EXPECT_EQ(shownNumbers(), range(5, 12));
    const QSet<QUuid> removed {watched[2].lock()->flowID(), watched[6].lock()->flowID()}; // 5 and 9
    session->removeFlows(removed); // as the window's dispatcher does
    controller->adjustSelectionAfterRemoving(removed, Move::none);
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {6, 7, 8, 10, 11, 12}));
    refilter([](const Flow& flow) { return flow.number() % 2 == 0; });
    EXPECT_TRUE(spinUntil([&] { return shownNumbers() == std::vector<qint64> {6, 8, 10, 12}; }));
    controller.reset();
    session->clear();
    const auto expired = [](const auto& flow) { return flow.expired(); };
    EXPECT_TRUE(spinUntil([&] { return std::all_of(watched.begin() + 6, watched.end(), expired); }));
    EXPECT_TRUE(std::none_of(watched.begin(), watched.begin() + 6, expired));

    std::vector<qint64> numbers;
    for (const auto& flow : held)
        numbers.push_back(flow->number());
    EXPECT_EQ(numbers, range(1, 8));
    EXPECT_EQ(held.vector().size(), 8u);
    EXPECT_EQ(held.back()->number(), 8);
}

// Selected flows that swap rows in a re-sort keep the same selected rows:
// the session still learns their new order.
TEST_F(FlowListControllerTest, ASupplementsReSortPublishesSelectedFlowsThatSwappedRows)
{
    show();
    const auto flows = deliver(4);
    clickHeader(QStringLiteral("Number")); // descending, answered at once
    select({0, 1});                        // flows 4 and 3
    ASSERT_EQ(selectedNumbers, (std::vector<qint64> {4, 3}));
    flows[2]->setNumber(40);
    flows[3]->setNumber(30);
    deliver(1); // 40 and 30 come first now
    EXPECT_EQ(shownNumbers().front(), 40);
    EXPECT_EQ(selectedRows(), (std::vector {0, 1}));
    EXPECT_EQ(selectedNumbers, (std::vector<qint64> {40, 30}));
}

// Lists at the sorter's limit and beyond sort off the main thread.
class FlowListLongSortTest : public FlowListControllerTest {
protected:
    void startLongSorts()
    {
        controller->setSortSynchronousLimit(1);
        sortingStates.clear();
        sorting = session->flowListSortingSubject().publisher().sink(
            [this](const bool& value) { sortingStates.push_back(value); });
    }
    void waitForTheSort()
    {
        ASSERT_TRUE(spinUntil([&] { return !controller->isSorting(); }));
    }
    int currentNumber() const
    {
        return static_cast<int>(controller->flowList()->at(table().currentIndex().row())->number());
    }

    static FlowSortDescriptor byURL(bool ascending) { return FlowSortDescriptor(FlowListColumn::Case::url, ascending); }

    std::vector<bool> sortingStates;
    AnyCancellable sorting;
};

TEST_F(FlowListLongSortTest, ANewSortShowsSortingUntilItsResultReloadsTheRowsKeepingTheSelectedFlows)
{
    show();
    deliver(10);
    startLongSorts();
    select({2, 7});
    table().selectionModel()->setCurrentIndex(model().index(7, 0), QItemSelectionModel::NoUpdate);
    table().setSortDescriptor(byURL(true));
    EXPECT_TRUE(controller->isSorting());
    EXPECT_EQ(shownNumbers(), range(1, 10)) << "the rows wait for the result";
    EXPECT_EQ(sortingStates, (std::vector {false, true}));

    waitForTheSort();
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {1, 10, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(selectedRows(), (std::vector {3, 8}));
    EXPECT_EQ(selectedNumbers, (std::vector<qint64> {3, 8}));
    EXPECT_EQ(currentNumber(), 8);
    EXPECT_EQ(sortingStates, (std::vector {false, true, false}));
}

TEST_F(FlowListLongSortTest, AReSortAfterADeliveryMovesTheRowsInPlaceAndFollowsTheEnd)
{
    show();
    deliver(10);
    table().setSortDescriptor(byURL(false));
    ASSERT_EQ(shownNumbers(), (std::vector<qint64> {9, 8, 7, 6, 5, 4, 3, 2, 10, 1}));
    table().scrollToBottom();
    select({8}); // flow 10
    table().selectionModel()->setCurrentIndex(model().index(8, 0), QItemSelectionModel::NoUpdate);
    startLongSorts();
    QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);

    deliver(3);
    waitForTheSort();
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {9, 8, 7, 6, 5, 4, 3, 2, 13, 12, 11, 10, 1}));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(selectedRows(), std::vector {11});
    EXPECT_EQ(selectedNumbers, std::vector<qint64> {10});
    EXPECT_EQ(currentNumber(), 10);
    EXPECT_TRUE(isLastRowVisible(table()));

    // Away from the end the view stays where it is.
    table().scrollToTop();
    const int position = table().verticalScrollBar()->value();
    deliver(2);
    waitForTheSort();
    EXPECT_EQ(shownNumbers().size(), 15u);
    EXPECT_EQ(table().verticalScrollBar()->value(), position);
    EXPECT_EQ(selectedNumbers, std::vector<qint64> {10});
}

TEST_F(FlowListLongSortTest, ASortOvertakenByANewListOrANewSortNeverShows)
{
    show();
    deliver(10);
    startLongSorts();
    table().setSortDescriptor(byURL(true));
    refilter([](const Flow& flow) { return flow.number() % 2 == 0; });
    waitForTheSort();
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {10, 2, 4, 6, 8}));

    // A re-sort in flight, then the other direction.
    deliver(2); // flows 11 and 12
    ASSERT_TRUE(controller->isSorting());
    table().setSortDescriptor(byURL(false));
    waitForTheSort();
    EXPECT_EQ(shownNumbers(), (std::vector<qint64> {8, 6, 4, 2, 12, 11, 10}));
    EXPECT_FALSE(session->flowListSortingSubject().value());
}

TEST_F(FlowListControllerTest, ASavedAscendingSortByNumberIsDroppedWhenTheListLoads)
{
    const FlowListColumn number(FlowListColumn::Case::number);
    FlowListKeys::flowListSortDescriptor().set(FlowSortDescriptor(number, true));
    show();
    EXPECT_EQ(sort(), std::nullopt);
    EXPECT_FALSE(FlowListKeys::flowListSortDescriptor().get().has_value());

    FlowListKeys::flowListSortDescriptor().set(FlowSortDescriptor(number, false));
    show();
    EXPECT_EQ(sort(), (std::pair {QStringLiteral("Number"), false}));
}

TEST_F(FlowListControllerTest, RowsGrowWithTheTableFont)
{
    struct Case {
        int fontSize;
        double scale;
        int insets; // 8 x scale, rounded
    };
    const Case cases[] = {{11, 1.0, 8},     {12, 1.1777, 9},  {13, 1.3204, 11},
                          {16, 1.6004, 13}, {20, 1.7757, 14}, {30, 1.8862, 15}};
    for (const Case& c : cases) {
        const double scale = FlowListController::insetsScale(c.fontSize);
        EXPECT_NEAR(scale, c.scale, 0.0001) << c.fontSize;
        EXPECT_EQ(FlowListController::rowHeight(scale, 14), c.insets + 14) << c.fontSize;
    }

    show();
    Keys::tableFontSize().set(FontSize(16));
    const double zero = ListFontOptionsWatcher::measureZeroCharHeight(16, false);
    EXPECT_EQ(zero, std::ceil(zero));
    EXPECT_EQ(table().verticalHeader()->defaultSectionSize(), 13 + static_cast<int>(zero));
    EXPECT_NEAR(controller->cellInsetsScale(), 1.6004, 0.0001);
    EXPECT_EQ(model().fontOptions().fontSize, 16);
}

// Counts the paints a widget gets.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A blank row's pixels.
bool isOneColour(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return false;
    return true;
}

// A table of kRows rows of 300 unfinished flows with no paint budget: each
// paint draws one slice of rows, so paints are counted and nothing is
// timed. The unfinished rows' refresh (every row again each 330 ms) is
// stopped: a test refreshes when it means to.
class SlicedPaintTest : public FlowListControllerTest {
protected:
    static constexpr int kRows = 100;

    void SetUp() override
    {
        FlowListControllerTest::SetUp();
        show();
        rowHeight = table().verticalHeader()->defaultSectionSize();
        controller->resize(900, table().horizontalHeader()->sizeHint().height() + kRows * rowHeight + 2);
        deliver(300);
        QTimer* autorefresh = controller->findChild<QTimer*>(QStringLiteral("autorefresh"));
        ASSERT_TRUE(autorefresh && autorefresh->isActive());
        autorefresh->stop();
        table().setPaintBudget(std::chrono::milliseconds(0));
        paints = std::make_unique<PaintCount>(table().viewport());
    }

    void waitForPaint() const
    {
        const int before = paints->count;
        while (paints->count == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Paints until no row waits; the bound only ends a failing run.
    void paintWaitingRows() const
    {
        const int before = paints->count;
        while (table().hasDeferredRows() && paints->count - before <= kRows)
            waitForPaint();
    }
    // What the screen shows, and a grab, which is never partial.
    QImage shown() const
    {
        QWidget* window = controller->window();
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QImage whole() const { return controller->window()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect viewportInWindow() const
    {
        return {table().viewport()->mapTo(controller->window(), QPoint(0, 0)), table().viewport()->size()};
    }
    // The left half of each row in view, in the window: its number, host and
    // path, which do not change while its flow goes on (durations tick).
    // Cut rows only `withCut`: they may show too little to tell blank.
    std::vector<std::pair<int, QRect>> rowsInView(bool withCut) const
    {
        const QRect viewport = viewportInWindow();
        std::vector<std::pair<int, QRect>> rows;
        for (int row = table().rowAt(0); row >= 0 && row < model().rowCount(); ++row) {
            const int top = table().rowViewportPosition(row);
            if (top >= viewport.height() || (!withCut && top + rowHeight > viewport.height()))
                break;
            if (top >= 0 || withCut)
                rows.emplace_back(row, QRect(viewport.left(), viewport.top() + top, viewport.width() / 2, rowHeight)
                                           & viewport);
        }
        return rows;
    }

    int rowHeight = 0;
    std::unique_ptr<PaintCount> paints;
};

// A paint that runs past its budget leaves the rest of its rows blank for
// later turns: the newest rows first when the view sits at the end, every
// row shown in the end, even after a scroll in between; a grab is whole.
TEST_F(SlicedPaintTest, PaintingPastItsBudgetShowsTheRestOnLaterTurns)
{
    paintWaitingRows();
    ASSERT_FALSE(table().hasDeferredRows());
    QScrollBar* bar = table().verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum()); // following the end
    const QRect viewport = viewportInWindow();
    const QRect lastRow(viewport.left(), viewport.bottom() - rowHeight + 1, viewport.width(), rowHeight);
    const QRect firstRow(viewport.topLeft(), QSize(viewport.width(), rowHeight));

    // Past a page: no row's pixels stay to be shown.
    bar->setValue(bar->value() - 2 * kRows * rowHeight);
    bar->setValue(bar->maximum());
    table().viewport()->repaint();
    ASSERT_TRUE(table().hasDeferredRows());
    const QImage partly = shown();
    const QImage expected = whole(); // while rows wait: a grab is never partial
    EXPECT_EQ(partly.copy(lastRow), expected.copy(lastRow));
    EXPECT_NE(partly.copy(firstRow), expected.copy(firstRow));

    bar->setValue(bar->value() - 3 * rowHeight); // the blank rows move with the pixels
    // Meanwhile each row shows either its cells or blank (one colour),
    // never pixels left from another row.
    const QImage scrolled = whole();
    const int firstPaint = paints->count;
    while (table().hasDeferredRows() && paints->count - firstPaint <= kRows) {
        waitForPaint();
        const QImage now = shown();
        for (const auto& [row, rect] : rowsInView(true)) {
            const QImage drawn = now.copy(rect);
            if (drawn != scrolled.copy(rect))
                EXPECT_TRUE(isOneColour(drawn))
                    << "row " << row << " after " << paints->count - firstPaint << " paints";
        }
    }
    ASSERT_FALSE(table().hasDeferredRows());
    // The backing store is what the screen shows: whole once the last
    // slice is drawn, with nothing more to wait for.
    EXPECT_EQ(shown(), whole());
}

// The unfinished rows' refresh asks for every row again, each turn here:
// rows drawn blank are painted first, a slice a paint, and a row that shows
// its own cells keeps them until its turn, never blank again.
TEST_F(SlicedPaintTest, RefreshesWhilePaintingPastItsBudgetBlankNoRowThatShowsItsCells)
{
    paintWaitingRows();
    ASSERT_FALSE(table().hasDeferredRows());
    // Scrolled a page away and back: every row but a slice is drawn blank.
    QScrollBar* bar = table().verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    bar->setValue(bar->value() - 2 * kRows * rowHeight);
    bar->setValue(bar->maximum());
    table().viewport()->repaint();
    ASSERT_TRUE(table().hasDeferredRows());

    std::set<int> drawn;
    int blank = kRows;
    int turns = 0;
    // Each turn's paint draws a slice of the blank rows at least (a grab's
    // paint is counted too, so turns are); two more for the slack.
    for (; blank > 0 && turns < kRows / 8 + 3; ++turns) {
        controller->reloadVisibleRows(false);
        ASSERT_GE(model().lastRefreshedRowCount(), kRows);
        waitForPaint();
        const QImage now = shown();
        const QImage expected = whole();
        blank = 0;
        for (const auto& [row, rect] : rowsInView(false)) {
            if (isOneColour(now.copy(rect))) {
                ++blank;
                EXPECT_FALSE(drawn.count(row)) << "row " << row << " blank again after " << turns << " turns";
                drawn.erase(row);
            } else {
                EXPECT_EQ(now.copy(rect), expected.copy(rect)) << "row " << row;
                drawn.insert(row);
            }
        }
    }
    EXPECT_EQ(blank, 0) << "after " << turns << " turns";

    // Once the refreshes stop, the rows waiting for theirs are drawn too.
    paintWaitingRows();
    EXPECT_FALSE(table().hasDeferredRows());
    EXPECT_EQ(shown(), whole());
}

// A re-sort in place gives the rows other flows: while a page waits for
// its turns, a row shows its new flow's cells or blank, never the old one's.
TEST_F(SlicedPaintTest, AReSortInPlacePaintedPastItsBudgetShowsNoRowsOldFlow)
{
    clickHeader(QStringLiteral("Number")); // descending
    ASSERT_TRUE(spinUntil([&] { return !controller->isSorting(); }));
    table().scrollToTop();         // not following: the rows stay
    table().viewport()->repaint(); // the sorted rows, a slice a turn
    paintWaitingRows();
    ASSERT_FALSE(table().hasDeferredRows());
    const std::vector<qint64> before = shownNumbers();

    deliver(1); // at the top: every row's flow moves down one
    ASSERT_TRUE(spinUntil([&] { return !controller->isSorting() && shownNumbers().front() == before.front() + 1; }));
    waitForPaint();
    ASSERT_TRUE(table().hasDeferredRows());
    const QImage now = shown();
    const QImage expected = whole();
    int blank = 0;
    for (const auto& [row, rect] : rowsInView(false)) {
        const bool isBlank = isOneColour(now.copy(rect));
        blank += isBlank;
        EXPECT_TRUE(isBlank || now.copy(rect) == expected.copy(rect)) << "row " << row;
    }
    EXPECT_GT(blank, 0);
}

TEST_F(FlowListControllerTest, CopyPutsTheSelectedURLsOnTheClipboardOneALine)
{
    show();
    deliver(3);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    controller->copy(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "nothing selected: only a beep";
    select({0, 2});
    controller->copy(nullptr);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://example.test/1\nhttp://example.test/3"));
    // Ctrl+C in the table goes the same way.
    select({1});
    QTest::keyClick(&table(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("http://example.test/2"));
}

TEST_F(FlowListControllerTest, SelectFlowSelectsItsRowAloneAndAnswersWhetherItIsListed)
{
    show();
    const auto flows = deliver(30);
    select({1, 2});
    EXPECT_TRUE(controller->selectFlow(flows[20]->flowID()));
    EXPECT_EQ(selectedRows(), std::vector {20});
    EXPECT_TRUE(visibleRows(table()).contains(20));
    auto stranger = makeFlow();
    EXPECT_FALSE(controller->selectFlow(stranger->flowID()));
    EXPECT_EQ(selectedRows(), std::vector {20});
}

TEST_F(FlowListControllerTest, TheTimerRefreshesACompletedFlowsRowOnceMore)
{
    show();
    deliver(2);
    EXPECT_TRUE(controller->hasAutorefreshTimer());
    // A tunnel completes when the engine says so.
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    auto request = engineMessage(EngineKind::request,
                                 "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n");
    engine->setRequest(request);
    engine->setUpgradeRequested(true);
    auto tunnel = std::make_shared<Flow>(new ostra_flow {engine});
    tunnel->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    session->appendFlow(tunnel);
    session->evaluateFlows({tunnel}, FlowAdditionAction::supplement);
    ASSERT_EQ(model().rowCount(), 3);

    controller->reloadVisibleRows(false);
    EXPECT_TRUE(controller->trackedCompletedFlows().isEmpty());
    tunnel->setTunnelCompleted(true);
    const quint64 before = model().builtCellCount();
    controller->reloadVisibleRows(false);
    EXPECT_EQ(controller->trackedCompletedFlows(), QSet<QUuid> {tunnel->flowID()});
    table().viewport()->repaint();
    const quint64 afterCompletion = model().builtCellCount();
    EXPECT_GT(afterCompletion, before) << "the completed row is built once more";
    // Built complete: no later refresh builds it again.
    controller->reloadVisibleRows(false);
    controller->reloadVisibleRows(true);
    table().viewport()->repaint();
    // The status indicator draws no text: its cells are not built to paint.
    quint64 textColumns = 0;
    for (int column = 0; column < model().columnCount(); ++column)
        textColumns += model().tableColumn(column)->representation()->cellKind() != FlowListCellKind::statusIndicator;
    EXPECT_EQ(model().builtCellCount() - afterCompletion, 2u * textColumns)
        << "only the two unfinished rows were built again";

    controller->clearList();
    EXPECT_TRUE(controller->trackedCompletedFlows().isEmpty());
    EXPECT_EQ(sentCounts.back(), 0);

    controller->hide();
    EXPECT_FALSE(controller->hasAutorefreshTimer());
}

// As the proxy ends a tunnel: its answer and both bodies in, then closed.
void finishTunnel(Flow& tunnel)
{
    auto response = engineMessage(EngineKind::response, "HTTP/1.1 200 Connection established\r\n\r\n");
    tunnel.request()->setCompleted(true);
    tunnel.setResponse(std::make_shared<Response>(ostra::http::makeMessageHandle(response)));
    tunnel.response()->setCompleted(true);
    tunnel.setTunnelCompleted(true);
}

// A tunnel to `host`, finished or not.
std::shared_ptr<Flow> tunnelTo(const std::string& host, bool completed)
{
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    auto request = engineMessage(EngineKind::request,
                                 "CONNECT " + host + ":443 HTTP/1.1\r\nHost: " + host + ":443\r\n\r\n");
    engine->setRequest(request);
    engine->setUpgradeRequested(true);
    auto tunnel = std::make_shared<Flow>(new ostra_flow {engine});
    tunnel->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    if (completed)
        finishTunnel(*tunnel);
    return tunnel;
}

TEST_F(FlowListControllerTest, ADeliveryRepaintsOnlyTheVisibleRowsThatMayHaveChanged)
{
    show();
    // Rows 0 and 1 unfinished, the rest finished; the view at the top, so
    // later deliveries land out of sight.
    std::vector<std::shared_ptr<Flow>> flows {tunnelTo("b0.test", false), tunnelTo("b1.test", false)};
    for (int i = 2; i < 20; ++i)
        flows.push_back(tunnelTo("b" + std::to_string(i) + ".test", true));
    const auto deliverFlows = [&](const std::vector<std::shared_ptr<Flow>>& batch) {
        for (const auto& flow : batch)
            session->appendFlow(flow);
        const int expected = model().rowCount() + static_cast<int>(batch.size());
        session->evaluateFlows(batch, FlowAdditionAction::supplement);
        spinUntil([&] { return model().rowCount() == expected; });
    };
    const auto paint = [&] {
        table().viewport()->repaint();
        spinUntil([&] { return !table().hasDeferredRows(); });
    };
    deliverFlows(flows);
    table().scrollToTop();
    paint();

    QSignalSpy moves(table().verticalScrollBar(), &QScrollBar::valueChanged);
    deliverFlows({tunnelTo("c0.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), 2) << "the two unfinished rows only";
    // Revealing a bar scrolls the whole viewport a pixel and back: only for
    // bars that hide.
    const bool transient = table().style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr,
                                                      table().verticalScrollBar());
    EXPECT_EQ(moves.count(), transient ? 2 : 0);
    paint();
    flows[0]->setTunnelCompleted(true);
    deliverFlows({tunnelTo("c1.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), 2) << "a row drawn unfinished is drawn again once finished";
    paint();
    deliverFlows({tunnelTo("c2.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), 2) << "closed, but its error is known only once its bodies are in";
    finishTunnel(*flows[0]);
    paint();
    deliverFlows({tunnelTo("c2b.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), 1) << "drawn finished: left alone";
    finishTunnel(*flows[1]);
    paint();
    deliverFlows({tunnelTo("c3.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), 0);
    controller->reloadVisibleRows(false);
    EXPECT_EQ(model().lastRefreshedRowCount(), 0) << "the timer alike";

    // Sorted by host, a new first row moves every visible row down.
    table().setSortDescriptor(FlowSortDescriptor(FlowListColumn::Case::host, true));
    QCoreApplication::processEvents();
    paint();
    deliverFlows({tunnelTo("a0.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), static_cast<int>(visibleRows(table()).size()));
    paint();
    const int hostColumn = static_cast<int>(model().columnLayout().section(QStringLiteral("Host")));
    EXPECT_EQ(model().index(0, hostColumn).data().toString(), QStringLiteral("a0.test:443"));
    deliverFlows({tunnelTo("z0.test", true)});
    EXPECT_EQ(model().lastRefreshedRowCount(), 0) << "a new last row moves none of them";
}

} // namespace
} // namespace vardun::testing

namespace vardun::testing {
namespace {

class FlowTableMouseTest : public FlowListTest {};

TEST_F(FlowTableMouseTest, APlainClickLeavesNoClickedRowForLaterCommands)
{
    show();
    deliver(6);
    QWidget* viewport = table().viewport();
    const QPoint row2 = table().visualRect(model().index(2, 2)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, row2);
    QTest::keyClick(&table(), Qt::Key_Down);
    EXPECT_EQ(selectedRows(), (std::vector<int> {3}));
    // Commands (Delete among them) act on the selection, not on the row
    // clicked before the arrow key moved it.
    EXPECT_EQ(table().clickedRow(), -1);
    EXPECT_EQ(table().selectedAndClickedRowIndexes(), (IndexSet {3}));
}

// Home and End move to the first and last row and select it, as the arrow
// keys do, from wherever the selection is; the session's selection follows.
TEST_F(FlowTableMouseTest, HomeAndEndSelectTheFirstAndLastRow)
{
    show();
    deliver(8);
    const struct {
        int from;
        Qt::Key key;
        int row;
    } cases[] = {
        {3, Qt::Key_End, 7}, {3, Qt::Key_Home, 0}, {0, Qt::Key_End, 7}, {7, Qt::Key_Home, 0}, {7, Qt::Key_End, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " key " + std::to_string(c.key));
        QWidget* viewport = table().viewport();
        table().scrollTo(model().index(c.from, 2));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, table().visualRect(model().index(c.from, 2)).center());
        ASSERT_EQ(selectedRows(), (std::vector<int> {c.from}));
        QTest::keyClick(&table(), c.key);
        EXPECT_EQ(selectedRows(), (std::vector<int> {c.row}));
        EXPECT_EQ(table().currentIndex().row(), c.row);
        QCoreApplication::processEvents();
        EXPECT_EQ(selectedNumbers, (std::vector<qint64> {c.row + 1}));
        EXPECT_TRUE(table().viewport()->rect().intersects(table().visualRect(model().index(c.row, 2))))
            << "the row moved to is scrolled into view";
    }
}

// Home and End in a table wider than its view go up and down the list:
// the columns stay where they were scrolled to, and so do they for the
// arrow keys after them, also when the clicked cell's column has been
// scrolled out of sight.
TEST_F(FlowTableMouseTest, HomeAndEndKeepTheColumnsWhereTheyWereScrolled)
{
    show();
    controller->resize(420, controller->height());
    deliver(12);
    QCoreApplication::processEvents();
    QScrollBar* across = table().horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0) << "the columns are wider than the view";
    const int firstShownColumn = table().columnAt(0);
    ASSERT_GE(firstShownColumn, 0);
    const struct {
        const char* name;
        int scrolledAcross; // after the click on the first column shown at the left
        QList<Qt::Key> keys;
        int row;
    } cases[] = {
        {"End at the left", 0, {Qt::Key_End}, 11},
        {"End, then Up", 0, {Qt::Key_End, Qt::Key_Up}, 10},
        {"Home, then Down", 0, {Qt::Key_Home, Qt::Key_Down}, 1},
        {"End with the clicked column out of sight", -1, {Qt::Key_End}, 11},
        {"Home with the clicked column out of sight", -1, {Qt::Key_Home}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        across->setValue(0);
        table().verticalScrollBar()->setValue(0);
        const QPoint cell = table().visualRect(model().index(3, firstShownColumn)).center();
        QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, cell);
        ASSERT_EQ(selectedRows(), (std::vector<int> {3}));
        const int scrolledTo = c.scrolledAcross < 0 ? across->maximum() : c.scrolledAcross;
        across->setValue(scrolledTo);
        for (Qt::Key key : c.keys)
            QTest::keyClick(&table(), key);
        EXPECT_EQ(selectedRows(), (std::vector<int> {c.row}));
        EXPECT_EQ(across->value(), scrolledTo) << "scrolled sideways";
        EXPECT_EQ(table().currentIndex().column(), firstShownColumn) << "the cursor changed column";
        const int top = table().rowViewportPosition(c.row);
        EXPECT_TRUE(top >= 0 && top + table().rowHeight(c.row) <= table().viewport()->height())
            << "the row moved to is scrolled into view";
    }
}

TEST_F(FlowTableMouseTest, DraggingAColumnEdgeSavesTheWidths)
{
    show();
    QHeaderView* header = table().horizontalHeader();
    const int host = header->logicalIndex(table().columnWithIdentifier(QStringLiteral("Host")));
    const int edge = header->sectionViewportPosition(host) + header->sectionSize(host) - 1;
    const int y = header->height() / 2;
    QWidget* viewport = header->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(viewport, QPoint(edge + 20, y));
    QTest::mouseMove(viewport, QPoint(edge + 40, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(edge + 40, y));
    const auto infos = FlowListKeys::flowListColumnInfos().get();
    ASSERT_TRUE(infos.contains(QStringLiteral("Host")));
    EXPECT_EQ(infos.at(QStringLiteral("Host")).width, header->sectionSize(host));
    EXPECT_GT(header->sectionSize(host), 150);
}

} // namespace
} // namespace vardun::testing
