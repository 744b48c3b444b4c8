#include "app/WindowListMenu.h"

#include "foundation/widgets/Windows.h"
#include "session_window/WindowTabGroup.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace vardun {

namespace {

// As the title bar shows it, without the unsaved mark's placeholder.
QString listedTitle(const QWidget* window)
{
    QString title = window->windowTitle();
    return title.remove(QStringLiteral("[*]")).trimmed();
}

bool isListable(const QWidget* window)
{
    return window->isVisible() && window->windowType() == Qt::Window && !listedTitle(window).isEmpty();
}

// A window as the list counts it: a window of its own, or one shown as a
// tab (its host is not listed, its tabs are).
bool isListedKind(const QWidget* window)
{
    return (window->isWindow() && !qobject_cast<const WindowTabGroup*>(window)) || isShownAsTab(*window);
}

} // namespace

WindowListMenu::WindowListMenu(QMenu* menu) : QObject(menu), menu_(menu), checkGroup_(new QActionGroup(this))
{
    // Qt lists its top-level widgets in no order: the order they showed in
    // is kept from now on.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (auto* group = qobject_cast<WindowTabGroup*>(window)) {
            for (QWidget* tab : group->windows())
                shownOrder_.append(tab);
        } else {
            shownOrder_.append(window);
        }
    }
    qApp->installEventFilter(this);
    connect(menu, &QMenu::aboutToShow, this, &WindowListMenu::menuNeedsUpdate);
}

bool WindowListMenu::eventFilter(QObject* watched, QEvent* event)
{
    // A window first shown as a tab (a new tab) counts from then: the
    // tabs of one host stand where each first showed, not with the host.
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && isListedKind(widget) && !shownOrder_.contains(widget)) {
            shownOrder_.removeIf([](const QPointer<QWidget>& entry) { return entry.isNull(); });
            shownOrder_.append(widget);
        }
    }
    return false;
}

QList<QWidget*> WindowListMenu::listedWindows() const
{
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& window : shownOrder_) {
        if (!window)
            continue;
        // A tab is listed while its host is.
        if (WindowTabGroup* group = WindowTabGroup::of(window)) {
            if (isListable(group) && !listedTitle(window).isEmpty())
                windows.append(window);
        } else if (window->isWindow() && isListable(window)) {
            windows.append(window);
        }
    }
    return windows;
}

void WindowListMenu::menuNeedsUpdate()
{
    if (!menu_)
        return;
    qDeleteAll(listItems_);
    listItems_.clear();
    const QList<QWidget*> windows = listedWindows();
    if (windows.isEmpty())
        return;
    listItems_.append(menu_->addSeparator());
    QWidget* front = QApplication::activeWindow();
    for (QWidget* window : windows) {
        QAction* item = menu_->addAction(listedTitle(window));
        item->setCheckable(true);
        item->setActionGroup(checkGroup_);
        item->setChecked(front && WindowTabGroup::selectedWindowOf(front) == window);
        QPointer<QWidget> target = window;
        connect(item, &QAction::triggered, this, [target] {
            if (target)
                WindowTabGroup::bringForward(target);
        });
        listItems_.append(item);
    }
}

} // namespace vardun

#include "moc_WindowListMenu.cpp"
