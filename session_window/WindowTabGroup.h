#pragma once

#include "foundation/widgets/Windows.h"

#include <QEvent>
#include <QList>
#include <QMimeData>

#include <functional>
#include <optional>
#include <QPointer>
#include <QWidget>

class QDropEvent;
class QMouseEvent;
class QTabWidget;

namespace vardun {

// What a window tab drag carries: the window whose tab is dragged. Private
// to this process (it is never offered to other applications).
class WindowTabDragData final : public QMimeData {
    Q_OBJECT

public:
    static constexpr const char* mimeType = "application/x-vardun-window-tab";
    explicit WindowTabDragData(QWidget* window);
    // Null once the window has gone.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

// Leaves every window tab's drag to the windows that answer it, the session
// windows and their hosts: no other widget of the application takes one, so
// that Qt hands it on to the window under the pointer. Installed once, by
// the first session window.
void leaveWindowTabDragsToWindows();

// The drop action of a window tab dropped on a window it may not join: the
// tab stays where it was (a drop nobody takes tears it off).
inline constexpr Qt::DropAction kWindowTabStaysAction = Qt::LinkAction;

// What a drop destination learns of a window tab drag: the object that
// started it (none for a drag from outside) and what it carries.
struct WindowTabDragInfo {
    QObject* draggingSource = nullptr;
    const QMimeData* mimeData = nullptr;
};

// Answers a drag event (enter, move or drop) with `action`: taken with it,
// or, for Qt::IgnoreAction, handed on to the widget the receiver is in.
void answerDrag(QDropEvent& event, Qt::DropAction action);

// Windows shown as the tabs of one top-level host window. A group exists
// only while it holds two or more windows: when one is left, it becomes a
// window of its own again where the host was. A window in a group keeps its
// identity (its widget, controller and close handling); only its top level
// changes. A tab dragged out of the tab bar joins the window it is dropped
// on (see validateTabDrop()), goes where it is let go on its own tab bar, or
// becomes a window of its own anywhere else (over its own window too: one
// that fills the screen leaves nowhere else to let go).
class WindowTabGroup final : public QWidget, public WindowTabHost {
    Q_OBJECT

public:
    ~WindowTabGroup() override;
    // The group `window` is a tab of, or null.
    static WindowTabGroup* of(const QWidget* window);
    // The window a user sees for `window`: the selected window of the group
    // it is a tab of or the host of, else the window itself (null for null).
    static QWidget* selectedWindowOf(QWidget* window);
    // Adds `window` as a tab right after `target`'s tab and selects it
    // (unless a question holds the tab in front, see selectWindow());
    // `target` becomes a tab first when it is a window of its own, in a host
    // with the menu bar `makeMenuBar` makes (none without it). Nothing when
    // their tabbing identifiers differ.
    static void addTabbedWindow(QWidget* target, QWidget* window, const MenuBarFactory& makeMenuBar = {});
    // The top-level widget that shows `window` (its group's host, or itself).
    static QWidget* hostOf(QWidget* window);
    // Puts `window` in front: its tab selected, its host shown, restored
    // from a minimize, raised and active. A tab behind a question stays
    // behind it (see openQuestion()): the host comes forward with the
    // question, and the desktop beeps.
    static void bringForward(QWidget* window);
    // Whether `window` is a tab behind another tab of its group that has a
    // question open: it can be neither brought forward nor asked anything
    // until that question is answered.
    static bool isBehindQuestion(const QWidget* window);
    // Takes a closing window out of its group at once (no empty tab stays
    // behind while it is deleted); nothing when it is in none.
    static void windowWillClose(QWidget* window);

    // Only windows with the same, non-empty identifier are tabs of one group.
    static void setTabbingIdentifier(QWidget* window, const QString& identifier);
    static QString tabbingIdentifier(const QWidget* window);

    // The window whose tab `info` drags, or null for a drag without a source
    // or of anything else.
    static QWidget* draggedWindow(const WindowTabDragInfo& info);
    // Whether `info` drags the tab of `window` or of another tab of its group.
    static bool dragsOwnTab(const QWidget* window, const WindowTabDragInfo& info);
    // Whether a dragged window tab may join `target`'s group: Qt::MoveAction
    // for the tab of a window that may be tabbed with `target` and is not in
    // its group yet, else Qt::IgnoreAction.
    static Qt::DropAction validateTabDrop(QWidget* target, const WindowTabDragInfo& info);
    // Moves the dragged window into `target`'s group at `index` (a window of
    // its own becomes a group of two, its host's menu bar made as in
    // addTabbedWindow()) and selects it; the group it leaves dissolves when
    // one window is left. False when the drop is not valid.
    static bool acceptTabDrop(QWidget* target, const WindowTabDragInfo& info, int index,
                              const MenuBarFactory& makeMenuBar = {});
    // Takes `window` out of its group as a window of its own whose frame's
    // top left is at `position`, in front, in the size of the host's normal
    // frame: whole on the screen, moved in from its edges as far as needed
    // and made smaller only where it does not fit. Where the host fills the
    // screen, its frame says nothing of the window's, which is shown once
    // the window manager has told it (askFrameMargins()).
    static void tearOff(QWidget* window, const QPoint& position);

    // How the host answers a drag event of `type` carrying `info` at
    // `position` (its own coordinates): the action it takes the event with,
    // Qt::IgnoreAction for one it leaves alone. A tab of its own stays in the
    // group over the tab bar and, dropped there, goes to the place it is let
    // go at (Qt::MoveAction); elsewhere on the host nobody takes it, so that
    // it tears off. Any other drag, anywhere on the host, is the selected
    // window's (SessionWindowController::tabDragAnswer()).
    Qt::DropAction tabDragAnswer(const QPoint& position, QEvent::Type type, const WindowTabDragInfo& info);

    QWidget* selectedWindow() const;
    QList<QWidget*> windows() const;
    // Puts `window`'s tab in front; false (nothing changes) while a
    // question stands over another tab.
    bool selectWindow(QWidget* window) override;
    // Puts the tab `step` places after the one in front in front (before
    // it for a negative step), going round the ends; false as selectWindow().
    bool selectWindowAfter(int step);
    // The window-modal window standing over the host (a question, a save
    // panel), or null. It is about the tab in front, which stays in front
    // until it has gone.
    QWidget* openQuestion() const;
    // Between the start and the end of a change of the group's windows.
    bool isRearranging() const { return rearrangingDepth_ > 0; }
    // A small view shown at the start of the window's tab (the group holds
    // it while shown; null removes it, leaving it hidden and parentless).
    void setTabAccessory(QWidget* window, QWidget* accessory);
    QWidget* tabAccessory(QWidget* window) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // The window events of the host reach the tab in front (activation)
    // and every tab (its state, full screen say), as they reach a window.
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Answered by tabDragAnswer().
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class WindowsChange;

    WindowTabGroup(QWidget* first, const MenuBarFactory& makeMenuBar);
    // Moves `window` (a window of its own or another group's tab) into
    // `target`'s group at `index`, else right after `target`, and selects it.
    static void moveIntoGroupOf(QWidget* target, QWidget* window, std::optional<int> index,
                                const MenuBarFactory& makeMenuBar);
    void insertWindow(int index, QWidget* window);
    // Takes the window's tab away; false when it has none here.
    bool detach(QWidget* window);
    // Takes the window out as a window of its own where the host is.
    void removeWindow(QWidget* window);
    // Ends the group when one window is left; that window comes to the
    // front when `bringsLastToFront`. Waits while a tab of the group is
    // being dragged.
    void dissolveIfAlone(bool bringsLastToFront = true);
    void updateTitle();
    // Another tab came to the front (or the last one went): what the tabs
    // own and their activation follow.
    void frontChanged();
    static void tellActivationChange(QWidget& window);
    // The state a tab has as the window it stands for: the host's.
    Qt::WindowStates tabWindowState() const;
    // The tab in front gets the keyboard focus back where it left it (its
    // flow list, the first time), as a window of its own does: the keys
    // and the Edit menu go to it, never to the tab bar.
    void focusSelectedWindow();
    // The session windows' tab dots follow the selection and the tabs.
    void refreshActiveSessionIndicators();
    void windowsWillChange();
    void windowsDidChange();
    bool filterTabBarEvent(const QMouseEvent& event);
    // The tab place on the tab bar's row at `position` (the host's
    // coordinates): the tab there, the first or the last one beside the
    // tabs, -1 off the row.
    int tabPlaceAt(const QPoint& position) const;
    void answerDragEvent(QDropEvent& event);
    // Where a torn-off window's frame stands to the point it is put at: its
    // top left there, or its top edge's middle (under the pointer that let
    // it go).
    enum class TearOffAnchor { topLeft, topMiddle };
    static void tearOff(QWidget* window, const QPoint& position, TearOffAnchor anchor);
    // Drags the window's tab: dropped on another window it joins that
    // window's tabs, on its own tab bar it goes where it is let go, and
    // where nobody takes it it becomes a window of its own.
    void dragTab(QWidget* window);

    QTabWidget* tabs_; // Owned by this widget.
    int rearrangingDepth_ = 0;
    QPointer<QWidget> pressedWindow_; // The window whose tab the mouse went down on.
    QPointer<QWidget> front_;         // The tab in front, as last told.
    QPoint pressPosition_;
    bool draggingTab_ = false;
    bool dissolvePending_ = false;
};

} // namespace vardun
