#pragma once

// Window-level questions and lookups: high-density screens, the active look,
// open popovers, toolbar items by identifier and tabs by identifier.
//
// A toolbar item's identifier is its action's objectName. An item group is
// an action with a menu: the actions of that menu are its subitems. A tab's
// identifier is its tab data (QTabBar::tabData), a QVariant of any type.

#include <QAction>
#include <QMargins>
#include <QMainWindow>
#include <QTabWidget>
#include <QToolBar>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

namespace vardun {

// Makes the application's menu bar for a window. Every window shows the
// same menus; their commands reach the window in front.
using MenuBarFactory = std::function<QWidget*(QWidget* window)>;
// Gives `window` the menu bar `makeMenuBar` makes, when there is a factory
// and the window has no menu bar yet.
void installApplicationMenuBar(QMainWindow& window, const MenuBarFactory& makeMenuBar);

// Centres a window that has not shown yet on `screen` (its own when null).
// Its inside is what is placed: a frame position set before the window
// shows is taken for the inside or not, as the window manager happened to
// report its frame yet, and Qt may then keep a position the window is not
// at (and save it). A window larger than the screen's free area is made
// smaller (not below its minimum); one that still is starts at the area's
// top left, its title bar on the screen.
void centerOnScreen(QWidget& window, QScreen* screen = nullptr);
// The screen a window opened by `opener` goes on: the opener's window's (a
// menu item or key has none: the active window's), else the primary one.
QScreen* screenOfOpener(const QObject* opener);
// Where a window's `frame` goes to lie on `screen`'s free area (the
// primary screen's for none): moved in as far as needed, its top left on
// the area when it is larger.
QPoint keptOnScreen(const QRect& frame, const QScreen* screen);
// The same within `area` (a screen's free area, in global coordinates).
QPoint keptOnScreen(const QRect& frame, const QRect& area);
// Where a window whose frame `margins` puts around its inside goes, asked
// for at `frame`, to lie whole on `area`: its inside (as
// QWidget::setGeometry() takes it), its frame moved in from the edges as
// far as needed and made smaller where it is larger than the area, not
// below `minimum` (a frame still larger has its top left on the area).
QRect keptWholeOnScreen(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum = {});

// How long a window manager that offers to tell a frame may take to answer
// before a window goes without it: one answers at once, in a round trip or
// two, which a loaded machine makes a few hundred milliseconds at most,
// while the user waits for the window to show.
inline constexpr int kFrameAnswerPatienceMs = 1000;
// Asks the window manager which frame (title bar and borders) it is going
// to put around `window`, a window of its own not shown yet, and calls
// `known` once, from the event loop, with the answer in the window's
// device-independent pixels, as its geometry is (nullopt for none within
// kFrameAnswerPatienceMs). A window shown before the answer goes without
// it: `known` is called (nullopt) as it shows, before it is mapped. Never
// called once the window has gone. False, and nothing called, where it
// cannot be asked: not on X11, or no window manager there that tells frames
// to come. A window's own frame says nothing of another window's once it
// fills the screen: the manager leaves out some or all of it there.
bool askFrameMargins(QWidget& window, std::function<void(std::optional<QMargins>)> known);

// Escape closes `window` (as it closes a dialog) when nothing in it took
// the key: a field's own Escape, an open list's, keep theirs.
void closeWithEscape(QWidget& window);

// The window's device pixel ratio is greater than 1.001.
bool isOnRetinaScreen(const QWidget& window);

// A tab is a window to everything it owns. The window a user sees `widget`
// in: the nearest widget around it (itself included) that is a window, or
// a window shown as the tab of another (setShownAsTab); null for null.
// Qt's window() answers the tabs' host instead. Floating windows a view
// opens take this as their parent, and window events and window-level keys
// follow it.
QWidget* windowOf(const QWidget* widget);
// A window's title as its title bar shows it: the "[*]" placeholder is a
// "*" while the window has unsaved changes, else nothing.
QString shownTitle(const QWidget& window);
// Marks `window` as shown inside another window as one of its tabs, or
// unmarks it as it becomes a window of its own.
void setShownAsTab(QWidget& window, bool shown);
bool isShownAsTab(const QWidget& window);
// Whether `window` (see windowOf) is the one the user works in: its top
// level is the active window and, shown as a tab, it is the tab in front.
bool isActiveAsWindow(const QWidget& window);

// What shows windows as its tabs (a tab group's host): one of the widgets
// around a window shown as its tab.
class WindowTabHost {
public:
    virtual ~WindowTabHost() = default;
    // Puts `window`'s tab in front; false (nothing changes) when the host
    // may not.
    virtual bool selectWindow(QWidget* window) = 0;
};

// Puts `window` (see windowOf) in front: its tab selected in its host
// (unless the host refuses), the top level showing it restored from a
// minimize, shown, raised and active; false when the host refused.
bool bringWindowForward(QWidget& window);
// Where an alert goes that comes later than what asked for it (a failure
// told seconds after the click, the tab torn off or behind another since):
// the window `asker` is seen in now (windowOf), brought forward first. For
// an asker gone, or whose window was closed, the application's active
// window as it is; null (the alert then runs application-modal) when no
// window is active.
QWidget* lateAlertWindow(const QWidget* asker);

// Before each show of `owned`, a floating window a view opened: makes it
// stand above the top level now showing the window that owns it (windowOf
// its parent). Qt keeps the top level a window had when first made, and a
// tab may have moved to another window since.
void keepAboveItsWindow(QWidget& owned);

// The floating windows `window` owns go behind with it as its tab goes
// behind another: each non-modal one shown hides (a popup closes), the
// panels and previews remembered to come back.
void hideOwnedWindows(QWidget& window);
// And they come back with it: what hid with it shows again, and each one
// shown is kept above the top level now showing `window` (made transient
// for it: Qt keeps the top level a window had when first shown). Call once
// that top level is shown, after the window joined or left a host, and as
// its tab comes to the front.
void showOwnedWindows(QWidget& window);

// A window looks active (the look of the main window) while it, or a
// dialog or tool window it owns (its child, or a window made transient for
// it, as the status panel is), is the active window: the window keeps its
// look while its own sheet or panel has the keyboard. Both answers follow
// that one rule.
bool hasActiveAppearance(const QWidget& window);
bool hasActiveAppearanceIgnoringKeyFocus(const QWidget& window);

// A popup other than a menu is shown from inside the window.
bool hasPopoverPresented(const QWidget& window);

// The first of the toolbar's actions with the identifier, else the first
// such subitem of a group, groups in toolbar order; groups inside groups are
// not searched. Null for none or an empty identifier.
QAction* existingItem(const QToolBar& toolbar, const QString& identifier);
bool hasItem(const QToolBar& toolbar, const QString& identifier);

// The page of the first tab whose identifier has the type of `identifier`
// and equals it; null for none. A text never matches a number, whatever it reads.
QWidget* tabViewItem(const QTabWidget& tabs, const QVariant& identifier);
// Makes that tab current; nothing when none matches.
void selectTabViewItem(QTabWidget& tabs, const QVariant& identifier);
// Adds `page` as a tab labelled with its window title, under `identifier`;
// answers its index. The tab widget owns the page.
int addTabViewItem(QTabWidget& tabs, const QVariant& identifier, QWidget* page);

} // namespace vardun
