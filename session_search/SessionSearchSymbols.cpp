#include "session_search/SessionSearchSymbols.h"

#include "ui_common/CutPasteNotice.h"

#include <QPainter>
#include <QPainterPath>

namespace vardun {

QPixmap sessionSearchSymbol(SessionSearchSymbol symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    switch (symbol) {
    case SessionSearchSymbol::magnifier: {
        const qreal stroke = std::max<qreal>(1.5, s / 11);
        painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        const QRectF lens(stroke, stroke, s * 0.62, s * 0.62);
        painter.drawEllipse(lens);
        const QPointF from = lens.center() + QPointF(lens.width() / 2 * 0.71, lens.height() / 2 * 0.71);
        painter.drawLine(from, QPointF(s - stroke, s - stroke));
        break;
    }
    case SessionSearchSymbol::warning:
        // The notices' own, which every search field's shares.
        painter.drawPixmap(0, 0, noticeWarningSymbol(size, color, devicePixelRatio));
        break;
    case SessionSearchSymbol::checkmark: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
        painter.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(s * 0.28, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.68);
        tick.lineTo(s * 0.72, s * 0.34);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
        break;
    }
    case SessionSearchSymbol::stop: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        const qreal side = s * 0.5;
        painter.drawRoundedRect(QRectF((s - side) / 2, (s - side) / 2, side, side), s / 14, s / 14);
        break;
    }
    }
    return image;
}

} // namespace vardun
