// A window tab dragged over the widgets of a session window is the window's
// to answer: the code editor, the fields, the tables leave it to the window
// (which lets a tab of its own tear off there and another window's join),
// and they still take the drops they take for themselves. The drag comes in
// through the top level's QWindow, as the platform hands it over: Qt gives
// it to the deepest widget under the pointer that takes drops, and on to its
// parents while none takes it. Offscreen a drag has no source, which the
// windows refuse: what is checked is who answers, the window or the widget.

#include "app/AppDelegate.h"
#include "editor/EditorController.h"
#include "editor/EditorView.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "hex_view/HexRepresenterTextView.h"
#include "inspectors/MessageTextInspector.h"
#include "search_bar/SearchBarSearchField.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/support/EditorRenderer.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QWindow>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::showResponseTab;
using testing::shownChild;

// The drag events that reach a widget itself.
class DragEventsSeen final : public QObject {
public:
    explicit DragEventsSeen(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)
            ++count;
        return false;
    }
};

// How a drag over a widget ended: taken as it entered, taken as it was let go.
struct DragOutcome {
    bool entered = false;
    bool dropped = false;
};

// `data` dragged in at `at` in `widget` and let go there, through the
// window it shows in, as the platform hands a drag to a window.
DragOutcome dragOver(QWidget& widget, QPoint at, const QMimeData& data)
{
    QWidget* top = widget.window();
    QWindow* handle = top->windowHandle();
    EXPECT_NE(handle, nullptr);
    if (!handle)
        return {};
    const QPoint point = widget.mapTo(top, at);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | kWindowTabStaysAction;
    QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(point, actions, &data, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted()) {
        move.setDropAction(enter.dropAction());
        move.accept();
    }
    QCoreApplication::sendEvent(handle, &move);
    QDropEvent drop(point, actions, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &drop);
    return {enter.isAccepted(), drop.isAccepted()};
}

// In a window of its own, or as the tab in front of a host.
enum class Shown { alone, asTab };

class TabDragOverWidgetsTest : public testing::ApplicationTest, public ::testing::WithParamInterface<Shown> {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        testing::keepEditorRendererRunning();
        makeDelegate();
    }
    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    // A JSON answer selected in `tab`'s list.
    static void selectJSONAnswer(SessionWindowController* tab)
    {
        ASSERT_NO_FATAL_FAILURE(testing::refill(tab, 1, [](int) {
            const std::string body = R"({"name": "Ada", "langs": ["en", "fr"]})";
            testing::TestFlow exchange = testing::makeTestFlow("GET /users HTTP/1.1\r\nHost: api.test\r\n\r\n");
            exchange
                .respond("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                         + std::to_string(body.size()) + "\r\n\r\n" + body)
                ->setCompleted(true);
            return exchange;
        }));
    }

    // The response's text in its code editor, loaded and shown.
    static EditorWebView* shownEditor(SessionWindowController* tab)
    {
        auto* text = dynamic_cast<MessageTextInspector*>(
            showResponseTab(tab, QStringLiteral("Text"), InspectorIdentifier::messageText()));
        EXPECT_NE(text, nullptr) << "the response's Text tab does not show";
        if (!text)
            return nullptr;
        EditorController& editor = text->editorController();
        EXPECT_TRUE(testing::spinUntil([&] {
            return editor.isRemoteEdtiorLoaded() && editor.getText().contains(QStringLiteral("Ada"));
        })) << "the editor never shows the answer";
        EditorWebView* view = editor.editorView()->webView();
        EXPECT_TRUE(view->isVisible());
        return view;
    }
};

// The code editor of the response's Text tab, the flow table, the Hex tab's
// view and the search bar's field: a window tab's drag over each goes to the
// session window, and as a tab on to the host, and nothing takes it (a tab
// of its own tears off there); a text's drag over the editor and the field
// is theirs, and the field takes the text.
TEST_P(TabDragOverWidgetsTest, AWindowTabsDragIsTheWindowsOverEveryWidgetWhileTheirOwnDropsStayTheirs)
{
    SessionWindowManager& windows = delegate->sessionWindowManager();
    SessionWindowController* tab = nullptr;
    if (GetParam() == Shown::asTab) {
        tab = testing::openTwoTabs(windows).second;
    } else {
        tab = windows.openNewSession(nullptr);
        ASSERT_TRUE(testing::spinUntil([&] { return tab->window()->isVisible(); }));
    }
    QWidget* host = WindowTabGroup::hostOf(tab->window());
    host->resize(1400, 900);
    ASSERT_NO_FATAL_FAILURE(testing::activate(*host));
    // The drag of another window's tab.
    SessionWindowController* other = windows.openNewSession(nullptr);
    ASSERT_NE(WindowTabGroup::hostOf(other->window()), host);
    ASSERT_NO_FATAL_FAILURE(testing::activate(*host));
    const WindowTabDragData tabDrag(other->window());
    QMimeData textDrag;
    textDrag.setText(QStringLiteral("api.test"));

    ASSERT_NO_FATAL_FAILURE(selectJSONAnswer(tab));
    EditorWebView* editor = shownEditor(tab);
    ASSERT_NE(editor, nullptr);
    auto* table = shownChild<FlowListTableView>(tab->window());
    ASSERT_NE(table, nullptr);

    DragEventsSeen window(*tab->window());
    DragEventsSeen hostSeen(*host);
    const auto expectLeftToTheWindow = [&](QWidget& widget, const char* what) {
        SCOPED_TRACE(what);
        window.count = hostSeen.count = 0;
        const DragOutcome outcome = dragOver(widget, widget.rect().center(), tabDrag);
        EXPECT_FALSE(outcome.entered) << "taken as it entered";
        EXPECT_FALSE(outcome.dropped) << "taken as it was let go";
        EXPECT_GT(window.count, 0) << "the session window was not asked";
        if (host != tab->window())
            EXPECT_GT(hostSeen.count, 0) << "the host was not asked";
    };
    expectLeftToTheWindow(*editor, "the code editor");
    expectLeftToTheWindow(*table->viewport(), "the flow table");

    window.count = 0;
    EXPECT_TRUE(dragOver(*editor, editor->rect().center(), textDrag).entered) << "the editor refuses a text";
    EXPECT_EQ(window.count, 0) << "the window was asked about a text over the editor";

    auto* hex = dynamic_cast<QWidget*>(showResponseTab(tab, QStringLiteral("Hex"), InspectorIdentifier::messageHex()));
    ASSERT_NE(hex, nullptr) << "the response's Hex tab does not show";
    auto* bytes = shownChild<HexRepresenterTextView>(hex);
    ASSERT_NE(bytes, nullptr);
    expectLeftToTheWindow(*bytes, "the hex view");

    SearchBarSearchField* field = testing::searchBarOf(tab).view()->searchField();
    ASSERT_TRUE(field->isVisible());
    expectLeftToTheWindow(*field, "the search bar's field");
    EXPECT_TRUE(field->text().isEmpty());
    window.count = 0;
    const DragOutcome text = dragOver(*field, field->rect().center(), textDrag);
    EXPECT_TRUE(text.entered && text.dropped) << "the field refuses a text";
    EXPECT_EQ(field->text(), QStringLiteral("api.test"));
    EXPECT_EQ(window.count, 0) << "the window was asked about a text over the field";
}

INSTANTIATE_TEST_SUITE_P(Shown, TabDragOverWidgetsTest, ::testing::Values(Shown::alone, Shown::asTab),
                         [](const ::testing::TestParamInfo<Shown>& info) {
                             return info.param == Shown::alone ? "AWindowOfItsOwn" : "TheTabInFront";
                         });

} // namespace
} // namespace vardun
