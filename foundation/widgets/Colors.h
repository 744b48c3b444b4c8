#pragma once

// The colours the windows draw with beyond the palette's own roles: accents
// derived from the palette's highlight, darker and lighter variants that keep
// a colour's opacity, a hexadecimal form and a grey form.
//
// "The current drawing appearance" is the palette passed in, light or dark by
// appearanceOf(). The accent is QPalette::Highlight. A grey (achromatic)
// highlight counts as the graphite accent: the accents then start from a
// fixed blue and blend it halfway toward grey, so they still read as accents.
// Every accent is computed anew from the palette on each call.

#include "foundation/widgets/Appearance.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

namespace vardun {

// The fixed blue the graphite accents start from: red 0, green 0.478, blue 1.
QColor accentBlueColor();

// The highlight colour has no hue (HSL saturation below 10 %).
bool isSystemGraphiteTinted(const QPalette& palette);

// The colour between `color` and `other` at `fraction` (0 is `color`, 1 is
// `other`), alpha included; none when either is invalid.
std::optional<QColor> blended(const QColor& color, double fraction, const QColor& other);

// `color` blended toward opaque black (shadow) or opaque white (highlight) by
// `level`. Alpha moves toward 1 as well: darken() and lighten() keep it.
std::optional<QColor> shadow(const QColor& color, double level);
std::optional<QColor> highlight(const QColor& color, double level);

// The system's neutral grey: a touch lighter on a dark palette, so that it
// stays apart from the window's background.
QColor systemGrayColor(const QPalette& palette);

// The hairline between split panes: Mid on a light palette, black on a dark one.
QColor thinSplitViewDivider(const QPalette& palette);

// Accents, from the palette's highlight (see the file comment for graphite):
// detail: the accent shadowed by 0.12 on light, highlighted by 0.12 on dark;
// bezel: the detail accent at alpha 0.85; label: the detail accent, with
// graphite the blue shadowed by 0.33 (light) or highlighted by 0.67 (dark);
// interactive control: the accent itself, with graphite the blue greyed.
QColor detailAccentColor(const QPalette& palette);
QColor bezelAccentColor(const QPalette& palette);
QColor labelAccentColor(const QPalette& palette);
QColor interactiveControlAccentColor(const QPalette& palette);

// The accent 40 % (light) or 25 % (dark) of the way toward a plain 50 % grey;
// highlighted (pressed): darkened by 0.25 on light, lightened by 0.15 on dark.
QColor desaturatedAccentColor(Appearance appearance, bool highlighted, const QPalette& palette);

// Darker or lighter by `level` (0...1) with the colour's own alpha kept. A CMYK
// colour that is not opaque is shadowed or highlighted as it is (its alpha
// moves toward 1). None for an invalid colour.
std::optional<QColor> darken(const QColor& color, double level);
std::optional<QColor> lighten(const QColor& color, double level);

// "RRGGBB" in sRGB, upper case, without "#"; "RRGGBBAA" unless alpha is within
// 0.001 of 1. None for an invalid colour.
std::optional<QString> hexValue(const QColor& color);

// Reads "RRGGBB" or "RRGGBBAA", with or without one leading "#", after
// trimming white space. The digits may be preceded by one "+", which counts
// toward the length. None for any other text.
std::optional<QColor> colorFromHexValue(const QString& text);

// A grey of the colour's luminance (0.299 R + 0.587 G + 0.114 B) and its
// alpha. An invalid colour is answered unchanged.
QColor grayscale(const QColor& color);

} // namespace vardun
