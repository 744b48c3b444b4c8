#include "foundation/settings_keys/Keys.h"
#include "app/MessageBoxAlertPresenter.h"
#include "core/flows/Archive.h"
#include "core/flows/HAR.h"
#include "session_window/SessionFlowsModel.h"
#include "hosting/SessionExportOptions.h"
#include "hosting/SessionWindowCommands.h"
#include "session_window/WindowSplitViewController.h"
#include "session_window/WindowTabGroup.h"
#include "ui_common/SplitViewAutosave.h"
#include "ui_common/WindowSplitView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include "tests/app/ShellTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::kCancel;
using testing::kDontSave;
using testing::ShellWindowTest;

using SessionWindowManagerTest = ShellWindowTest;

TEST_F(SessionWindowManagerTest, PlacementFollowsTheSettingAndTheTabbingPreference)
{
    struct Case {
        SessionOpeningBehavior behavior;
        UserTabbingPreference preference;
        bool fullScreen;
        bool asTab;
    };
    const Case cases[] = {
        {SessionOpeningBehavior::newTab, UserTabbingPreference::manual, false, true},
        {SessionOpeningBehavior::newWindow, UserTabbingPreference::always, true, false},
        {SessionOpeningBehavior::automatic, UserTabbingPreference::always, false, true},
        {SessionOpeningBehavior::automatic, UserTabbingPreference::manual, true, false},
        {SessionOpeningBehavior::automatic, UserTabbingPreference::inFullScreen, true, true},
        {SessionOpeningBehavior::automatic, UserTabbingPreference::inFullScreen, false, false},
    };
    auto* front = open(sessionManager->newSession());
    for (const Case& c : cases) {
        Keys::sessionOpeningBehavior().set(c.behavior);
        manager->userTabbingPreference = [&] { return c.preference; };
        front->window()->setWindowState(c.fullScreen ? Qt::WindowFullScreen : Qt::WindowNoState);
        const auto [target, asTab] = manager->placement(nullptr);
        EXPECT_EQ(target, front->window());
        EXPECT_EQ(asTab, c.asTab) << static_cast<int>(c.behavior) << " " << static_cast<int>(c.preference) << " "
                                  << c.fullScreen;
    }
}

TEST_F(SessionWindowManagerTest, WithoutASessionWindowAnOpenedSessionGetsAWindowOfItsOwn)
{
    Keys::sessionOpeningBehavior().set(SessionOpeningBehavior::newTab);
    QWidget other; // Not a session window, and in front.
    other.show();
    settle();
    EXPECT_EQ(manager->placement(&other), std::make_pair(static_cast<QWidget*>(nullptr), false));

    auto* first = open(sessionManager->newSession());
    ASSERT_NO_FATAL_FAILURE(testing::activate(other));
    // From a window that is not a session window, the front-most session
    // window is the target.
    EXPECT_EQ(manager->placement(&other).first, first->window());
}

TEST_F(SessionWindowManagerTest, AWindowOpenedBesideAnotherIsCascadedAndTheOtherStays)
{
    auto* first = open(sessionManager->newSession());
    first->window()->move(100, 80);
    settle();
    const QPoint before = first->window()->frameGeometry().topLeft();
    auto* second = open(sessionManager->newSession(), first->window(), false);
    EXPECT_EQ(first->window()->frameGeometry().topLeft(), before);
    EXPECT_GT(second->window()->x(), first->window()->x());
    EXPECT_GT(second->window()->y(), first->window()->y());
    EXPECT_EQ(manager->windowControllers(), (std::vector {first, second}));
}

TEST_F(SessionWindowManagerTest, ATabJoinsTheTargetsGroupAndTheSelectedTabIsTheFrontWindow)
{
    auto* first = open(sessionManager->newSession());
    auto* second = open(sessionManager->newSession(), first->window(), true);
    auto* group = WindowTabGroup::of(second->window());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(WindowTabGroup::of(first->window()), group);
    EXPECT_EQ(group->windows(), (QList<QWidget*> {first->window(), second->window()}));
    EXPECT_EQ(manager->frontmostSessionWindow(), second->window());

    first->showWindow();
    settle();
    EXPECT_EQ(manager->frontmostSessionWindow(), first->window());

    // Closing one of two tabs leaves a window of its own.
    second->window()->close();
    settle();
    EXPECT_EQ(WindowTabGroup::of(first->window()), nullptr);
    EXPECT_TRUE(first->window()->isWindow());
    EXPECT_EQ(manager->windowControllers(), std::vector {first});
}

TEST_F(SessionWindowManagerTest, ClosingATabGroupAsksTabByTabAndGoesOnAfterEachApproval)
{
    auto* first = open(unsavedSession());
    auto* second = open(unsavedSession(), first->window(), true);
    // Joins right after the first tab: the order is first, third, second.
    auto* third = open(sessionManager->newSession(), first->window(), true);
    QWidget* host = WindowTabGroup::hostOf(first->window());
    EXPECT_FALSE(host->close());
    settle();
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().window, first->window());
    alerts.answerSheet(kDontSave);
    settle();
    // The third has nothing to save and goes; the second asks, and
    // cancelling keeps it open.
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().window, second->window());
    alerts.answerSheet(kCancel);
    settle();
    EXPECT_EQ(manager->windowControllers(), std::vector {second});
    (void)third;
    EXPECT_TRUE(alerts.pending.empty());
}

TEST_F(SessionWindowManagerTest, TheActiveSessionsTabShowsItsDotOnlyWhileAnotherTabIsInFront)
{
    auto active = sessionManager->newSession(); // Active and recording.
    auto* first = open(active);
    EXPECT_EQ(WindowTabGroup::of(first->window()), nullptr); // Alone: no tab, no dot.
    auto other = sessionManager->newSession();               // Now the active one.
    sessionManager->activateSession(active);
    auto* second = open(other, first->window(), true);
    auto* group = WindowTabGroup::of(first->window());
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->selectedWindow(), second->window());
    EXPECT_EQ(group->tabAccessory(first->window()), first->activeSessionTabIndicator());
    EXPECT_TRUE(first->activeSessionTabIndicator()->isRecording());
    EXPECT_EQ(group->tabAccessory(second->window()), nullptr);

    active->setRecording(false);
    EXPECT_FALSE(first->activeSessionTabIndicator()->isRecording());

    first->showWindow();
    settle();
    EXPECT_EQ(group->tabAccessory(first->window()), nullptr);

    // The other session becomes the active one while its tab is behind.
    sessionManager->activateSession(other);
    settle();
    EXPECT_EQ(group->tabAccessory(second->window()), second->activeSessionTabIndicator());
    EXPECT_EQ(group->tabAccessory(first->window()), nullptr);
}

TEST_F(SessionWindowManagerTest, OnlyTheActiveWindowsFrontTabSavesThePaneLayout)
{
    auto* first = open(sessionManager->newSession());
    auto* second = open(sessionManager->newSession());
    const auto savedName = [](SessionWindowController* c) {
        return splitViewAutosaveName(*c->splitViewController()->splitView());
    };
    ASSERT_NO_FATAL_FAILURE(testing::activate(*first->window()));
    EXPECT_TRUE(testing::spinUntil([&] { return SessionWindowController::layoutAutosaveOwner() == first; },
                                   testing::kFollowUpLimit));
    EXPECT_EQ(savedName(first), QStringLiteral("SessionWindowSplitView"));

    ASSERT_NO_FATAL_FAILURE(testing::activate(*second->window()));
    EXPECT_TRUE(testing::spinUntil([&] { return SessionWindowController::layoutAutosaveOwner() == second; },
                                   testing::kFollowUpLimit));
    EXPECT_TRUE(savedName(first).isEmpty());

    // A tab joining the owner's window: the owner lets go first.
    auto* third = open(sessionManager->newSession(), second->window(), true);
    EXPECT_NE(SessionWindowController::layoutAutosaveOwner(), second);
    ASSERT_NO_FATAL_FAILURE(testing::activate(*WindowTabGroup::hostOf(third->window())));
    EXPECT_TRUE(testing::spinUntil([&] { return SessionWindowController::layoutAutosaveOwner() == third; },
                                   testing::kFollowUpLimit));

    third->window()->close();
    EXPECT_TRUE(testing::spinUntil([&] { return !testing::isOpen(*manager, third); }));
    ASSERT_TRUE(testing::runQueued());
    EXPECT_NE(SessionWindowController::layoutAutosaveOwner(), third);
}

TEST_F(SessionWindowManagerTest, ClosingTheActiveSessionsWindowLeavesNoActiveSessionUntilOneIsShownAgain)
{
    auto session = sessionManager->newSession();
    auto* controller = open(session);
    EXPECT_EQ(manager->activeSessionWindowController(), controller);

    controller->window()->close();
    settle();
    EXPECT_TRUE(manager->windowControllers().empty());
    EXPECT_EQ(sessionManager->activeSession(), nullptr);
    EXPECT_TRUE(sessionManager->sessions().empty());
    // An empty session closes without a question, and recording stops.
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_EQ(recording, std::vector {false});

    manager->showActiveSessionWindow(nullptr);
    settle();
    ASSERT_EQ(manager->windowControllers().size(), 1u);
    EXPECT_EQ(manager->windowControllers().front()->session(), sessionManager->activeSession());
    EXPECT_EQ(sessionManager->activeSession()->title(), QStringLiteral("Session 2"));
    EXPECT_EQ(recording, (std::vector {false, true}));
}

TEST_F(SessionWindowManagerTest, ATabForANewSessionNeedsAWindowToJoin)
{
    manager->openNewSessionInTab(nullptr);
    settle();
    ASSERT_EQ(manager->windowControllers().size(), 1u);
    EXPECT_EQ(WindowTabGroup::of(manager->windowControllers().front()->window()), nullptr);
    manager->openNewSessionInTab(nullptr);
    settle();
    ASSERT_EQ(manager->windowControllers().size(), 2u);
    EXPECT_NE(WindowTabGroup::of(manager->windowControllers().back()->window()), nullptr);
    EXPECT_EQ(recording, (std::vector {true, true}));
}

TEST_F(SessionWindowManagerTest, RevealFindsTheWindowHoldingTheFlow)
{
    auto session = unsavedSession();
    auto* controller = open(session);
    const auto flow = session->allFlows().front();
    EXPECT_TRUE(manager->revealFlow({flow->flowID(), false, false, nullptr}));
    EXPECT_EQ(controller->flows(SessionExportFlowScope::selected), std::vector {flow});
    EXPECT_FALSE(manager->revealFlow({QUuid::createUuid(), false, false, nullptr}));
    // A flow that no call made can never be revealed as a call's.
    EXPECT_FALSE(manager->revealFlow({flow->flowID(), true, false, nullptr}));

    // In a window of its own only through the windows' services.
    EXPECT_FALSE(manager->revealFlow({flow->flowID(), false, true, nullptr})) << "nothing to show it in";
    std::vector<std::pair<std::shared_ptr<Flow>, QString>> detached;
    services.showDetachedInspector = [&](const std::shared_ptr<Flow>& shown, const QString& title, QObject*) {
        detached.emplace_back(shown, title);
    };
    EXPECT_TRUE(manager->revealFlow({flow->flowID(), false, true, nullptr}));
    ASSERT_EQ(detached.size(), 1u);
    EXPECT_EQ(detached[0].first, flow);
    EXPECT_EQ(detached[0].second, session->title());
}

// Three unsaved windows; the second holds the active session.
class TerminationWalkTest : public ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        auto a = unsavedSession();
        auto b = unsavedSession(); // Active: made last but one.
        auto c = unsavedSession();
        first = open(a);
        second = open(b);
        third = open(c);
        sessionManager->activateSession(b);
        replies.clear();
    }
    void walk()
    {
        manager->confirmTermination([this](bool yes) { replies.push_back(yes); });
        settle();
    }
    // The window each pending question is on.
    QObject* questionWindow() const { return alerts.pending.empty() ? nullptr : alerts.pending.front().window; }

    SessionWindowController* first = nullptr;
    SessionWindowController* second = nullptr;
    SessionWindowController* third = nullptr;
    std::vector<bool> replies;
};

TEST_F(TerminationWalkTest, AsksAboutTheActiveSessionFirstThenInTheOrderOpened)
{
    EXPECT_TRUE(manager->needsTerminationConfirmation());
    walk();
    EXPECT_EQ(questionWindow(), second->window());
    EXPECT_EQ(alerts.pending.front().alert.messageText,
              QStringLiteral("Do you want to save this session before closing?"));
    EXPECT_EQ(alerts.pending.front().alert.buttons,
              (QStringList {QStringLiteral("Save"), QStringLiteral("Don’t Save"), QStringLiteral("Cancel")}));
    EXPECT_EQ(alerts.pending.front().alert.suppressionTitle, QStringLiteral("Don’t ask again"));
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_EQ(questionWindow(), first->window());
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_EQ(questionWindow(), third->window());
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_EQ(replies, std::vector {true});
    EXPECT_TRUE(manager->windowControllers().empty());
    // Recording stopped once, for the active session's window.
    EXPECT_EQ(recording, std::vector {false});
}

TEST_F(TerminationWalkTest, ACancelEndsTheWalkAndWhatWasClosedStaysClosed)
{
    walk();
    alerts.answerSheet(kDontSave); // The active session's window closes.
    settle();
    alerts.answerSheet(kCancel);
    settle();
    EXPECT_EQ(replies, std::vector {false});
    EXPECT_EQ(manager->windowControllers(), (std::vector {first, third}));
    EXPECT_TRUE(alerts.pending.empty());
}

TEST_F(TerminationWalkTest, AWindowClosedWhileTheWalkWaitsIsSkipped)
{
    walk();
    // While asked about the second window, the user closes the third one
    // and discards it in its own question.
    EXPECT_FALSE(third->window()->close());
    settle();
    ASSERT_EQ(alerts.pending.size(), 2u);
    alerts.answerSheet(kDontSave, third->window());
    settle();
    EXPECT_EQ(manager->windowControllers(), (std::vector {first, second}));
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_EQ(questionWindow(), first->window());
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_EQ(replies, std::vector {true});
    EXPECT_TRUE(alerts.pending.empty());
}

TEST_F(TerminationWalkTest, DontAskAgainEndsTheQuestionsForTheRest)
{
    walk();
    alerts.answerSheet({Alert::firstButtonReturn + 1, true});
    settle();
    EXPECT_FALSE(Keys::promptBeforeClosingUnsavedSessionWindow().get());
    EXPECT_EQ(replies, std::vector {true});
    EXPECT_EQ(manager->windowControllers(), (std::vector {first, third}));
    EXPECT_FALSE(manager->needsTerminationConfirmation());
}

TEST_F(TerminationWalkTest, SavingWritesTheArchiveAndAFailedSaveStopsTheWalk)
{
    testing::TemporaryDirectory folder;
    walk();
    archivePathChoice = QString::fromStdString((folder.path() / "saved.vardun").string());
    alerts.answerSheet(testing::kSave);
    settle();
    EXPECT_EQ(questionWindow(), first->window());
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "saved.vardun"));

    // A folder that does not exist: the save fails with its alert, and the
    // window stays.
    archivePathChoice = QString::fromStdString((folder.path() / "missing" / "x.vardun").string());
    alerts.answerSheet(testing::kSave);
    settle();
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().alert.messageText, QStringLiteral("Unable to save session"));
    EXPECT_TRUE(alerts.pending.front().alert.informativeText.startsWith(*archivePathChoice + QStringLiteral("\n\n")));
    alerts.answerSheet({Alert::firstButtonReturn, false});
    settle();
    EXPECT_EQ(replies, std::vector {false});
    EXPECT_EQ(manager->windowControllers(), (std::vector {first, third}));
}

TEST_F(ShellWindowTest, SaveChoicesAreRememberedPerWindowAndHARExportsLeaveTheSavedStateAlone)
{
    testing::TemporaryDirectory folder;
    auto session = unsavedSession();
    session->appendFlow(testing::makeTestFlow().flow);
    session->appendFlow(testing::makeTestFlow().flow);
    auto* controller = open(session);
    controller->selectFlow(session->allFlows()[1]->flowID());
    ASSERT_EQ(session->selectedFlows().value().size(), 1u);

    // The user picks Selected, skips bodies over 2 MB, and saves where no
    // folder exists: the save fails, the choices stay for the next one.
    std::optional<QString> choice = QString::fromStdString((folder.path() / "missing" / "a.vardun").string());
    std::vector<SessionExportFlowScope> startedWith;
    services.chooseSavePath = [&](QWidget*, const FilePanelOptions& options,
                                  std::function<void(std::optional<QString>)> done) {
        auto* view = qobject_cast<SessionExportOptionsView*>(options.accessory);
        ASSERT_NE(view, nullptr);
        startedWith.push_back(*sessionExportFlowScope(view->scopePicker()->currentText()));
        view->scopePicker()->setCurrentIndex(2);
        view->skipToggle()->setChecked(true);
        view->sizeField()->setText(QString());
        view->sizeField()->insert(QStringLiteral("2"));
        delete view;
        done(choice);
    };
    bool saved = true;
    controller->saveSessionArchive([&](bool ok) { saved = ok; });
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().alert.messageText, QStringLiteral("Unable to save session"));
    alerts.answerSheet({Alert::firstButtonReturn, false});
    EXPECT_FALSE(saved);
    EXPECT_EQ(controller->archiveSaveOptions().flowScope(), SessionExportFlowScope::selected);
    EXPECT_EQ(controller->archiveSaveOptions().maximumBodyBytes(), 2'000'000);
    EXPECT_TRUE(session->needsSaving());

    const auto archive = folder.path() / "b.vardun";
    choice = QString::fromStdString(archive.string());
    controller->saveSessionArchive([&](bool ok) { saved = ok; });
    EXPECT_TRUE(saved);
    EXPECT_EQ(startedWith, (std::vector {SessionExportFlowScope::all, SessionExportFlowScope::selected}));
    EXPECT_EQ(Archive::importFile(*choice).size(), 1u);
    EXPECT_TRUE(session->needsSaving()) << "two of the three flows are in no file";
    EXPECT_EQ(session->savedArchiveURL(), QUrl::fromLocalFile(*choice));

    // A HAR export writes the chosen flows and changes nothing of that.
    session->appendFlow(testing::makeTestFlow().flow);
    choice = QString::fromStdString((folder.path() / "c.har").string());
    controller->exportHAR();
    EXPECT_EQ(HAR::importFile(*choice).size(), 1u);
    EXPECT_TRUE(session->needsSaving());
    // Filtered: exactly the rows the list shows.
    EXPECT_EQ(controller->flows(SessionExportFlowScope::filtered).size(),
              static_cast<size_t>(controller->flowsModel()->rowCount()));
}

// A save that left flows out keeps them unsaved: the close question's Save
// offers every flow, and when the user still picks a part the window stays
// open with its edited mark, saying why, and the next close asks again; a
// save of every flow lets it close.
TEST_F(ShellWindowTest, ASaveThatLeftFlowsOutKeepsTheWindowAndItsQuestion)
{
    testing::TemporaryDirectory folder;
    auto session = unsavedSession();
    session->appendFlow(testing::makeTestFlow().flow);
    auto* controller = open(session);
    controller->selectFlow(session->allFlows()[1]->flowID());
    std::vector<SessionExportFlowScope> startedWith;
    SessionExportFlowScope scope = SessionExportFlowScope::selected;
    archivePathChoice = QString::fromStdString((folder.path() / "a.vardun").string());
    services.chooseSavePath = [&](QWidget*, const FilePanelOptions& options,
                                  std::function<void(std::optional<QString>)> done) {
        auto* view = qobject_cast<SessionExportOptionsView*>(options.accessory);
        ASSERT_NE(view, nullptr);
        startedWith.push_back(*sessionExportFlowScope(view->scopePicker()->currentText()));
        view->scopePicker()->setCurrentIndex(view->scopePicker()->findText(rawValue(scope)));
        delete view;
        done(archivePathChoice);
    };

    EXPECT_FALSE(controller->window()->close());
    settle();
    alerts.answerSheet(testing::kSave);
    settle();
    EXPECT_EQ(Archive::importFile(*archivePathChoice).size(), 1u);
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().alert.messageText, QStringLiteral("Not every request of this session was saved"));
    EXPECT_EQ(alerts.pending.front().alert.informativeText,
              QStringLiteral("“a.vardun” holds 1 of this session’s 2 requests. The window stays open so that the "
                             "others are not lost: save again with All requests, or close it and choose “Don’t "
                             "Save”."));
    alerts.answerSheet({Alert::firstButtonReturn, false});
    settle();
    ASSERT_EQ(manager->windowControllers(), std::vector {controller}) << "one flow is in no file";
    EXPECT_TRUE(controller->window()->isWindowModified());
    EXPECT_EQ(controller->closeRequestState(), SessionWindowController::CloseRequestState::idle);

    controller->window()->close();
    settle();
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().alert.messageText,
              QStringLiteral("Do you want to save changes to this session before closing?"));
    scope = SessionExportFlowScope::all;
    alerts.answerSheet(testing::kSave);
    settle();
    EXPECT_EQ(Archive::importFile(*archivePathChoice).size(), 2u);
    EXPECT_TRUE(manager->windowControllers().empty());
    EXPECT_EQ(startedWith, (std::vector {SessionExportFlowScope::all, SessionExportFlowScope::all}))
        << "the close question's panel offers the whole session";
}

// File > Save with Selected, then the close question answered Save with a
// click on the real question: the panel offers the whole session, which is
// written, and the window closes.
TEST_F(ShellWindowTest, TheCloseQuestionsSaveAfterASaveOfTheSelectionWritesEverythingAndCloses)
{
    MessageBoxAlertPresenter boxes;
    SessionWindowServices boxed {boxes};
    boxed.setRecordingEnabled = services.setRecordingEnabled;
    testing::TemporaryDirectory folder;
    const QString path = QString::fromStdString((folder.path() / "s.vardun").string());
    std::vector<SessionExportFlowScope> startedWith;
    std::optional<SessionExportFlowScope> picked;
    boxed.chooseSavePath = [&](QWidget*, const FilePanelOptions& options,
                               std::function<void(std::optional<QString>)> done) {
        auto* view = qobject_cast<SessionExportOptionsView*>(options.accessory);
        ASSERT_NE(view, nullptr);
        startedWith.push_back(*sessionExportFlowScope(view->scopePicker()->currentText()));
        if (picked)
            view->scopePicker()->setCurrentIndex(view->scopePicker()->findText(rawValue(*picked)));
        delete view;
        done(path);
    };
    manager = std::make_unique<SessionWindowManager>(*sessionManager, boxed);
    auto session = unsavedSession();
    session->appendFlow(testing::makeTestFlow().flow);
    auto* controller = open(session);
    controller->window()->show();
    controller->selectFlow(session->allFlows()[1]->flowID());
    picked = SessionExportFlowScope::selected;
    ASSERT_TRUE(controller->commands()->perform(QStringLiteral("saveDocument:")));
    settle();
    ASSERT_EQ(Archive::importFile(path).size(), 1u);
    ASSERT_TRUE(session->needsSaving());

    picked.reset();
    EXPECT_FALSE(controller->window()->close());
    settle();
    auto* question = controller->window()->findChild<QMessageBox*>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), QStringLiteral("Do you want to save changes to this session before closing?"));
    QAbstractButton* save = nullptr;
    for (QAbstractButton* button : question->buttons())
        if (button->text() == QStringLiteral("Save"))
            save = button;
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    EXPECT_EQ(startedWith, (std::vector {SessionExportFlowScope::all, SessionExportFlowScope::all}));
    EXPECT_EQ(Archive::importFile(path).size(), 2u);
    EXPECT_TRUE(manager->windowControllers().empty()) << "the window stayed open";
    manager.reset();
    settle();
}

TEST_F(ShellWindowTest, TheEditedMarkFollowsChangesSinceTheFileAndAnArchivesFlowsShowAtOnce)
{
    auto* fresh = open(unsavedSession());
    EXPECT_FALSE(fresh->window()->isWindowModified()); // Never saved: no file to differ from.

    auto archived = sessionManager->newArchivedSession(QStringLiteral("A"),
                                                       QUrl::fromLocalFile(QStringLiteral("/tmp/a.vardun")),
                                                       {testing::makeTestFlow().flow, testing::makeTestFlow().flow});
    auto* controller = open(archived);
    EXPECT_EQ(controller->flowsModel()->rowCount(), 2);
    EXPECT_FALSE(controller->window()->isWindowModified());
    archived->appendFlow(testing::makeTestFlow().flow);
    EXPECT_TRUE(controller->window()->isWindowModified());
    archived->markSavedArchive(QUrl::fromLocalFile(QStringLiteral("/tmp/b.vardun")), archived->allFlows());
    EXPECT_FALSE(controller->window()->isWindowModified());
}

TEST_F(ShellWindowTest, TheStatusPanelCommandShowsAndHidesTheWindowsPanel)
{
    auto* controller = open(sessionManager->newSession());
    SessionWindowCommands* commands = controller->commands();
    ASSERT_NE(commands, nullptr);
    EXPECT_TRUE(commands->validate(QStringLiteral("toggleStatusPanel:")));
    EXPECT_TRUE(commands->perform(QStringLiteral("toggleStatusPanel:")));
    settle();
    EXPECT_TRUE(commands->services().isStatusPanelVisible());
    commands->perform(QStringLiteral("toggleStatusPanel:"));
    EXPECT_FALSE(commands->services().isStatusPanelVisible());
}

TEST_F(ShellWindowTest, AWindowGoingAwayWithItsSaveQuestionUpAnswersNobody)
{
    // The real message boxes: the question goes with the window.
    MessageBoxAlertPresenter boxes;
    SessionWindowServices boxed {boxes};
    boxed.setRecordingEnabled = services.setRecordingEnabled;
    manager = std::make_unique<SessionWindowManager>(*sessionManager, boxed);
    auto* controller = open(unsavedSession());
    EXPECT_FALSE(controller->window()->close());
    settle();
    EXPECT_EQ(controller->closeRequestState(), SessionWindowController::CloseRequestState::presentingPrompt);
    manager.reset(); // Deletes the controller, its window and the box.
    settle();
}

// Escape on the real question answers Cancel: the window and its flows stay.
TEST_F(ShellWindowTest, EscapeOnTheSaveQuestionCancelsTheClose)
{
    MessageBoxAlertPresenter boxes;
    SessionWindowServices boxed {boxes};
    boxed.setRecordingEnabled = services.setRecordingEnabled;
    manager = std::make_unique<SessionWindowManager>(*sessionManager, boxed);
    auto* controller = open(unsavedSession());
    controller->window()->show();
    EXPECT_FALSE(controller->window()->close());
    settle();
    auto* box = controller->window()->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    settle();
    EXPECT_EQ(controller->closeRequestState(), SessionWindowController::CloseRequestState::idle);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->window()->findChild<QMessageBox*>(), nullptr);
    // The windows go before the services they were given.
    manager.reset();
    settle();
}

TEST_F(ShellWindowTest, SaveQuestionTextsAndTheRefusedSecondClose)
{
    auto session = unsavedSession();
    auto* controller = open(session);
    EXPECT_FALSE(controller->window()->close());
    settle();
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().alert.informativeText,
              QStringLiteral("This session will be lost if you don’t save it."));
    // A second close while the question is up asks nothing more.
    EXPECT_FALSE(controller->window()->close());
    EXPECT_EQ(alerts.pending.size(), 1u);
    bool answered = false;
    controller->requestSaveBeforeClosing([&](bool mayClose) {
        answered = true;
        EXPECT_FALSE(mayClose);
    });
    EXPECT_TRUE(answered);

    // "Don't ask again" with Cancel: the window stays, the next close asks
    // nothing.
    alerts.answerSheet({Alert::firstButtonReturn + 2, true});
    settle();
    EXPECT_EQ(manager->windowControllers(), std::vector {controller});
    EXPECT_FALSE(Keys::promptBeforeClosingUnsavedSessionWindow().get());
    controller->window()->close();
    settle();
    EXPECT_TRUE(manager->windowControllers().empty());
}

TEST_F(ShellWindowTest, ASavedArchiveWithLaterChangesAsksToSaveChanges)
{
    auto session = unsavedSession();
    session->markSavedArchive(QUrl::fromLocalFile(QStringLiteral("/tmp/x.vardun")), session->allFlows());
    auto* controller = open(session);
    EXPECT_TRUE(controller->window()->close()); // Saved, unchanged: no question.
    settle();

    auto changed = unsavedSession();
    changed->markSavedArchive(QUrl::fromLocalFile(QStringLiteral("/tmp/y.vardun")), changed->allFlows());
    changed->appendFlow(testing::makeTestFlow().flow);
    auto* other = open(changed);
    other->window()->close();
    settle();
    ASSERT_EQ(alerts.pending.size(), 1u);
    EXPECT_EQ(alerts.pending.front().alert.messageText,
              QStringLiteral("Do you want to save changes to this session before closing?"));
    EXPECT_EQ(alerts.pending.front().alert.informativeText,
              QStringLiteral("Your changes will be lost if you don’t save them."));
    alerts.answerSheet(kDontSave);
    settle();
    EXPECT_TRUE(manager->windowControllers().empty());
}

} // namespace
} // namespace vardun
