#include "foundation/widgets/Windows.h"

#include "platform/FrameExtentsRequest.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vardun {

namespace {

constexpr const char* kShownAsTabProperty = "vardunShownAsTab";
// A floating window hidden because the tab that owns it went behind.
constexpr const char* kHiddenWithTabProperty = "vardunHiddenWithTab";

// The floating windows whose parent belongs to `window`, not to one of
// them (a panel's own menu is the panel's).
QList<QWidget*> ownedWindows(const QWidget& window)
{
    QList<QWidget*> owned;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (child->isWindow() && windowOf(child->parentWidget()) == &window)
            owned.append(child);
    }
    return owned;
}

// A popup, a tip or a question lives for the moment it was opened for.
bool comesBackWithTab(const QWidget& window)
{
    const Qt::WindowType type = window.windowType();
    return window.windowModality() == Qt::NonModal && (type == Qt::Window || type == Qt::Tool || type == Qt::Dialog);
}

// Shows `window` again over its owner's top level without taking the
// keyboard from it.
void showAbove(QWidget& window)
{
    const bool quiet = window.testAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    keepAboveItsWindow(window);
    window.show();
    window.raise();
    window.setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

} // namespace

QWidget* windowOf(const QWidget* widget)
{
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        if (at->isWindow() || isShownAsTab(*at))
            return const_cast<QWidget*>(at);
    }
    return nullptr;
}

QString shownTitle(const QWidget& window)
{
    QString title = window.windowTitle();
    return title.replace(QStringLiteral("[*]"), window.isWindowModified() ? QStringLiteral("*") : QString());
}

void setShownAsTab(QWidget& window, bool shown)
{
    window.setProperty(kShownAsTabProperty, shown ? QVariant(true) : QVariant());
}

bool isShownAsTab(const QWidget& window)
{
    return window.property(kShownAsTabProperty).toBool();
}

bool isActiveAsWindow(const QWidget& window)
{
    // A tab behind another is hidden by its host.
    return window.isActiveWindow() && (window.isWindow() || window.isVisible());
}

bool bringWindowForward(QWidget& window)
{
    bool selected = true;
    if (isShownAsTab(window)) {
        for (QWidget* around = window.parentWidget(); around; around = around->parentWidget()) {
            if (auto* host = dynamic_cast<WindowTabHost*>(around)) {
                selected = host->selectWindow(&window);
                break;
            }
        }
    }
    QWidget* top = window.window();
    if (top->isMinimized())
        top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->show();
    top->raise();
    top->activateWindow();
    return selected;
}

QWidget* lateAlertWindow(const QWidget* asker)
{
    // Read now: since the asking, its tab may have been torn off, joined
    // another window or gone behind another tab, and its host dissolved.
    QWidget* window = windowOf(asker);
    if (window && window->window()->isVisible()) {
        bringWindowForward(*window);
        return window;
    }
    return QApplication::activeWindow();
}

void keepAboveItsWindow(QWidget& owned)
{
    // Not made yet: Qt makes it over that top level as it first shows.
    QWindow* handle = owned.windowHandle();
    const QWidget* owner = windowOf(owned.parentWidget());
    if (!handle || !owner)
        return;
    if (QWindow* top = owner->window()->windowHandle())
        handle->setTransientParent(top);
}

void hideOwnedWindows(QWidget& window)
{
    for (QWidget* owned : ownedWindows(window)) {
        if (!owned->isVisible() || owned->windowModality() != Qt::NonModal)
            continue;
        if (comesBackWithTab(*owned))
            owned->setProperty(kHiddenWithTabProperty, true);
        owned->hide();
    }
}

void showOwnedWindows(QWidget& window)
{
    QWidget* top = window.window();
    if (!top->isVisible() || !top->windowHandle())
        return;
    for (QWidget* owned : ownedWindows(window)) {
        const bool hiddenWithTab = owned->property(kHiddenWithTabProperty).toBool();
        owned->setProperty(kHiddenWithTabProperty, QVariant());
        if (!comesBackWithTab(*owned) || !(hiddenWithTab || owned->isVisible()))
            continue;
        // One never made has nothing to move (and asking for its native
        // window would make its siblings in the session window native).
        if (!owned->windowHandle())
            continue;
        if (owned->isVisible() && owned->windowHandle()->transientParent() == top->windowHandle())
            continue;
        // X keeps the window above the one it was first shown over until
        // it is shown anew.
        owned->hide();
        showAbove(*owned);
    }
}

namespace {

// The window that owns `window`: its parent's, else the one it was made
// transient for (a panel attached to a window without being its child).
const QWidget* ownerOf(const QWidget& window)
{
    if (const QWidget* parent = window.parentWidget())
        return parent->window();
    const QWindow* handle = window.windowHandle();
    const QWindow* transient = handle ? handle->transientParent() : nullptr;
    if (!transient)
        return nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto owner = std::find_if(windows.begin(), windows.end(),
                                    [transient](const QWidget* each) { return each->windowHandle() == transient; });
    return owner != windows.end() ? *owner : nullptr;
}

bool ownsActiveWindow(const QWidget& window)
{
    const QWidget* own = window.window();
    for (const QWidget* active = QApplication::activeWindow(); active; active = ownerOf(*active)) {
        if (active == own)
            return true;
    }
    return false;
}

int tabIndex(const QTabWidget& tabs, const QVariant& identifier)
{
    const QTabBar* bar = tabs.tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        const QVariant data = bar->tabData(i);
        if (data.isValid() && data.metaType() == identifier.metaType() && data == identifier)
            return i;
    }
    return -1;
}

QAction* withIdentifier(const QList<QAction*>& actions, const QString& identifier)
{
    for (QAction* action : actions)
        if (action->objectName() == identifier)
            return action;
    return nullptr;
}

// A key reaches the window itself only when the focus and the widgets
// around it left it.
class EscapeCloses final : public QObject {
public:
    explicit EscapeCloses(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || watched != &window_)
            return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
            return false;
        window_.close();
        return true;
    }

private:
    QWidget& window_;
};

} // namespace

void centerOnScreen(QWidget& window, QScreen* screen)
{
    if (!screen)
        screen = window.screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect inside(QPoint(), window.size().boundedTo(available.size()).expandedTo(window.minimumSize()));
    inside.moveCenter(available.center());
    inside.moveTopLeft(QPoint(std::max(inside.left(), available.left()), std::max(inside.top(), available.top())));
    window.setGeometry(inside);
}

QScreen* screenOfOpener(const QObject* opener)
{
    const auto* widget = qobject_cast<const QWidget*>(opener);
    if (!widget || !widget->window()->isVisible())
        widget = QApplication::activeWindow();
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

QPoint keptOnScreen(const QRect& frame, const QScreen* screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return frame.topLeft();
    return keptOnScreen(frame, screen->availableGeometry());
}

QPoint keptOnScreen(const QRect& frame, const QRect& area)
{
    QPoint place = frame.topLeft();
    place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - frame.width())));
    place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - frame.height())));
    return place;
}

QRect keptWholeOnScreen(const QRect& frame, const QMargins& margins, const QRect& area, const QSize& minimum)
{
    const QSize border(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QSize inside =
        (frame.size() - border).boundedTo(area.size() - border).expandedTo(minimum).expandedTo(QSize(1, 1));
    const QPoint place = keptOnScreen(QRect(frame.topLeft(), inside + border), area);
    return {place + QPoint(margins.left(), margins.top()), inside};
}

namespace {
// A question to the window manager about `window`'s frame, until it is
// answered, its patience is over or the window shows; it goes with the
// window (and its request, the native event filter, with it).
class FrameMarginsQuestion final : public QObject {
public:
    FrameMarginsQuestion(QWidget& window, std::function<void(std::optional<QMargins>)> known)
        : QObject(&window), window_(window), known_(std::move(known))
    {
        patience_.setSingleShot(true);
        connect(&patience_, &QTimer::timeout, this, [this] { answer(std::nullopt); });
        window.installEventFilter(this);
    }
    bool ask(xcb_connection_t* connection, WId window)
    {
        request_ = platform::requestFrameExtents(connection, static_cast<std::uint32_t>(window),
                                                 [this](QMargins margins) { answer(inWindowPixels(margins)); });
        if (request_)
            patience_.start(kFrameAnswerPatienceMs);
        return request_ != nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown meanwhile by another (a quit's question brings its window
        // forward): placed without the answer, before it maps, rather than
        // left where it happens to be until the answer moves it.
        if (watched == &window_ && event->type() == QEvent::Show)
            answer(std::nullopt);
        return false;
    }

private:
    // X tells device pixels; a scaled Qt (QT_SCALE_FACTOR, Xft.dpi) places
    // windows in pixels of its own, and converts the window's frame so.
    QMargins inWindowPixels(const QMargins& device) const
    {
        const qreal ratio = window_.devicePixelRatioF();
        return {qRound(device.left() / ratio), qRound(device.top() / ratio), qRound(device.right() / ratio),
                qRound(device.bottom() / ratio)};
    }
    void answer(std::optional<QMargins> margins)
    {
        if (!known_)
            return;
        patience_.stop();
        deleteLater();
        std::exchange(known_, {})(margins);
    }

    QWidget& window_; // The parent.
    std::function<void(std::optional<QMargins>)> known_;
    std::unique_ptr<platform::FrameExtentsRequest> request_;
    QTimer patience_;
};
} // namespace

bool askFrameMargins(QWidget& window, std::function<void(std::optional<QMargins>)> known)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window.isWindow() || window.isVisible())
        return false;
    // Made, not mapped: the window manager tells the frame of a window
    // that exists. winId() marks the window native, which would keep it
    // native as the child it may become again (a tab): a window of its own
    // is native without the mark.
    const bool markedNative = window.testAttribute(Qt::WA_NativeWindow);
    const WId id = window.winId();
    window.setAttribute(Qt::WA_NativeWindow, markedNative);
    auto* question = new FrameMarginsQuestion(window, std::move(known));
    if (question->ask(x11->connection(), id))
        return true;
    delete question;
    return false;
}

void closeWithEscape(QWidget& window)
{
    new EscapeCloses(window);
}

void installApplicationMenuBar(QMainWindow& window, const MenuBarFactory& makeMenuBar)
{
    if (window.menuWidget() || !makeMenuBar)
        return;
    if (QWidget* bar = makeMenuBar(&window))
        window.setMenuWidget(bar);
}

bool isOnRetinaScreen(const QWidget& window)
{
    return window.devicePixelRatioF() > 1.001;
}

bool hasActiveAppearance(const QWidget& window)
{
    return ownsActiveWindow(window);
}

bool hasActiveAppearanceIgnoringKeyFocus(const QWidget& window)
{
    return ownsActiveWindow(window);
}

bool hasPopoverPresented(const QWidget& window)
{
    const QList<QWidget*> descendants = window.findChildren<QWidget*>();
    return std::any_of(descendants.begin(), descendants.end(), [](const QWidget* widget) {
        return widget->isWindow() && widget->windowType() == Qt::Popup && widget->isVisible()
               && !qobject_cast<const QMenu*>(widget);
    });
}

QAction* existingItem(const QToolBar& toolbar, const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    const QList<QAction*> items = toolbar.actions();
    if (QAction* item = withIdentifier(items, identifier))
        return item;
    for (const QAction* item : items) {
        if (const QMenu* group = item->menu<QMenu*>())
            if (QAction* subitem = withIdentifier(group->actions(), identifier))
                return subitem;
    }
    return nullptr;
}

bool hasItem(const QToolBar& toolbar, const QString& identifier)
{
    return existingItem(toolbar, identifier);
}

QWidget* tabViewItem(const QTabWidget& tabs, const QVariant& identifier)
{
    const int index = tabIndex(tabs, identifier);
    return index < 0 ? nullptr : tabs.widget(index);
}

void selectTabViewItem(QTabWidget& tabs, const QVariant& identifier)
{
    const int index = tabIndex(tabs, identifier);
    if (index >= 0)
        tabs.setCurrentIndex(index);
}

int addTabViewItem(QTabWidget& tabs, const QVariant& identifier, QWidget* page)
{
    const int index = tabs.addTab(page, page->windowTitle());
    tabs.tabBar()->setTabData(index, identifier);
    return index;
}

} // namespace vardun
