#include "ui_common/SidebarIconRenderers.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RoundedRectPath.h"

#include <QLinearGradient>
#include <QTextBoundaryFinder>

#include <array>

namespace vardun {

namespace {

constexpr double kTileCornerRadius = 4.5;
constexpr double kSymbolPadding = 2.5;
constexpr QPointF kShadowOffset(0, 0.5);

const std::array<QLatin1String, 9> kLineSymbolNames {
    QLatin1String("app"),
    QLatin1String("circle"),
    QLatin1String("circle.bottomrighthalf.pattern.checkered"),
    QLatin1String("circle.dashed"),
    QLatin1String("diamond"),
    QLatin1String("dollarsign"),
    QLatin1String("headphones"),
    QLatin1String("triangle"),
    QLatin1String("viewfinder"),
};

// The tile with its shadow: a rounded square filled with the base colour's
// gradient, lighter at the top.
void paintTile(QPainter& painter, const QRectF& tile, const QColor& baseColor, double shadowOpacity)
{
    const QPainterPath path = continuousRoundedRectPath(tile, kTileCornerRadius, kTileCornerRadius);
    painter.fillPath(path.translated(kShadowOffset), QColor(0, 0, 0, qRound(shadowOpacity * 255)));
    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    gradient.setColorAt(0, lighten(baseColor, 0.12).value_or(baseColor));
    gradient.setColorAt(1, baseColor);
    painter.fillPath(path, gradient);
}

// A white picture with a shadow under it: drawn once in black at the
// shadow's opacity, offset, then in white.
template <class Draw>
void paintGlyph(QPainter& painter, double shadowOpacity, Draw&& draw)
{
    painter.save();
    painter.translate(kShadowOffset);
    painter.setOpacity(shadowOpacity);
    draw(QColor(Qt::black));
    painter.restore();
    draw(QColor(Qt::white));
}

} // namespace

SidebarSymbolStyle sidebarSymbolStyle(const QString& symbolName)
{
    for (const QLatin1String& name : kLineSymbolNames)
        if (symbolName == name)
            return SidebarSymbolStyle::line;
    return SidebarSymbolStyle::fill;
}

SidebarSymbolIconRenderer::SidebarSymbolIconRenderer(QString symbolName, QColor baseColor)
    : symbolName_(std::move(symbolName))
    , symbolStyle_(sidebarSymbolStyle(symbolName_))
    , baseColor_(std::move(baseColor))
{
}

QFont::Weight SidebarSymbolIconRenderer::symbolWeight() const
{
    return symbolStyle_ == SidebarSymbolStyle::line ? QFont::Bold : QFont::DemiBold;
}

double SidebarSymbolIconRenderer::shadowOpacity(Appearance colorScheme)
{
    return colorScheme == Appearance::dark ? 0.33 : 0.25;
}

void SidebarSymbolIconRenderer::paint(QPainter& painter, const QPointF& origin, Appearance colorScheme) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(origin, QSizeF(kSidebarIconTileSize, kSidebarIconTileSize));
    const double shadow = shadowOpacity(colorScheme);
    paintTile(painter, tile, baseColor_, shadow);
    if (const std::optional<Image> symbol = symbolImage(symbolName_)) {
        const QRect content =
            tile.adjusted(kSymbolPadding, kSymbolPadding, -kSymbolPadding, -kSymbolPadding).toAlignedRect();
        paintGlyph(painter, shadow, [&](const QColor& color) { tinted(symbol->icon, color).paint(&painter, content); });
    }
    painter.restore();
}

SidebarLetterIconRenderer::SidebarLetterIconRenderer(QString letter, QColor baseColor)
    : letter_(std::move(letter)), baseColor_(std::move(baseColor))
{
}

QString SidebarLetterIconRenderer::shownText() const
{
    if (letter_.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, letter_);
    const qsizetype end = graphemes.toNextBoundary();
    return letter_.left(end > 0 ? end : letter_.size());
}

void SidebarLetterIconRenderer::paint(QPainter& painter, const QPointF& origin) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(origin, QSizeF(kSidebarIconTileSize, kSidebarIconTileSize));
    paintTile(painter, tile, baseColor_, kTileShadowOpacity);
    QFont font = painter.font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const QString text = shownText();
    paintGlyph(painter, kGlyphShadowOpacity, [&](const QColor& color) {
        painter.setPen(color);
        painter.drawText(tile, Qt::AlignCenter, text);
    });
    painter.restore();
}

} // namespace vardun
