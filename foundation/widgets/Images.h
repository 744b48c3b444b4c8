#pragma once

// Images of the windows: the application's own images and symbol images by
// name, tinting, and where an image view really draws its image.
//
// Named images are Qt resources under ":/images/" (the application's asset
// catalogue), symbol images resources under ":/symbols/", both looked up as
// "<name>.svg", then "<name>.png" (resources/images/). A name that is not
// bundled may stand for a freedesktop icon that draws it faithfully (a table
// in Images.cpp); a symbol found in neither falls back to the desktop's icon
// theme under its own name. docs/images.md lists every name.
//
// Monochrome images are templates, as symbols are on other desktops: a
// bundled SVG drawn in currentColor and a theme's "-symbolic" icon take the
// text colour of the palette they are shown with (or the colour they are
// tinted with), so they read in light and dark alike.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vardun {

// The icon theme that draws what neither the bundle nor the desktop's theme
// has: adwaita-icon-theme, installed with the application.
inline constexpr const char* kFallbackIconThemeName = "Adwaita";

// Registers the bundled images and selects the fallback icon theme, on a
// desktop without a theme (or without a platform theme at all) too. Call
// once, after the QApplication exists and before any window is made.
void installImages();

// QIcon has no accessibility text of its own; whoever shows the image sets it
// as the accessible name of the widget that shows it.
struct Image {
    QIcon icon;
    QString accessibilityDescription;
};

// None when no image bears the name.
std::optional<Image> namedImage(const QString& name, const QString& accessibilityDescription);
std::optional<Image> symbolImage(const QString& systemSymbolName, const QString& accessibilityDescription = {});

// The colour wherever `pixmap` is opaque, keeping its transparency, size and
// device pixel ratio.
QPixmap tinted(const QPixmap& pixmap, const QColor& color);

// An icon drawn on demand as `icon` tinted with `color`, at every size and in
// every mode; it reports the sizes of `icon`, so it lines up as `icon` does.
QIcon tinted(const QIcon& icon, const QColor& color);

enum class ImageScaling {
    proportionallyDown = 0,
    axesIndependently = 1,
    none = 2,
    proportionallyUpOrDown = 3,
};

// Where an image of `imageSize` is drawn, centred, in bounds of `boundsSize`
// (origin 0, 0), made integral (the smallest whole-pixel rectangle around
// it). None without an image or for a scaling outside the enumeration.
std::optional<QRectF> displayedImageRect(const std::optional<QSizeF>& imageSize, const QSizeF& boundsSize,
                                         ImageScaling scaling);

} // namespace vardun
