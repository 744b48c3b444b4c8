#include "foundation/widgets/EventExtensions.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

namespace vardun {

Qt::KeyboardModifiers currentModifiers()
{
    return QGuiApplication::queryKeyboardModifiers() & kModifierKeysMask;
}

std::unique_ptr<QMouseEvent> mouseMovedEvent(QWidget* window, Qt::KeyboardModifiers modifiers)
{
    if (!window)
        return nullptr;
    const QPointF global = QCursor::pos(window->screen());
    return std::make_unique<QMouseEvent>(QEvent::MouseMove, window->mapFromGlobal(global), global, Qt::NoButton,
                                         Qt::NoButton, modifiers);
}

bool isSecondaryMouseDown(const QEvent& event)
{
    if (event.type() != QEvent::MouseButtonPress && event.type() != QEvent::MouseButtonDblClick)
        return false;
    const auto& mouse = static_cast<const QMouseEvent&>(event);
    if (mouse.button() == Qt::RightButton)
        return true;
    return mouse.button() == Qt::LeftButton && mouse.modifiers().testFlag(Qt::MetaModifier);
}

} // namespace vardun
