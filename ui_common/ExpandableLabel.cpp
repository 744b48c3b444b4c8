#include "ui_common/ExpandableLabel.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QTextDocument>

namespace vardun {

ExpandableLabel::ExpandableLabel(QWidget* parent) : SelectableTextView(parent)
{
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
}

ExpandableLabel* ExpandableLabel::make(QWidget* parent)
{
    auto* label = new ExpandableLabel(parent);
    label->setMaximumNumberOfLines(1);
    return label;
}

void ExpandableLabel::setStringValue(const QString& text)
{
    // Setting the same text again would drop a selection.
    if (text == stringValue_ && toPlainText() == text)
        return;
    stringValue_ = text;
    setPlainText(text);
    endSelection();
}

void ExpandableLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        setMaximumNumberOfLines(maxLinesForExpandedContent);
    SelectableTextView::mousePressEvent(event);
}

void ExpandableLabel::focusOutEvent(QFocusEvent* event)
{
    SelectableTextView::focusOutEvent(event);
    // A context menu taking the focus does not end the selection.
    if (collapsesOnResignActive && event->reason() != Qt::PopupFocusReason) {
        endSelection();
        setMaximumNumberOfLines(1);
    }
}

} // namespace vardun

#include "moc_ExpandableLabel.cpp"
