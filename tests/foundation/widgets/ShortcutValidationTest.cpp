// Keys pressed through Qt's shortcut map: an action's state is decided as
// its key is pressed, and not at all when the focus takes the key itself.

#include "foundation/widgets/ShortcutValidation.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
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

} // namespace
} // namespace vardun
