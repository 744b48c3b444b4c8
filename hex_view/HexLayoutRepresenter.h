#pragma once

// Places the columns of a hex view side by side in its view, a scroll area:
// the columns in its viewport, left to right by layout position, each as
// wide as it must be for the bytes per line; a scroller column becomes the
// area's vertical scroll bar. The bytes per line are the most whole byte
// groups that fit the viewport's width, and the lines shown those that fit
// its height. When a byte column behaves as a text field, everything is on
// one line and that column takes the width the others leave.
//
// The layout runs again when the viewport is resized, when columns are
// added or removed and when the font changes; after changes of the byte
// grouping or of a column's own minimum width, its owner asks for it
// (performLayout()).

#include "hex_view/HexRepresenter.h"

#include <QAbstractScrollArea>

#include <vector>

namespace vardun {

class HexLayoutRepresenter;

class HexLayoutView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit HexLayoutView(HexLayoutRepresenter& representer);

    QSize sizeHint() const override { return {480, 240}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    HexLayoutRepresenter& representer_;
};

class HexLayoutRepresenter : public HexRepresenter {
    Q_OBJECT

public:
    explicit HexLayoutRepresenter(QObject* parent = nullptr);

    HexLayoutView* layoutView() { return static_cast<HexLayoutView*>(view()); }

    void addRepresenter(HexRepresenter* representer);
    void removeRepresenter(HexRepresenter* representer);
    // In layout order.
    std::vector<HexRepresenter*> representers() const;

    void performLayout();
    // The most bytes per line, in whole groups of the controller's bytes per
    // column, for which the columns fit in `width`; at least one group.
    qint64 bytesPerLineForWidth(double width) const;

    void controllerDidChange(HexProperties properties) override;

signals:
    // After every layout pass; owners adjust the columns from here.
    void layoutPerformed();

protected:
    QWidget* createView() override;

private:
    void layoutOnce();
    std::vector<HexRepresenter*> viewportColumns() const;

    struct Entry {
        QPointer<HexRepresenter> representer;
        qint64 order; // When it was added, for columns at the same position.
    };
    std::vector<Entry> entries_;
    qint64 added_ = 0;
    bool layingOut_ = false;
    bool layoutAgain_ = false;
};

} // namespace vardun
