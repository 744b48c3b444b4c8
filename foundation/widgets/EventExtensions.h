#pragma once

// Modifier keys and mouse events as the views read them: Shift, Ctrl, Alt
// and Meta; the keypad and group-switch flags are not modifiers a user
// holds and are masked off.

#include <QInputEvent>
#include <QMouseEvent>

#include <memory>

QT_BEGIN_NAMESPACE
class QWidget;
QT_END_NAMESPACE

namespace vardun {

inline constexpr Qt::KeyboardModifiers kModifierKeysMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier
                                                           | Qt::MetaModifier;

// The modifier keys held now.
Qt::KeyboardModifiers currentModifiers();
// The modifier keys of an event.
inline Qt::KeyboardModifiers modifiers(const QInputEvent& event)
{
    return event.modifiers() & kModifierKeysMask;
}

// A mouse-move event at the pointer's current place in `window`'s
// coordinates, with no button and the given modifiers; null without a window.
// For views that decide on entering or leaving when their areas change
// rather than when the mouse moves.
std::unique_ptr<QMouseEvent> mouseMovedEvent(QWidget* window, Qt::KeyboardModifiers modifiers);

// True for a press (or double click) of the right button, and for one of the
// left button with Meta held: the key Qt reads as Meta is where a one-button
// mouse's context click comes from. Ctrl+click stays a selection click.
bool isSecondaryMouseDown(const QEvent& event);

} // namespace vardun
