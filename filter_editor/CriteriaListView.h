#pragma once

// The rows of the edited filter's criteria, one per criterion in order,
// under the criteria header. Row commands (add, duplicate with Alt, remove,
// Arrange, dragging a row to another place) go through the editor's model
// and the rows follow: a row is kept for as long as its criterion is in the
// filter. Drags carry the criterion's id and are taken only from this list.

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

QT_BEGIN_NAMESPACE
class QVBoxLayout;
QT_END_NAMESPACE

namespace vardun {

class CriteriaHeaderView;
class CriterionRowView;
class FilterCriterion;
class FilterEditorModel;

inline constexpr const char* kCriterionRowMimeType = "application/x-vardun-filter-criterion";

class CriteriaListView : public QWidget {
    Q_OBJECT

public:
    explicit CriteriaListView(FilterEditorModel& model, QWidget* parent = nullptr);

    CriteriaHeaderView* header() const { return header_; }
    // The rows in order.
    std::vector<CriterionRowView*> rows() const;
    // Follows the filter's criteria: drops rows of criteria gone, makes rows
    // for new ones, puts them in order.
    void reload();

    // A drag of the row at `dragged` let go over the row at `proposed`
    // (`onRow`) or the gap before it; false when refused or nothing moved.
    bool dropRow(size_t dragged, size_t proposed, bool onRow);

signals:
    // A row was added; the window scrolls it into view.
    void rowAdded(QWidget* row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void remove(CriterionRowView* row);
    void add(CriterionRowView* row, bool duplicate);
    std::optional<size_t> indexOf(const CriterionRowView* row) const;
    // The row under `y` (on it) or the gap it lies in (before the row).
    std::pair<size_t, bool> dropTarget(int y) const;
    std::optional<size_t> draggedRow(const QDropEvent* event) const;

    FilterEditorModel& model_;
    CriteriaHeaderView* header_;
    QVBoxLayout* rowsLayout_;
    std::map<const FilterCriterion*, CriterionRowView*> rows_;
    QPoint pressPosition_;
    QPointer<CriterionRowView> pressedRow_;
    int gapLineY_ = -1;
};

} // namespace vardun
