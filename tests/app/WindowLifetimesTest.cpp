// Windows and tabs closed by the user while what they show is still in the
// middle of something: a tab closed beside another (the tab host goes
// first), and windows closed while their code editor loads or answers (the
// wait runs the event loop, where the close comes). Vardun runs on, the
// windows left keep working, and nothing of a closed window is touched
// after it is gone. Run under AddressSanitizer with freed memory scribbled
// (or glibc's MALLOC_PERTURB_), a read of a window already deleted crashes.

#include "app/AppDelegate.h"
#include "app/services/ApplicationServices.h"
#include "composer/ComposerController.h"
#include "composer/EditorNavigationControl.h"
#include "editor/EditorView.h"
#include "flow_list/FlowListController.h"
#include "flow_list/model/FlowList.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/SystemBeep.h"
#include "hosting/InspectorChoice.h"
#include "inspectors/MessageInspector.h"
#include "inspectors/MessageNavigationBarController.h"
#include "inspectors/structured/StructuredInspector.h"
#include "inspectors/structured/StructuredNodeViewController.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowsViewController.h"
#include "session_window/SessionContentTabViewController.h"
#include "session_window/WindowSplitViewController.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

class WindowLifetimesTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // New sessions open as tabs of the window in front.
        Keys::sessionOpeningBehavior().set(SessionOpeningBehavior::newTab);
        makeDelegate();
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        setSystemBeepForTesting(nullptr);
        ApplicationTest::TearDown();
    }

    SessionWindowController* firstWindow()
    {
        SessionWindowController* controller = delegate->sessionWindowManager().openNewSession(nullptr);
        settle();
        testing::activate(*controller->window());
        return controller;
    }

    // File > New Tab by its key, in the window in front.
    SessionWindowController* newTab()
    {
        const size_t before = delegate->sessionWindowManager().windowControllers().size();
        testing::press(QKeySequence(Qt::CTRL | Qt::Key_T));
        const auto& after = delegate->sessionWindowManager().windowControllers();
        EXPECT_EQ(after.size(), before + 1);
        SessionWindowController* made = after.back();
        EXPECT_NE(WindowTabGroup::of(made->window()), nullptr) << "a tab";
        testing::activate(*WindowTabGroup::hostOf(made->window()));
        return made;
    }

    // `click`, which starts a wait for a code editor's page, and Ctrl+W in
    // `window` at the first turn of the event loop, the question about its
    // content, if one comes, answered with `button`. The close must land
    // inside the wait (which runs the event loop under the click), not once
    // the click is done: a page ready at once would leave nothing to test.
    static void closeDuring(const std::function<void()>& click, QPointer<QWidget> window,
                            const QString& button = QString())
    {
        struct Turn {
            bool pressed = false;
            bool pressedInsideWait = false;
        };
        const auto turn = std::make_shared<Turn>();
        QTimer::singleShot(0, [turn, window, button] {
            if (!window)
                return;
            turn->pressed = true;
            for (const EditorView* editor : window->findChildren<EditorView*>())
                turn->pressedInsideWait = turn->pressedInsideWait || editor->loadingState().has_value();
            QApplication::setActiveWindow(window);
            QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.data(), Qt::Key_W,
                            Qt::ControlModifier);
            if (button.isEmpty() || !window)
                return;
            for (auto* question : window->findChildren<QMessageBox*>()) {
                for (QAbstractButton* choice : question->buttons()) {
                    if (choice->text() == button)
                        choice->click();
                }
            }
        });
        click();
        ASSERT_TRUE(testing::spinUntil([&] { return turn->pressed; })) << "Ctrl+W was never pressed";
        EXPECT_TRUE(turn->pressedInsideWait) << "the close came while no editor waited for its page";
    }

    // A click on a segment of a tab strip, through its window as the
    // window system hands it over.
    static void clickSegment(BaseSegmentedControl& control, int segment)
    {
        QWidget* window = control.window();
        const QPoint at = control.cell().rectForSegment(segment).center().toPoint();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, control.mapTo(window, at));
    }

    // No question of a page that was waited for after its window closed.
    void expectNoEditorQuestion() const
    {
        for (const Alert& alert : alerts.shown)
            EXPECT_FALSE(alert.messageText.startsWith(QStringLiteral("The editor is taking longer")))
                << alert.messageText.toStdString();
    }

    int beeps = 0;
};

// Closing a new tab at once, and closing the first session's tab beside a
// new one: the host goes before the closed tab's window, whose toolbar
// followed the host.
TEST_F(WindowLifetimesTest, ATabClosedBesideAnotherLeavesTheOtherAsAWindowOfItsOwn)
{
    QPointer<SessionWindow> first = firstWindow()->window();
    newTab();
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
    settle();
    ASSERT_TRUE(first);
    EXPECT_EQ(WindowTabGroup::of(first), nullptr);
    EXPECT_TRUE(first->isVisible());

    QPointer<SessionWindow> second = newTab()->window();
    testing::showInFront(SessionWindowController::forWindow(first));
    testing::press(QKeySequence(Qt::CTRL | Qt::Key_W));
    settle();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(WindowTabGroup::of(second), nullptr);
    EXPECT_TRUE(second->isVisible());
}

std::shared_ptr<Flow> flowWithResponse(const std::string& contentType, const std::string& body)
{
    testing::TestFlow flow = testing::makeTestFlow();
    flow.respond("HTTP/1.1 200 OK\r\nContent-Type: " + contentType
                 + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
        ->setCompleted(true);
    return flow.flow;
}

// What the user clicks in the Response inspector while the tab closes: a
// message tab whose editor then loads, or a node of the JSON tab's tree
// whose value pane then loads its editor (inside the tree's selection).
struct LoadingCase {
    const char* name;
    const char* contentType;
    const char* body;
    const InspectorIdentifier& (*tab)();
    bool clickNode;
};

class TabClosedWhileItsEditorLoadsTest : public WindowLifetimesTest,
                                         public ::testing::WithParamInterface<LoadingCase> {};

TEST_P(TabClosedWhileItsEditorLoadsTest, VardunRunsOnAndTheOtherTabStays)
{
    const LoadingCase& c = GetParam();
    Keys::promptBeforeClosingUnsavedSessionWindow().set(false);
    QPointer<SessionWindow> first = firstWindow()->window();
    SessionWindowController* tab = newTab();
    QPointer<SessionWindow> closing = tab->window();
    auto flow = flowWithResponse(c.contentType, c.body);
    tab->session()->appendFlow(flow);
    tab->session()->evaluateFlows({flow}, FlowAdditionAction::supplement);
    auto* list = dynamic_cast<FlowListController*>(tab->flowListPane());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return list->flowList()->count() == 1; }));
    tab->dispatcher().selectFlow(flow->flowID());
    SessionContentTabViewController* content = tab->splitViewController()->contentTabViewController();
    ASSERT_TRUE(content->selectInspector(QString::fromLatin1(InspectorIdentifiers::singleResponse)));
    settle();
    auto* response = dynamic_cast<MessageInspector*>(
        content->flowsViewController()->flowDetailController()->shownInspection());
    ASSERT_NE(response, nullptr);
    MessageNavigationBarController* bar = response->navigationBarController();
    int segment = -1;
    for (int i = 0; i < bar->items().size(); ++i) {
        if (bar->items()[i].identifier() == QVariant(c.tab().rawValue()))
            segment = i;
    }
    ASSERT_GE(segment, 0) << "the tab is offered";
    const QPointer<QWidget> host = WindowTabGroup::hostOf(closing);

    if (!c.clickNode) {
        closeDuring([&] { clickSegment(*bar->navigationControl(), segment); }, host);
    } else {
        clickSegment(*bar->navigationControl(), segment);
        settle();
        auto* json = closing->findChild<StructuredInspector*>();
        ASSERT_NE(json, nullptr);
        QTreeView* tree = json->originalNodeViewController()->outlineView();
        tree->expandAll();
        const QModelIndex node = tree->model()->index(0, 0, tree->model()->index(0, 0));
        ASSERT_TRUE(node.isValid());
        closeDuring(
            [&] {
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(node).center());
            },
            host);
    }
    settle();
    EXPECT_FALSE(closing) << "the closed tab's window is gone";
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(WindowTabGroup::of(first), nullptr);
    expectNoEditorQuestion();
    EXPECT_EQ(beeps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, TabClosedWhileItsEditorLoadsTest,
    ::testing::Values(LoadingCase {"TextTab", "text/plain", "hello", &InspectorIdentifier::messageText, false},
                      LoadingCase {"JSONNode", "application/json", "{\"a\": \"some text\", \"b\": 2}",
                                   &InspectorIdentifier::json, true}),
    [](const ::testing::TestParamInfo<LoadingCase>& info) { return std::string(info.param.name); });

// Edit in Composer of a request with a body, the Body tab clicked, then
// Ctrl+W and Close on the question while the body's editor loads.
TEST_F(WindowLifetimesTest, AComposerClosedWhileItsBodyEditorLoads)
{
    auto flow = testing::makeTestFlow(
        "POST /p HTTP/1.1\r\nHost: example.test\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    appServices.requestCommandWindows.editInComposer(flow.flow->request(), nullptr);
    ASSERT_EQ(ComposerController::managedComposers().size(), 1);
    QPointer<ComposerWindow> window = ComposerController::managedComposers().back()->window();
    testing::activate(*window);
    auto* strip = window->findChild<EditorNavigationControl*>();
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->segmentCount(), 4);
    closeDuring([&] { clickSegment(*strip, 2); }, window.data(), QStringLiteral("Close"));
    settle();
    EXPECT_FALSE(window) << "closed and gone";
    EXPECT_TRUE(ComposerController::managedComposers().isEmpty());
    expectNoEditorQuestion();
    EXPECT_EQ(beeps, 0);
}

} // namespace
} // namespace vardun
