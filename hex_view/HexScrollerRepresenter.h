#pragma once

// The vertical scroller column: a scroll bar over the lines of the content.
// Lines are counted in 64 bits and a scroll bar in 32, so past
// kScrollBarSteps lines the bar's positions are spread evenly over the
// lines; its ends are always the first and the last top line, and its
// arrows and page areas still move by exact lines.

#include "hex_view/HexRepresenter.h"

#include <QScrollBar>

namespace vardun {

// The most positions a hex view's scroll bar has.
inline constexpr int kScrollBarSteps = 1 << 30;

// The bar's maximum for top lines 0...maximumTopLine.
int scrollBarMaximum(qint64 maximumTopLine);
// The bar's position of a top line, and the top line of a position; both
// keep the ends exact and never decrease.
int scrollBarValue(qint64 topLine, qint64 maximumTopLine);
qint64 topLineForScrollBarValue(int value, qint64 maximumTopLine);

class HexScrollerRepresenter : public HexRepresenter {
    Q_OBJECT

public:
    explicit HexScrollerRepresenter(QObject* parent = nullptr);
    // Hands a scroll area that shows its bar a plain one first.
    ~HexScrollerRepresenter() override;

    QScrollBar* scrollBar() { return static_cast<QScrollBar*>(view()); }

    double minimumViewWidthForBytesPerLine(qint64 bytesPerLine) const override;
    QPointF defaultLayoutPosition() const override { return {5, 0}; }
    void controllerDidChange(HexProperties properties) override;

protected:
    QWidget* createView() override;

private:
    void updateScrollBar();
    void scrollBarMoved(int value);
    void scrollBarAction(int action);

    bool updating_ = false;
};

} // namespace vardun
