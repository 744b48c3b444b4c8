#pragma once

// The appearance setting (`appAppearance`) put into effect: the application
// palette every widget is drawn with, so appearanceOf() and the views that
// follow palette changes agree with the choice.

#include "foundation/settings_keys/Appearances.h"

#include <QPalette>

namespace vardun {

// The palettes of the explicit choices, complete in every role and group
// (tool tips included), so nothing of the platform's palette shows through.
QPalette lightPalette();
QPalette darkPalette();

// Sets the application palette for `appearance`: light or dark, or for
// `system` the palette the platform and style give when none is set (the
// one the application started with). Main thread, with a QApplication;
// every value may follow any other, repeatedly. QApplication::palette()
// changes at once; shown windows and their widgets follow (with their
// PaletteChange events) once the event loop has run.
void applyAppearance(Appearances appearance);

} // namespace vardun
