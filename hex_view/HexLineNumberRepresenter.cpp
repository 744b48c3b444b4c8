#include "hex_view/HexLineNumberRepresenter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace {

int base(HexLineNumberFormat format)
{
    return format == HexLineNumberFormat::decimal ? 10 : 16;
}

qint64 digitsOf(qint64 value, int radix)
{
    qint64 digits = 1;
    for (; value >= radix; value /= radix)
        ++digits;
    return digits;
}

} // namespace

HexLineNumberRepresenter::HexLineNumberRepresenter(QObject* parent) : HexRepresenter(parent) {}

HexLineNumberView* HexLineNumberRepresenter::lineNumberView()
{
    return static_cast<HexLineNumberView*>(view());
}

QWidget* HexLineNumberRepresenter::createView()
{
    return new HexLineNumberView(*this);
}

void HexLineNumberRepresenter::setMinimumDigitCount(qint64 count)
{
    minimumDigitCount_ = std::max<qint64>(1, count);
    checkDigitCount();
}

void HexLineNumberRepresenter::setLineNumberFormat(HexLineNumberFormat format)
{
    if (format == format_)
        return;
    format_ = format;
    if (hasView())
        view()->update();
    checkDigitCount();
}

void HexLineNumberRepresenter::cycleLineNumberFormat()
{
    setLineNumberFormat(format_ == HexLineNumberFormat::decimal ? HexLineNumberFormat::hexadecimal
                                                                : HexLineNumberFormat::decimal);
    emit formatCycled();
}

qint64 HexLineNumberRepresenter::digitCountForBytesPerLine(qint64 bytesPerLine) const
{
    qint64 lastOffset = 0;
    if (HexController* controller = this->controller()) {
        const qint64 length = controller->contentsLength();
        lastOffset = length > 0 ? ((length - 1) / std::max<qint64>(1, bytesPerLine)) * bytesPerLine : 0;
    }
    return std::max(minimumDigitCount_, digitsOf(lastOffset, base(format_)));
}

QString HexLineNumberRepresenter::textForLine(qint64 line) const
{
    const qint64 bytesPerLine = controller() ? controller()->bytesPerLine() : 1;
    const QString digits = QString::number(line * bytesPerLine, base(format_)).toUpper();
    return digits.rightJustified(digitCount(), QLatin1Char('0'));
}

double HexLineNumberRepresenter::minimumViewWidthForBytesPerLine(qint64 bytesPerLine) const
{
    const double characterWidth = controller() ? controller()->characterWidth() : 8;
    return std::ceil(double(digitCountForBytesPerLine(bytesPerLine)) * characterWidth + 2 * kHorizontalPadding);
}

void HexLineNumberRepresenter::controllerDidChange(HexProperties properties)
{
    HexRepresenter::controllerDidChange(properties);
    if (properties & (HexProperty::contentLength | HexProperty::bytesPerLine | HexProperty::font))
        checkDigitCount();
}

void HexLineNumberRepresenter::checkDigitCount()
{
    const qint64 digits = digitCount();
    if (digits == lastDigitCount_)
        return;
    lastDigitCount_ = digits;
    emit minimumWidthChanged();
}

HexLineNumberView::HexLineNumberView(HexLineNumberRepresenter& representer) : representer_(representer)
{
    setCursor(Qt::PointingHandCursor);
}

void HexLineNumberView::setBackgroundColor(std::optional<QColor> color)
{
    backgroundColor_ = std::move(color);
    update();
}

void HexLineNumberView::setBorderColor(std::optional<QColor> color)
{
    borderColor_ = std::move(color);
    update();
}

void HexLineNumberView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (backgroundColor_)
        painter.fillRect(rect(), *backgroundColor_);
    if (borderColor_)
        painter.fillRect(QRect(width() - 1, 0, 1, height()), *borderColor_);
    HexController* controller = representer_.controller();
    if (!controller)
        return;
    painter.setFont(controller->font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const double lineHeight = controller->lineHeight();
    const qint64 lines = controller->lineCount();
    const double right = width() - HexLineNumberRepresenter::kHorizontalPadding;
    for (qint64 line = controller->topLine(), row = 0; line < lines && row * lineHeight < height(); ++line, ++row) {
        const QString text = representer_.textForLine(line);
        const double textWidth = double(text.size()) * controller->characterWidth();
        painter.drawText(QPointF(right - textWidth, double(row) * lineHeight + controller->ascent()), text);
    }
}

void HexLineNumberView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        representer_.cycleLineNumberFormat();
}

void HexLineNumberView::wheelEvent(QWheelEvent* event)
{
    if (HexController* controller = representer_.controller())
        controller->scrollByEvent(*event);
}

} // namespace vardun

#include "moc_HexLineNumberRepresenter.cpp"
