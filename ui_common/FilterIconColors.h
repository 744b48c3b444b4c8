#pragma once

// The colour a filter icon's colour stands for, light or dark after the
// palette, and back.

#include "filtering/FilterIconColor.h"

#include <QColor>
#include <QPalette>

namespace vardun {

// Green, teal and pink are the named colours "IconGreen", "IconTeal" and
// "IconPink" (NamedViewColors.h); the others the desktop's plain hues.
QColor filterIconColor(FilterIconColor color, const QPalette& palette);

// The first case, red to brown, whose colour for `palette` is `color`;
// gray for any other colour.
FilterIconColor filterIconColorFor(const QColor& color, const QPalette& palette);

} // namespace vardun
