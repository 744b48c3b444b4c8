// Keys pressed through Qt's shortcut map: an action's state is decided as
// its key is pressed, and not at all when the focus takes the key itself.

#include "foundation/widgets/ShortcutValidation.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(ShortcutValidationTest, AnActionIsDecidedAsItsKeyIsPressedUnlessTheFocusTakesTheKey)
{
    QMainWindow window;
    auto* field = new QLineEdit(QStringLiteral("text"), &window);
    window.setCentralWidget(field);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* save = menu->addAction(QStringLiteral("Save"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* undo = menu->addAction(QStringLiteral("Undo"));
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    // As a menu leaves its items until it opens: disabled.
    save->setEnabled(false);
    undo->setEnabled(false);

    bool answer = true;
    QStringList asked;
    ShortcutValidation validation([&](QAction* action) {
        asked.append(action->text());
        return answer;
    });
    validation.watch(save);
    validation.watch(undo);
    int saves = 0;
    QObject::connect(save, &QAction::triggered, [&] { ++saves; });

    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();

    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1) << "decided at the press, not left as the menu left it";
    EXPECT_EQ(asked, QStringList {QStringLiteral("Save")}) << "only the action of that key";

    answer = false;
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1) << "refused now";

    // The text field undoes its own typing: nobody asks about Undo.
    asked.clear();
    field->setText(QStringLiteral("text, typed"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(asked.isEmpty());

    // A key no watched action has asks nothing either; a destroyed action
    // leaves the watch.
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(asked.isEmpty());
    delete save;
    QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(validation.watched().size(), 1);
}

// Shift and Tab arrive from X11 as Backtab, which Qt's shortcuts take for
// Shift+Tab: Ctrl+Shift+Tab's action is decided as that key is pressed, as
// any other's.
TEST(ShortcutValidationTest, CtrlShiftTabIsDecidedAsItArrivesAsBacktab)
{
    QMainWindow window;
    auto* button = new QPushButton(QStringLiteral("focus"), &window);
    window.setCentralWidget(button);
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Window"));
    QAction* previous = menu->addAction(QStringLiteral("Previous"));
    previous->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    QAction* next = menu->addAction(QStringLiteral("Next"));
    next->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    ShortcutValidation validation([](QAction*) { return true; });
    validation.watch(previous);
    validation.watch(next);
    QStringList fired;
    for (QAction* action : {previous, next})
        QObject::connect(action, &QAction::triggered, [&fired, action] { fired.append(action->text()); });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* fires;
    };
    const Case cases[] = {
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "Previous"},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, "Previous"},
        {Qt::Key_Tab, Qt::ControlModifier, "Next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        // As a menu leaves its items until it opens: disabled.
        previous->setEnabled(false);
        next->setEnabled(false);
        fired.clear();
        QTest::keyClick(button, c.key, c.modifiers);
        EXPECT_EQ(fired.join(QLatin1Char(' ')).toStdString(), c.fires);
    }
}

} // namespace
} // namespace vardun
