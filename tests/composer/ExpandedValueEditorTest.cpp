// The expanded value editor's keys, pressed on a shown sheet: blanks refused
// where the caret is, Return and Tab in a URL, Ctrl+Return for Done, pastes
// that lose their blanks, and a value's own breaks through copy, paste and
// undo.

#include "composer/ExpandedValueEditor.h"
#include "foundation/widgets/SystemBeep.h"
#include "tests/support/TestSupport.h"
#include "tests/support/EditorRenderer.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class ExpandedValueEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::keepEditorRendererRunning();
        setSystemBeepForTesting([this] { ++beeps; });
        owner.resize(600, 400);
        owner.show();
    }

    void TearDown() override
    {
        setSystemBeepForTesting({});
        delete editor.data();
    }

    // A sheet on `owner` showing `value`, its caret at `caret`.
    QPlainTextEdit& open(const QString& value, bool allowsBlanks, int caret)
    {
        editor = new ExpandedValueEditor(value, &owner);
        editor->setAllowsBlankCharacters(allowsBlanks);
        QObject::connect(editor, &QDialog::finished, [this](int result) { finished = result; });
        editor->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
        editor->activateWindow();
        editor->textView()->setFocus();
        QTextCursor cursor = editor->textView()->textCursor();
        cursor.setPosition(caret);
        editor->textView()->setTextCursor(cursor);
        return *editor->textView();
    }

    QWidget owner;
    QPointer<ExpandedValueEditor> editor;
    int beeps = 0;
    int finished = -1;
};

TEST_F(ExpandedValueEditorTest, ABlankIsRefusedWhereTheCaretIs)
{
    QPlainTextEdit& text = open(QStringLiteral("http://h.test/ab"), false, 15);
    QTest::keyClick(&text, Qt::Key_Space);
    QTest::keyClick(&text, Qt::Key_X);
    EXPECT_EQ(text.toPlainText(), QStringLiteral("http://h.test/axb"));
    EXPECT_EQ(text.textCursor().position(), 16);
    EXPECT_EQ(beeps, 1);
}

TEST_F(ExpandedValueEditorTest, ReturnAndTabInTheURLSheetAndInAValueSheet)
{
    struct Case {
        const char* name;
        bool allowsBlanks;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString textAfter;
        int result; // -1 while the sheet is still open
    };
    const QString url = QStringLiteral("http://h.test/");
    const Case cases[] = {
        {"Return in a URL is Done", false, Qt::Key_Return, Qt::NoModifier, url, QDialog::Accepted},
        {"keypad Enter in a URL is Done", false, Qt::Key_Enter, Qt::KeypadModifier, url, QDialog::Accepted},
        {"Ctrl+Return in a URL is Done", false, Qt::Key_Return, Qt::ControlModifier, url, QDialog::Accepted},
        {"Return in a value breaks the line", true, Qt::Key_Return, Qt::NoModifier, url + u'\n', -1},
        {"Ctrl+Return in a value is Done", true, Qt::Key_Return, Qt::ControlModifier, url, QDialog::Accepted},
        {"Tab in a value is a tab", true, Qt::Key_Tab, Qt::NoModifier, url + u'\t', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        finished = -1;
        QPlainTextEdit& text = open(url, c.allowsBlanks, static_cast<int>(url.size()));
        QTest::keyClick(&text, c.key, c.modifiers);
        EXPECT_EQ(text.toPlainText(), c.textAfter);
        EXPECT_EQ(finished, c.result);
        EXPECT_EQ(beeps, 0);
        delete editor.data();
    }
}

TEST_F(ExpandedValueEditorTest, TabInTheURLSheetReachesTheButtons)
{
    QPlainTextEdit& text = open(QStringLiteral("http://h.test/"), false, 0);
    ASSERT_TRUE(testing::spinUntil([&] { return text.hasFocus(); }));
    QTest::keyClick(&text, Qt::Key_Tab);
    EXPECT_EQ(text.toPlainText(), QStringLiteral("http://h.test/"));
    auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_TRUE(button) << "the focus went on to a button";
    // Round to Done, whichever button came first, and press it.
    while (button->text() != QStringLiteral("Done")) {
        QTest::keyClick(button, Qt::Key_Tab);
        button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        ASSERT_TRUE(button);
    }
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(finished, QDialog::Accepted);
}

TEST_F(ExpandedValueEditorTest, PastesInTheURLSheetLoseTheirBlanks)
{
    struct Case {
        const char* name;
        QString pasted;
        QString textAfter;
        int beeps;
    };
    const Case cases[] = {
        {"words run together", QStringLiteral("a b\tc\nd"), QStringLiteral("http://abcd/"), 0},
        {"blanks only", QStringLiteral("  \n\t"), QStringLiteral("http:///"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beeps = 0;
        QPlainTextEdit& text = open(QStringLiteral("http:///"), false, 7);
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(&text, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(text.toPlainText(), c.textAfter);
        EXPECT_EQ(beeps, c.beeps);
        delete editor.data();
    }
}

// What the sheet hands out and takes in is a value with its own breaks:
// Ctrl+C copies the value, not what shows it; a paste keeps what it
// brings; an undone deletion brings back the break it took.
TEST_F(ExpandedValueEditorTest, CopyPasteAndUndoKeepAValuesOwnBreaks)
{
    const QString value = QStringLiteral("a\r\nb\vc\u00A0d\u2028e\rf");
    QPlainTextEdit& text = open(value, true, 0);
    QTest::keyClick(&text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), value);
    QTest::keyClick(&text, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->stringValue(), value + value);

    // The VT's marker (after "a", the CR LF's line and "b") taken out by
    // Backspace and put back by Ctrl+Z.
    QTest::keyClick(&text, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_Down);
    QTest::keyClick(&text, Qt::Key_Home);
    QTest::keyClick(&text, Qt::Key_Right);
    QTest::keyClick(&text, Qt::Key_Right);
    QTest::keyClick(&text, Qt::Key_Backspace);
    EXPECT_EQ(editor->stringValue(), QStringLiteral("a\r\nbc\u00A0d\u2028e\rf") + value);
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->stringValue(), value + value);
}

// A URL given with a blank in it comes back as given; only typing and
// pasting are refused blanks.
TEST_F(ExpandedValueEditorTest, TheURLSheetGivesBackTheURLItWasGiven)
{
    const QString url = QStringLiteral("http://h.test/a b\u00A0c");
    open(url, false, 0);
    QTest::keyClick(editor->textView(), Qt::Key_Return);
    EXPECT_EQ(finished, QDialog::Accepted);
    EXPECT_EQ(editor->stringValue(), url);
}

} // namespace
} // namespace vardun
