#include "composer/ComposerDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace vardun {

namespace {

constexpr double kImageRatio = 2;

QPixmap blankImage(QSizeF size, qreal ratio = kImageRatio)
{
    QPixmap pixmap((size * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The same image for every mode, dimmed when disabled.
QIcon iconWithDisabled(const QPixmap& normal, const QPixmap& disabled)
{
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

QColor dimmedImageColor(QColor color)
{
    color.setAlphaF(color.alphaF() * 0.35);
    return color;
}

QPixmap expandVerticalImage(const QColor& color)
{
    QPixmap pixmap = blankImage({16, 16});
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(8, 2.5), QPointF(8, 6.5));
    painter.drawPolyline(QPolygonF {{5, 5}, {8, 2}, {11, 5}});
    painter.drawLine(QPointF(8, 9.5), QPointF(8, 13.5));
    painter.drawPolyline(QPolygonF {{5, 11}, {8, 14}, {11, 11}});
    return pixmap;
}

// A filled circle `side` points wide with `cut` drawn out of it.
template <class Cut>
QPixmap circleWithCut(const QColor& color, double side, Cut cut)
{
    QPixmap pixmap = blankImage({side, side});
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    cut(painter);
    return pixmap;
}

QPixmap removeRowImage(const QColor& color)
{
    return circleWithCut(color, 12, [](QPainter& painter) { painter.drawLine(QPointF(3.5, 6), QPointF(8.5, 6)); });
}

void drawPopUpTriangle(QPainter& painter, const QRectF& box, const QColor& color)
{
    QPainterPath triangle;
    triangle.moveTo(box.left(), box.top());
    triangle.lineTo(box.right(), box.top());
    triangle.lineTo(box.center().x(), box.bottom());
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
}

void drawUpDownChevrons(QPainter& painter, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double middle = box.center().x();
    const double half = box.width() / 2 - 0.75;
    const double rise = box.height() * 0.3;
    painter.drawPolyline(QPolygonF {{middle - half, box.top() + rise + 0.75},
                                    {middle, box.top() + 0.75},
                                    {middle + half, box.top() + rise + 0.75}});
    painter.drawPolyline(QPolygonF {{middle - half, box.bottom() - rise - 0.75},
                                    {middle, box.bottom() - 0.75},
                                    {middle + half, box.bottom() - rise - 0.75}});
    painter.restore();
}

} // namespace

QIcon expandVerticalIcon(const QPalette& palette)
{
    const QColor color = palette.color(QPalette::PlaceholderText);
    return iconWithDisabled(expandVerticalImage(color), expandVerticalImage(dimmedImageColor(color)));
}

QIcon removeRowIcon(const QPalette& palette)
{
    const QColor color = palette.color(QPalette::PlaceholderText);
    return iconWithDisabled(removeRowImage(color), removeRowImage(dimmedImageColor(color)));
}

QIcon revealFileIcon(const QColor& color)
{
    return QIcon(circleWithCut(color, 13, [](QPainter& painter) {
        painter.drawLine(QPointF(3.5, 6.5), QPointF(9, 6.5));
        painter.drawPolyline(QPolygonF {{6.5, 4}, {9, 6.5}, {6.5, 9}});
    }));
}

QIcon prettifyIcon(const QPalette& palette)
{
    QPixmap pixmap = blankImage({20, 20});
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::WindowText), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 16), QPointF(12, 8));
    painter.setPen(QPen(QColor(0xff, 0x95, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap));
    for (const auto& [from, to] : {std::pair {QPointF(15, 2), QPointF(15, 6)},
                                   {QPointF(13, 4), QPointF(17, 4)},
                                   std::pair {QPointF(18, 9), QPointF(18, 11)},
                                   {QPointF(10, 3), QPointF(10, 5)}})
        painter.drawLine(from, to);
    return QIcon(pixmap);
}

QIcon toolbarIcon(ToolbarGlyph glyph, const QColor& color)
{
    QPixmap pixmap = blankImage({36, 36});
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (glyph == ToolbarGlyph::send) {
        QPainterPath plane;
        plane.moveTo(9, 17);
        plane.lineTo(27, 9);
        plane.lineTo(20, 27);
        plane.lineTo(17, 19);
        plane.closeSubpath();
        painter.drawPath(plane);
    } else {
        painter.drawRoundedRect(QRectF(12, 12, 12, 12), 2, 2);
    }
    return QIcon(pixmap);
}

QPixmap uploadPlaceholderImage(const QColor& color, int side, qreal ratio)
{
    QPixmap pixmap = blankImage({double(side), double(side)}, ratio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / 48.0, side / 48.0);
    painter.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath cloud;
    cloud.moveTo(14, 36);
    cloud.cubicTo(6, 36, 4, 26, 11, 23);
    cloud.cubicTo(10, 15, 19, 11, 24, 15);
    cloud.cubicTo(27, 8, 40, 9, 40, 19);
    cloud.cubicTo(47, 20, 47, 36, 38, 36);
    painter.drawPath(cloud);
    painter.drawLine(QPointF(24, 42), QPointF(24, 24));
    painter.drawPolyline(QPolygonF {{18.5, 29.5}, {24, 24}, {29.5, 29.5}});
    return pixmap;
}

void paintCapsulePopUp(QWidget& button, const QString& title, const CapsulePopUpLook& look)
{
    QPainter painter(&button);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = button.rect();
    if (look.capsule) {
        QPainterPath capsule;
        capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
        painter.fillPath(capsule, *look.capsule);
    }
    if (button.hasFocus() && button.focusPolicy() != Qt::NoFocus) {
        QPainterPath ring;
        ring.addRoundedRect(frame.adjusted(1, 1, -1, -1), frame.height() / 2 - 1, frame.height() / 2 - 1);
        painter.strokePath(ring, QPen(button.palette().color(QPalette::Highlight), 2));
    }
    painter.setFont(button.font());
    painter.setPen(look.text);
    painter.drawText(QRectF(look.titleLeading, 0, frame.width() - look.titleLeading, frame.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, title);
    const QRectF indicator(frame.width() - look.indicatorSize.width() - look.indicatorTrailing,
                           (frame.height() - look.indicatorSize.height()) / 2, look.indicatorSize.width(),
                           look.indicatorSize.height());
    if (look.indicator == PopUpIndicator::triangle)
        drawPopUpTriangle(painter, indicator, look.text);
    else
        drawUpDownChevrons(painter, indicator, look.text);
}

int capsulePopUpWidth(const QWidget& button, const QString& title, const CapsulePopUpLook& look, int indicatorLeading)
{
    const double titleWidth = QFontMetricsF(button.font()).horizontalAdvance(title);
    return int(std::lround(titleWidth)) + look.titleLeading + indicatorLeading + int(look.indicatorSize.width())
           + look.indicatorTrailing;
}

} // namespace vardun
