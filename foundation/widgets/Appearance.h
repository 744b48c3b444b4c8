#pragma once

// Light or dark, decided from a palette in one way for every view: dark when
// the window colour is dark. Qt 6.4 has no colour-scheme query of its own,
// and the palette is what a widget is drawn with, whatever set it.

#include <QPalette>

#include <functional>

class QWidget;

namespace vardun {

enum class Appearance { light, dark };

// Dark when the window colour's luminance (qGray) is below half.
Appearance appearanceOf(const QPalette& palette);

// Runs `apply` now and again each time `widget`'s palette changes (the
// appearance switched, a parent's palette set): for what a view works out
// from its palette once, an image drawn in its colours, a colour of its own
// in its palette or its text. `apply` reads `widget`'s palette, not its
// children's (Qt tells a widget of a new palette before its children have
// it), and may set `widget`'s palette. It runs while `widget` lives.
void followPalette(QWidget& widget, std::function<void()> apply);

} // namespace vardun
