#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QSplitter>

namespace vardun::testing {

// Drags the divider at `index` to `position` as a user does, so the splitter
// reports the move.
inline void dragDivider(QSplitter& splitter, int index, int position)
{
    QSplitterHandle* handle = splitter.handle(index);
    const QPoint grab(handle->width() / 2, handle->height() / 2);
    // Global points, taken before the handle starts moving.
    const QPoint grabAt = handle->mapToGlobal(grab);
    const QPoint targetAt = splitter.mapToGlobal(QPoint(position + handle->width() / 2, grab.y()));
    auto send = [handle](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPoint at = handle->mapFromGlobal(global);
        QMouseEvent event(type, at, global, button, buttons, {});
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, grabAt, Qt::LeftButton, Qt::LeftButton);
    for (int step = 3; step >= 0; --step)
        send(QEvent::MouseMove, targetAt + QPoint(step * 10, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, targetAt, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}

} // namespace vardun::testing
