// Questions in a window with tabs, with the application's message boxes: a
// question keeps standing over the tab it is about until it is answered
// (the Window menu and a quit from another window neither switch that tab
// away nor ask another over it), and a quit asks each tab and window over
// itself, one question at a time.

#include "app/AppDelegate.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/services/ApplicationServices.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules/RulesLibraryStore.h"
#include "session_window/WindowTabGroup.h"
#include "sessions/Session.h"
#include "tests/app/ShellTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class TabbedWindowQuestionsTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        appServices.sessionWindows.setRecordingEnabled = services.setRecordingEnabled;
        appServices.sessionWindows.chooseSavePath = services.chooseSavePath;
        delegate = appServices.makeDelegate(*sessionManager);
        delegate->services().quitApplication = [this] { ++quits; };
        setSystemBeepForTesting([this] { ++beeps; });
    }

    void TearDown() override
    {
        setSystemBeepForTesting({});
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                box->reject();
        }
        settle();
        Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
        for (SessionWindowController* controller : std::vector(windowManager().windowControllers()))
            controller->window()->close();
        settle();
        delegate.reset();
        settle();
        std::filesystem::remove_all(RulesStorageLocation::rulesRootDirectory());
        ShellWindowTest::TearDown();
    }

    SessionWindowManager& windowManager() { return delegate->sessionWindowManager(); }

    // A new session, as a tab of the window in front or a window of its
    // own, with a captured flow when it is to need saving.
    SessionWindowController* openSession(bool asTab, bool unsaved)
    {
        SessionWindowController* controller = windowManager().openNewSession(nullptr, asTab);
        settle();
        if (unsaved)
            controller->session()->appendFlow(testing::makeTestFlow().flow);
        return controller;
    }

    bool isOpen(SessionWindowController* controller)
    {
        const auto& open = windowManager().windowControllers();
        return std::find(open.begin(), open.end(), controller) != open.end();
    }

    static void activate(QWidget* window)
    {
        window->raise();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    static QWidget* frontTabOf(QWidget* topLevel) { return WindowTabGroup::selectedWindowOf(topLevel); }

    static std::vector<QMessageBox*> shownQuestions()
    {
        std::vector<QMessageBox*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                shown.push_back(box);
        }
        return shown;
    }

    // The one question on screen, once it shows.
    static QMessageBox* theQuestion()
    {
        testing::spinUntil([] { return !shownQuestions().empty(); });
        const std::vector<QMessageBox*> shown = shownQuestions();
        EXPECT_EQ(shown.size(), 1u) << "one question at a time";
        return shown.empty() ? nullptr : shown.front();
    }

    static void answer(QMessageBox* box, const QString& button)
    {
        for (QAbstractButton* candidate : box->buttons()) {
            if (candidate->text() == button) {
                QTest::mouseClick(candidate, Qt::LeftButton);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
    }

    // A key as the keyboard sends it, where the focus of the front window is.
    static void press(const QKeySequence& key)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        const QKeyCombination combination = key[0];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
        settle();
    }

    // Picks Window > `title` from the front window's menu bar: a click on
    // the bar, then Down and Return.
    static void pickInWindowMenu(const QString& title)
    {
        QWidget* front = QApplication::activeWindow();
        ASSERT_NE(front, nullptr);
        QMenuBar* bar = front->layout() ? qobject_cast<QMenuBar*>(front->layout()->menuBar()) : nullptr;
        if (auto* main = qobject_cast<QMainWindow*>(front))
            bar = qobject_cast<QMenuBar*>(main->menuWidget());
        ASSERT_NE(bar, nullptr);
        QAction* windowMenu = nullptr;
        for (QAction* top : bar->actions()) {
            if (top->text() == QStringLiteral("&Window"))
                windowMenu = top;
        }
        ASSERT_NE(windowMenu, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(windowMenu).center());
        QMenu* menu = windowMenu->menu();
        ASSERT_TRUE(testing::spinUntil(
            [&] { return menu->isVisible() && QGuiApplication::focusWindow() == menu->windowHandle(); }));
        for (int i = 0; i <= menu->actions().size(); ++i) {
            if (menu->activeAction() && menu->activeAction()->text() == title) {
                QTest::keyClick(menu, Qt::Key_Return);
                settle();
                return;
            }
            QTest::keyClick(menu, Qt::Key_Down);
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        FAIL() << "no item " << title.toStdString() << " in the Window menu";
    }

    static void clickCloseButtonOf(SessionWindowController* tab)
    {
        auto* tabs =
            WindowTabGroup::hostOf(tab->window())->findChild<QTabWidget*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(tabs, nullptr);
        QWidget* button = tabs->tabBar()->tabButton(tabs->indexOf(tab->window()), QTabBar::RightSide);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    MessageBoxAlertPresenter boxes;
    ApplicationServices appServices {boxes};
    std::unique_ptr<AppDelegate> delegate;
    int quits = 0;
    int beeps = 0;
};

// A tab's question up, from a window of its own: the Window menu's item for
// the other tab and a quit (which would ask that tab first) beep and leave
// the question over its tab, alone; once it is answered, the item brings
// the other tab forward.
TEST_F(TabbedWindowQuestionsTest, AQuestionKeepsItsTabInFrontUntilItIsAnswered)
{
    SessionWindowController* asking = openSession(false, true);
    SessionWindowController* other = openSession(true, true);
    SessionWindowController* alone = openSession(false, false);
    QWidget* host = WindowTabGroup::hostOf(asking->window());
    ASSERT_EQ(WindowTabGroup::hostOf(other->window()), host);
    ASSERT_NE(alone->window(), host);
    // The quit asks the active session first.
    ASSERT_TRUE(sessionManager->activateSession(other->session()));

    activate(host);
    ASSERT_EQ(frontTabOf(host), other->window());
    clickCloseButtonOf(asking);
    QPointer<QMessageBox> question = theQuestion();
    ASSERT_TRUE(question);
    ASSERT_EQ(frontTabOf(question->parentWidget()), asking->window()) << "the question stands over its tab";

    activate(alone->window());
    int beepsBefore = beeps;
    pickInWindowMenu(other->session()->title());
    EXPECT_GT(beeps, beepsBefore) << "the other tab cannot come forward";
    EXPECT_EQ(frontTabOf(host), asking->window()) << "the tab asking stays in front";
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(shownQuestions().size(), 1u);

    activate(alone->window());
    beepsBefore = beeps;
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_GT(beeps, beepsBefore);
    EXPECT_EQ(quits, 0) << "the quit waits for no question it cannot ask";
    EXPECT_EQ(shownQuestions().size(), 1u) << "no second question over the window";
    EXPECT_EQ(frontTabOf(host), asking->window()) << "the tab asking stays in front";
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(frontTabOf(question->parentWidget()), asking->window());

    answer(question, QStringLiteral("Cancel"));
    EXPECT_TRUE(shownQuestions().empty());
    EXPECT_TRUE(isOpen(asking) && isOpen(other));
    activate(alone->window());
    beepsBefore = beeps;
    pickInWindowMenu(other->session()->title());
    EXPECT_EQ(beeps, beepsBefore);
    EXPECT_TRUE(testing::spinUntil([&] { return frontTabOf(host) == other->window(); }))
        << "answered, the other tab comes forward";
}

// Quit from a window of its own beside a window of two tabs, all three with
// unsaved flows: each question stands alone over its tab or window, the
// tab brought to the front; Don't Save closes what it was asked over, and
// after the last Vardun quits. A Cancel keeps that one and the rest.
TEST_F(TabbedWindowQuestionsTest, QuitAsksEachTabAndWindowOverItselfOneAtATime)
{
    // The granted quit last: the application ends only once.
    for (int cancelAt : {0, 1, 2, -1}) {
        SCOPED_TRACE(cancelAt < 0 ? std::string("Don't Save to all") : "Cancel at " + std::to_string(cancelAt));
        quits = 0;
        Keys::promptBeforeClosingUnsavedSessionWindow().set(true);
        SessionWindowController* left = openSession(false, true);
        SessionWindowController* right = openSession(true, true);
        SessionWindowController* alone = openSession(false, true);
        ASSERT_EQ(WindowTabGroup::hostOf(left->window()), WindowTabGroup::hostOf(right->window()));
        ASSERT_EQ(WindowTabGroup::of(alone->window()), nullptr);
        // The tab behind is asked before the one in front.
        ASSERT_TRUE(sessionManager->activateSession(left->session()));
        const std::vector<SessionWindowController*> all {left, right, alone};

        activate(alone->window());
        press(QKeySequence(Qt::CTRL | Qt::Key_Q));
        std::vector<SessionWindowController*> asked;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("question " + std::to_string(i));
            QPointer<QMessageBox> question = theQuestion();
            ASSERT_TRUE(question);
            QWidget* over = frontTabOf(question->parentWidget());
            SessionWindowController* shown = nullptr;
            for (SessionWindowController* controller : all) {
                if (isOpen(controller) && controller->window() == over)
                    shown = controller;
            }
            ASSERT_NE(shown, nullptr) << "the question stands over an open tab or window";
            EXPECT_EQ(std::count(asked.begin(), asked.end(), shown), 0) << "asked once";
            if (i == 0)
                EXPECT_EQ(shown, left) << "the active session first";
            asked.push_back(shown);
            const bool cancels = i == cancelAt;
            answer(question, cancels ? QStringLiteral("Cancel") : QStringLiteral("Don’t Save"));
            ASSERT_TRUE(testing::spinUntil([&] { return !question || !question->isVisible(); }));
            if (cancels) {
                settle();
                EXPECT_TRUE(shownQuestions().empty()) << "Cancel asks nothing more";
                EXPECT_TRUE(isOpen(shown));
                EXPECT_EQ(windowManager().windowControllers().size(), size_t(3 - i));
                break;
            }
            EXPECT_TRUE(testing::spinUntil([&] { return !isOpen(shown); })) << "what it was asked over closed";
            EXPECT_EQ(windowManager().windowControllers().size(), size_t(2 - i)) << "the others stay until asked";
        }
        EXPECT_EQ(quits, cancelAt < 0 ? 1 : 0);

        Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
        for (SessionWindowController* controller : std::vector(windowManager().windowControllers()))
            controller->window()->close();
        settle();
        ASSERT_TRUE(windowManager().windowControllers().empty());
    }
}

} // namespace
} // namespace vardun
