#pragma once

// The line-number column: the offset of each line's first byte, in decimal
// or hexadecimal, right-aligned with at least `minimumDigitCount` digits and
// as many as the last line's offset needs. A click on the column switches
// the format (formatCycled()); a change of the digits needed changes the
// column's width (minimumWidthChanged()).

#include "hex_view/HexLineNumberFormat.h"
#include "hex_view/HexRepresenter.h"

#include <QColor>

#include <optional>

namespace vardun {

class HexLineNumberView;

class HexLineNumberRepresenter : public HexRepresenter {
    Q_OBJECT

public:
    // Space before and after the digits.
    static constexpr double kHorizontalPadding = 6;

    explicit HexLineNumberRepresenter(QObject* parent = nullptr);

    HexLineNumberView* lineNumberView();

    qint64 minimumDigitCount() const { return minimumDigitCount_; }
    void setMinimumDigitCount(qint64 count);
    HexLineNumberFormat lineNumberFormat() const { return format_; }
    void setLineNumberFormat(HexLineNumberFormat format);
    // The next format, as a click on the column does; formatCycled() follows.
    void cycleLineNumberFormat();

    // Digits shown for the current content and bytes per line.
    qint64 digitCount() const { return digitCountForBytesPerLine(controller() ? controller()->bytesPerLine() : 1); }
    // The line's number as shown: the offset of its first byte.
    QString textForLine(qint64 line) const;

    double minimumViewWidthForBytesPerLine(qint64 bytesPerLine) const override;
    QPointF defaultLayoutPosition() const override { return {0, 0}; }
    void controllerDidChange(HexProperties properties) override;

signals:
    void minimumWidthChanged();
    void formatCycled();

protected:
    QWidget* createView() override;

private:
    qint64 digitCountForBytesPerLine(qint64 bytesPerLine) const;
    void checkDigitCount();

    qint64 minimumDigitCount_ = 8;
    HexLineNumberFormat format_ = HexLineNumberFormat::hexadecimal;
    qint64 lastDigitCount_ = 0;
};

class HexLineNumberView final : public QWidget {
    Q_OBJECT

public:
    explicit HexLineNumberView(HexLineNumberRepresenter& representer);

    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<QColor> color);
    // A 1-pixel line along the column's right edge.
    std::optional<QColor> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    HexLineNumberRepresenter& representer_;
    std::optional<QColor> backgroundColor_;
    std::optional<QColor> borderColor_;
};

} // namespace vardun
