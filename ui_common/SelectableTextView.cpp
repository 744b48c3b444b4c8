#include "ui_common/SelectableTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <cmath>

namespace vardun {

namespace {

// The `index`th line of `document` as it is laid out, with its block.
bool findLine(const QTextDocument& document, int index, QTextBlock& block, QTextLine& line)
{
    int seen = 0;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        if (!layout)
            continue;
        if (index < seen + layout->lineCount()) {
            block = b;
            line = layout->lineAt(index - seen);
            return true;
        }
        seen += layout->lineCount();
    }
    return false;
}

} // namespace

SelectableTextView::SelectableTextView(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
    setAcceptDrops(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(document(), &QTextDocument::contentsChanged, this, &SelectableTextView::contentChanged);
}

SelectableTextView::~SelectableTextView() = default;

void SelectableTextView::setMaximumNumberOfLines(int lines)
{
    lines = std::max(lines, 0);
    if (lines == maximumNumberOfLines_)
        return;
    maximumNumberOfLines_ = lines;
    // The first lines are the ones shown.
    if (lines > 0)
        verticalScrollBar()->setValue(0);
    updateGeometry();
    viewport()->update();
}

void SelectableTextView::contentChanged()
{
    measuringDocument_.reset();
    updateGeometry();
    viewport()->update();
}

SelectableTextView::Measure SelectableTextView::measure(int width) const
{
    if (!measuringDocument_)
        measuringDocument_.reset(document()->clone());
    QTextDocument& text = *measuringDocument_;
    text.setTextWidth(std::max(width, 1));
    const QAbstractTextDocumentLayout* layout = text.documentLayout();
    Measure measured;
    qreal lastShownBottom = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        const QTextLayout* lines = block.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            ++measured.lines;
            if (measured.lines <= maximumNumberOfLines_)
                lastShownBottom = box.top() + lines->lineAt(i).rect().bottom();
        }
    }
    const bool cut = maximumNumberOfLines_ > 0 && measured.lines > maximumNumberOfLines_;
    measured.shownHeight = cut ? lastShownBottom : text.size().height();
    return measured;
}

int SelectableTextView::lineCount() const
{
    return measure(viewport()->width()).lines;
}

bool SelectableTextView::isTruncated() const
{
    return maximumNumberOfLines_ > 0 && lineCount() > maximumNumberOfLines_;
}

void SelectableTextView::endSelection()
{
    QTextCursor start(document());
    setTextCursor(start);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

int SelectableTextView::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int textWidth = width - margins.left() - margins.right();
    return static_cast<int>(std::ceil(measure(textWidth).shownHeight)) + margins.top() + margins.bottom();
}

QSize SelectableTextView::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 20, heightForWidth(width())};
}

QSize SelectableTextView::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom()};
}

QMimeData* SelectableTextView::createMimeDataFromSelection() const
{
    // Plain text only: the characters selected, nothing the styling adds.
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    auto* data = new QMimeData;
    data->setText(text);
    return data;
}

bool SelectableTextView::canInsertFromMimeData(const QMimeData*) const
{
    return false;
}

void SelectableTextView::paintEvent(QPaintEvent* event)
{
    QTextBlock block;
    QTextLine line;
    if (!isTruncated() || !findLine(*document(), maximumNumberOfLines_ - 1, block, line)) {
        QTextEdit::paintEvent(event);
        return;
    }
    const QTextLayout* layout = block.layout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF origin = layout->position() - offset;

    // Where the last line shown is cut: room for "…" in the font and colour
    // of the last character it stands for.
    QTextCursor last(document());
    last.setPosition(block.position() + line.textStart() + line.textLength());
    const QTextCharFormat format = last.charFormat();
    const QFont font = format.font().resolve(document()->defaultFont());
    const QString ellipsis(QChar(0x2026));
    const qreal ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
    const qreal right = line.x() + line.width();
    int cut = line.xToCursor(right - ellipsisWidth, QTextLine::CursorBetweenCharacters);
    while (cut > line.textStart() && line.cursorToX(cut) + ellipsisWidth > right)
        cut = layout->previousCursorPosition(cut);
    const qreal cutX = origin.x() + line.cursorToX(cut);
    const QRectF box = line.rect().translated(origin);

    // The text as the editor draws it, less what the cut hides.
    QPainter painter(viewport());
    QRegion shown(event->rect());
    shown -= QRectF(cutX, box.top(), viewport()->width() - cutX, viewport()->height() - box.top()).toAlignedRect();
    painter.setClipRegion(shown);
    painter.translate(-offset);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(event->rect()).translated(offset);
    if (textCursor().hasSelection()) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = textCursor();
        selection.format.setBackground(palette().brush(group, QPalette::Highlight));
        selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    document()->documentLayout()->draw(&painter, context);

    painter.resetTransform();
    painter.setClipping(false);
    painter.setFont(font);
    const QBrush foreground = format.foreground();
    painter.setPen(foreground.style() == Qt::NoBrush ? palette().color(QPalette::Text) : foreground.color());
    painter.drawText(QPointF(cutX, box.top() + line.ascent()), ellipsis);
}

void SelectableTextView::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void SelectableTextView::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

} // namespace vardun

#include "moc_SelectableTextView.cpp"
