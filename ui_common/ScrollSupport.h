#pragma once

// Small views with one job each: a scroll area that takes no part in event
// handling, a one-pixel separator line and the common base of split views.

#include <QScrollArea>
#include <QSplitter>
#include <QWidget>

namespace vardun {

// Added as a plain child behind a pane's content: no frame, no background,
// a vertical bar only when needed. Clicks and wheel events pass through to
// the widgets behind it, and it never takes the focus.
class FullHeightDummyScrollView : public QScrollArea {
    Q_OBJECT

public:
    explicit FullHeightDummyScrollView(QWidget* parent = nullptr);
};

// A line one pixel high across whatever width it is given, in the palette's
// separator colour.
class HorizontalLine : public QWidget {
    Q_OBJECT

public:
    explicit HorizontalLine(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {-1, 1}; }
    QSize minimumSizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The base class of the split views, behaving as QSplitter does.
class BaseSplitView : public QSplitter {
    Q_OBJECT

public:
    using QSplitter::QSplitter;
};

} // namespace vardun
