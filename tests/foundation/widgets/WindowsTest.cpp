#include "foundation/widgets/Windows.h"
#include "tests/support/RectPrinting.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QApplication::processEvents();
}

// A frame asked for anywhere lies whole on the area, as near where it was
// asked for as the area allows, in its size unless it is larger than the
// area; what comes back is the inside, within the frame's margins.
TEST(WindowsTest, AFrameIsKeptWholeOnTheArea)
{
    const QRect area(0, 24, 1280, 776); // A panel across the top.
    const QMargins margins(1, 20, 1, 5);
    const QSize inside(960, 560);
    const QSize frame = inside.grownBy(margins); // 962x585
    const QSize larger(1500, 900);               // Larger than the area both ways.
    const struct {
        const char* where;
        QPoint asked; // The frame's top left.
        QSize size;   // The frame's.
        QSize minimum;
        QRect expected; // The inside.
    } rows[] = {
        {"inside", {100, 80}, frame, {}, {QPoint(101, 100), inside}},
        {"past the bottom", {100, 700}, frame, {}, {QPoint(101, 800 - 5 - 560), inside}},
        {"past the bottom right corner", {1200, 780}, frame, {}, {QPoint(1280 - 962 + 1, 800 - 5 - 560), inside}},
        {"past the top left corner", {-300, 0}, frame, {}, {QPoint(1, 24 + 20), inside}},
        {"on the area's edges", {1280 - 962, 800 - 585}, frame, {}, {QPoint(1280 - 962 + 1, 800 - 585 + 20), inside}},
        {"larger than the area: made as large as it", {-50, -50}, larger, {}, {QPoint(1, 44), QSize(1278, 751)}},
        {"larger than the area, and its smallest larger too: its top left on the area",
         {300, 300},
         larger,
         {1400, 300},
         {QPoint(1, 44), QSize(1400, 751)}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.where);
        const QRect placed = keptWholeOnScreen(QRect(row.asked, row.size), margins, area, row.minimum);
        EXPECT_EQ(placed, row.expected);
        if (row.minimum.isEmpty() || row.minimum.width() <= area.width() - 2)
            EXPECT_TRUE(area.contains(placed.marginsAdded(margins))) << "the whole frame on the area";
    }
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

// A host of windows shown as its tabs, as a tab group is one.
class TabHost final : public QWidget, public WindowTabHost {
public:
    TabHost() : tabs_(new QTabWidget(this)) { (new QVBoxLayout(this))->addWidget(tabs_); }
    void addWindow(QWidget* window)
    {
        setShownAsTab(*window, true);
        tabs_->addTab(window, QString());
    }
    bool selectWindow(QWidget* window) override
    {
        if (refuses)
            return false;
        tabs_->setCurrentWidget(window);
        return true;
    }
    QWidget* front() const { return tabs_->currentWidget(); }
    bool refuses = false;

private:
    QTabWidget* tabs_; // Owned by this widget.
};

bool isTheActiveWindow(const QWidget& window)
{
    return QApplication::activeWindow() == &window && QGuiApplication::focusWindow() == window.windowHandle();
}

// A late alert's window is the one its asker is seen in as the alert
// comes, brought forward; an asker gone or closed leaves it to the active
// window.
TEST(WindowsTest, LateAlertWindowIsTheAskersWindowNowBroughtForward)
{
    TabHost host;
    auto* tab = new QWidget;
    auto* asker = new QWidget(tab);
    auto* otherTab = new QWidget;
    host.addWindow(tab);
    host.addWindow(otherTab);
    QMainWindow other;
    host.show();
    activate(other);
    ASSERT_TRUE(testing::spinUntil([&] { return isTheActiveWindow(other); }));
    host.selectWindow(otherTab);

    // Behind another tab of a window behind: its tab comes to the front of
    // the host, which becomes the active window.
    EXPECT_EQ(lateAlertWindow(asker), tab);
    EXPECT_EQ(host.front(), tab);
    EXPECT_TRUE(testing::spinUntil([&] { return isTheActiveWindow(host); }));

    // A host that keeps another tab in front keeps it; the alert is still
    // the tab's.
    host.selectWindow(otherTab);
    host.refuses = true;
    EXPECT_EQ(lateAlertWindow(asker), tab);
    EXPECT_EQ(host.front(), otherTab);
    host.refuses = false;

    // The tab become a window of its own, minimized behind another.
    setShownAsTab(*tab, false);
    tab->setParent(nullptr, Qt::Window);
    std::unique_ptr<QWidget> ownWindow(tab);
    tab->show();
    activate(other);
    ASSERT_TRUE(testing::spinUntil([&] { return isTheActiveWindow(other); }));
    tab->showMinimized();
    EXPECT_EQ(lateAlertWindow(asker), tab);
    EXPECT_FALSE(tab->isMinimized());
    EXPECT_TRUE(testing::spinUntil([&] { return isTheActiveWindow(*tab); }));

    // Its window closed, or the asker gone: the active window's, as it is.
    activate(other);
    ASSERT_TRUE(testing::spinUntil([&] { return isTheActiveWindow(other); }));
    tab->hide();
    EXPECT_EQ(lateAlertWindow(asker), &other);
    EXPECT_FALSE(tab->isVisible()) << "a closed window was shown again";
    EXPECT_EQ(lateAlertWindow(nullptr), &other);

    // No window active: none (the alert runs application-modal).
    other.hide();
    host.hide();
    ASSERT_TRUE(testing::spinUntil([] { return QApplication::activeWindow() == nullptr; }));
    EXPECT_EQ(lateAlertWindow(nullptr), nullptr);
}

} // namespace
} // namespace vardun
