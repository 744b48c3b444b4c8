#pragma once

// A selectable label that shows one line cut at its tail until it is
// clicked, then more lines (all by default), and can fall back to one line
// when the user's selection in it ends.
//
// The label lays its text out itself, so that any line limit can cut the
// last line it shows: set the text with setStringValue(), not setText().

#include <QLabel>
#include <QString>
#include <QStringList>

namespace vardun {

// The lines `text` takes in `font` at `width` (breaking between words, or
// inside a word longer than the line), at most `maxLines` of them (0: all);
// when text remains, the last one runs on to the end of the text and is cut
// at its tail to fit. A width of 0 or less breaks only at line breaks.
QStringList expandableLabelLines(const QString& text, const QFont& font, int width, int maxLines);

class ExpandableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ExpandableLabel(QWidget* parent = nullptr);

    // A wrapping, selectable label with no text, limited to one line.
    static ExpandableLabel* make(QWidget* parent = nullptr);

    QString stringValue() const { return stringValue_; }
    void setStringValue(const QString& text);

    // The lines shown at most; 0 shows all.
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int lines);

    // Back to one line when the selection in the label ends (the label loses the focus).
    bool collapsesOnResignActive = false;
    // The line limit a click sets; 0 shows all.
    int maxLinesForExpandedContent = 0;
    // Every resize asks the layout again for the height at the new width.
    bool invalidatesIntrinsicContentSizeOnLayout = false;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshDisplayedText();
    int heightForLines(qsizetype lines) const;

    QString stringValue_;
    int maximumNumberOfLines_ = 0;
};

} // namespace vardun
