#pragma once

// The pane's pictures, drawn here: the root certificate's document, the
// status symbol and the instruction cards' bezel icons.

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace vardun {

// A page with a folded corner, ruled lines and a seal with ribbons.
void drawRootCertificateIcon(QPainter& painter, const QRectF& rect, const QPalette& palette);

// A filled circle in green with a check, or in red with a cross.
void drawCertificateStatusSymbol(QPainter& painter, const QRectF& rect, bool positive, const QPalette& palette);

enum class BezelGlyph { phone, wifi };
// A rounded square in `color` with a white glyph.
void drawBezelIcon(QPainter& painter, const QRectF& rect, BezelGlyph glyph, const QColor& color);

} // namespace vardun
