#include "ui_common/MainWindowState.h"

#include "foundation/widgets/Windows.h"

#include <QApplication>
#include <QEvent>
#include <QWindow>

namespace vardun {

bool isInWindow(const QWidget& view)
{
    return view.window()->windowHandle() != nullptr;
}

bool isInMainWindow(const QWidget& view)
{
    return isInWindow(view) && hasActiveAppearance(view);
}

bool looksAsInMainWindow(const QWidget& view)
{
    return !isInWindow(view) || hasActiveAppearance(view);
}

MainWindowStateObserver::MainWindowStateObserver(QWidget& view, std::function<void()> changed)
    : QObject(&view), view_(&view), changed_(std::move(changed)), wasMain_(isInMainWindow(view))
{
    view.installEventFilter(this);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MainWindowStateObserver::activeWindowChanged);
}

bool MainWindowStateObserver::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_)
        return false;
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        wasMain_ = isInMainWindow(*view_);
        // A view taken out of its parent is hidden (its next Show applies the
        // look): its window and owners may be going (a toolbar releases its
        // widgets as it is destroyed).
        if (view_->isVisible())
            changed_();
        break;
    // The view's window was activated or deactivated without the focus
    // window changing (QApplication::setActiveWindow).
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ActivationChange:
        activeWindowChanged();
        break;
    default:
        break;
    }
    return false;
}

void MainWindowStateObserver::activeWindowChanged()
{
    // A hidden view draws nothing, and showing it again asks anew. A window
    // being destroyed hides first and moves the focus as it goes: the view's
    // owners may be half gone by then.
    if (!view_ || !view_->isVisible())
        return;
    const bool isMain = isInMainWindow(*view_);
    if (isMain == wasMain_)
        return;
    wasMain_ = isMain;
    changed_();
}

} // namespace vardun
