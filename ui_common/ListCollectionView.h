#pragma once

// The base of the editable lists built with one item per row (the key-value
// editors of the request composer, the criteria of the custom filter
// editor). It adds two overridable layout measures, scrolling an inserted
// item fully into view with its gap or the space below the last item, and a
// click that first clears the selection. One section: rows are items.
//
// The model inserts its rows itself (Qt has no view-side insertion), so
// insertItem() is called after the model's insertion and only scrolls. The
// space below the last item is added to the vertical scroll range, so the
// last item can be scrolled into view with it. Qt draws no content insets,
// so the visible rectangle is the viewport.

#include <QListView>

#include <optional>

namespace vardun {

class ListCollectionView : public QListView {
    Q_OBJECT

public:
    explicit ListCollectionView(QWidget* parent = nullptr);

    // Below an item that is not the last, this much space belongs to the
    // item when it is scrolled into view (the drop gap between items).
    virtual double itemGapIndicatorHeight() const { return 4; }
    // Space below the last item.
    virtual double sectionBottomInset() const { return 12; }

    // Scrolls the item at `row`, which the model has just inserted, fully
    // into view when asked, animated when asked.
    virtual void insertItem(int row, bool scrollsItemToVisible, bool scrollAnimated);

    // Where the content's top must go to show `target` (content coordinates,
    // y downward, its extra space included) in a visible area of `visible`;
    // none when the target is already fully visible. Scrolls up to the
    // target's top when it starts above, else down until its bottom is
    // the visible area's bottom.
    static std::optional<double> scrollOriginToReveal(const QRectF& target, const QRectF& visible);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void updateGeometries() override;
};

} // namespace vardun
