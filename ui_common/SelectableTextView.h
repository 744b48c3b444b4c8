#pragma once

// Text shown like a label that the user can select and copy: read-only,
// without frame, background or scroll bars, as high as its lines at its
// width. It may show only the first lines, the last of them cut with "…"
// when text remains. Its document holds exactly the characters it was
// given, and whatever leaves it (Copy by key or menu, the context menu, a
// drag, the X selection) is the selected characters as plain text.

#include <QTextEdit>

#include <memory>

namespace vardun {

class SelectableTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit SelectableTextView(QWidget* parent = nullptr);
    ~SelectableTextView() override;

    // The lines shown at most; 0 shows all.
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int lines);
    // The lines the text takes at the current width.
    int lineCount() const;
    // Text remains below the lines shown.
    bool isTruncated() const;
    // Drops the selection and shows the text from its start again.
    void endSelection();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The lines not shown never scroll into view: the wheel scrolls what
    // holds the text.
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Measure {
        int lines = 0;
        qreal shownHeight = 0; // the lines shown
    };
    Measure measure(int width) const;
    void contentChanged();

    int maximumNumberOfLines_ = 0;
    // A copy of the document laid out at the widths the layouts ask about.
    mutable std::unique_ptr<QTextDocument> measuringDocument_;
};

} // namespace vardun
