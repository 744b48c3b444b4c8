// Closing a window with tabs, with the real questions: each question stands
// over the tab it is about, its Save proposes that tab's session, the next
// question comes once the answered tab has gone, and the window goes when
// every tab approved (a Cancel keeps the rest).

#include "app/MessageBoxAlertPresenter.h"
#include "foundation/settings_keys/Keys.h"
#include "session_window/SessionWindowController.h"
#include "session_window/WindowTabGroup.h"
#include "sessions/Session.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vardun {
namespace {

enum class CloseAnswer { save, dontSave, cancel };

const char* closeAnswerName(CloseAnswer answer)
{
    switch (answer) {
    case CloseAnswer::save:
        return "Save";
    case CloseAnswer::dontSave:
        return "Don’t Save";
    case CloseAnswer::cancel:
        return "Cancel";
    }
    return "";
}

// Session windows with the application's message boxes for their questions;
// the save panel writes into a folder of the test's and says what it was
// asked.
class TabbedWindowCloseTest : public testing::ShellWindowTest {
protected:
    struct Panel {
        // Only compared: the tab it was asked for closes once saved.
        const QWidget* window;
        QString proposedName;
    };

    void SetUp() override
    {
        ShellWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        boxed.setRecordingEnabled = services.setRecordingEnabled;
        boxed.chooseSavePath = [this](QWidget* window, const FilePanelOptions& options,
                                      std::function<void(std::optional<QString>)> done) {
            delete options.accessory;
            panels.push_back({window, options.proposedName});
            done(folder.filePath(options.proposedName + QStringLiteral(".vardun")));
        };
        manager = std::make_unique<SessionWindowManager>(*sessionManager, boxed);
    }

    // `count` tabs of sessions with flows, in this order, the last in front.
    std::vector<SessionWindowController*> tabs(int count)
    {
        std::vector<SessionWindowController*> opened;
        answers.clear();
        for (int i = 0; i < count; ++i) {
            opened.push_back(open(unsavedSession(), opened.empty() ? nullptr : opened.back()->window(), true));
            answers.watch(opened.back()->window());
        }
        testing::activate(*WindowTabGroup::hostOf(opened.back()->window()));
        return opened;
    }

    bool isOpen(SessionWindowController* controller) const { return testing::isOpen(*manager, controller); }

    // What stays goes without questions before the next case.
    void closeTheRest()
    {
        testing::closeSessionWindows(*manager);
        Keys::promptBeforeClosingUnsavedSessionWindow().set(true);
        ASSERT_TRUE(manager->windowControllers().empty());
    }

    // Answers the question on screen, which must stand over a tab still
    // open: its Save proposes that tab's session and writes it, and
    // whatever closes is that tab. Answers the tab it stood over, or null
    // when the answer went elsewhere.
    SessionWindowController* answerShownQuestion(const std::vector<SessionWindowController*>& all, CloseAnswer answer)
    {
        QMessageBox* box = testing::theQuestion();
        if (!box) {
            ADD_FAILURE() << "no question shown";
            return nullptr;
        }
        EXPECT_EQ(box->text(), QStringLiteral("Do you want to save this session before closing?"));
        SessionWindowController* asked = SessionWindowController::shownIn(box->parentWidget());
        if (std::count(all.begin(), all.end(), asked) != 1 || !isOpen(asked)) {
            ADD_FAILURE() << "the question stands over no open tab";
            return nullptr;
        }
        // Over that tab itself or the window hosting it, not over a tab behind it.
        EXPECT_TRUE(box->parentWidget() == asked->window()
                    || box->parentWidget() == WindowTabGroup::hostOf(asked->window()))
            << "the question stands over another tab";
        const QString title = asked->session()->title();
        const size_t panelsBefore = panels.size();
        std::vector<std::pair<SessionWindowController*, QString>> openBefore;
        for (SessionWindowController* controller : all) {
            if (isOpen(controller))
                openBefore.emplace_back(controller, controller->session()->title());
        }
        // Its controller goes as the answer closes the tab.
        const QWidget* askedWindow = asked->window();
        testing::answerQuestion(box, QString::fromUtf8(closeAnswerName(answer)));
        if (answer == CloseAnswer::save) {
            EXPECT_TRUE(testing::spinUntil([&] { return panels.size() > panelsBefore; })) << "a save panel";
            if (panels.size() > panelsBefore) {
                EXPECT_EQ(panels.back().proposedName.toStdString(), title.toStdString())
                    << "Save proposes the session shown";
                EXPECT_EQ(panels.back().window, askedWindow) << "the panel is the shown tab's";
                EXPECT_TRUE(QFileInfo::exists(folder.filePath(title + QStringLiteral(".vardun"))));
            }
        }
        if (answer == CloseAnswer::cancel)
            return asked;
        const bool closed = testing::spinUntil([&] { return !isOpen(asked); });
        EXPECT_TRUE(closed) << title.toStdString() << ", the tab the question stood over, closed";
        bool othersStay = true;
        for (const auto& [controller, name] : openBefore) {
            if (controller != asked && !isOpen(controller)) {
                othersStay = false;
                ADD_FAILURE() << name.toStdString() << " was not asked and closed";
            }
        }
        return closed && othersStay ? asked : nullptr;
    }

    MessageBoxAlertPresenter boxes;
    SessionWindowServices boxed {boxes};
    QTemporaryDir folder;
    std::vector<Panel> panels;
    // The tabs' answered questions, as their windows tell them.
    testing::CloseAnswers answers;
};

// The window's close, its tabs' questions answered Don't Save but one, at
// each place in the order of the questions, answered Save, Don't Save or
// Cancel. The tab in front is asked first.
TEST_F(TabbedWindowCloseTest, EachQuestionStandsOverItsTabAndTheWindowClosesWhenEveryTabApproved)
{
    for (int count : {2, 3}) {
        for (int position = 0; position < count; ++position) {
            for (CloseAnswer answer : {CloseAnswer::save, CloseAnswer::dontSave, CloseAnswer::cancel}) {
                SCOPED_TRACE(std::to_string(count) + " tabs, the question at " + std::to_string(position) + " answered "
                             + closeAnswerName(answer));
                std::vector<SessionWindowController*> all = tabs(count);
                QPointer<QWidget> host = WindowTabGroup::hostOf(all.back()->window());
                ASSERT_TRUE(qobject_cast<WindowTabGroup*>(host.data()));
                EXPECT_FALSE(host->close()) << "the tabs ask first";

                std::vector<SessionWindowController*> asked;
                for (int i = 0; i <= position; ++i) {
                    SCOPED_TRACE("question " + std::to_string(i));
                    SessionWindowController* over = answerShownQuestion(all,
                                                                        i == position ? answer : CloseAnswer::dontSave);
                    ASSERT_NE(over, nullptr);
                    EXPECT_EQ(std::count(asked.begin(), asked.end(), over), 0) << "asked once";
                    asked.push_back(over);
                    if (i == 0)
                        EXPECT_EQ(over, all.back()) << "the tab in front first";
                }
                if (answer == CloseAnswer::cancel) {
                    ASSERT_TRUE(answers.waitFor(asked.back()->window(), false));
                    EXPECT_TRUE(testing::shownQuestions().empty()) << "Cancel asks nothing more";
                    EXPECT_EQ(manager->windowControllers().size(), size_t(count - position));
                    EXPECT_TRUE(isOpen(asked.back()));
                    EXPECT_TRUE(WindowTabGroup::hostOf(asked.back()->window())->isVisible()) << "the window stays";
                    EXPECT_EQ(SessionWindowController::shownIn(WindowTabGroup::hostOf(asked.back()->window())),
                              asked.back())
                        << "showing the tab cancelled";
                } else {
                    for (int i = position + 1; i < count; ++i) {
                        SCOPED_TRACE("question " + std::to_string(i));
                        asked.push_back(answerShownQuestion(all, CloseAnswer::dontSave));
                        ASSERT_NE(asked.back(), nullptr);
                    }
                    EXPECT_TRUE(testing::spinUntil([&] { return !host; })) << "the window went";
                    EXPECT_TRUE(manager->windowControllers().empty());
                }
                ASSERT_NO_FATAL_FAILURE(closeTheRest());
            }
        }
    }
}

// A tab's own close button, on a tab behind another: the tab comes to the
// front and its question stands over it; the other tab is left alone.
TEST_F(TabbedWindowCloseTest, ATabsCloseButtonBringsItForwardBeforeItAsks)
{
    for (CloseAnswer answer : {CloseAnswer::save, CloseAnswer::dontSave, CloseAnswer::cancel}) {
        SCOPED_TRACE(closeAnswerName(answer));
        std::vector<SessionWindowController*> all = tabs(2);
        SessionWindowController* behind = all.front();
        QWidget* behindWindow = behind->window();
        ASSERT_NE(testing::pageShownWith(behindWindow), behindWindow);
        ASSERT_NO_FATAL_FAILURE(testing::clickCloseButton(behind));

        EXPECT_EQ(answerShownQuestion(all, answer), behind);
        ASSERT_TRUE(answers.waitFor(behindWindow, answer != CloseAnswer::cancel));
        EXPECT_TRUE(testing::shownQuestions().empty()) << "the other tab is not asked";
        EXPECT_TRUE(isOpen(all.back()));
        EXPECT_EQ(isOpen(behind), answer == CloseAnswer::cancel);

        ASSERT_NO_FATAL_FAILURE(closeTheRest());
    }
}

// A question stays up over its tab when the window's other tab goes (a
// quit closing it, say) and the group dissolves around it; its answer
// still counts.
TEST_F(TabbedWindowCloseTest, AQuestionOutlivesTheGroupDissolvingAroundItsTab)
{
    SessionWindowController* quiet = open(sessionManager->newSession());
    SessionWindowController* asking = open(unsavedSession(), quiet->window(), true);
    QPointer<QWidget> host = WindowTabGroup::hostOf(asking->window());
    ASSERT_TRUE(qobject_cast<WindowTabGroup*>(host.data()));
    EXPECT_FALSE(asking->window()->close());
    QPointer<QMessageBox> question = testing::theQuestion();
    ASSERT_TRUE(question);

    quiet->window()->close(); // Nothing to save: it goes at once.
    EXPECT_TRUE(testing::spinUntil([&] { return !host; })) << "the group dissolved";
    ASSERT_TRUE(question) << "the question stays";
    EXPECT_TRUE(testing::spinUntil([&] { return question->isVisible(); }));
    EXPECT_EQ(question->parentWidget(), asking->window());
    testing::answerQuestion(question, QString::fromUtf8(closeAnswerName(CloseAnswer::dontSave)));
    EXPECT_TRUE(testing::spinUntil([&] { return !isOpen(asking); }));
}

} // namespace
} // namespace vardun
