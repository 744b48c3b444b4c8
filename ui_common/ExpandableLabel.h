#pragma once

// A selectable label that shows one line cut at its tail until it is
// clicked, then more lines (all by default), and can fall back to one line
// when the user's selection in it ends. Its lines break between words, or
// inside a word longer than the line; what is copied from it is the text
// as it was given, without the breaks of its lines or the cut.

#include "ui_common/SelectableTextView.h"

#include <QString>

namespace vardun {

class ExpandableLabel : public SelectableTextView {
    Q_OBJECT

public:
    explicit ExpandableLabel(QWidget* parent = nullptr);

    // A label with no text, limited to one line.
    static ExpandableLabel* make(QWidget* parent = nullptr);

    QString stringValue() const { return stringValue_; }
    void setStringValue(const QString& text);

    // Back to one line when the selection in the label ends (the label loses the focus).
    bool collapsesOnResignActive = false;
    // The line limit a click sets; 0 shows all.
    int maxLinesForExpandedContent = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString stringValue_;
};

} // namespace vardun
