#pragma once

#include "ostra.h"

#include <QtGlobal>

namespace vardun {

// How the engine's pretty printers lay out text: tabs or spaces, spaces per
// level, and the line width they aim at. The window subsystems build it
// from the viewer settings with a line width of 120.
struct TextFormattingOptions {
    bool useTabs = false;
    qint64 indentWidth = 2;
    qint64 lineWidth = 120;

    bool operator==(const TextFormattingOptions&) const = default;

    // The engine's record. Widths outside 0 to 4294967295 are clamped to
    // that range rather than wrapped (the engine clamps further, to what
    // its printers honour).
    ostra_formatting_options engineValue() const;
};

} // namespace vardun
