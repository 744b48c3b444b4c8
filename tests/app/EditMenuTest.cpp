// The Edit menu of the menu bar as a user uses it: the focus put in a window
// with a click and keys, the menu opened with the pointer on its title or
// with the keys from the next menu (the menu bar then holds the keyboard
// focus), its items enabled as it opens, and an item picked in it. In the
// code editors (the rules window's, the composer's body) and in the
// composer's URL field, which takes a pasted curl command.

#include "app/AppDelegate.h"
#include "composer/BodyEditViewController.h"
#include "composer/ComposerController.h"
#include "composer/RequestLineController.h"
#include "composer/TextEditViewController.h"
#include "editor/EditorBridge.h"
#include "editor/EditorView.h"
#include "foundation/widgets/SystemBeep.h"
#include "rules_window/EditViewController.h"
#include "rules_window/RulesWindowController.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/support/EditorRenderer.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// The editing items whose state the tests follow.
const QStringList kEditingItems = {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All", "Jump to Selection"};

enum class Opening { pointer, keys };

std::string openingName(Opening how)
{
    return how == Opening::pointer ? "with the pointer" : "with the keys";
}

// The window the test works in. The offscreen platform makes an open menu
// the active window and leaves no window active once it closes, where an X
// server's window manager keeps the window active all along: the menus'
// commands go to this window, as they go to the active one there, and it
// is made active again once a menu closes.
QPointer<QWidget>& frontWindow()
{
    static QPointer<QWidget> front;
    return front;
}

// Where the focus was as the last menu opened.
QPointer<QWidget>& focusBeforeMenu()
{
    static QPointer<QWidget> focus;
    return focus;
}

// Makes `window` the window the test works in, shown and active.
void bringToFront(QWidget* window)
{
    frontWindow() = window;
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
}

QMenuBar* menuBarOf(QWidget* window)
{
    return window->findChild<QMenuBar*>();
}

QAction* menuTitle(QMenuBar& bar, const QString& title)
{
    for (QAction* action : bar.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Opens the Edit menu of the active window as a user does: a click on its
// title, or Alt+F for the File menu and Right on to the next one. Returns
// the menu once it shows, or null.
QMenu* openEditMenu(Opening how)
{
    QWidget* window = frontWindow();
    QMenuBar* bar = window ? menuBarOf(window) : nullptr;
    QAction* edit = bar ? menuTitle(*bar, QStringLiteral("&Edit")) : nullptr;
    QAction* file = bar ? menuTitle(*bar, QStringLiteral("&File")) : nullptr;
    if (!edit || !file)
        return nullptr;
    focusBeforeMenu() = window->focusWidget();
    if (how == Opening::pointer) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(edit).center());
    } else {
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;
        QTest::keyClick(focus, Qt::Key_F, Qt::AltModifier);
        if (!testing::spinUntil([&] { return file->menu()->isVisible(); }, std::chrono::seconds(10)))
            return nullptr;
        QTest::keyClick(file->menu(), Qt::Key_Right);
    }
    if (!testing::spinUntil([&] { return edit->menu()->isVisible(); }, std::chrono::seconds(10)))
        return nullptr;
    return edit->menu();
}

// Of `titles`, those enabled in the open menu.
std::string enabledItems(const QMenu& menu, const QStringList& titles = kEditingItems)
{
    QStringList on;
    for (QAction* item : menu.actions()) {
        if (!item->isSeparator() && item->isEnabled() && titles.contains(item->text()))
            on << item->text();
    }
    return on.join(QStringLiteral(", ")).toStdString();
}

// Picks `title` in the open menu: a click on it, or Down to it and Return.
void pick(QMenu& menu, const QString& title, Opening how)
{
    QAction* item = nullptr;
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            item = action;
    }
    ASSERT_NE(item, nullptr) << title.toStdString();
    ASSERT_TRUE(item->isEnabled()) << title.toStdString() << " is disabled";
    if (how == Opening::pointer) {
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(item).center());
    } else {
        for (int i = 0; i <= menu.actions().size() && menu.activeAction() != item; ++i)
            QTest::keyClick(&menu, Qt::Key_Down);
        ASSERT_EQ(menu.activeAction(), item) << "the keys never reach " << title.toStdString();
        QTest::keyClick(&menu, Qt::Key_Return);
    }
    ASSERT_TRUE(testing::spinUntil([&] { return !menu.isVisible(); }, std::chrono::seconds(10)));
    QWidget* window = frontWindow();
    if (!window || QApplication::activeWindow() == window)
        return;
    bringToFront(window);
    // A menu bar gives the focus back as its menus close only while the
    // application's focus is on it, which it is not here.
    if (qobject_cast<QMenuBar*>(window->focusWidget()) && focusBeforeMenu())
        focusBeforeMenu()->setFocus(Qt::MenuBarFocusReason);
}

// Edit > `title`, opened and picked the same way.
void choose(const QString& title, Opening how)
{
    QMenu* menu = openEditMenu(how);
    ASSERT_NE(menu, nullptr) << "the Edit menu does not open " << openingName(how);
    pick(*menu, title, how);
}

class EditMenuTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        testing::keepEditorRendererRunning();
        makeDelegate();
        delegate->services().keyWindow = [] { return frontWindow().data(); };
        RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()).createProfile(QStringLiteral("Default"));
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        ApplicationTest::TearDown();
    }

    // The rules window on the example rule, its text shown in the editor.
    EditViewController* rulesEditor()
    {
        delegate->commands().perform(QStringLiteral("openRuleManager:"), nullptr);
        RulesWindowController* rules = RulesWindowController::current();
        EXPECT_NE(rules, nullptr);
        if (!rules)
            return nullptr;
        rules->sidebarController()->selectItems({RulesOutlineItemID::ruleSet(QStringLiteral("Examples"))});
        rules->sidebarController()->selectItems(
            {RulesOutlineItemID::rule({QStringLiteral("Examples"), QStringLiteral("Welcome")})});
        ruleDocument = rules->workspace().currentDocument();
        EditViewController* editor = rules->detailViewController()->editViewController();
        EXPECT_TRUE(testing::spinUntil(
            [&] { return ruleDocument && editor->loadedContentGeneration() == ruleDocument->contentGeneration; },
            std::chrono::seconds(30)))
            << "the editor shows the rule";
        bringToFront(rules->window());
        return editor;
    }

    // A new composer's body, a text.
    ComposerController* composerWithTextBody()
    {
        delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
        ComposerController* composer = ComposerController::managedComposers().back();
        composer->selectTab(EditorTab::body);
        auto* body = dynamic_cast<BodyEditViewController*>(composer->tabEditor(EditorTab::body));
        EXPECT_NE(body, nullptr);
        if (body)
            body->tabBar()->selectTab(BodyEditTab::text);
        bringToFront(composer->window());
        return composer;
    }

    static EditorController* textBodyEditor(ComposerController& composer)
    {
        auto* body = dynamic_cast<BodyEditViewController*>(composer.tabEditor(EditorTab::body));
        auto* text = body ? dynamic_cast<TextEditViewController*>(body->editor(BodyEditTab::text)) : nullptr;
        return text ? &text->editorController() : nullptr;
    }

    // A click in the editor's page, the caret to the end of its text, and a
    // line typed there; the text before it.
    static QString typeLineAtEnd(EditorController& editor, const QString& line)
    {
        QWidget* page = editor.editorView()->webView()->focusProxy();
        EXPECT_NE(page, nullptr);
        if (!page)
            return {};
        const QString before = editor.getText();
        QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(60, 12));
        EXPECT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == page; }))
            << "the click puts the focus in the page";
        QTest::keyClick(page, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(page, Qt::Key_Return);
        QTest::keyClicks(page, line);
        EXPECT_TRUE(testing::spinUntil([&] { return editor.getText().endsWith(line); })) << "typed into the page";
        return before;
    }

    // The script every code editor goes through: typed into, then undone,
    // redone, selected, copied, cut and pasted back from the Edit menu.
    void editThroughTheMenu(EditorController& editor, Opening how)
    {
        SCOPED_TRACE(openingName(how));
        const QString before = typeLineAtEnd(editor, QStringLiteral("# typed"));
        const QString typed = editor.getText();
        ASSERT_TRUE(typed.endsWith(QStringLiteral("# typed")));

        QMenu* menu = openEditMenu(how);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(enabledItems(*menu), "Undo, Paste, Select All, Jump to Selection") << "after typing";
        pick(*menu, QStringLiteral("Undo"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return !editor.getText().endsWith(QStringLiteral("# typed")); }))
            << "Undo";
        menu = openEditMenu(how);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(enabledItems(*menu, {"Undo", "Redo"}), "Redo") << "after undoing all the typing";
        pick(*menu, QStringLiteral("Redo"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return editor.getText() == typed; })) << "Redo";

        choose(QStringLiteral("Select All"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return editor.getSelectionValue() == typed; })) << "Select All";
        menu = openEditMenu(how);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(enabledItems(*menu), "Undo, Cut, Copy, Paste, Delete, Select All, Jump to Selection")
            << "with the text selected";
        QApplication::clipboard()->clear();
        pick(*menu, QStringLiteral("Copy"), how);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), typed.toStdString()) << "Copy";

        choose(QStringLiteral("Cut"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return editor.getText().isEmpty(); })) << "Cut";
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), typed.toStdString()) << "Cut";

        QApplication::clipboard()->setText(before);
        choose(QStringLiteral("Paste"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return editor.getText() == before; })) << "Paste";

        choose(QStringLiteral("Select All"), how);
        choose(QStringLiteral("Delete"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return editor.getText().isEmpty(); })) << "Delete";
        choose(QStringLiteral("Undo"), how);
        ASSERT_TRUE(testing::spinUntil([&] { return editor.getText() == before; })) << "Undo of Delete";
        EXPECT_EQ(beeps, 0);
    }

    int beeps = 0;
    RuleDocumentPtr ruleDocument;
};

class EditMenuOpenedTest : public EditMenuTest, public ::testing::WithParamInterface<Opening> {};

// The rules editor: each item acts on the page's text, and what the menu
// put there is the rule's.
TEST_P(EditMenuOpenedTest, TheRulesEditorsTextIsEditedFromTheMenu)
{
    EditViewController* pane = rulesEditor();
    ASSERT_NE(pane, nullptr);
    EditorController& editor = pane->editorController();
    const QString saved = ruleDocument->savedText;
    editThroughTheMenu(editor, GetParam());
    EXPECT_TRUE(testing::spinUntil([&] { return ruleDocument->draftText == saved; }))
        << "the rule's draft follows the page";

    QApplication::clipboard()->setText(QStringLiteral("# pasted from the menu\n"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    choose(QStringLiteral("Paste"), GetParam());
    ASSERT_TRUE(testing::spinUntil([&] { return ruleDocument->draftText.startsWith("# pasted from the menu\n"); }))
        << "the pasted text is the rule's";
}

// The composer's body editor is the same editor: the same menu acts there.
TEST_P(EditMenuOpenedTest, TheComposersBodyIsEditedFromTheMenu)
{
    ComposerController* composer = composerWithTextBody();
    EditorController* editor = textBodyEditor(*composer);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return editor->isRemoteEdtiorLoaded(); }, std::chrono::seconds(30)));
    editor->setText(QStringLiteral("{\"name\": \"Ada\"}"), QStringLiteral("json"), {}, false);
    editThroughTheMenu(*editor, GetParam());
}

// A curl command on the clipboard, pasted from the menu into the URL field,
// is imported as a key paste imports it: the method, URL and headers.
TEST_P(EditMenuOpenedTest, PasteInTheURLFieldImportsACurlCommand)
{
    delegate->commands().perform(QStringLiteral("newRequest:"), nullptr);
    ComposerController* composer = ComposerController::managedComposers().back();
    bringToFront(composer->window());
    URLTextField* url = composer->requestLine()->urlTextField();
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == url; }))
        << "the URL field has the focus";

    QApplication::clipboard()->setText(
        QStringLiteral("curl -X PUT 'http://127.0.0.1:9/from-menu' -H 'X-Menu: pasted' -H 'Accept: text/plain'"));
    QMenu* menu = openEditMenu(GetParam());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(enabledItems(*menu, {"Paste"}), "Paste");
    pick(*menu, QStringLiteral("Paste"), GetParam());
    EXPECT_EQ(url->text().toStdString(), "http://127.0.0.1:9/from-menu");
    EXPECT_EQ(composer->requestLine()->methodButton()->text().toStdString(), "PUT");
    QStringList headers;
    for (const auto& row : composer->requestDraft().headers)
        headers << row->key() + QLatin1Char('=') + row->value();
    EXPECT_EQ(headers.join(QLatin1Char(' ')).toStdString(), "X-Menu=pasted Accept=text/plain");

    // Other text is pasted as text.
    url->clear();
    QApplication::clipboard()->setText(QStringLiteral("127.0.0.1:9/typed"));
    choose(QStringLiteral("Paste"), GetParam());
    EXPECT_EQ(url->text().toStdString(), "127.0.0.1:9/typed");
}

INSTANTIATE_TEST_SUITE_P(Openings, EditMenuOpenedTest, ::testing::Values(Opening::pointer, Opening::keys),
                         [](const ::testing::TestParamInfo<Opening>& info) {
                             return info.param == Opening::pointer ? "Pointer" : "Keys";
                         });

// Whether the find's current match is in the editor's sight: its page's
// mark of the match lies inside the page's scrolled view.
bool currentMatchInSight(EditorController& editor)
{
    const auto inSight = editor.editorView()->editorBridge()->evaluate(
        {QStringLiteral("Probe"),
         QStringLiteral("const match = document.querySelector('.cm-searchMatch-focused');"
                        "if (!match) return false;"
                        "const at = match.getBoundingClientRect();"
                        "const view = document.querySelector('.cm-scroller').getBoundingClientRect();"
                        "return at.height > 0 && at.top >= view.top && at.bottom <= view.bottom;"),
         {}});
    return inSight && inSight->toBool();
}

// Jump to Selection with the caret in the rules editor and the find bar
// showing its matches: enabled, and it brings the match into sight again
// after the editor was scrolled away from it, without a beep.
TEST_F(EditMenuTest, JumpToSelectionActsWithTheFindBarShowingMatches)
{
    EditViewController* pane = rulesEditor();
    ASSERT_NE(pane, nullptr);
    EditorController& editor = pane->editorController();
    typeLineAtEnd(editor, QStringLiteral("# rule needle"));
    QWidget* page = QApplication::focusWidget();
    // Lines enough below it that the end of the text is far out of its sight.
    QApplication::clipboard()->setText(QString(150, QLatin1Char('\n')));
    QTest::keyClick(page, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(testing::spinUntil([&] { return editor.getText().endsWith(QString(150, QLatin1Char('\n'))); }))
        << "the lines pasted";
    QTest::keyClick(page, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(testing::spinUntil([&] { return !pane->findBarController().view()->isHidden(); })) << "Find…";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("needle"));
    ASSERT_TRUE(testing::spinUntil([&] { return pane->findBarController().count() > 0; })) << "matches";
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(60, 12));
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == page; }));
    for (const Opening how : {Opening::pointer, Opening::keys}) {
        SCOPED_TRACE(openingName(how));
        QTest::keyClick(page, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(testing::spinUntil([&] { return !currentMatchInSight(editor); })) << "scrolled away";
        QMenu* menu = openEditMenu(how);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(enabledItems(*menu, {"Find Next", "Jump to Selection"}), "Find Next, Jump to Selection");
        pick(*menu, QStringLiteral("Jump to Selection"), how);
        EXPECT_TRUE(testing::spinUntil([&] { return currentMatchInSight(editor); })) << "the match is not in sight";
        EXPECT_EQ(beeps, 0);
    }
}

} // namespace
} // namespace vardun
