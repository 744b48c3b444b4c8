#include "session_window/WindowTabGroup.h"

#include "session_window/ActiveSessionTabIndicator.h"
#include "session_window/SessionWindowController.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vardun {

namespace {
constexpr const char* kGroupProperty = "vardunWindowTabGroup";
} // namespace

WindowTabGroup* WindowTabGroup::of(const QWidget* window)
{
    if (!window)
        return nullptr;
    return qobject_cast<WindowTabGroup*>(window->property(kGroupProperty).value<QObject*>());
}

QWidget* WindowTabGroup::selectedWindowOf(QWidget* window)
{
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

std::function<QWidget*(QWidget*)>& WindowTabGroup::menuBarFactory()
{
    static std::function<QWidget*(QWidget*)> factory;
    return factory;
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
} // namespace

WindowTabGroup::WindowTabGroup(QWidget* first)
    : tabs_(new QTabWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    tabs_->setDocumentMode(true);
    tabs_->setTabsClosable(true);
    tabs_->setMovable(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    if (menuBarFactory())
        layout->setMenuBar(menuBarFactory()(this));
    // Frame positions: a window not placed yet keeps its title bar on screen.
    resize(first->size());
    move(first->pos());
    if (first->isFullScreen())
        setWindowState(windowState() | Qt::WindowFullScreen);
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        updateTitle();
        refreshActiveSessionIndicators();
        // The tab in front of the active window keeps the pane layout.
        if (auto* controller = SessionWindowController::forWindow(selectedWindow()))
            controller->takeOverLayoutAutosave();
    });
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
        if (QWidget* window = tabs_->widget(index))
            window->close();
    });
    insertWindow(0, first);
}

void WindowTabGroup::addTabbedWindow(QWidget* target, QWidget* window)
{
    if (!target || !window || target == window)
        return;
    WindowTabGroup* group = of(target);
    const bool wasVisible = target->isVisible();
    if (!group) {
        group = new WindowTabGroup(target);
        if (wasVisible)
            group->show();
    }
    if (WindowTabGroup* previous = of(window))
        previous->removeWindow(window);
    group->insertWindow(group->tabs_->indexOf(target) + 1, window);
    group->selectWindow(window);
}

void WindowTabGroup::insertWindow(int index, QWidget* window)
{
    window->setProperty(kGroupProperty, QVariant::fromValue<QObject*>(this));
    window->installEventFilter(this);
    setOwnMenuBarVisible(window, false);
    tabs_->insertTab(index, window, window->windowTitle());
    window->setWindowFlags(Qt::Widget);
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
    setTabAccessory(window, nullptr);
    tabs_->removeTab(index);
    window->removeEventFilter(this);
    window->setProperty(kGroupProperty, QVariant());
    disconnect(window, &QObject::destroyed, this, nullptr);
    return true;
}

void WindowTabGroup::removeWindow(QWidget* window)
{
    if (!detach(window))
        return;
    const QPoint position = pos();
    const QSize size = this->size();
    window->setParent(nullptr, Qt::Window);
    window->resize(size);
    window->move(position);
    setOwnMenuBarVisible(window, true);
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
    for (int i = 0; i < tabs_->count(); ++i)
        result.append(tabs_->widget(i));
    return result;
}

void WindowTabGroup::selectWindow(QWidget* window)
{
    const int index = tabs_->indexOf(window);
    if (index >= 0)
        tabs_->setCurrentIndex(index);
}

void WindowTabGroup::dissolveIfAlone()
{
    if (tabs_->count() > 1)
        return;
    if (tabs_->count() == 1) {
        QWidget* last = tabs_->widget(0);
        const bool visible = isVisible();
        const bool fullScreen = isFullScreen();
        removeWindow(last);
        if (fullScreen)
            last->setWindowState(last->windowState() | Qt::WindowFullScreen);
        if (visible) {
            last->show();
            last->raise();
            last->activateWindow();
        }
    }
    hide();
    deleteLater();
}

namespace {
// A window's title as its title bar shows it: the "[*]" placeholder is a
// "*" while the window has unsaved changes, else nothing.
QString shownTitle(const QWidget* window)
{
    QString title = window->windowTitle();
    return title.replace(QStringLiteral("[*]"), window->isWindowModified() ? QStringLiteral("*") : QString());
}
} // namespace

void WindowTabGroup::updateTitle()
{
    if (QWidget* window = selectedWindow()) {
        setWindowTitle(shownTitle(window));
    }
    for (int i = 0; i < tabs_->count(); ++i)
        tabs_->setTabText(i, shownTitle(tabs_->widget(i)));
}

void WindowTabGroup::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (auto* controller = SessionWindowController::forWindow(selectedWindow()))
            controller->takeOverLayoutAutosave();
    }
}

bool WindowTabGroup::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ModifiedChange)
        updateTitle();
    return QWidget::eventFilter(watched, event);
}

void WindowTabGroup::windowWillClose(QWidget* window)
{
    WindowTabGroup* group = of(window);
    if (!group || !group->detach(window))
        return;
    window->hide();
    window->setParent(nullptr);
    group->dissolveIfAlone();
}

namespace {
// Closes the windows one after the other. One that asks first (to save)
// holds the rest back until it is answered: approved, the rest follow;
// cancelled, they stay.
void closeEach(QList<QPointer<QWidget>> windows)
{
    while (!windows.isEmpty()) {
        QPointer<QWidget> window = windows.takeFirst();
        if (!window || window->close())
            continue;
        if (auto* sessionWindow = qobject_cast<SessionWindow*>(window.data())) {
            QObject::connect(
                sessionWindow, &SessionWindow::closeQuestionAnswered, sessionWindow,
                [windows](bool approved) {
                    if (approved)
                        QTimer::singleShot(0, [windows] { closeEach(windows); });
                },
                Qt::SingleShotConnection);
        }
        return;
    }
}
} // namespace

void WindowTabGroup::closeEvent(QCloseEvent* event)
{
    // Each window decides for itself; the host goes when the last has left.
    QList<QPointer<QWidget>> all;
    for (QWidget* window : windows())
        all.append(window);
    event->ignore();
    closeEach(all);
}

} // namespace vardun
