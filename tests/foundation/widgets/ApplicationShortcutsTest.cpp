// The application's keys given to every window as it shows, pressed where
// the keyboard sends them.

#include "foundation/widgets/ApplicationShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

void bringForward(QWidget& window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

void press(QWidget& window, Qt::Key key)
{
    QWidget* focus = window.focusWidget() ? window.focusWidget() : &window;
    QTest::keyClick(focus, key, Qt::ControlModifier);
}

TEST(ApplicationShortcutsTest, EveryWindowButModalOnesAndToolWindowsHearsTheApplicationsKeys)
{
    // The menu bar holds the action, as the application's menus do, in one window.
    QMainWindow withMenuBar;
    QMenu* menu = withMenuBar.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    int quits = 0;
    QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
    bringForward(withMenuBar);

    auto shortcuts = std::make_unique<ApplicationShortcuts>(QList<QAction*> {quit});
    EXPECT_TRUE(withMenuBar.actions().contains(quit)) << "a window shown already";
    press(withMenuBar, Qt::Key_Q);
    EXPECT_EQ(quits, 1) << "one action, so no clash with the menu's item";
    // The menu, a popup window, keeps its items as it shows.
    menu->popup(withMenuBar.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_EQ(menu->actions(), QList<QAction*> {quit});
    menu->hide();

    // A window without a menu bar, its focus in a field.
    QWidget plain(nullptr, Qt::Window);
    auto* field = new QLineEdit(&plain);
    (new QVBoxLayout(&plain))->addWidget(field);
    bringForward(plain);
    field->setFocus();
    press(plain, Qt::Key_Q);
    EXPECT_EQ(quits, 2);

    // A dialog that leaves the other windows usable hears them; shown modal
    // the next time, its keys are its own.
    QDialog dialog(&withMenuBar);
    bringForward(dialog);
    press(dialog, Qt::Key_Q);
    EXPECT_EQ(quits, 3);
    dialog.hide();
    dialog.setWindowModality(Qt::ApplicationModal);
    bringForward(dialog);
    EXPECT_FALSE(dialog.actions().contains(quit));
    press(dialog, Qt::Key_Q);
    EXPECT_EQ(quits, 3) << "modal";
    dialog.hide();

    // A tool window passes its keys to the window it belongs to.
    QWidget tool(&plain, Qt::Tool);
    bringForward(tool);
    EXPECT_FALSE(tool.actions().contains(quit));
    press(tool, Qt::Key_Q);
    EXPECT_EQ(quits, 4);
    tool.hide();

    // Gone: the windows let the actions go.
    shortcuts.reset();
    EXPECT_FALSE(plain.actions().contains(quit));
    bringForward(plain);
    press(plain, Qt::Key_Q);
    EXPECT_EQ(quits, 4);
}

// A popup holds the keyboard, and Qt gives its keys to no window: a popover
// of a window passes them to the window's menus (every command of theirs,
// not the application's alone); other popups (a list) keep them, and a
// popover turned into a tool window has them through its parent.
TEST(ApplicationShortcutsTest, APopoverPassesItsKeysToItsWindowsMenus)
{
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("&Session"));
    QAction* quit = menu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QAction* record = menu->addAction(QStringLiteral("Pause Recording"));
    record->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QStringList fired;
    for (QAction* action : {quit, record})
        QObject::connect(action, &QAction::triggered, [&fired, action] { fired.append(action->text()); });
    ApplicationShortcuts shortcuts({quit}, {quit, record});
    bringForward(window);

    QFrame popover(&window, Qt::Popup);
    auto* box = new QCheckBox(QStringLiteral("On"), &popover);
    (new QVBoxLayout(&popover))->addWidget(box);
    ApplicationShortcuts::passKeysToWindow(popover);
    QFrame list(&window, Qt::Popup);
    auto* item = new QCheckBox(QStringLiteral("Item"), &list);
    (new QVBoxLayout(&list))->addWidget(item);

    struct Case {
        QFrame* popup;
        QWidget* focus;
        Qt::WindowType type;
        const char* fired;
    };
    const Case cases[] = {
        {&popover, box, Qt::Popup, "Quit Pause Recording"},
        {&list, item, Qt::Popup, ""},
        {&popover, box, Qt::Tool, "Quit Pause Recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popup == &list ? "a list" : c.type == Qt::Tool ? "a tool window" : "a popover");
        c.popup->setWindowFlags(c.type);
        c.popup->show();
        if (c.type == Qt::Tool)
            bringForward(*c.popup);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.popup));
        c.focus->setFocus();
        fired.clear();
        QTest::keyClick(c.focus, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(c.focus, Qt::Key_R, Qt::ControlModifier);
        EXPECT_EQ(fired.join(QLatin1Char(' ')).toStdString(), c.fired);
        EXPECT_EQ(c.popup->actions().contains(record), c.popup == &popover && c.type == Qt::Popup);
        c.popup->hide();
    }
}

} // namespace
} // namespace vardun
