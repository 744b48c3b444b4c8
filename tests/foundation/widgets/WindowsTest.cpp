#include "foundation/widgets/Windows.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <gtest/gtest.h>

namespace vardun {
namespace {

void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QApplication::processEvents();
}

TEST(WindowsTest, ActiveAppearanceFollowsOwnedWindows)
{
    QMainWindow main;
    QMainWindow other;
    auto* dialog = new QDialog(&main);
    activate(other);
    activate(main);
    ASSERT_EQ(QApplication::activeWindow(), &main);
    EXPECT_TRUE(hasActiveAppearance(main));
    EXPECT_FALSE(hasActiveAppearanceIgnoringKeyFocus(other));

    activate(*dialog);
    ASSERT_EQ(QApplication::activeWindow(), dialog);
    EXPECT_TRUE(hasActiveAppearanceIgnoringKeyFocus(main)); // its dialog has the keyboard
    EXPECT_TRUE(hasActiveAppearance(*dialog));
    EXPECT_FALSE(hasActiveAppearance(other));

    activate(other);
    EXPECT_FALSE(hasActiveAppearance(main));
    EXPECT_FALSE(isOnRetinaScreen(main)); // the offscreen screen has ratio 1
}

TEST(WindowsTest, PopoverPresented)
{
    QMainWindow window;
    EXPECT_FALSE(hasPopoverPresented(window));
    QMenu menu(&window);
    menu.addAction(QStringLiteral("Copy"));
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(hasPopoverPresented(window));
    menu.hide();

    auto* popover = new QWidget(&window, Qt::Popup);
    EXPECT_FALSE(hasPopoverPresented(window)); // not shown yet
    popover->show();
    EXPECT_TRUE(hasPopoverPresented(window));
    popover->hide();
    EXPECT_FALSE(hasPopoverPresented(window));
}

QAction* named(QObject* parent, const char* identifier)
{
    auto* action = new QAction(QString::fromLatin1(identifier), parent);
    action->setObjectName(QString::fromLatin1(identifier));
    return action;
}

TEST(WindowsTest, ToolbarItemLookup)
{
    QToolBar toolbar;
    QAction* record = named(&toolbar, "record");
    QAction* group = named(&toolbar, "filters");
    auto* menu = new QMenu(&toolbar);
    QAction* shadowed = named(menu, "record");
    QAction* onlyInGroup = named(menu, "starred");
    auto* inner = new QMenu(menu);
    named(inner, "deep");
    menu->addActions({shadowed, onlyInGroup});
    menu->addMenu(inner);
    group->setMenu(menu);
    toolbar.addActions({record, group});
    toolbar.addAction(new QAction(QStringLiteral("unnamed"), &toolbar));

    EXPECT_EQ(existingItem(toolbar, QStringLiteral("record")), record); // top level wins
    EXPECT_EQ(existingItem(toolbar, QStringLiteral("filters")), group);
    EXPECT_EQ(existingItem(toolbar, QStringLiteral("starred")), onlyInGroup);
    EXPECT_EQ(existingItem(toolbar, QStringLiteral("deep")), nullptr);
    EXPECT_EQ(existingItem(toolbar, QString()), nullptr);
    EXPECT_TRUE(hasItem(toolbar, QStringLiteral("starred")));
    EXPECT_FALSE(hasItem(toolbar, QStringLiteral("missing")));
}

TEST(WindowsTest, TabsByIdentifier)
{
    QTabWidget tabs;
    auto* number = new QWidget;
    auto* text = new QWidget;
    text->setWindowTitle(QStringLiteral("Body"));
    EXPECT_EQ(addTabViewItem(tabs, 1, number), 0);
    tabs.addTab(new QWidget, QStringLiteral("no identifier"));
    EXPECT_EQ(addTabViewItem(tabs, QStringLiteral("body"), text), 2);
    EXPECT_EQ(tabs.tabText(2), QStringLiteral("Body"));

    EXPECT_EQ(tabViewItem(tabs, 1), number);
    EXPECT_EQ(tabViewItem(tabs, QStringLiteral("1")), nullptr);
    EXPECT_EQ(tabViewItem(tabs, 1.0), nullptr);
    EXPECT_EQ(tabViewItem(tabs, QStringLiteral("body")), text);
    EXPECT_EQ(tabViewItem(tabs, QVariant()), nullptr);

    selectTabViewItem(tabs, QStringLiteral("body"));
    EXPECT_EQ(tabs.currentIndex(), 2);
    selectTabViewItem(tabs, QStringLiteral("missing"));
    EXPECT_EQ(tabs.currentIndex(), 2);
    selectTabViewItem(tabs, 1);
    EXPECT_EQ(tabs.currentIndex(), 0);
}

} // namespace
} // namespace vardun
