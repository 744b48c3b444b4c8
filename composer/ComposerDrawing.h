#pragma once

// The composer's own images, drawn here in the colours given (no image
// files), and the drawing its two capsule pop-ups share (the request line's
// method button, the body strip's format pop-up).

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QPainter;
class QWidget;
QT_END_NAMESPACE

namespace vardun {

// Two arrows pointing away from each other, up and down.
QIcon expandVerticalIcon(const QPalette& palette);
// A minus in a filled circle.
QIcon removeRowIcon(const QPalette& palette);
// An arrow pointing right in a filled circle.
QIcon revealFileIcon(const QColor& color);
// A magic wand in the label colour with an orange tip.
QIcon prettifyIcon(const QPalette& palette);
enum class ToolbarGlyph { send, stop };
// A paper plane for Send, a square for Cancel.
QIcon toolbarIcon(ToolbarGlyph glyph, const QColor& color);
// A cloud with an arrow rising into it, `side` points square.
QPixmap uploadPlaceholderImage(const QColor& color, int side, qreal ratio);

enum class PopUpIndicator { triangle, upDownChevrons };

// A pop-up drawn as its title and indicator, over a capsule when one is
// given: the title `titleLeading` in from the left, the indicator
// `indicatorTrailing` in from the right, both centred vertically.
struct CapsulePopUpLook {
    std::optional<QColor> capsule;
    QColor text;
    int titleLeading = 0;
    int indicatorTrailing = 0;
    QSizeF indicatorSize;
    PopUpIndicator indicator = PopUpIndicator::triangle;
};
void paintCapsulePopUp(QWidget& button, const QString& title, const CapsulePopUpLook& look);
// The width of such a pop-up: the title's, rounded, and its margins.
int capsulePopUpWidth(const QWidget& button, const QString& title, const CapsulePopUpLook& look, int indicatorLeading);

} // namespace vardun
