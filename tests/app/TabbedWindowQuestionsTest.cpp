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
#include "tests/app/TabbedWindowTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::activate;
using testing::answerQuestion;
using testing::pickInMenuBar;
using testing::press;
using testing::shownQuestions;
using testing::theQuestion;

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
        testing::closeSessionWindows(windowManager());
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

    bool isOpen(SessionWindowController* controller) { return testing::isOpen(windowManager(), controller); }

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
    testing::CloseAnswers answers;
    answers.watch(asking->window());
    const auto inFront = [](QWidget* window) { return SessionWindowController::shownIn(window); };

    activate(*host);
    ASSERT_EQ(inFront(host), other);
    testing::clickCloseButton(asking);
    QPointer<QMessageBox> question = theQuestion();
    ASSERT_TRUE(question);
    ASSERT_EQ(inFront(question->parentWidget()), asking) << "the question stands over its tab";

    activate(*alone->window());
    int beepsBefore = beeps;
    EXPECT_TRUE(pickInMenuBar(QStringLiteral("&Window"), other->session()->title()));
    EXPECT_TRUE(testing::spinUntil([&] { return beeps > beepsBefore; })) << "the other tab cannot come forward";
    EXPECT_EQ(inFront(host), asking) << "the tab asking stays in front";
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(shownQuestions().size(), 1u);

    activate(*alone->window());
    beepsBefore = beeps;
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(testing::spinUntil([&] { return beeps > beepsBefore; }));
    EXPECT_EQ(quits, 0) << "the quit waits for no question it cannot ask";
    EXPECT_EQ(shownQuestions().size(), 1u) << "no second question over the window";
    EXPECT_EQ(inFront(host), asking) << "the tab asking stays in front";
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(inFront(question->parentWidget()), asking);

    answerQuestion(question, QStringLiteral("Cancel"));
    ASSERT_TRUE(answers.waitFor(asking->window(), false));
    EXPECT_TRUE(shownQuestions().empty());
    EXPECT_TRUE(isOpen(asking) && isOpen(other));
    activate(*alone->window());
    beepsBefore = beeps;
    EXPECT_TRUE(pickInMenuBar(QStringLiteral("&Window"), other->session()->title()));
    EXPECT_TRUE(testing::spinUntil([&] { return inFront(host) == other; })) << "answered, the other tab comes forward";
    EXPECT_EQ(beeps, beepsBefore);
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

        activate(*alone->window());
        press(QKeySequence(Qt::CTRL | Qt::Key_Q));
        std::vector<SessionWindowController*> asked;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("question " + std::to_string(i));
            QPointer<QMessageBox> question = theQuestion();
            ASSERT_TRUE(question);
            ASSERT_TRUE(delegate->isTerminationReplyPending()) << "the quit waits for the answer";
            SessionWindowController* shown = SessionWindowController::shownIn(question->parentWidget());
            ASSERT_TRUE(std::count(all.begin(), all.end(), shown) == 1 && isOpen(shown))
                << "the question stands over an open tab or window";
            EXPECT_EQ(std::count(asked.begin(), asked.end(), shown), 0) << "asked once";
            if (i == 0)
                EXPECT_EQ(shown, left) << "the active session first";
            asked.push_back(shown);
            const bool cancels = i == cancelAt;
            answerQuestion(question, cancels ? QStringLiteral("Cancel") : QStringLiteral("Don’t Save"));
            if (cancels) {
                ASSERT_TRUE(testing::spinUntil([&] { return !delegate->isTerminationReplyPending(); }))
                    << "the quit is called off";
                EXPECT_TRUE(shownQuestions().empty()) << "Cancel asks nothing more";
                EXPECT_TRUE(isOpen(shown));
                EXPECT_EQ(windowManager().windowControllers().size(), size_t(3 - i));
                break;
            }
            EXPECT_TRUE(testing::spinUntil([&] { return !isOpen(shown); })) << "what it was asked over closed";
            EXPECT_EQ(windowManager().windowControllers().size(), size_t(2 - i)) << "the others stay until asked";
        }
        if (cancelAt < 0)
            EXPECT_TRUE(testing::spinUntil([&] { return quits > 0; })) << "Vardun quits after the last";
        EXPECT_EQ(quits, cancelAt < 0 ? 1 : 0);

        testing::closeSessionWindows(windowManager());
        ASSERT_TRUE(windowManager().windowControllers().empty());
    }
}

} // namespace
} // namespace vardun
