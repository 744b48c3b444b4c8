#include "foundation/widgets/TableColumn.h"

#include <algorithm>

namespace vardun {

TableColumn::TableColumn(QString identifier)
    : identifier_(std::move(identifier)), headerCell_(std::make_unique<TableHeaderCell>())
{
}

void TableColumn::setHeaderCell(std::unique_ptr<TableHeaderCell> cell)
{
    if (cell)
        headerCell_ = std::move(cell);
}

void TableColumn::setWidth(double width)
{
    // When the limits cross, the maximum wins.
    width_ = std::min(std::max(width, minWidth_), maxWidth_);
}

void TableColumn::setMinWidth(double minWidth)
{
    minWidth_ = minWidth;
    if (width_ < minWidth)
        width_ = minWidth;
}

void TableColumn::setMaxWidth(double maxWidth)
{
    maxWidth_ = maxWidth;
    if (width_ > maxWidth)
        width_ = maxWidth;
}

} // namespace vardun
