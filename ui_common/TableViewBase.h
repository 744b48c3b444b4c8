#pragma once

// The common behaviour of the application's tables and their headers:
// double-click selection of a cell's text, ending cell editing when the
// window stops being active, and the column header look (title inset, sort
// indicator place, tail truncation, a compact height).

#include "foundation/widgets/TableColumn.h"
#include "foundation/widgets/TableColumnLayout.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QStyleOptionHeader>
#include <QTextEdit>

#include <optional>

namespace vardun {

class BaseTableView : public QTableView {
    Q_OBJECT

public:
    explicit BaseTableView(QWidget* parent = nullptr);

    // A text editor kept for the cells (the searchable text tables pass it
    // to their HighlightableTextFieldCell); the table does nothing else with it.
    QTextEdit* fieldEditor() const { return fieldEditor_; }
    void setFieldEditor(QTextEdit* editor) { fieldEditor_ = editor; }

    // A double click selects all the text of the clicked cell's open editor
    // or index widget; triple and further clicks are ignored entirely.
    bool allowsDoubleClickSelection() const { return allowsDoubleClickSelection_; }
    void setAllowsDoubleClickSelection(bool allows) { allowsDoubleClickSelection_ = allows; }

    // When the window stops being active, an editor of a selected row is
    // committed and closed and the table takes the window's focus.
    bool resignsCellFirstResponderFollowWindow() const { return resignsCellFirstResponderFollowWindow_; }
    void setResignsCellFirstResponderFollowWindow(bool follows) { resignsCellFirstResponderFollowWindow_ = follows; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // A press shortly after a double click at the same place: a third click.
    bool isTripleClick(const QMouseEvent& event) const;
    void endEditingOfSelectedRows();

    QPointer<QTextEdit> fieldEditor_;
    bool allowsDoubleClickSelection_ = false;
    bool resignsCellFirstResponderFollowWindow_ = false;
    QElapsedTimer lastDoubleClick_;
    QPoint lastDoubleClickPosition_;
    bool ignoringClick_ = false;
};

// The header look of a column: the title drawn `cellSpacing` in from each
// side and cut at its tail, the sort indicator 2 to the right of the
// style's place, and the title allowed 8 further toward it.
class BaseTableHeaderCell : public TableHeaderCell {
public:
    explicit BaseTableHeaderCell(QString text = {});

    virtual double cellSpacing() const { return 2; }
    // `styleRect` moved right: by 2 while the indicator is drawn, by 8 when
    // the title is laid out against it.
    QRectF sortIndicatorRect(const QRectF& styleRect) const;
    QRectF titleRect(const QRectF& frame) const;

    // Draws the sort indicator with the style at sortIndicatorRect().
    void drawSortIndicator(QPainter& painter, const QStyleOptionHeader& option, const QWidget* header);
    // Called after the title and the sort indicator are drawn in `frame`
    // (the section's rectangle): a subclass adds its own marks.
    virtual void drawInterior(QPainter& painter, const QRectF& frame, const QWidget* header)
    {
        (void)painter, (void)frame, (void)header;
    }

    // Gives every column whose header cell is not a BaseTableHeaderCell one
    // with its title, bordered flag and alignment, cut at the tail.
    static void apply(TableColumnLayout& table);

private:
    bool drawingSortIndicator_ = false;
};

// A horizontal header drawn with BaseTableHeaderCells: those of the bound
// column layout, else a plain one. `designedHeight` is the height the
// header was laid out with; 24 makes it compact (24 high).
class BaseTableHeaderView : public QHeaderView {
    Q_OBJECT

public:
    static constexpr int compactHeight = 24;

    explicit BaseTableHeaderView(std::optional<double> designedHeight, QWidget* parent = nullptr);

    bool usesCompactHeight() const { return usesCompactHeight_; }
    // Not owned; null draws every section with the plain cell.
    void setColumnLayout(const TableColumnLayout* layout) { columnLayout_ = layout; }

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    BaseTableHeaderCell* headerCell(int section) const;

    bool usesCompactHeight_ = false;
    const TableColumnLayout* columnLayout_ = nullptr;
    mutable BaseTableHeaderCell plainCell_;
};

} // namespace vardun
