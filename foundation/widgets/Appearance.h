#pragma once

// Light or dark, decided from a palette in one way for every view: dark when
// the window colour is dark. Qt 6.4 has no colour-scheme query of its own,
// and the palette is what a widget is drawn with, whatever set it.

#include <QPalette>

namespace vardun {

enum class Appearance { light, dark };

// Dark when the window colour's luminance (qGray) is below half.
Appearance appearanceOf(const QPalette& palette);

} // namespace vardun
