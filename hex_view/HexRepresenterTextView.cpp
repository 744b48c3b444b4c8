#include "hex_view/HexRepresenterTextView.h"

#include "foundation/widgets/SystemBeep.h"
#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexController.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace vardun {

namespace {

constexpr int kCaretBlinkMilliseconds = 500;

struct KeyMovement {
    QKeySequence::StandardKey key;
    HexMovement movement;
    bool extends;
};

constexpr std::array kKeyMovements {
    KeyMovement {QKeySequence::MoveToNextChar, HexMovement::right, false},
    KeyMovement {QKeySequence::MoveToPreviousChar, HexMovement::left, false},
    KeyMovement {QKeySequence::MoveToNextLine, HexMovement::down, false},
    KeyMovement {QKeySequence::MoveToPreviousLine, HexMovement::up, false},
    KeyMovement {QKeySequence::MoveToStartOfLine, HexMovement::lineStart, false},
    KeyMovement {QKeySequence::MoveToEndOfLine, HexMovement::lineEnd, false},
    KeyMovement {QKeySequence::MoveToNextPage, HexMovement::pageDown, false},
    KeyMovement {QKeySequence::MoveToPreviousPage, HexMovement::pageUp, false},
    KeyMovement {QKeySequence::MoveToStartOfDocument, HexMovement::documentStart, false},
    KeyMovement {QKeySequence::MoveToEndOfDocument, HexMovement::documentEnd, false},
    KeyMovement {QKeySequence::SelectNextChar, HexMovement::right, true},
    KeyMovement {QKeySequence::SelectPreviousChar, HexMovement::left, true},
    KeyMovement {QKeySequence::SelectNextLine, HexMovement::down, true},
    KeyMovement {QKeySequence::SelectPreviousLine, HexMovement::up, true},
    KeyMovement {QKeySequence::SelectStartOfLine, HexMovement::lineStart, true},
    KeyMovement {QKeySequence::SelectEndOfLine, HexMovement::lineEnd, true},
    KeyMovement {QKeySequence::SelectNextPage, HexMovement::pageDown, true},
    KeyMovement {QKeySequence::SelectPreviousPage, HexMovement::pageUp, true},
    KeyMovement {QKeySequence::SelectStartOfDocument, HexMovement::documentStart, true},
    KeyMovement {QKeySequence::SelectEndOfDocument, HexMovement::documentEnd, true},
};

} // namespace

HexRepresenterTextView::HexRepresenterTextView(HexByteColumnRepresenter& representer) : representer_(representer)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    caretBlink_.setInterval(kCaretBlinkMilliseconds);
    connect(&caretBlink_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        update();
    });
}

HexController* HexRepresenterTextView::controller() const
{
    return representer_.controller();
}

bool HexRepresenterTextView::isOneLine() const
{
    const HexController* controller = this->controller();
    return representer_.behavesAsTextField() || !controller
           || controller->bytesPerLine() >= HexController::kUnboundedBytesPerLine;
}

void HexRepresenterTextView::setHorizontalContainerInset(double inset)
{
    horizontalContainerInset_ = std::max(0.0, inset);
    update();
}

double HexRepresenterTextView::xOfByteStart(qint64 index) const
{
    const double characterWidth = controller() ? controller()->characterWidth() : 0;
    return horizontalContainerInset_ + double(representer_.characterColumnOfByte(index)) * characterWidth
           - horizontalOffset_;
}

double HexRepresenterTextView::xOfByteEnd(qint64 index) const
{
    const double characterWidth = controller() ? controller()->characterWidth() : 0;
    return xOfByteStart(index) + double(representer_.charactersPerByte()) * characterWidth;
}

double HexRepresenterTextView::xOfCaret(qint64 index, qint64 bytesInLine) const
{
    if (index <= 0)
        return xOfByteStart(0);
    // Between two bytes the caret stands in the middle of any gap.
    if (index < bytesInLine)
        return (xOfByteEnd(index - 1) + xOfByteStart(index)) / 2;
    return xOfByteEnd(index - 1);
}

qint64 HexRepresenterTextView::firstByteEndingAfter(double x) const
{
    qint64 low = 0;
    qint64 high = controller() ? controller()->contentsLength() : 0;
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if (xOfByteEnd(middle) <= x)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qint64 HexRepresenterTextView::caretOffsetAt(const QPointF& point) const
{
    const HexController* controller = this->controller();
    if (!controller)
        return 0;
    const qint64 length = controller->contentsLength();
    qint64 lineStart = 0;
    qint64 bytesInLine = length;
    if (!isOneLine()) {
        const auto row = static_cast<qint64>(std::floor(point.y() / controller->lineHeight()));
        const qint64 line = std::clamp<qint64>(controller->topLine() + row, 0, controller->lineCount() - 1);
        lineStart = line * controller->bytesPerLine();
        bytesInLine = std::clamp<qint64>(length - lineStart, 0, controller->bytesPerLine());
    }
    // The caret goes before the first byte whose middle lies right of the point.
    qint64 low = 0;
    qint64 high = bytesInLine;
    while (low < high) {
        const qint64 middle = low + (high - low) / 2;
        if ((xOfByteStart(middle) + xOfByteEnd(middle)) / 2 < point.x())
            low = middle + 1;
        else
            high = middle;
    }
    return lineStart + low;
}

std::optional<QRectF> HexRepresenterTextView::rectForByte(qint64 offset) const
{
    const HexController* controller = this->controller();
    if (!controller || offset < 0 || offset >= controller->contentsLength())
        return std::nullopt;
    qint64 row = 0;
    qint64 index = offset;
    if (!isOneLine()) {
        row = offset / controller->bytesPerLine() - controller->topLine();
        index = offset % controller->bytesPerLine();
        if (row < 0 || double(row) * controller->lineHeight() >= height())
            return std::nullopt;
    }
    const double y = double(row) * controller->lineHeight();
    return QRectF(QPointF(xOfByteStart(index), y), QPointF(xOfByteEnd(index), y + controller->lineHeight()));
}

void HexRepresenterTextView::scrollCaretIntoView()
{
    const HexController* controller = this->controller();
    if (!controller || !isOneLine())
        return;
    const qint64 minimum = controller->minimumSelectionLocation();
    const qint64 maximum = controller->maximumSelectionLocation();
    const qint64 caret = controller->selectionAnchor() == minimum ? maximum : minimum;
    const double x = double(representer_.charactersForBytes(caret)) * controller->characterWidth();
    const double visible = std::max(0.0, width() - 2 * horizontalContainerInset_ - 1);
    double offset = horizontalOffset_;
    if (x - offset > visible)
        offset = x - visible;
    if (x < offset)
        offset = x;
    offset = std::max(0.0, offset);
    caretShown_ = true;
    if (offset != horizontalOffset_) {
        horizontalOffset_ = offset;
        update();
    }
}

void HexRepresenterTextView::paintEvent(QPaintEvent*)
{
    HexController* controller = this->controller();
    if (!controller)
        return;
    QPainter painter(this);
    painter.setFont(controller->font());
    const double lineHeight = controller->lineHeight();
    const qint64 length = controller->contentsLength();
    const qint64 bytesPerLine = controller->bytesPerLine();
    const bool oneLine = isOneLine();
    const qint64 firstLine = oneLine ? 0 : controller->topLine();
    const qint64 rows = oneLine ? 1 : static_cast<qint64>(std::ceil(height() / lineHeight));
    const qint64 endLine = std::min(controller->lineCount(), firstLine + rows);

    // One read of the bytes on screen, whatever the size of the content.
    qint64 firstByte = 0;
    qint64 endByte = 0;
    if (oneLine) {
        firstByte = firstByteEndingAfter(0);
        endByte = std::min(length, firstByteEndingAfter(width()) + 1);
    } else {
        firstByte = std::min(length, firstLine * bytesPerLine);
        endByte = std::min(length, endLine * bytesPerLine);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(
        controller->byteArray().contiguousBytes({firstByte, endByte - firstByte}, scratch_));

    const bool focused = hasFocus();
    QColor selectionColor = palette().color(QPalette::Highlight);
    if (!focused)
        selectionColor.setAlphaF(0.35);
    const QList<QColor>& rowColors = representer_.rowBackgroundColors();
    const QColor textColor = palette().color(QPalette::Text);
    const QColor selectedTextColor = palette().color(QPalette::HighlightedText);
    const bool pulsing = isPulsing();

    for (qint64 line = firstLine; line < endLine; ++line) {
        const double y = double(line - firstLine) * lineHeight;
        const qint64 lineStart = oneLine ? 0 : line * bytesPerLine;
        const qint64 from = std::max(lineStart, firstByte);
        const qint64 to = oneLine ? endByte : std::min(length, lineStart + bytesPerLine);
        if (!rowColors.isEmpty())
            painter.fillRect(QRectF(0, y, width(), lineHeight), rowColors.at(line % rowColors.size()));
        auto rectOf = [&](const HexRange& range) -> std::optional<QRectF> {
            const qint64 start = std::max(range.location, from);
            const qint64 end = std::min(range.end(), to);
            if (start >= end)
                return std::nullopt;
            return QRectF(QPointF(xOfByteStart(start - lineStart), y),
                          QPointF(xOfByteEnd(end - 1 - lineStart), y + lineHeight));
        };
        for (const HexColorRange& colored : controller->colorRanges()) {
            if (auto rect = rectOf(colored.range))
                painter.fillRect(*rect, colored.color);
        }
        QRegion selected;
        for (const HexRange& range : controller->selectedRanges()) {
            if (auto rect = rectOf(range)) {
                painter.fillRect(*rect, pulsing ? QColor(255, 214, 10) : selectionColor);
                selected += rect->toAlignedRect();
            }
        }
        if (from >= to)
            continue;
        QString text;
        representer_.appendLineText(text, bytes + (from - firstByte), to - from, from - lineStart);
        const QPointF origin(xOfByteStart(from - lineStart), y + controller->ascent());
        painter.setPen(textColor);
        painter.drawText(origin, text);
        if (focused && !pulsing && !selected.isEmpty()) {
            painter.save();
            painter.setClipRegion(selected);
            painter.setPen(selectedTextColor);
            painter.drawText(origin, text);
            painter.restore();
        }
    }

    const qint64 caret = controller->selectionAnchor();
    if (focused && caretShown_ && controller->minimumSelectionLocation() == controller->maximumSelectionLocation()) {
        const qint64 line = oneLine ? 0 : controller->lineOfOffset(caret);
        if (line >= firstLine && line < firstLine + rows) {
            const qint64 lineStart = oneLine ? 0 : line * bytesPerLine;
            const qint64 bytesInLine = oneLine ? length : std::min(bytesPerLine, length - lineStart);
            const double x = std::floor(xOfCaret(caret - lineStart, bytesInLine));
            painter.fillRect(QRectF(x, double(line - firstLine) * lineHeight, 1, lineHeight), textColor);
        }
    }
}

void HexRepresenterTextView::mousePressEvent(QMouseEvent* event)
{
    HexController* controller = this->controller();
    if (!controller || event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const qint64 offset = caretOffsetAt(event->position());
    if (event->modifiers() & Qt::ShiftModifier)
        controller->extendSelectionTo(offset);
    else
        controller->setSelectedRanges({HexRange {offset, 0}});
}

void HexRepresenterTextView::mouseMoveEvent(QMouseEvent* event)
{
    HexController* controller = this->controller();
    if (!controller || !(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past an edge scrolls a line per move.
    if (!isOneLine()) {
        if (event->position().y() < 0)
            controller->scrollByLines(-1);
        else if (event->position().y() > height())
            controller->scrollByLines(1);
    }
    controller->extendSelectionTo(caretOffsetAt(event->position()));
}

bool HexRepresenterTextView::handleMovement(QKeyEvent* event)
{
    for (const KeyMovement& entry : kKeyMovements) {
        if (event->matches(entry.key)) {
            controller()->moveCaret(entry.movement, entry.extends);
            return true;
        }
    }
    return false;
}

void HexRepresenterTextView::keyPressEvent(QKeyEvent* event)
{
    HexController* controller = this->controller();
    if (!controller) {
        event->ignore();
        return;
    }
    if (event->matches(QKeySequence::Copy))
        copy();
    else if (event->matches(QKeySequence::SelectAll))
        selectAll();
    else if (controller->isEditable() && event->matches(QKeySequence::Paste))
        paste();
    else if (handleMovement(event))
        ;
    else if (controller->isEditable() && event->matches(QKeySequence::Undo)) {
        if (!controller->undo())
            systemBeep();
    } else if (controller->isEditable() && event->matches(QKeySequence::Redo)) {
        if (!controller->redo())
            systemBeep();
    } else if (controller->isEditable() && event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier)
        controller->setOverwriting(!controller->isOverwriting());
    else if (controller->isEditable() && event->key() == Qt::Key_Backspace)
        controller->deleteBackward();
    else if (controller->isEditable() && event->matches(QKeySequence::Delete))
        controller->deleteForward();
    else if (controller->isEditable() && !event->text().isEmpty() && event->text().front().isPrint()
             && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        if (!representer_.insertTypedText(event->text()))
            systemBeep();
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void HexRepresenterTextView::copy(QObject*)
{
    HexController* controller = this->controller();
    if (!controller)
        return;
    const qint64 minimum = controller->minimumSelectionLocation();
    const qint64 length = controller->maximumSelectionLocation() - minimum;
    if (length == 0)
        return;
    if (length > HexController::kMaxCopiedBytes) {
        systemBeep();
        return;
    }
    const QByteArray bytes = controller->bytes({minimum, length});
    auto* mime = new QMimeData;
    mime->setText(representer_.textForCopy(bytes));
    mime->setData(QString::fromLatin1(kHexBytesMimeType), bytes);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void HexRepresenterTextView::paste(QObject*)
{
    HexController* controller = this->controller();
    if (!controller || !controller->isEditable())
        return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return;
    std::optional<QByteArray> bytes;
    if (mime->hasFormat(QString::fromLatin1(kHexBytesMimeType)))
        bytes = mime->data(QString::fromLatin1(kHexBytesMimeType));
    else if (mime->hasText())
        bytes = representer_.bytesForPastedText(mime->text());
    if (!bytes || bytes->isEmpty()) {
        systemBeep();
        return;
    }
    controller->insertBytes(*bytes);
}

void HexRepresenterTextView::selectAll(QObject*)
{
    if (HexController* controller = this->controller())
        controller->selectAll();
}

void HexRepresenterTextView::wheelEvent(QWheelEvent* event)
{
    if (HexController* controller = this->controller())
        controller->scrollByEvent(*event);
}

void HexRepresenterTextView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    caretShown_ = true;
    caretBlink_.start();
    update();
}

void HexRepresenterTextView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    caretBlink_.stop();
    update();
}

void HexRepresenterTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    scrollCaretIntoView();
}

void HexRepresenterTextView::pulse()
{
    pulse_.start();
    update();
    QTimer::singleShot(kPulseMilliseconds, this, qOverload<>(&QWidget::update));
}

} // namespace vardun

#include "moc_HexRepresenterTextView.cpp"
