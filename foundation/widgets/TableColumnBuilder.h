#pragma once

// Every table that makes its columns in code makes them here, so that they
// share one look: an empty title until one is given, a bordered header that
// cuts a long title at the tail, not editable. The remaining settings chain
// in one expression:
//
//     auto column = TableColumnBuilder("url").title("URL").width(320).sortDescriptor("url", true).column();
//
// Each step changes the one column and hands back a builder holding it; the
// column is shared, so a step made through any copy of a builder is seen
// through all of them. Main thread only.

#include "foundation/widgets/TableColumn.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace vardun {

// Makers of a column or a header cell of a chosen class; an empty maker, or
// one answering null, gives the plain class.
using TableColumnFactory = std::function<std::shared_ptr<TableColumn>(const QString& identifier)>;
using TableHeaderCellFactory = std::function<std::unique_ptr<TableHeaderCell>(const QString& text)>;

// The maker of class C; empty when C is not a column class.
template <class C>
TableColumnFactory tableColumnClass()
{
    if constexpr (std::is_base_of_v<TableColumn, C> && std::is_constructible_v<C, QString>)
        return [](const QString& identifier) { return std::make_shared<C>(identifier); };
    else
        return {};
}

// The maker of class C; empty when C is not a header cell class.
template <class C>
TableHeaderCellFactory tableHeaderCellClass()
{
    if constexpr (std::is_base_of_v<TableHeaderCell, C> && std::is_constructible_v<C, QString>)
        return [](const QString& text) { return std::make_unique<C>(text); };
    else
        return {};
}

class TableColumnBuilder {
public:
    // `initialization` sees the column with the shared look already set (and
    // may change it); the steps chained after the builder come after it.
    explicit TableColumnBuilder(const QString& identifier, const TableColumnFactory& tableColumnClass = {},
                                const TableHeaderCellFactory& headerCellClass = {},
                                const std::function<void(TableColumn&)>& initialization = {});

    TableColumnBuilder title(const QString& title) const;
    TableColumnBuilder headerAlignment(Qt::Alignment alignment) const;
    TableColumnBuilder width(double width) const;
    // The minimum first, then the maximum.
    TableColumnBuilder constrains(double minWidth, double maxWidth) const;
    TableColumnBuilder editable(bool editable) const;
    TableColumnBuilder resizingOptions(TableColumn::ResizingOptions options) const;
    // None removes the prototype.
    TableColumnBuilder sortDescriptor(std::optional<SortDescriptor> prototype) const;
    TableColumnBuilder sortDescriptor(const QString& key, bool ascending) const;

    std::shared_ptr<TableColumn> column() const { return tableColumn; }

    std::shared_ptr<TableColumn> tableColumn; // Never null.
};

} // namespace vardun
