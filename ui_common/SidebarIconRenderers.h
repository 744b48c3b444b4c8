#pragma once

// The tiles of sidebar entries: a white symbol or a white letter on a 16 x 16
// rounded square filled with a gradient of the entry's base colour. Symbols
// are the bundled symbol images (Images.h), drawn white.

#include "foundation/widgets/Appearance.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace vardun {

// Line symbols are outlines that need a heavier stroke at 16 pixels.
enum class SidebarSymbolStyle { line, fill };

// `line` for the nine line-symbol names (exact, case-sensitive), else `fill`.
SidebarSymbolStyle sidebarSymbolStyle(const QString& symbolName);

inline constexpr double kSidebarIconTileSize = 16;

class SidebarSymbolIconRenderer {
public:
    SidebarSymbolIconRenderer(QString symbolName, QColor baseColor);

    const QString& symbolName() const { return symbolName_; }
    SidebarSymbolStyle symbolStyle() const { return symbolStyle_; }
    const QColor& baseColor() const { return baseColor_; }

    // The weight the symbol is meant to be drawn at: bold for line symbols,
    // demi-bold for fill symbols. Bundled images carry their own stroke, so
    // it applies to symbols drawn from a font only.
    QFont::Weight symbolWeight() const;
    // The opacity of both shadows: softer in light mode.
    static double shadowOpacity(Appearance colorScheme);

    // The tile at `origin` in the colour scheme given.
    void paint(QPainter& painter, const QPointF& origin, Appearance colorScheme) const;

private:
    QString symbolName_;
    SidebarSymbolStyle symbolStyle_;
    QColor baseColor_;
};

class SidebarLetterIconRenderer {
public:
    SidebarLetterIconRenderer(QString letter, QColor baseColor);

    const QColor& baseColor() const { return baseColor_; }
    // The first character (grapheme) of the letter, as it is; empty for none.
    QString shownText() const;

    static constexpr double kGlyphShadowOpacity = 0.25;
    static constexpr double kTileShadowOpacity = 0.33;

    void paint(QPainter& painter, const QPointF& origin) const;

private:
    QString letter_;
    QColor baseColor_;
};

} // namespace vardun
