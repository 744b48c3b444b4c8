#include "ui_common/AppBoundedFloatingWindow.h"

#include <QGuiApplication>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace vardun {

AppBoundedFloatingWindow::AppBoundedFloatingWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Window)
{
    setFloating(true);
}

AppBoundedFloatingWindow::~AppBoundedFloatingWindow()
{
    QObject::disconnect(applicationConnection_);
}

void AppBoundedFloatingWindow::setOwnerWindow(QWidget* owner)
{
    if (ownerWindow_)
        ownerWindow_->removeEventFilter(this);
    QObject::disconnect(applicationConnection_);
    ownerWindow_ = owner;
    setupStateChangeNotifications();
}

bool AppBoundedFloatingWindow::isAttachedToOwner() const
{
    return ownerWindow_ && windowHandle() && ownerWindow_->windowHandle()
           && windowHandle()->transientParent() == ownerWindow_->windowHandle();
}

void AppBoundedFloatingWindow::setupStateChangeNotifications()
{
    if (!ownerWindow_)
        return;
    applicationConnection_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                     &AppBoundedFloatingWindow::applicationStateChanged);
    // Only the owner's own events are watched, so other windows change nothing.
    ownerWindow_->installEventFilter(this);
}

void AppBoundedFloatingWindow::applicationStateChanged(Qt::ApplicationState state)
{
    if (!ownerWindow_)
        return;
    if (state == Qt::ApplicationActive) {
        attachToOwner(false);
        setFloating(true);
    } else if (isVisible()) {
        setFloating(false);
        attachToOwner(true);
    }
}

bool AppBoundedFloatingWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ownerWindow_) {
        switch (event->type()) {
        case QEvent::Hide: // closed or hidden
            ownerWentAway();
            break;
        case QEvent::WindowActivate:
            ownerCameBack();
            break;
        case QEvent::WindowStateChange: {
            const auto* change = static_cast<QWindowStateChangeEvent*>(event);
            if (ownerWindow_->isMinimized())
                ownerWentAway();
            else if (change->oldState().testFlag(Qt::WindowMinimized))
                ownerCameBack();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AppBoundedFloatingWindow::ownerWentAway()
{
    if (!isVisible())
        return;
    wasHidden_ = true;
    hide();
}

void AppBoundedFloatingWindow::ownerCameBack()
{
    if (!wasHidden_)
        return;
    // Back in front without taking the keyboard from the owner.
    const bool showsWithoutActivating = testAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    raise();
    setAttribute(Qt::WA_ShowWithoutActivating, showsWithoutActivating);
}

void AppBoundedFloatingWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        wasHidden_ = false;
}

void AppBoundedFloatingWindow::setFloating(bool floating)
{
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, floating);
    if (flags == windowFlags())
        return;
    if (QWindow* handle = windowHandle()) {
        // setWindowFlags() would hide a shown window; the platform window
        // takes the new flags in place.
        overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void AppBoundedFloatingWindow::attachToOwner(bool attach)
{
    QWindow* handle = windowHandle();
    if (!handle)
        return;
    handle->setTransientParent(attach && ownerWindow_ ? ownerWindow_->windowHandle() : nullptr);
}

} // namespace vardun

#include "moc_AppBoundedFloatingWindow.cpp"
