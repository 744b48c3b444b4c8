#include "settings_certificates/CertificateArtwork.h"

#include "foundation/widgets/Appearance.h"
#include "ui_common/StatusColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vardun {

void drawRootCertificateIcon(QPainter& painter, const QRectF& rect, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = appearanceOf(palette) == Appearance::dark;
    const double w = rect.width(), h = rect.height();
    const QRectF page(rect.left() + w * 0.14, rect.top() + h * 0.04, w * 0.72, h * 0.88);
    const double fold = page.width() * 0.26;

    QPainterPath outline;
    outline.moveTo(page.topLeft());
    outline.lineTo(page.right() - fold, page.top());
    outline.lineTo(page.right(), page.top() + fold);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    QLinearGradient paper(page.topLeft(), page.bottomLeft());
    paper.setColorAt(0, dark ? QColor(0xf4, 0xf1, 0xe8) : QColor(0xff, 0xfd, 0xf6));
    paper.setColorAt(1, dark ? QColor(0xdc, 0xd6, 0xc6) : QColor(0xee, 0xe8, 0xd8));
    painter.setPen(QPen(QColor(0x8a, 0x80, 0x6a), std::max(1.0, w / 64)));
    painter.setBrush(paper);
    painter.drawPath(outline);

    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    painter.setBrush(QColor(0xd8, 0xd0, 0xbc));
    painter.drawPath(corner);

    // The text of the certificate.
    painter.setPen(QPen(QColor(0xa8, 0x9e, 0x88), std::max(1.0, h / 48), Qt::SolidLine, Qt::RoundCap));
    const double left = page.left() + page.width() * 0.16;
    for (int line = 0; line < 4; ++line) {
        const double y = page.top() + page.height() * (0.24 + line * 0.1);
        const double right = line == 0 ? page.right() - fold - page.width() * 0.06 : page.right() - page.width() * 0.16;
        painter.drawLine(QPointF(left, y), QPointF(right, y));
    }

    // The seal with its two ribbons.
    const QPointF centre(page.center().x(), page.top() + page.height() * 0.74);
    const double radius = page.width() * 0.2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x6f, 0xd6));
    for (const double side : {-1.0, 1.0}) {
        QPainterPath ribbon;
        ribbon.moveTo(centre + QPointF(side * radius * 0.2, 0));
        ribbon.lineTo(centre + QPointF(side * radius * 0.95, radius * 1.55));
        ribbon.lineTo(centre + QPointF(side * radius * 0.55, radius * 1.3));
        ribbon.lineTo(centre + QPointF(side * radius * 0.25, radius * 1.6));
        ribbon.closeSubpath();
        painter.drawPath(ribbon);
    }
    QRadialGradient gold(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.4);
    gold.setColorAt(0, QColor(0xff, 0xe0, 0x7a));
    gold.setColorAt(1, QColor(0xd1, 0x92, 0x1c));
    painter.setBrush(gold);
    painter.setPen(QPen(QColor(0xa8, 0x6e, 0x10), std::max(1.0, w / 80)));
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(QColor(0xfb, 0xf3, 0xd0), std::max(1.0, w / 96)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius * 0.62, radius * 0.62);
    painter.restore();
}

void drawCertificateStatusSymbol(QPainter& painter, const QRectF& rect, bool positive, const QPalette& palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(statusColor(positive ? StatusColor::green : StatusColor::red, palette));
    painter.drawEllipse(rect);
    // The mark takes the control background, as a cut-out would.
    painter.setPen(
        QPen(palette.color(QPalette::Base), rect.width() * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = rect.left(), y = rect.top(), s = rect.width();
    if (positive) {
        QPainterPath check;
        check.moveTo(x + s * 0.28, y + s * 0.52);
        check.lineTo(x + s * 0.44, y + s * 0.68);
        check.lineTo(x + s * 0.72, y + s * 0.36);
        painter.drawPath(check);
    } else {
        painter.drawLine(QPointF(x + s * 0.34, y + s * 0.34), QPointF(x + s * 0.66, y + s * 0.66));
        painter.drawLine(QPointF(x + s * 0.66, y + s * 0.34), QPointF(x + s * 0.34, y + s * 0.66));
    }
    painter.restore();
}

void drawBezelIcon(QPainter& painter, const QRectF& rect, BezelGlyph glyph, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, color.lighter(118));
    fill.setColorAt(1, color.darker(112));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, rect.width() * 0.24, rect.height() * 0.24);

    const double s = rect.width();
    const QPointF o = rect.topLeft();
    painter.setPen(QPen(Qt::white, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (glyph == BezelGlyph::phone) {
        const QRectF body(o.x() + s * 0.33, o.y() + s * 0.18, s * 0.34, s * 0.64);
        painter.drawRoundedRect(body, s * 0.07, s * 0.07);
        painter.drawLine(QPointF(body.center().x() - s * 0.05, body.bottom() - s * 0.1),
                         QPointF(body.center().x() + s * 0.05, body.bottom() - s * 0.1));
    } else {
        const QPointF base(o.x() + s * 0.5, o.y() + s * 0.74);
        for (int ring = 1; ring <= 3; ++ring) {
            const double r = s * 0.14 * ring;
            painter.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(base, s * 0.05, s * 0.05);
    }
    painter.restore();
}

} // namespace vardun
