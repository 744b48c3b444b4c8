#pragma once

#include "core/desktop/SystemColor.h"

#include <QColor>
#include <QPalette>

namespace vardun {

// The status colours of the status rows, the recording dot and the flow
// list's named colours, in a light and a dark variant each; `primary` is
// the palette's text colour, `primaryFaded` the same at 80 % opacity.
enum class StatusColor { blue, brown, teal, red, gray, green, yellow, orange, primary, primaryFaded };
QColor statusColor(StatusColor color, const QPalette& palette);
// The desktop colour of a status colour, one for both appearances (the
// status dots of the overview, the address bar and the composer).
QColor systemColor(SystemColor color);

} // namespace vardun
