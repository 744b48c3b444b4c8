// The WebSocket message table and its filter bar over a flow the engine
// records: live rows from the poller, following the end, keeping the
// selection through filters and sorts, clearing, the switches' settings.

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/TableRows.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/WebSocketMessageListController.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/streaming/WebSocketTestSupport.h"
#include "tests/support/TestSupport.h"
#include "ui_common/CutPasteNotice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cctype>

namespace vardun {
namespace {

using testing::Frame;
using testing::spinUntil;
using testing::Way;
using testing::WebSocketConversation;

struct SelectionLog final : WebSocketMessageListControllerDelegate {
    void listControllerDidSelect(WebSocketMessageListController&,
                                 const std::shared_ptr<const WebSocketMessage>& message) override
    {
        selected.push_back(message);
    }
    std::vector<std::shared_ptr<const WebSocketMessage>> selected;
};

class WebSocketMessageListControllerTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        makeController();
    }
    void makeController()
    {
        controller = std::make_unique<WebSocketMessageListController>();
        controller->setDelegate(&log);
        controller->resize(400, 300);
        controller->show();
    }
    void inspect(WebSocketConversation& c)
    {
        controller->setMessagePoller(c.flow()->webSocketMessagePoller());
        controller->messagePollerDidChange();
    }
    int rows() const { return controller->tableModel()->rowCount(); }
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        for (int row = 0; row < rows(); ++row)
            out.push_back(controller->tableModel()->message(row)->data().toByteArray().toStdString());
        return out;
    }
    QString cell(int row, int column) const { return controller->tableModel()->index(row, column).data().toString(); }
    void select(int row) { controller->tableView()->selectRow(row); }
    QAction* searchMenuItem(int tag) const
    {
        for (QAction* item : controller->searchBarController()->searchField()->searchMenuTemplate()->actions()) {
            if (item->property(kMenuItemTagProperty).toInt() == tag)
                return item;
        }
        return nullptr;
    }
    bool magnifierOn() const { return controller->searchBarController()->searchField()->searchButtonCell()->state(); }

    SelectionLog log;
    std::unique_ptr<WebSocketMessageListController> controller;
};

TEST_F(WebSocketMessageListControllerTest, ShowsPolledMessagesLiveAndFollowsTheEnd)
{
    WebSocketConversation c;
    c.add(Frame::text, "first", Way::outbound, 1'700'000'000'250);
    c.add(Frame::binary, std::string(1500, 'x'), Way::inbound);
    inspect(c);
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("first"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("5 bytes"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("1.5 KB"));
    EXPECT_EQ(cell(0, 2), QDateTime::fromMSecsSinceEpoch(1'700'000'000'250).toString(QStringLiteral("HH:mm:ss.zzz")));
    EXPECT_TRUE(controller->messagePoller()->isPolling());

    // At the end: new rows keep the last row in view.
    for (int i = 0; i < 40; ++i)
        c.add(Frame::text, "message " + std::to_string(i));
    ASSERT_TRUE(spinUntil([&] { return rows() == 42; }));
    QApplication::processEvents();
    EXPECT_TRUE(isLastRowVisibleIgnoringContentInsets(*controller->tableView(), {}));
    EXPECT_EQ(controller->scrollerFlashCount(), 0);

    // Scrolled up: the place stays, the scrollers hint once per batch, even
    // for a batch the filter empties.
    controller->tableView()->scrollToTop();
    c.add(Frame::text, "one more");
    ASSERT_TRUE(spinUntil([&] { return rows() == 43; }));
    EXPECT_EQ(controller->tableView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(controller->scrollerFlashCount(), 1);
    controller->filterParameters()->direction = WebSocketMessageDirection::outbound;
    const int sent = rows();
    c.add(Frame::text, "hidden", Way::inbound);
    ASSERT_TRUE(spinUntil([&] { return controller->scrollerFlashCount() == 2; }));
    EXPECT_EQ(rows(), sent);
}

TEST_F(WebSocketMessageListControllerTest, KeepsTheSelectedMessageThroughFiltersAndSorts)
{
    WebSocketConversation c;
    c.add(Frame::text, "ccc", Way::outbound);
    c.add(Frame::text, "a", Way::inbound);
    c.add(Frame::text, "bb", Way::outbound);
    inspect(c);
    select(2);
    ASSERT_EQ(log.selected.size(), 1u);
    const auto bb = log.selected.back();
    EXPECT_EQ(controller->selectedMessage(), bb);

    // Hidden by the filter: the list goes to the top, the message stays selected
    // for the detail, and nobody is told otherwise.
    controller->filterParameters()->direction = WebSocketMessageDirection::inbound;
    EXPECT_EQ(shown(), std::vector<std::string> {"a"});
    EXPECT_EQ(controller->selectedMessage(), bb);
    EXPECT_EQ(log.selected.back(), bb);
    // Shown again: selected at its row.
    controller->filterParameters()->direction = std::nullopt;
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(controller->tableView()->selectionModel()->selectedRows().value(0).row(), 2);

    // Sorted by size (header clicks), the selection follows the message.
    controller->tableViewDidClickTableColumn(1, Qt::NoModifier);
    EXPECT_EQ(shown(), (std::vector<std::string> {"a", "bb", "ccc"}));
    EXPECT_EQ(controller->tableView()->selectionModel()->selectedRows().value(0).row(), 1);
    EXPECT_EQ(controller->tableView()->horizontalHeader()->sortIndicatorSection(), 1);
    controller->tableViewDidClickTableColumn(1, Qt::NoModifier);
    EXPECT_EQ(shown(), (std::vector<std::string> {"ccc", "bb", "a"}));
    ASSERT_TRUE(controller->sortDescriptor());
    EXPECT_EQ(controller->sortDescriptor()->sortKey, WebSocketMessageListColumn::size);
    EXPECT_FALSE(controller->sortDescriptor()->ascending);

    // A new message lands at its sorted row.
    c.add(Frame::text, "dddd");
    ASSERT_TRUE(spinUntil([&] { return rows() == 4; }));
    EXPECT_EQ(shown(), (std::vector<std::string> {"dddd", "ccc", "bb", "a"}));
    EXPECT_EQ(controller->selectedMessage(), bb);

    // Data sorts nothing; Ctrl-click restores arrival order.
    controller->tableViewDidClickTableColumn(0, Qt::NoModifier);
    EXPECT_EQ(controller->sortDescriptor()->sortKey, WebSocketMessageListColumn::size);
    controller->tableViewDidClickTableColumn(2, Qt::ControlModifier);
    EXPECT_FALSE(controller->sortDescriptor());
    EXPECT_EQ(shown(), (std::vector<std::string> {"ccc", "a", "bb", "dddd"}));
    EXPECT_EQ(controller->tableView()->horizontalHeader()->sortIndicatorSection(), -1);
}

TEST_F(WebSocketMessageListControllerTest, AClickOnARowSelectsItsMessage)
{
    WebSocketConversation c;
    c.add(Frame::text, "first");
    c.add(Frame::text, "second");
    inspect(c);
    QApplication::processEvents();
    auto* table = controller->tableView();
    const QRect second = table->visualRect(controller->tableModel()->index(1, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(controller->selectedMessage());
    EXPECT_EQ(controller->selectedMessage()->number(), 1u);
    EXPECT_EQ(log.selected.back(), controller->selectedMessage());
}

TEST_F(WebSocketMessageListControllerTest, HidingTheSortedColumnRemovesTheSortAndDataStays)
{
    WebSocketConversation c;
    c.add(Frame::text, "bb");
    c.add(Frame::text, "a");
    inspect(c);
    EXPECT_FALSE(WebSocketMessageListController::userCanChangeVisibilityOfTableColumn(0));
    EXPECT_TRUE(WebSocketMessageListController::userCanChangeVisibilityOfTableColumn(1));
    controller->tableViewDidClickTableColumn(2, Qt::NoModifier);  // time
    controller->tableViewUserDidChangeVisibilityOfTableColumn(1); // size: no effect
    ASSERT_TRUE(controller->sortDescriptor());
    controller->tableViewUserDidChangeVisibilityOfTableColumn(2);
    EXPECT_FALSE(controller->sortDescriptor());

    // Clear Sorting: enabled only while sorted.
    QAction clearSorting(QStringLiteral("Clear Sorting"));
    clearSorting.setProperty(kMenuItemActionProperty, QStringLiteral("clearSorting:"));
    EXPECT_FALSE(controller->validateMenuItem(&clearSorting));
    controller->tableViewDidClickTableColumn(1, Qt::NoModifier);
    EXPECT_TRUE(controller->validateMenuItem(&clearSorting));
    controller->clearSorting(&clearSorting);
    EXPECT_FALSE(controller->sortDescriptor());
    EXPECT_EQ(shown(), (std::vector<std::string> {"bb", "a"}));
}

TEST_F(WebSocketMessageListControllerTest, AFlowSortedWhileABigBatchArrivesMergesItInPlace)
{
    WebSocketConversation c;
    inspect(c);
    controller->tableViewDidClickTableColumn(1, Qt::NoModifier);
    for (int i = 0; i < 200; ++i)
        c.add(Frame::text, std::string(static_cast<size_t>((i * 37) % 101) + 1, 'm'));
    ASSERT_TRUE(spinUntil([&] { return rows() == 200; }));
    for (int row = 1; row < rows(); ++row) {
        const auto above = controller->tableModel()->message(row - 1);
        const auto below = controller->tableModel()->message(row);
        ASSERT_TRUE(above->data().size() < below->data().size()
                    || (above->data().size() == below->data().size() && above->number() < below->number()))
            << row;
    }
}

TEST_F(WebSocketMessageListControllerTest, KeepingTheSelectionThroughASortOrABigSortedBatchDoesNotScroll)
{
    WebSocketConversation c;
    for (int i = 0; i < 200; ++i)
        c.add(Frame::text, std::string(static_cast<size_t>((i * 37) % 101) + 1, 'm'));
    inspect(c);
    ASSERT_EQ(rows(), 200);
    select(0);
    const auto selected = controller->selectedMessage();
    QScrollBar* bar = controller->tableView()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int middle = bar->value();
    ASSERT_GT(middle, 0);

    controller->tableViewDidClickTableColumn(1, Qt::NoModifier); // by size
    EXPECT_EQ(bar->value(), middle);
    EXPECT_EQ(controller->selectedMessage(), selected);

    for (int i = 0; i < 65; ++i) // more than go in row by row
        c.add(Frame::text, std::string(static_cast<size_t>(i % 50) + 1, 'n'));
    ASSERT_TRUE(spinUntil([&] { return rows() == 265; }));
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), middle);
    EXPECT_EQ(controller->selectedMessage(), selected);
    const QModelIndexList shownSelected = controller->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(shownSelected.size(), 1);
    EXPECT_EQ(controller->tableModel()->message(shownSelected[0].row())->number(), selected->number());
}

TEST_F(WebSocketMessageListControllerTest, ClearingForgetsAndAltClearingRestartsTheCount)
{
    WebSocketConversation c;
    c.add(Frame::text, "one");
    c.add(Frame::text, "two");
    inspect(c);
    select(0);
    controller->clear(false);
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(controller->selectedMessage());
    EXPECT_EQ(log.selected.back(), nullptr);
    // The poller goes on from where it was: old messages do not come back.
    c.add(Frame::text, "three");
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(controller->tableModel()->message(0)->number(), 2u);
    // A new inspection of the flow shows them all.
    inspect(c);
    EXPECT_EQ(rows(), 3);

    controller->clear(true);
    c.add(Frame::text, "four");
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(shown(), std::vector<std::string> {"four"});
    EXPECT_EQ(controller->tableModel()->message(0)->number(), 0u);
    // The engine dropped the first three: a new inspection lists only the later one.
    inspect(c);
    EXPECT_EQ(shown(), std::vector<std::string> {"four"});
    EXPECT_EQ(controller->tableModel()->message(0)->number(), 0u);
}

TEST_F(WebSocketMessageListControllerTest, AltClickAndTheListsMenuDropTheMessagesForEveryReader)
{
    WebSocketConversation c;
    c.add(Frame::text, "one");
    c.add(Frame::text, "two");
    inspect(c);
    QToolButton* trash = controller->searchBarController()->clearButton();
    EXPECT_NE(trash->toolTip().indexOf(QStringLiteral("drops the flow's recorded messages for good")), -1);
    EXPECT_EQ(trash->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(controller->tableView()->contextMenuPolicy(), Qt::CustomContextMenu);

    QTest::mouseClick(trash, Qt::LeftButton);
    EXPECT_EQ(rows(), 0);
    inspect(c);
    EXPECT_EQ(rows(), 2) << "a plain click only empties the list";

    QTest::mouseClick(trash, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(rows(), 0);
    c.add(Frame::text, "three");
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(controller->tableModel()->message(0)->number(), 0u);
    // Another poller of the flow, behind by all of them, gets the later one once.
    const auto other = c.poll();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0]->data().toByteArray(), QByteArray("three"));
    EXPECT_TRUE(c.poll().empty());

    std::unique_ptr<QMenu> menu(controller->makeClearMenu());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Clear"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Clear Recorded Messages"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(rows(), 0);
    inspect(c);
    EXPECT_EQ(shown(), std::vector<std::string> {"three"});
    menu->actions()[1]->trigger();
    inspect(c);
    EXPECT_EQ(rows(), 0) << "the engine dropped it";
    c.add(Frame::text, "four");
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; }));
    EXPECT_EQ(c.poll().size(), 1u);
}

TEST_F(WebSocketMessageListControllerTest, ThePollerStopsWhenItsFlowIsGone)
{
    auto c = std::make_unique<WebSocketConversation>();
    inspect(*c);
    const auto poller = controller->messagePoller();
    ASSERT_TRUE(poller->isPolling());
    c.reset();
    ASSERT_TRUE(spinUntil([&] { return !poller->isPolling(); }));
    // No flow: no poller, an empty list.
    controller->setMessagePoller(nullptr);
    controller->messagePollerDidChange();
    EXPECT_EQ(rows(), 0);
}

TEST_F(WebSocketMessageListControllerTest, FindGoesToTheFilterFieldAndOnlyItsFirstItemIsEnabled)
{
    QAction find(QStringLiteral("Find"));
    find.setProperty(kMenuItemActionProperty, QStringLiteral("performFindPanelAction:"));
    for (int tag : {1, 2, 3, 7}) {
        find.setProperty(kMenuItemTagProperty, tag);
        EXPECT_EQ(controller->validateMenuItem(&find), tag == 1) << tag;
    }
    controller->activateWindow();
    controller->performFindPanelAction(&find);
    EXPECT_TRUE(spinUntil([&] { return controller->searchBarController()->searchField()->hasFocus(); }));

    // A list never shown in a window has nothing to focus.
    WebSocketMessageListController unshown;
    unshown.performFindPanelAction(&find);
    EXPECT_EQ(unshown.focusWidget(), nullptr);
}

TEST_F(WebSocketMessageListControllerTest, TheDirectionPopUpsTextFollowsAnAppearanceSwitch)
{
    const QPalette original = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });
    const auto themed = [](QColor window, QColor text) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Button, window);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Text, text);
        return palette;
    };
    const QPalette dark = themed(QColor(30, 30, 30), QColor(235, 235, 235));
    const QPalette light = themed(QColor(240, 240, 240), QColor(20, 20, 20));
    const WebSocketKindButton& button = *controller->searchBarController()->kindButton();
    const struct {
        const QPalette* palette;
        float alpha;
    } switches[] = {{&dark, 1.0F}, {&light, 0.85F}, {&dark, 1.0F}};
    for (const auto& step : switches) {
        QApplication::setPalette(*step.palette);
        // What a running application sends each window on a theme switch
        // (a test's application, never run, sends nothing).
        QEvent themeSwitch(QEvent::ApplicationPaletteChange);
        QApplication::sendEvent(controller.get(), &themeSwitch);
        const QColor shown = button.palette().color(QPalette::Active, QPalette::ButtonText);
        EXPECT_EQ(shown.rgb(), step.palette->color(QPalette::ButtonText).rgb());
        EXPECT_NEAR(shown.alphaF(), step.alpha, 0.01);
    }
}

TEST_F(WebSocketMessageListControllerTest, TheListStyleFollowsTheTableFont)
{
    struct Case {
        qint64 size;
        TextFindableTableListStylePolicy::GridStyle grid;
        bool scaled;
    };
    for (const Case& c : {Case {11, TextFindableTableListStylePolicy::GridStyle::dashedHorizontal, false},
                          Case {16, TextFindableTableListStylePolicy::GridStyle::solidHorizontal, true}}) {
        SCOPED_TRACE(c.size);
        Keys::tableFontSize().set(FontSize(c.size));
        ASSERT_TRUE(spinUntil([&] { return controller->listFontOptionsWatcher().tableFontSize().intValue == c.size; }));
        EXPECT_EQ(controller->listStyle().gridStyleMask, c.grid);
        EXPECT_EQ(controller->listStyle().cellInsetsScale > 1.0, c.scaled);
        const double expected = std::ceil(controller->listFontOptionsWatcher().lineHeight(QFont::Normal)
                                          + std::round(controller->listStyle().cellInsetsScale * 8));
        EXPECT_EQ(controller->tableView()->verticalHeader()->defaultSectionSize(), static_cast<int>(expected));
        auto* cell = dynamic_cast<InspectorListInsetsScalableCell*>(controller->tableView()->itemDelegateForColumn(0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->insetsScale(), controller->listStyle().cellInsetsScale);
    }
}

// ---- The filter bar ---------------------------------------------------------------------

TEST_F(WebSocketMessageListControllerTest, TheBarEditsTheParametersAndStoresTheSwitches)
{
    WebSocketConversation c;
    c.add(Frame::text, "Hello", Way::outbound);
    c.add(Frame::ping, "", Way::inbound);
    inspect(c);
    auto* bar = controller->searchBarController();
    EXPECT_FALSE(magnifierOn());

    // Ping and pong hidden: the magnifier shows it with an empty field.
    bar->togglePingPongFrame(searchMenuItem(4));
    EXPECT_TRUE(searchMenuItem(4)->isChecked());
    EXPECT_TRUE(InspectorKeys::webSocketHidePingPongFrame().get());
    EXPECT_TRUE(magnifierOn());
    EXPECT_EQ(rows(), 1);
    bar->togglePingPongFrame(searchMenuItem(4));
    EXPECT_FALSE(magnifierOn());
    EXPECT_EQ(rows(), 2);

    // A direction alone does not light it.
    bar->kindButton()->setCurrentIndex(1);
    bar->kindButtonClicked(bar->kindButton());
    EXPECT_EQ(controller->filterParameters()->direction.get(), WebSocketMessageDirection::outbound);
    EXPECT_FALSE(magnifierOn());
    bar->kindButton()->setCurrentIndex(2);
    bar->kindButtonClicked(bar->kindButton());
    EXPECT_EQ(controller->filterParameters()->direction.get(), WebSocketMessageDirection::inbound);
    bar->kindButton()->addItem(QStringLiteral("Other"));
    bar->kindButton()->setCurrentIndex(3);
    bar->kindButtonClicked(bar->kindButton());
    EXPECT_EQ(controller->filterParameters()->direction.get(), WebSocketMessageDirection::inbound);
    bar->kindButtonClicked(nullptr);
    bar->kindButton()->setCurrentIndex(0);
    bar->kindButtonClicked(bar->kindButton());
    EXPECT_FALSE(controller->filterParameters()->direction.get());

    // Match case with an empty field: stored and checked, the list untouched.
    QSignalSpy resets(controller->tableModel(), &QAbstractItemModel::modelReset);
    bar->toggleMatchCase(searchMenuItem(1));
    EXPECT_TRUE(searchMenuItem(1)->isChecked());
    EXPECT_TRUE(InspectorKeys::webSocketFilterMatchCase().get());
    EXPECT_TRUE(controller->filterParameters()->matchCase.get());
    EXPECT_EQ(resets.count(), 0);
    bar->toggleMatchCase(nullptr); // not a menu item
    EXPECT_TRUE(controller->filterParameters()->matchCase.get());

    // Typing filters; a text lights the magnifier.
    bar->searchField()->setText(QStringLiteral("hello"));
    EXPECT_TRUE(magnifierOn());
    EXPECT_EQ(rows(), 0); // case must match
    bar->toggleMatchCase(searchMenuItem(1));
    EXPECT_EQ(shown(), std::vector<std::string> {"Hello"});
    bar->toggleMatchWord(searchMenuItem(2));
    bar->toggleRegularExpression(searchMenuItem(3));
    EXPECT_TRUE(InspectorKeys::webSocketFilterMatchWord().get());
    EXPECT_TRUE(InspectorKeys::webSocketFilterUseRegex().get());
}

// A long message copied and pasted into the filter: far too long for a
// pattern, it is found as written, in any case, and the field says where it
// cut the paste, in a tip over the list above the bar.
TEST_F(WebSocketMessageListControllerTest, ALongPastedFilterIsFoundAsWrittenAndItsCutIsTold)
{
    controller->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.get()));
    std::string pasted;
    for (int i = 0; pasted.size() < 70'000; ++i)
        pasted += "{\"n\": " + std::to_string(i) + ", \"v\": \"(a+b)*[C]?\"} ";
    pasted.resize(70'000);
    std::string lower = pasted;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string almost = lower;
    almost[40'000] = '#'; // past the first 32 Ki
    WebSocketConversation c;
    c.add(Frame::text, "hay", Way::inbound);
    c.add(Frame::text, almost, Way::inbound);
    c.add(Frame::text, lower, Way::outbound);
    inspect(c);
    ASSERT_EQ(rows(), 3);

    ActionBarSearchField* field = controller->searchBarController()->searchField();
    QTest::mouseClick(field, Qt::LeftButton, {}, field->searchTextRect().center());
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }));
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString::fromStdString(pasted.substr(0, kSearchFieldMaximumLength)));
    ASSERT_TRUE(spinUntil([&] { return rows() == 1; })) << rows();
    EXPECT_EQ(shown(), std::vector<std::string> {lower});
    CutPasteNotice* notice = field->cutPasteNotice();
    ASSERT_TRUE(spinUntil([&] { return notice->isVisible(); })) << "the cut paste was not told";
    EXPECT_EQ(notice->textLabel()->text(),
              "The pasted text was cut to its first 65,536 characters, as many as the search field holds.");
    EXPECT_LE(notice->geometry().bottom(), field->mapTo(notice->parentWidget(), QPoint(0, 0)).y());

    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(rows(), 1);
}

TEST_F(WebSocketMessageListControllerTest, ANewListStartsWithTheStoredSwitches)
{
    InspectorKeys::webSocketHidePingPongFrame().set(true);
    InspectorKeys::webSocketFilterMatchWord().set(true);
    makeController();
    EXPECT_TRUE(controller->filterParameters()->hidePingPongFrame.get());
    EXPECT_TRUE(searchMenuItem(4)->isChecked());
    EXPECT_TRUE(searchMenuItem(2)->isChecked());
    EXPECT_FALSE(searchMenuItem(1)->isChecked());
    EXPECT_TRUE(magnifierOn());
    // Direction and text start afresh.
    EXPECT_FALSE(controller->filterParameters()->direction.get());
    EXPECT_TRUE(controller->searchBarController()->searchField()->text().isEmpty());
    EXPECT_EQ(controller->searchBarController()->kindButton()->currentIndex(), 0);
}

} // namespace
} // namespace vardun
