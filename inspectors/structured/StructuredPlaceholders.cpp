#include "inspectors/structured/StructuredPlaceholders.h"

#include "foundation/widgets/Images.h"
#include "ui_common/NamedViewColors.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace vardun {

namespace {

constexpr qreal kPixelRatio = 2;

QPixmap canvas(QSize size)
{
    QPixmap pixmap(size * kPixelRatio);
    pixmap.setDevicePixelRatio(kPixelRatio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The warning sign: the symbol where the desktop has one, else a filled
// triangle with the exclamation mark left open.
QPixmap warningSign(const QColor& tint)
{
    const QSize size(52, 46);
    if (const std::optional<Image> symbol = symbolImage(QStringLiteral("exclamationmark.triangle.fill")))
        return tinted(symbol->icon.pixmap(size, kPixelRatio), tint);
    QPixmap pixmap = canvas(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(26, 3);
    triangle.lineTo(49, 43);
    triangle.lineTo(3, 43);
    triangle.closeSubpath();
    painter.setPen(QPen(tint, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(tint);
    painter.drawPath(triangle);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(23.5, 14, 5, 16), 2.5, 2.5);
    painter.drawEllipse(QPointF(26, 36), 3, 3);
    return pixmap;
}

// The application's "EmptyBox" where it has one, else an open box drawn
// in the palette's placeholder colour.
QPixmap emptyBox(const QPalette& palette)
{
    const QSize size(44, 40);
    if (const std::optional<Image> image = namedImage(QStringLiteral("EmptyBox"), QStringLiteral("Empty")))
        return image->icon.pixmap(size, kPixelRatio);
    QPixmap pixmap = canvas(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor line = palette.color(QPalette::PlaceholderText);
    painter.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath box;
    box.moveTo(4, 18);
    box.lineTo(4, 36);
    box.lineTo(40, 36);
    box.lineTo(40, 18);
    box.moveTo(4, 18);
    box.lineTo(14, 18);
    box.lineTo(17, 24);
    box.lineTo(27, 24);
    box.lineTo(30, 18);
    box.lineTo(40, 18);
    box.moveTo(4, 18);
    box.lineTo(10, 5);
    box.lineTo(34, 5);
    box.lineTo(40, 18);
    painter.drawPath(box);
    return pixmap;
}

void setTextFont(QLabel* label, int pointSize)
{
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
}

} // namespace

QString firstErrorLine(const QString& description)
{
    for (const QString& line : description.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            return line;
    }
    return QStringLiteral("Error");
}

StructuredEmptyPlaceholder::StructuredEmptyPlaceholder(QWidget* parent) : EmptyStateViewController(parent)
{
    setObjectName(QStringLiteral("StructuredEmptyPlaceholder"));
    textField()->setForegroundRole(QPalette::PlaceholderText);
    applyError();
}

void StructuredEmptyPlaceholder::setError(std::optional<QString> description)
{
    error_ = std::move(description);
    cutNote_.reset();
    applyError();
}

void StructuredEmptyPlaceholder::setCutNote(QString note)
{
    error_.reset();
    cutNote_ = std::move(note);
    applyError();
}

void StructuredEmptyPlaceholder::changeEvent(QEvent* event)
{
    EmptyStateViewController::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyError();
}

void StructuredEmptyPlaceholder::applyError()
{
    if (cutNote_) {
        setStackSpacing(16);
        // A template, like the cut-text notice's: in this appearance's text colour.
        const std::optional<Image> scissors = symbolImage(QStringLiteral("scissors"));
        imageView()->setPixmap(scissors ? scissors->icon.pixmap(QSize(32, 32), kPixelRatio) : emptyBox(palette()));
        textField()->setText(*cutNote_);
        setTextFont(textField(), 11);
        return;
    }
    if (!error_) {
        setStackSpacing(0);
        imageView()->setPixmap(emptyBox(palette()));
        textField()->setText(QStringLiteral("Empty"));
        setTextFont(textField(), 12);
        return;
    }
    setStackSpacing(16);
    imageView()->setPixmap(warningSign(requiredNamedViewColor(QStringLiteral("WarningIconTint"), palette())));
    textField()->setText(firstErrorLine(*error_));
    setTextFont(textField(), 11);
}

StructuredNoSelectionPlaceholder::StructuredNoSelectionPlaceholder(QWidget* parent) : EmptyStateViewController(parent)
{
    setObjectName(QStringLiteral("StructuredNoSelectionPlaceholder"));
    setStackSpacing(0);
    setTextFont(textField(), 12);
    textField()->setText(QStringLiteral("No Selection"));
    textField()->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace vardun

#include "moc_StructuredPlaceholders.cpp"
