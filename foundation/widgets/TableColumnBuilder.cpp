#include "foundation/widgets/TableColumnBuilder.h"

namespace vardun {

TableColumnBuilder::TableColumnBuilder(const QString& identifier, const TableColumnFactory& tableColumnClass,
                                       const TableHeaderCellFactory& headerCellClass,
                                       const std::function<void(TableColumn&)>& initialization)
{
    if (tableColumnClass)
        tableColumn = tableColumnClass(identifier);
    if (!tableColumn)
        tableColumn = std::make_shared<TableColumn>(identifier);
    tableColumn->setTitle(QString(""));
    if (headerCellClass)
        tableColumn->setHeaderCell(headerCellClass(QString("")));
    TableHeaderCell& cell = tableColumn->headerCell();
    cell.setBordered(true);
    cell.setElideMode(Qt::ElideRight);
    tableColumn->setEditable(false);
    if (initialization)
        initialization(*tableColumn);
}

TableColumnBuilder TableColumnBuilder::title(const QString& title) const
{
    tableColumn->setTitle(title);
    return *this;
}

TableColumnBuilder TableColumnBuilder::headerAlignment(Qt::Alignment alignment) const
{
    tableColumn->headerCell().setAlignment(alignment);
    return *this;
}

TableColumnBuilder TableColumnBuilder::width(double width) const
{
    tableColumn->setWidth(width);
    return *this;
}

TableColumnBuilder TableColumnBuilder::constrains(double minWidth, double maxWidth) const
{
    tableColumn->setMinWidth(minWidth);
    tableColumn->setMaxWidth(maxWidth);
    return *this;
}

TableColumnBuilder TableColumnBuilder::editable(bool editable) const
{
    tableColumn->setEditable(editable);
    return *this;
}

TableColumnBuilder TableColumnBuilder::resizingOptions(TableColumn::ResizingOptions options) const
{
    tableColumn->setResizingOptions(options);
    return *this;
}

TableColumnBuilder TableColumnBuilder::sortDescriptor(std::optional<SortDescriptor> prototype) const
{
    tableColumn->setSortDescriptorPrototype(std::move(prototype));
    return *this;
}

TableColumnBuilder TableColumnBuilder::sortDescriptor(const QString& key, bool ascending) const
{
    tableColumn->setSortDescriptorPrototype(SortDescriptor {key, ascending});
    return *this;
}

} // namespace vardun
