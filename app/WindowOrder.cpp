#include "app/WindowOrder.h"

#include <QApplication>
#include <QEvent>

namespace vardun {

WindowOrder& WindowOrder::shared()
{
    static auto* order = new WindowOrder; // Lives as long as the application.
    return *order;
}

WindowOrder::WindowOrder()
{
    qApp->installEventFilter(this);
}

bool WindowOrder::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::WindowActivate || type == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow())
            bringToFront(widget);
    }
    return false;
}

void WindowOrder::bringToFront(QWidget* window)
{
    order_.removeIf([window](const QPointer<QWidget>& entry) { return entry.isNull() || entry == window; });
    order_.prepend(window);
}

QList<QWidget*> WindowOrder::orderedWindows() const
{
    QList<QWidget*> result;
    for (const auto& window : order_) {
        if (window && window->isWindow() && window->isVisible())
            result.append(window);
    }
    // Windows shown before the order was kept come last.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !result.contains(window))
            result.append(window);
    }
    return result;
}

QWidget* WindowOrder::mainWindow() const
{
    for (QWidget* window : orderedWindows()) {
        if (window->windowType() == Qt::Window)
            return window;
    }
    return nullptr;
}

} // namespace vardun

#include "moc_WindowOrder.cpp"
