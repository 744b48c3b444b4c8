#pragma once

// The table column of one flow-list column, its cells' font and the dot in
// the status indicator's header.

#include "flow_list/model/FlowListColumn.h"
#include "foundation/widgets/TableColumn.h"
#include "ui_common/TableViewBase.h"

#include <QFont>

#include <memory>
#include <optional>

namespace vardun {

struct FontOptions;

class FlowListTableColumn : public TableColumn {
public:
    using TableColumn::TableColumn;

    // Set once by makeTableColumn(); none for a column made otherwise.
    const std::optional<FlowListColumn>& representation() const { return representation_; }
    void setRepresentation(std::optional<FlowListColumn> column) { representation_ = std::move(column); }

private:
    std::optional<FlowListColumn> representation_;
};

// The status indicator column's header: no title, a small dot in the middle.
class StatusIndicatorTableHeaderCell : public BaseTableHeaderCell {
public:
    using BaseTableHeaderCell::BaseTableHeaderCell;

    void drawInterior(QPainter& painter, const QRectF& frame, const QWidget* header) override;
    // The dot's rectangle in a section of `frame`; half a pixel lower on a
    // high-density screen, where it would otherwise sit above the middle.
    static QRectF dotRect(const QRectF& frame, bool highDensity);
};

// The column's table column: its identifier the raw value, its title, an
// ascending sort prototype, its header alignment and widths (`width`, or
// the default width, held within the limits), resizable by the user only.
// The status indicator: 28 wide whatever is asked, no sort prototype, the
// dot's header cell.
std::shared_ptr<FlowListTableColumn> makeTableColumn(const FlowListColumn& column,
                                                     std::optional<double> width = std::nullopt);

// The font of the column's cells: the monospaced system font for every
// column when `options.isMonospaced`, else the system font (digits of equal
// width in the columns of numbers). The size is options.fontSize pixels: the
// table font size counts the other desktop's points, which are our pixels at
// scale 1.
QFont cellFont(const FlowListColumn& column, const FontOptions& options);
// The same with the settings as they are now.
QFont cellFont(const FlowListColumn& column);
// The current settings tableFontSize and useMonospacedFont.
FontOptions currentFontOptions();

} // namespace vardun
