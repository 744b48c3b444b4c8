#pragma once

#include "platform/UserDefaults.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <utility>

namespace vardun::testing {

// What the frame saved under the autosave name `name` gives a window, read
// back as a window made anew reads it: its state (maximized or full screen,
// else none) and the frame it comes back to; none while nothing readable is
// saved.
inline std::optional<std::pair<Qt::WindowStates, QRect>> savedFrame(const QString& name)
{
    const std::optional<QVariant> stored = platform::UserDefaults::standard().object(windowFrameDefaultsKey(name));
    QWidget saved;
    if (!stored || !saved.restoreGeometry(QByteArray::fromBase64(stored->toString().toLatin1())))
        return std::nullopt;
    return std::pair(saved.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen), saved.normalGeometry());
}

} // namespace vardun::testing
