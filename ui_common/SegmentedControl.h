#pragma once

// The base of every custom segmented control: a plain left-to-right row of
// segments, each exactly as wide as its set width (0 until one is set), with
// an optional gap of `separatorWidth` between neighbours. The cell holds the
// geometry and the drawing; subclasses draw each segment in
// BaseSegmentedCell::drawSegment() and may ask for hover tracking.
//
// The control is its own stand-in for the platform's segmented control: it
// keeps the segments (label, image, width), selects one segment at a time
// and emits clicked() when a click ends on a segment, after selecting it.

#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vardun {

class BaseSegmentedControl;

class BaseSegmentedCell {
public:
    BaseSegmentedCell() = default;
    virtual ~BaseSegmentedCell() = default;
    BaseSegmentedCell(const BaseSegmentedCell&) = delete;
    BaseSegmentedCell& operator=(const BaseSegmentedCell&) = delete;

    // Whether the control follows the pointer for this cell.
    virtual bool needsRolloverTracking() const { return false; }

    int hoveringSegment() const { return hoveringSegment_; }
    void setHoveringSegment(int segment) { hoveringSegment_ = segment; }

    // In the control's coordinates. Zero rectangles (none for imageRect)
    // outside the segments, and for a cell not in a control.
    virtual QRectF rectForSegment(int segment) const;
    // The gap in front of `segment`; zero for segment 0.
    virtual QRectF separatorRectForSegment(int segment) const;
    // The segment's image centred in it, on whole pixels unless the window
    // is on a high-density screen.
    virtual std::optional<QRectF> imageRectForSegment(int segment) const;

    struct LabelDrawingAttributes {
        QFont font;
        QColor foregroundColor;
    };
    virtual LabelDrawingAttributes labelDrawingAttributes(const QColor& labelColor) const;

    // The first segment containing `point`; -1 over a gap or outside.
    int segmentAt(const QPointF& point) const;

    // Every segment in order through drawSegment(); no bezel of its own.
    void draw(QPainter& painter) const;

    // The control this cell belongs to; null until it is given to one.
    BaseSegmentedControl* controlView() const { return control_; }

protected:
    // The segment's image, else its label, centred; the selected segment's
    // label in the accent colour.
    virtual void drawSegment(int segment, const QRectF& frame, QPainter& painter) const;

private:
    friend class BaseSegmentedControl;
    BaseSegmentedControl* control_ = nullptr; // Not owned: owns this cell.
    int hoveringSegment_ = -1;
};

class BaseSegmentedControl : public QWidget {
    Q_OBJECT

public:
    // The height a control starts with; layouts may change it, and its
    // intrinsic height is always its current one.
    static constexpr int defaultHeight = 22;

    // A null cell gives a BaseSegmentedCell.
    explicit BaseSegmentedControl(std::unique_ptr<BaseSegmentedCell> cell = nullptr, QWidget* parent = nullptr);
    ~BaseSegmentedControl() override;

    BaseSegmentedCell& cell() const { return *cell_; }

    double separatorWidth() const { return separatorWidth_; }
    void setSeparatorWidth(double width);

    int segmentCount() const { return static_cast<int>(segments_.size()); }
    // Segments added keep no label, image or width; -1 stays selected only
    // while it is inside.
    void setSegmentCount(int count);
    // -1 for none; an index outside the segments selects none.
    int selectedSegment() const { return selectedSegment_; }
    void setSelectedSegment(int segment);

    QString labelForSegment(int segment) const;
    virtual void setLabelForSegment(const QString& label, int segment);
    // Segments start enabled; a click on a disabled one does nothing.
    bool isEnabledForSegment(int segment) const;
    virtual void setEnabledForSegment(bool enabled, int segment);
    QPixmap imageForSegment(int segment) const;
    void setImageForSegment(const QPixmap& image, int segment);
    // 0 is the automatic width, which counts as 0 in the geometry.
    double widthForSegment(int segment) const;
    void setWidthForSegment(double width, int segment);

    // Width: separatorWidth (truncated) between segments plus every width
    // rounded up; height: the current height.
    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Resizes the control to its intrinsic width.
    void sizeToFit();

    // The segment under a left-button press that has not ended; -1 for none.
    int highlightedSegment() const { return pressedSegment_; }

    // Whether the control follows the pointer (the cell asked for it).
    bool isTrackingHover() const { return hasMouseTracking(); }
    // Re-reads the cell's wish for hover tracking and the hovered segment
    // under a resting pointer; run after the cell changed its wish.
    void updateTrackingAreas();

signals:
    // A click ended on a segment, which is now the selected one.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Sets the cell's hovered segment from `point` (control coordinates) and
    // repaints when the pointer entered another segment.
    void detectHoveringSegment(const QPointF& point);

private:
    struct Segment {
        QString label;
        QPixmap image;
        double width = 0;
        bool enabled = true;
    };
    bool validSegment(int segment) const { return segment >= 0 && segment < segmentCount(); }
    // A segment's field; the type's default outside the segments, where setting does nothing.
    template <class T>
    T segmentField(int segment, T Segment::*field) const;
    template <class T>
    void setSegmentField(int segment, T Segment::*field, T value);

    std::unique_ptr<BaseSegmentedCell> cell_;
    std::vector<Segment> segments_;
    double separatorWidth_ = 0;
    int selectedSegment_ = -1;
    int pressedSegment_ = -1;
};

} // namespace vardun
