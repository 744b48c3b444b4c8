#include "session_window/WindowTabGroup.h"

#include "foundation/widgets/AccessibleWindowRole.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/SystemBeep.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_window/ActiveSessionTabIndicator.h"
#include "session_window/SessionWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vardun {

namespace {
constexpr const char* kGroupProperty = "vardunWindowTabGroup";
constexpr const char* kTabbingIdentifierProperty = "vardunTabbingIdentifier";
// The widget of a tab that had the keyboard focus when the focus last left
// the tab. Qt keeps one such widget per top-level window: a tab shares its
// host's, and loses it whenever it moves between top levels.
constexpr const char* kFocusProperty = "vardunTabFocus";
// The width of the picture of a dragged tab's window.
constexpr int kDragPictureWidth = 240;
// The states in which a window fills the screen or its free area: its
// normal frame is kept aside, to come back as it leaves them.
constexpr Qt::WindowStates kFillingStates = Qt::WindowMaximized | Qt::WindowFullScreen;

// Where `window` stands when it leaves the states that fill the screen:
// its inside, as QWidget::setGeometry() takes it. Null while it is in
// neither, or when Qt never learnt one.
QRect keptNormalGeometry(const QWidget& window)
{
    if (!(window.windowState() & kFillingStates))
        return {};
    const QRect normal = window.normalGeometry();
    return normal.isValid() ? normal : QRect();
}
} // namespace

WindowTabDragData::WindowTabDragData(QWidget* window) : window_(window)
{
    // Listed under its type, so that it is told from other drags; what
    // matters is the window, which only this process can read.
    setData(QString::fromLatin1(mimeType), QByteArray());
}

namespace {
// Qt gives a drag to the deepest widget under the pointer that takes drops,
// and on to its parents only while none takes it. A code editor (a web view)
// takes every drag as it enters and leaves the drop to its page: over it a
// window tab's drag never reached the window, so that another window's tab
// let go there tore off instead of joining, and how a tab of its own ended
// was the page's to say. A maximized window with a flow selected is mostly
// its editor. One filter for the whole application rather than each widget
// refusing the tab's type itself: any widget that takes drops, now or later,
// leaves the tab alone, and keeps its own drops (text into a field or an
// editor, files where they are taken).
class WindowTabDragRouter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return false;
        // The windows answer the tab (SessionWindowController::tabDragAnswer()).
        if (!watched->isWidgetType() || qobject_cast<SessionWindow*>(watched) || qobject_cast<WindowTabGroup*>(watched))
            return false;
        auto* drag = static_cast<QDropEvent*>(event);
        const QMimeData* data = drag->mimeData();
        if (!data || !data->hasFormat(QString::fromLatin1(WindowTabDragData::mimeType)))
            return false;
        // Left alone: Qt tries the parents, up to the window.
        drag->ignore();
        return true;
    }
};
} // namespace

void answerDrag(QDropEvent& event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction) {
        event.ignore();
        return;
    }
    event.setDropAction(action);
    event.accept();
}

void leaveWindowTabDragsToWindows()
{
    static QPointer<WindowTabDragRouter> router;
    if (!router && qApp) {
        router = new WindowTabDragRouter(qApp);
        qApp->installEventFilter(router);
    }
}

// The start and the end of a change of a group's windows. The selected
// window lets the pane layout autosave go at the start; until the end no
// window takes it over; at the end the selected window of the active host
// takes it. Changes may nest; only the outermost counts, and its end tells
// of the change once (windowTabsDidChange).
class WindowTabGroup::WindowsChange {
public:
    // A group just made goes on with the change its making began (see the
    // constructor).
    explicit WindowsChange(WindowTabGroup* group, bool justMade = false) : group_(group)
    {
        if (group_ && !justMade && group_->rearrangingDepth_++ == 0)
            group_->windowsWillChange();
    }
    ~WindowsChange()
    {
        if (group_ && --group_->rearrangingDepth_ == 0)
            group_->windowsDidChange();
    }
    WindowsChange(const WindowsChange&) = delete;
    WindowsChange& operator=(const WindowsChange&) = delete;

private:
    QPointer<WindowTabGroup> group_;
};

void WindowTabGroup::windowsWillChange()
{
    auto* controller = SessionWindowController::forWindow(selectedWindow());
    if (controller && controller == SessionWindowController::layoutAutosaveOwner())
        controller->releaseLayoutAutosave();
}

void WindowTabGroup::windowsDidChange()
{
    refreshActiveSessionIndicators();
    SessionWindowNotificationCenter::shared().post(QString::fromLatin1(SessionWindowNotification::windowTabsDidChange),
                                                   this);
    if (auto* controller = SessionWindowController::forWindow(selectedWindow()))
        controller->takeOverLayoutAutosave();
}

void WindowTabGroup::setTabbingIdentifier(QWidget* window, const QString& identifier)
{
    if (window)
        window->setProperty(kTabbingIdentifierProperty, identifier);
}

QString WindowTabGroup::tabbingIdentifier(const QWidget* window)
{
    return window ? window->property(kTabbingIdentifierProperty).toString() : QString();
}

namespace {
bool mayBeTabbedTogether(const QWidget* a, const QWidget* b)
{
    const QString identifier = WindowTabGroup::tabbingIdentifier(a);
    return !identifier.isEmpty() && identifier == WindowTabGroup::tabbingIdentifier(b);
}
} // namespace

WindowTabGroup* WindowTabGroup::of(const QWidget* window)
{
    if (!window)
        return nullptr;
    return qobject_cast<WindowTabGroup*>(window->property(kGroupProperty).value<QObject*>());
}

QWidget* WindowTabGroup::selectedWindowOf(QWidget* window)
{
    // The application's active window is the host when it shows tabs.
    if (auto* host = qobject_cast<WindowTabGroup*>(window))
        return host->selectedWindow();
    if (auto* group = of(window))
        return group->selectedWindow();
    return window;
}

QWidget* WindowTabGroup::hostOf(QWidget* window)
{
    if (auto* group = of(window))
        return group;
    return window;
}

void WindowTabGroup::bringForward(QWidget* window)
{
    WindowTabGroup* group = of(window);
    if (!bringWindowForward(*window))
        systemBeep();
    if (QWidget* question = group ? group->openQuestion() : nullptr) {
        question->raise();
        question->activateWindow();
    }
}

bool WindowTabGroup::isBehindQuestion(const QWidget* window)
{
    const WindowTabGroup* group = of(window);
    return group && group->selectedWindow() != window && group->openQuestion();
}

QWidget* WindowTabGroup::openQuestion() const
{
    // A question's parent is the host (the alerts') or the tab it is about
    // (the file panels'); either way it is one of the application's windows.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isVisible() || window->windowModality() == Qt::NonModal)
            continue;
        for (const QWidget* parent = window->parentWidget(); parent; parent = parent->parentWidget()) {
            if (parent == this)
                return window;
        }
    }
    return nullptr;
}

namespace {
// A window shown as a tab uses its host's menu bar, not its own.
void setOwnMenuBarVisible(QWidget* window, bool visible)
{
    if (auto* mainWindow = qobject_cast<QMainWindow*>(window)) {
        if (QWidget* bar = mainWindow->menuWidget())
            bar->setVisible(visible);
    }
}

void rememberFocus(QWidget* window, QWidget* focus)
{
    window->setProperty(kFocusProperty, QVariant::fromValue(QPointer<QObject>(focus)));
}

// Lets go of the focus widgets that the host and the widgets between it and
// `window` hold inside `window`, before it becomes a window of its own. Qt
// clears them only once the window has moved, and then only up to its new
// top level: the host kept its focus widget, and read it after it was freed
// with its window as the host's window was activated or deleted (a crash in
// Qt's focus code). removeWindow() gives the window its focus back.
void releaseFocusInside(QWidget& window)
{
    for (QWidget* outer = window.parentWidget(); outer; outer = outer->parentWidget()) {
        QWidget* focus = outer->focusWidget();
        if (focus && window.isAncestorOf(focus))
            focus->clearFocus();
    }
}

// The widget to give the focus back to in `window`, while it may still take it.
QWidget* rememberedFocus(QWidget* window)
{
    auto* focus = qobject_cast<QWidget*>(window->property(kFocusProperty).value<QPointer<QObject>>().data());
    if (!focus || !window->isAncestorOf(focus) || !focus->isEnabled() || !focus->isVisibleTo(window)
        || focus->focusPolicy() == Qt::NoFocus)
        return nullptr;
    return focus;
}
} // namespace

WindowTabGroup::WindowTabGroup(QWidget* first, const MenuBarFactory& makeMenuBar)
    : tabs_(new QTabWidget(this)), rearrangingDepth_(1)
{
    // The change of windows that makes the group goes on until its maker has
    // added the window that made it (moveIntoGroupOf()), and ends there.
    setAttribute(Qt::WA_DeleteOnClose);
    // The host is the window its tabs stand for, to screen readers too.
    setAccessibleAsWindow(*this);
    setAcceptDrops(true);
    tabs_->setDocumentMode(true);
    tabs_->setTabsClosable(true);
    tabs_->setMovable(true);
    // Window tabs are the window's, as its title bar is: the keyboard focus
    // stays in the tab in front (Ctrl+Tab and the Window menu switch tabs).
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->tabBar()->setFocusPolicy(Qt::NoFocus);
    tabs_->tabBar()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    if (makeMenuBar)
        layout->setMenuBar(makeMenuBar(this));
    // The first window's frame becomes the host's, and its maximized or
    // full screen state; in those the frame is the one it had before, which
    // the host comes back to as it leaves them (the window's present size
    // is the screen's). Frame positions: a window not placed yet keeps its
    // title bar on screen.
    const Qt::WindowStates filling = first->windowState() & kFillingStates;
    if (const QRect normal = keptNormalGeometry(*first); normal.isValid()) {
        setGeometry(normal);
    } else {
        resize(first->size());
        move(first->pos());
    }
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        updateTitle();
        refreshActiveSessionIndicators();
        // What the host is sent without a target goes to the tab in front.
        ResponderChain::setNextResponder(this, selectedWindowOf(this));
        focusSelectedWindow();
        frontChanged();
    });
    // A tab remembers where the focus was as it leaves (another tab comes to
    // the front, another window becomes active, the menu bar takes the keys).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (!old)
            return;
        for (QWidget* window : windows()) {
            if (window->isAncestorOf(old) && !(now && window->isAncestorOf(now)))
                rememberFocus(window, old);
        }
    });
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (QWidget* window = tabs_->widget(index))
            window->close();
    });
    insertWindow(0, first);
    // The first window lets the layout go as a window in front does at the
    // start of a change: the tab in front at the end takes it.
    windowsWillChange();
    // Only once the first window is in: the host's own window made before
    // would take the keyboard from it unannounced, and Qt then never
    // tells the host it is the active window; and made before the code
    // editors' OpenGL came in with the tab, it would be made anew, without
    // the full screen.
    if (filling)
        setWindowState(windowState() | filling);
}

WindowTabGroup::~WindowTabGroup()
{
    // The widgets that go after this (the tabs, the menu bar) change the
    // focus and the tabs as they go: nothing of the group is there to hear it.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(tabs_, nullptr, this, nullptr);
}

void WindowTabGroup::addTabbedWindow(QWidget* target, QWidget* window, const MenuBarFactory& makeMenuBar)
{
    if (!target || !window || target == window || !mayBeTabbedTogether(target, window))
        return;
    moveIntoGroupOf(target, window, std::nullopt, makeMenuBar);
}

void WindowTabGroup::moveIntoGroupOf(QWidget* target, QWidget* window, std::optional<int> index,
                                     const MenuBarFactory& makeMenuBar)
{
    if (WindowTabGroup* previous = of(window)) {
        WindowsChange leaving(previous);
        previous->removeWindow(window);
        // The window goes on to another group: what is left stays behind it.
        previous->dissolveIfAlone(false);
    }
    WindowTabGroup* group = of(target);
    const bool made = !group;
    if (made) {
        const bool wasVisible = target->isVisible();
        group = new WindowTabGroup(target, makeMenuBar);
        if (wasVisible)
            group->show();
    }
    WindowsChange change(group, made);
    const int count = group->tabs_->count();
    group->insertWindow(index ? std::clamp(*index, 0, count) : group->tabs_->indexOf(target) + 1, window);
    group->selectWindow(window);
}

QWidget* WindowTabGroup::draggedWindow(const WindowTabDragInfo& info)
{
    const auto* data = info.draggingSource ? qobject_cast<const WindowTabDragData*>(info.mimeData) : nullptr;
    return data ? data->window() : nullptr;
}

bool WindowTabGroup::dragsOwnTab(const QWidget* window, const WindowTabDragInfo& info)
{
    const QWidget* dragged = draggedWindow(info);
    return dragged && window && (dragged == window || (of(dragged) && of(dragged) == of(window)));
}

Qt::DropAction WindowTabGroup::validateTabDrop(QWidget* target, const WindowTabDragInfo& info)
{
    QWidget* window = draggedWindow(info);
    if (!target || !window || window == target || !mayBeTabbedTogether(target, window))
        return Qt::IgnoreAction;
    if (of(window) && of(window) == of(target))
        return Qt::IgnoreAction;
    return Qt::MoveAction;
}

bool WindowTabGroup::acceptTabDrop(QWidget* target, const WindowTabDragInfo& info, int index,
                                   const MenuBarFactory& makeMenuBar)
{
    if (validateTabDrop(target, info) == Qt::IgnoreAction)
        return false;
    moveIntoGroupOf(target, qobject_cast<const WindowTabDragData*>(info.mimeData)->window(), index, makeMenuBar);
    return true;
}

namespace {
// The inside a tab torn off `host` gets: the host's, or the one the host
// comes back to from maximized or full screen.
QSize tornOffSize(const QWidget& host)
{
    if (const QRect normal = keptNormalGeometry(host); normal.isValid())
        return normal.size();
    return host.size();
}

// The frame the window manager put around `window`'s inside (none before it
// told it).
QMargins frameMarginsOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(), frame.right() - inside.right(),
            frame.bottom() - inside.bottom()};
}
} // namespace

void WindowTabGroup::tearOff(QWidget* window, const QPoint& position)
{
    tearOff(window, position, TearOffAnchor::topLeft);
}

void WindowTabGroup::tearOff(QWidget* window, const QPoint& position, TearOffAnchor anchor)
{
    WindowTabGroup* group = of(window);
    if (!group)
        return;
    const QSize inside = tornOffSize(*group);
    // A host in neither state that fills the screen has the frame the
    // window is going to get, once the window manager has told it; one
    // that fills it lacks some or all of it.
    const QMargins hostFrame = frameMarginsOf(*group);
    const bool frameKnown = !(group->windowState() & kFillingStates) && !hostFrame.isNull();
    {
        WindowsChange change(group);
        group->removeWindow(window);
        // What is left first, so that the torn-off window ends up in front.
        group->dissolveIfAlone(false);
    }
    // The inside is placed, by the frame it gets: a frame position set
    // before the window shows is taken for the inside or not, as Qt
    // happened to learn a frame yet.
    const auto place = [torn = QPointer<QWidget>(window), position, anchor, inside](const QMargins& margins) {
        if (!torn)
            return;
        QRect frame(position, inside.grownBy(margins));
        if (anchor == TearOffAnchor::topMiddle)
            frame.moveTopLeft(position - QPoint(frame.width() / 2, 0));
        // Whole on the screen it is put on, as near there as it fits.
        const QScreen* screen = QGuiApplication::screenAt(frame.topLeft() + QPoint(frame.width() / 2, 0));
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            frame = keptWholeOnScreen(frame, margins, screen->availableGeometry(), torn->minimumSize());
        else
            frame = frame.marginsRemoved(margins);
        torn->setGeometry(frame);
        torn->show();
        torn->raise();
        torn->activateWindow();
        showOwnedWindows(*torn);
    };
    const bool asked = !frameKnown && askFrameMargins(*window, [place, hostFrame](std::optional<QMargins> margins) {
        place(margins.value_or(hostFrame));
    });
    if (!asked)
        place(hostFrame);
}

void WindowTabGroup::insertWindow(int index, QWidget* window)
{
    WindowsChange change(this);
    // Qt forgets a window's focus as the window becomes a tab.
    if (QWidget* focus = window->focusWidget())
        rememberFocus(window, focus);
    window->setProperty(kGroupProperty, QVariant::fromValue<QObject*>(this));
    setShownAsTab(*window, true);
    window->installEventFilter(this);
    setOwnMenuBarVisible(window, false);
    tabs_->insertTab(index, window, window->windowTitle());
    window->setWindowFlags(Qt::Widget);
    window->setWindowState(tabWindowState());
    window->show();
    refreshActiveSessionIndicators();
    connect(window, &QObject::destroyed, this, [this] {
        // The tab widget forgets a destroyed page itself; what is left may
        // be a single window.
        QTimer::singleShot(0, this, [this] { dissolveIfAlone(); });
    });
    updateTitle();
}

bool WindowTabGroup::detach(QWidget* window)
{
    const int index = tabs_->indexOf(window);
    if (index < 0)
        return false;
    WindowsChange change(this);
    setTabAccessory(window, nullptr);
    tabs_->removeTab(index);
    window->removeEventFilter(this);
    window->setProperty(kGroupProperty, QVariant());
    // A window of its own again: its state is its own (a group left
    // maximized or in full screen hands that on itself).
    window->setWindowState(Qt::WindowNoState);
    setShownAsTab(*window, false);
    disconnect(window, &QObject::destroyed, this, nullptr);
    return true;
}

void WindowTabGroup::removeWindow(QWidget* window)
{
    QWidget* focus = focusWidget();
    if (!focus || !window->isAncestorOf(focus))
        focus = rememberedFocus(window);
    const QRect normal = keptNormalGeometry(*this);
    if (!detach(window))
        return;
    const QPoint position = pos();
    const QSize size = this->size();
    releaseFocusInside(*window);
    window->setParent(nullptr, Qt::Window);
    // In maximized or full screen the host's frame is the screen's: the
    // window takes the one the host would come back to, its inside placed
    // as the saved frames place it.
    if (normal.isValid()) {
        window->setGeometry(normal);
    } else {
        window->resize(size);
        window->move(position);
    }
    setOwnMenuBarVisible(window, true);
    // A window of its own again: it gets the focus back where its tab had it
    // (Qt forgets it with the move), once it is active.
    if (focus && window->isAncestorOf(focus))
        focus->setFocus(Qt::OtherFocusReason);
}

void WindowTabGroup::setTabAccessory(QWidget* window, QWidget* accessory)
{
    const int index = tabs_->indexOf(window);
    if (index < 0)
        return;
    QTabBar* bar = tabs_->tabBar();
    QWidget* current = bar->tabButton(index, QTabBar::LeftSide);
    if (current == accessory)
        return;
    if (current) {
        bar->setTabButton(index, QTabBar::LeftSide, nullptr);
        current->hide();
        current->setParent(nullptr);
    }
    if (accessory)
        bar->setTabButton(index, QTabBar::LeftSide, accessory);
}

QWidget* WindowTabGroup::tabAccessory(QWidget* window) const
{
    const int index = tabs_->indexOf(window);
    return index < 0 ? nullptr : tabs_->tabBar()->tabButton(index, QTabBar::LeftSide);
}

void WindowTabGroup::refreshActiveSessionIndicators()
{
    for (QWidget* window : windows()) {
        if (auto* controller = SessionWindowController::forWindow(window))
            controller->updateActiveSessionIndicator();
    }
}

QWidget* WindowTabGroup::selectedWindow() const
{
    return tabs_->currentWidget();
}

QList<QWidget*> WindowTabGroup::windows() const
{
    QList<QWidget*> result;
    // A tab being moved leaves its page for a moment, and the focus it
    // hands on meanwhile is heard here: that tab has no window then.
    for (int i = 0; i < tabs_->count(); ++i) {
        if (QWidget* window = tabs_->widget(i))
            result.append(window);
    }
    return result;
}

bool WindowTabGroup::selectWindow(QWidget* window)
{
    const int index = tabs_->indexOf(window);
    if (index < 0)
        return false;
    // A question stands over the tab it is about until it is answered.
    if (index != tabs_->currentIndex() && openQuestion())
        return false;
    tabs_->setCurrentIndex(index);
    return true;
}

bool WindowTabGroup::selectWindowAfter(int step)
{
    const int count = tabs_->count();
    if (count == 0)
        return false;
    const int index = ((tabs_->currentIndex() + step) % count + count) % count;
    return selectWindow(tabs_->widget(index));
}

void WindowTabGroup::focusSelectedWindow()
{
    QWidget* window = selectedWindow();
    if (!window)
        return;
    // The host's focus widget: the application's while the host is active,
    // else the one its activation gives the focus back to.
    QWidget* focus = focusWidget();
    if (QWidget* remembered = rememberedFocus(window)) {
        if (focus != remembered)
            remembered->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focus && window->isAncestorOf(focus))
        return;
    // A tab that never had the focus starts on its flow list, as a window
    // of its own does.
    SessionWindowNotificationCenter::shared().post(
        QString::fromLatin1(SessionWindowNotification::focusFlowListRequested), window);
}

void WindowTabGroup::dissolveIfAlone(bool bringsLastToFront)
{
    if (tabs_->count() > 1)
        return;
    if (draggingTab_) {
        // The drag runs from this group's tab bar: the group goes after it.
        dissolvePending_ = true;
        return;
    }
    if (tabs_->count() == 1) {
        QWidget* last = tabs_->widget(0);
        const bool visible = isVisible();
        const Qt::WindowStates filling = windowState() & kFillingStates;
        // The window has the host's normal frame first: made maximized or
        // full screen, Qt keeps the frame it has as the one to come back to.
        removeWindow(last);
        if (filling)
            last->setWindowState(last->windowState() | filling);
        if (visible && bringsLastToFront) {
            last->show();
            last->raise();
            last->activateWindow();
        } else if (visible) {
            const bool quiet = last->testAttribute(Qt::WA_ShowWithoutActivating);
            last->setAttribute(Qt::WA_ShowWithoutActivating);
            last->show();
            last->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
        }
        showOwnedWindows(*last);
    }
    hide();
    deleteLater();
}

void WindowTabGroup::updateTitle()
{
    if (QWidget* window = selectedWindow()) {
        setWindowTitle(shownTitle(*window));
    }
    for (int i = 0; i < tabs_->count(); ++i) {
        if (QWidget* window = tabs_->widget(i)) // none while its page moves
            tabs_->setTabText(i, shownTitle(*window));
    }
}

void WindowTabGroup::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // Before Qt gives the focus back to the host's focus widget.
        if (isActiveWindow())
            focusSelectedWindow();
        if (QWidget* front = selectedWindow())
            tellActivationChange(*front);
    } else if (event->type() == QEvent::WindowStateChange) {
        for (QWidget* window : windows())
            window->setWindowState(tabWindowState());
    }
}

Qt::WindowStates WindowTabGroup::tabWindowState() const
{
    // Minimized, the host hides its tabs' widgets itself.
    return windowState() & ~(Qt::WindowMinimized | Qt::WindowActive);
}

namespace {
// Qt passes a window's (de)activation on to the shown widgets inside it; a
// tab that just went behind is hidden, so its widgets are told here (a
// table ends its editing as it goes behind).
void tellWidgets(QWidget& widget, QEvent& event)
{
    QCoreApplication::sendEvent(&widget, &event);
    if (widget.isVisible())
        return;
    for (QObject* child : widget.children()) {
        auto* inside = qobject_cast<QWidget*>(child);
        if (inside && !inside->isWindow() && !inside->isHidden())
            tellWidgets(*inside, event);
    }
}
} // namespace

void WindowTabGroup::tellActivationChange(QWidget& window)
{
    // Qt tells top levels alone; a tab is told as the window it stands for.
    QEvent change(QEvent::ActivationChange);
    QCoreApplication::sendEvent(&window, &change);
}

void WindowTabGroup::frontChanged()
{
    QWidget* previous = front_;
    front_ = selectedWindow();
    if (previous == front_)
        return;
    // A tab joining or leaving brings another to the front within the
    // change of the windows, whose end tells of both.
    if (!isRearranging())
        SessionWindowNotificationCenter::shared().post(
            QString::fromLatin1(SessionWindowNotification::windowTabsDidChange), this);
    // What a tab owns goes behind with it and comes back with it; the tab
    // in front of the active host is the active window, the one behind
    // stops being it.
    if (previous && tabs_->indexOf(previous) >= 0) {
        hideOwnedWindows(*previous);
        if (isActiveWindow()) {
            QEvent deactivation(QEvent::WindowDeactivate);
            tellWidgets(*previous, deactivation);
            tellActivationChange(*previous);
        }
    }
    if (front_) {
        showOwnedWindows(*front_);
        if (isActiveWindow()) {
            QEvent activation(QEvent::WindowActivate);
            tellWidgets(*front_, activation);
            tellActivationChange(*front_);
        }
    }
}

void WindowTabGroup::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A host shown for the first time: what the tab in front kept showing
    // while it joined stands over the host from now on.
    if (QWidget* front = selectedWindow())
        showOwnedWindows(*front);
}

bool WindowTabGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ModifiedChange)
        updateTitle();
    // The event type first: the bar sends events while it is destroyed.
    const auto type = event->type();
    const bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                         || type == QEvent::MouseMove;
    if (isMouse && watched == tabs_->tabBar() && filterTabBarEvent(*static_cast<QMouseEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool WindowTabGroup::filterTabBarEvent(const QMouseEvent& event)
{
    QTabBar* bar = tabs_->tabBar();
    const QPoint position = event.position().toPoint();
    if (event.type() == QEvent::MouseButtonPress) {
        pressedWindow_ = event.button() == Qt::LeftButton ? tabs_->widget(bar->tabAt(position)) : nullptr;
        pressPosition_ = position;
        return false;
    }
    if (event.type() == QEvent::MouseButtonRelease || !(event.buttons() & Qt::LeftButton)) {
        pressedWindow_ = nullptr;
        return false;
    }
    // Along the bar the tab moves among the others; well off it, the
    // window's tab is dragged out.
    const int margin = 2 * QApplication::startDragDistance();
    if (!pressedWindow_ || bar->rect().adjusted(-margin, -margin, margin, margin).contains(position))
        return false;
    dragTab(std::exchange(pressedWindow_, nullptr));
    return true;
}

namespace {
// Whether Escape was pressed while it watched the application's keys.
class EscapeWatch final : public QObject {
public:
    bool pressed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            pressed = true;
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void WindowTabGroup::dragTab(QWidget* window)
{
    QTabBar* bar = tabs_->tabBar();
    // The bar is moving the tab: put it back and end that move before the
    // drag takes the mouse.
    QMouseEvent back(QEvent::MouseMove, pressPosition_, bar->mapToGlobal(pressPosition_), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &back);
    QMouseEvent release(QEvent::MouseButtonRelease, pressPosition_, bar->mapToGlobal(pressPosition_), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &release);

    auto* drag = new QDrag(bar);
    drag->setMimeData(new WindowTabDragData(window));
    const QPixmap picture = window->grab().scaledToWidth(kDragPictureWidth, Qt::SmoothTransformation);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, 0));

    QPointer<WindowTabGroup> self(this);
    QPointer<QWidget> dragged(window);
    draggingTab_ = true;
    // A drag cancelled by Escape answers as one dropped where nobody took it.
    // The drag takes the keys through an application filter it installs as
    // it starts: one installed after it, from its own loop, hears them first.
    EscapeWatch escape;
    QTimer::singleShot(0, &escape, [&escape] { qApp->installEventFilter(&escape); });
    const Qt::DropAction result = drag->exec(Qt::MoveAction | kWindowTabStaysAction);
    qApp->removeEventFilter(&escape);
    if (!self)
        return;
    draggingTab_ = false;
    const bool dissolves = std::exchange(dissolvePending_, false);
    // Nobody took the drop: outside the session windows, or over the tab's
    // own window off its tab bar. The window comes under the pointer at the
    // width it gets, not the tab's (the screen's, from a maximized window).
    if (result == Qt::IgnoreAction && !escape.pressed && dragged && of(dragged) == this) {
        tearOff(dragged, QCursor::pos(), TearOffAnchor::topMiddle);
    } else if (dissolves) {
        dissolveIfAlone(false);
        // The window left behind appeared anew: the dropped tab's window
        // goes back in front of it.
        if (dragged && of(dragged) != this) {
            QWidget* host = hostOf(dragged);
            host->raise();
            host->activateWindow();
        }
    }
}

int WindowTabGroup::tabPlaceAt(const QPoint& position) const
{
    const QTabBar* bar = tabs_->tabBar();
    // The row across the whole width: the tabs may end short of it.
    const QRect row(tabs_->mapTo(this, QPoint(0, bar->y())), QSize(tabs_->width(), bar->height()));
    if (!row.contains(position) || tabs_->count() == 0)
        return -1;
    const QPoint inBar = bar->mapFrom(this, position);
    if (const int index = bar->tabAt(inBar); index >= 0)
        return index;
    return inBar.x() < bar->tabRect(0).left() ? 0 : tabs_->count() - 1;
}

Qt::DropAction WindowTabGroup::tabDragAnswer(const QPoint& position, QEvent::Type type, const WindowTabDragInfo& info)
{
    QWidget* dragged = draggedWindow(info);
    if (!dragged || of(dragged) != this)
        return SessionWindowController::tabDragAnswer(selectedWindow(), type, info);
    const int place = tabPlaceAt(position);
    if (place < 0)
        return Qt::IgnoreAction;
    if (type == QEvent::Drop)
        tabs_->tabBar()->moveTab(tabs_->indexOf(dragged), place);
    return Qt::MoveAction;
}

void WindowTabGroup::answerDragEvent(QDropEvent& event)
{
    answerDrag(event, tabDragAnswer(event.position().toPoint(), event.type(), {event.source(), event.mimeData()}));
}

void WindowTabGroup::dragEnterEvent(QDragEnterEvent* event)
{
    answerDragEvent(*event);
}

void WindowTabGroup::dragMoveEvent(QDragMoveEvent* event)
{
    answerDragEvent(*event);
}

void WindowTabGroup::dropEvent(QDropEvent* event)
{
    answerDragEvent(*event);
}

void WindowTabGroup::windowWillClose(QWidget* window)
{
    WindowTabGroup* group = of(window);
    // The group dissolving is part of the close.
    WindowsChange change(group);
    if (!group || !group->detach(window))
        return;
    window->hide();
    window->setParent(nullptr);
    group->dissolveIfAlone();
}

namespace {
// Closes the windows one after the other. One that asks first (to save)
// holds the rest back until its answer is carried out: once it has closed,
// the rest follow; when it stays, so do they.
void closeEach(QList<QPointer<QWidget>> windows)
{
    while (!windows.isEmpty()) {
        QPointer<QWidget> window = windows.takeFirst();
        if (!window)
            continue;
        // Listening before the close: a question that cannot be put is
        // answered within it.
        QMetaObject::Connection answer;
        if (auto* sessionWindow = qobject_cast<SessionWindow*>(window.data())) {
            answer = QObject::connect(
                sessionWindow, &SessionWindow::closeQuestionAnswered, sessionWindow,
                [windows](bool closed) {
                    if (closed)
                        QTimer::singleShot(0, [windows] { closeEach(windows); });
                },
                Qt::SingleShotConnection);
        }
        if (!window->close())
            return;
        QObject::disconnect(answer);
    }
}
} // namespace

void WindowTabGroup::closeEvent(QCloseEvent* event)
{
    // Each window decides for itself; the host goes when the last has left.
    // The tab in front first: a question it asks is about what the user sees.
    QList<QPointer<QWidget>> all;
    if (QWidget* front = selectedWindow())
        all.append(front);
    for (QWidget* window : windows()) {
        if (window != selectedWindow())
            all.append(window);
    }
    event->ignore();
    closeEach(all);
}

} // namespace vardun

#include "moc_WindowTabGroup.cpp"
