#include "ui_common/ExpandableLabel.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTextLayout>

namespace vardun {

namespace {

struct LineRange {
    qsizetype start;
    qsizetype length;
};

// Every line of every paragraph, as ranges of `text`.
QList<LineRange> layoutLines(const QString& text, const QFont& font, int width)
{
    QList<LineRange> lines;
    qsizetype offset = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (paragraph.isEmpty() || width <= 0) {
            lines.append({offset, paragraph.size()});
        } else {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                lines.append({offset + line.textStart(), line.textLength()});
            }
            layout.endLayout();
        }
        offset += paragraph.size() + 1;
    }
    return lines;
}

} // namespace

QStringList expandableLabelLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QList<LineRange> lines = layoutLines(text, font, width);
    const qsizetype shown = maxLines > 0 ? std::min<qsizetype>(maxLines, lines.size()) : lines.size();
    QStringList result;
    for (qsizetype i = 0; i < shown; ++i)
        result << text.mid(lines[i].start, lines[i].length);
    if (shown < lines.size()) {
        QString rest = text.mid(lines[shown - 1].start);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        result.last() = QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);
    }
    return result;
}

ExpandableLabel::ExpandableLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false); // the label breaks its lines itself
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ExpandableLabel* ExpandableLabel::make(QWidget* parent)
{
    auto* label = new ExpandableLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStringValue(QString());
    label->setMaximumNumberOfLines(1);
    return label;
}

void ExpandableLabel::setStringValue(const QString& text)
{
    stringValue_ = text;
    refreshDisplayedText();
    updateGeometry();
}

void ExpandableLabel::setMaximumNumberOfLines(int lines)
{
    maximumNumberOfLines_ = std::max(lines, 0);
    refreshDisplayedText();
    updateGeometry();
}

int ExpandableLabel::heightForLines(qsizetype lines) const
{
    const QMargins margins = contentsMargins();
    return static_cast<int>(std::max<qsizetype>(lines, 1)) * fontMetrics().lineSpacing() + margins.top()
           + margins.bottom() + 2 * margin();
}

int ExpandableLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int textWidth = width - margins.left() - margins.right() - 2 * margin();
    return heightForLines(expandableLabelLines(stringValue_, font(), textWidth, maximumNumberOfLines_).size());
}

QSize ExpandableLabel::sizeHint() const
{
    // As wide as the longest line unbroken; as high as the lines at the current width.
    int widest = 0;
    for (const QString& line : stringValue_.split(QLatin1Char('\n')))
        widest = std::max(widest, fontMetrics().horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    return {widest + margins.left() + margins.right() + 2 * margin(), heightForWidth(width())};
}

QSize ExpandableLabel::minimumSizeHint() const
{
    return {0, heightForLines(1)};
}

void ExpandableLabel::refreshDisplayedText()
{
    const int textWidth = contentsRect().width() - 2 * margin();
    const QString shown =
        expandableLabelLines(stringValue_, font(), textWidth, maximumNumberOfLines_).join(QLatin1Char('\n'));
    if (shown != text()) // setting the text again would drop a selection
        QLabel::setText(shown);
}

void ExpandableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        setMaximumNumberOfLines(maxLinesForExpandedContent);
    QLabel::mousePressEvent(event);
}

void ExpandableLabel::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    // A context menu taking the focus does not end the selection.
    if (collapsesOnResignActive && event->reason() != Qt::PopupFocusReason)
        setMaximumNumberOfLines(1);
}

void ExpandableLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refreshDisplayedText();
    if (invalidatesIntrinsicContentSizeOnLayout)
        updateGeometry();
}

} // namespace vardun

#include "moc_ExpandableLabel.cpp"
