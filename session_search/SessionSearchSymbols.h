#pragma once

// The search window's own symbols, drawn in code at any size and colour.

#include <QColor>
#include <QPixmap>

namespace vardun {

enum class SessionSearchSymbol { magnifier, warning, checkmark, stop };

// A square image `size` logical pixels wide.
QPixmap sessionSearchSymbol(SessionSearchSymbol symbol, int size, const QColor& color, qreal devicePixelRatio = 1);

} // namespace vardun
