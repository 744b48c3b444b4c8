// Widgets inside a tab behave as they would in a window of their own as the
// tab goes behind another and as their own tab's session changes behind it:
// a table ends its editing, the URL viewer a tab opened keeps that tab's
// session in its title.

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "foundation/settings_keys/Keys.h"
#include "info_bar/InfoGrid.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "ui_common/TableViewBase.h"
#include "url_viewer/URLViewerController.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class TabWidgetsTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        Keys::shownCopyURLHint().set(true);
        makeDelegate();
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    // A window of two tabs, the second (returned) in front; `first` is the
    // one behind.
    SessionWindowController* openTwoTabs(SessionWindowController*& first)
    {
        first = delegate->sessionWindowManager().openNewSession(nullptr);
        settle();
        first->window()->resize(1200, 800);
        testing::activate(*WindowTabGroup::hostOf(first->window()));
        testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
        SessionWindowController* second = delegate->sessionWindowManager().windowControllers().back();
        EXPECT_EQ(WindowTabGroup::selectedWindowOf(WindowTabGroup::hostOf(first->window())), second->window());
        return second;
    }
};

// A cell being edited in the tab in front: a click on the other tab ends
// the editing, its text kept, and the tab coming back gives the focus to
// the table, not to the editor that went.
TEST_F(TabWidgetsTest, ATablesEditingEndsAsItsTabGoesBehind)
{
    SessionWindowController* first = nullptr;
    SessionWindowController* tab = openTwoTabs(first);
    QStandardItemModel model(2, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("accept")));
    model.setItem(1, 0, new QStandardItem(QStringLiteral("host")));
    auto* table = new BaseTableView(tab->window());
    table->setModel(&model);
    table->setResignsCellFirstResponderFollowWindow(true);
    table->setGeometry(20, 120, 300, 120);
    table->show();
    table->raise();

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model.index(1, 0)).center());
    ASSERT_TRUE(table->selectionModel()->isRowSelected(1, {}));
    QTest::keyClick(table, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(model.index(1, 0)));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("referer"));

    ASSERT_NO_FATAL_FAILURE(testing::clickTab(first));
    EXPECT_TRUE(
        testing::spinUntil([&] { return table->indexWidget(model.index(1, 0)) == nullptr; }, testing::kFollowUpLimit))
        << "still editing behind the other tab";
    EXPECT_EQ(model.item(1, 0)->text(), QStringLiteral("referer")) << "the edit was lost";

    ASSERT_NO_FATAL_FAILURE(testing::clickTab(tab));
    EXPECT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == table; }, testing::kFollowUpLimit))
        << "the focus went to "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    delete table;
}

// The URL viewer a tab opened (Alt and a click on the request line's
// method) follows its flow as the response comes, while another tab is in
// front: its title names the tab's own session.
TEST_F(TabWidgetsTest, TheURLViewerOfATabBehindKeepsItsSessionInTheTitle)
{
    SessionWindowController* first = nullptr;
    SessionWindowController* tab = openTwoTabs(first);
    ASSERT_NE(first->window()->windowTitle(), tab->window()->windowTitle());
    testing::TestFlow exchange = testing::makeTestFlow("GET /a HTTP/1.1\r\nHost: example.test\r\n\r\n");
    tab->session()->appendFlow(exchange.flow);
    tab->session()->evaluateFlows({exchange.flow}, FlowAdditionAction::supplement);
    tab->dispatcher().selectFlow(exchange.flow->flowID());
    settle();
    RequestLineView* line = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (QWidget* each : tab->window()->findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<RequestLineView*>(each); found && found->isVisible())
                line = found;
        }
        return line != nullptr;
    }));
    QTest::mouseClick(line->methodButton(), Qt::LeftButton, Qt::AltModifier);
    URLViewerController* viewer = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (QWidget* each : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<URLViewerController*>(each); found && found->isVisible())
                viewer = found;
        }
        return viewer != nullptr;
    })) << "the URL viewer did not open";
    const QString title = viewer->windowTitle();
    ASSERT_EQ(title.toStdString(), (QStringLiteral("URL #1 — ") + tab->session()->title()).toStdString());

    testing::activate(*WindowTabGroup::hostOf(tab->window()));
    ASSERT_NO_FATAL_FAILURE(testing::clickTab(first));
    exchange.respond("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    settle();
    EXPECT_EQ(viewer->windowTitle().toStdString(), title.toStdString()) << "retitled with the tab in front";
}

// The Window menu's tab items are decided as the window's tabs change, not
// only as their menu opens or their key is pressed: a screen reader finds
// them as they are.
TEST_F(TabWidgetsTest, TheTabItemsFollowTheWindowsTabs)
{
    SessionWindowController* first = nullptr;
    openTwoTabs(first);
    std::vector<QAction*> items;
    for (const char* selector : {"selectNextTab:", "selectPreviousTab:"})
        items.push_back(delegate->mainMenu().action(QString::fromLatin1(selector)));
    const auto enabled = [&](bool wanted) {
        return testing::spinUntil(
            [&] {
                return std::all_of(items.begin(), items.end(),
                                   [&](QAction* item) { return item->isEnabled() == wanted; });
            },
            testing::kFollowUpLimit);
    };
    EXPECT_TRUE(enabled(true)) << "two tabs";
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
    ASSERT_EQ(WindowTabGroup::of(first->window()), nullptr);
    EXPECT_TRUE(enabled(false)) << "one window alone";
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_TRUE(enabled(true)) << "a tab added";
}

} // namespace
} // namespace vardun
