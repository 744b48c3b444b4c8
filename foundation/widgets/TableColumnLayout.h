#pragma once

// A table's columns in order (column i is the model's column i) and their
// place on a QHeaderView: widths, resize modes, hidden sections and the
// header's elide mode are put on the header; titles, alignments, tool tips
// and the first sort order come through the model, whose headerData()
// answers for horizontal headers with headerData() below.
//
// Resizing options map to resize modes: user resizing -> Interactive, else
// autoresizing -> Stretch, else Fixed. QHeaderView elides all sections alike,
// so the first column's header cell decides. Main thread only.

#include "foundation/widgets/TableColumn.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QHeaderView;
QT_END_NAMESPACE

namespace vardun {

class TableColumnLayout {
public:
    // headerData() answers a column's identifier (a QString) for this role.
    static constexpr int identifierRole = Qt::UserRole + 0x7100;

    TableColumnLayout() = default;
    explicit TableColumnLayout(QList<std::shared_ptr<TableColumn>> columns);
    ~TableColumnLayout();
    TableColumnLayout(const TableColumnLayout&) = delete;
    TableColumnLayout& operator=(const TableColumnLayout&) = delete;

    const QList<std::shared_ptr<TableColumn>>& columns() const { return columns_; }
    // Replaces the columns and puts them on the bound header.
    void setColumns(QList<std::shared_ptr<TableColumn>> columns);
    qsizetype count() const { return columns_.size(); }
    // Null when there is no such column.
    TableColumn* column(qsizetype section) const;
    // -1 when no column has the identifier.
    qsizetype section(const QString& identifier) const;

    // Title (DisplayRole), alignment (TextAlignmentRole, vertically centred
    // unless the cell says otherwise), tool tip (ToolTipRole, when there is
    // one), the prototype's direction (InitialSortOrderRole, when there is a
    // prototype: the first click on the header sorts that way) and the
    // identifier (identifierRole); nothing for other roles or sections.
    QVariant headerData(qsizetype section, int role) const;

    // The ordering the header's sort indicator asks for: the column's
    // prototype key in the indicated direction. None without a prototype.
    std::optional<SortDescriptor> sortDescriptor(qsizetype section, Qt::SortOrder order) const;

    // Puts the columns on `header` (not owned) and follows it from now on:
    // a section resized (by the user or the layout) is kept within its
    // column's limits and its width written back into the column; sections
    // the model adds get their columns' state. One header at a time.
    void bind(QHeaderView* header);
    // Puts the columns' current state on the bound header again: after
    // columns were changed, or after the model was reset.
    void sync();

private:
    void unbind();
    void sectionResized(int section, int newSize);

    QList<std::shared_ptr<TableColumn>> columns_;
    QPointer<QHeaderView> header_;
    QMetaObject::Connection resizedConnection_;
    QMetaObject::Connection countConnection_;
    bool applying_ = false; // Our own changes to the header are not written back.
};

} // namespace vardun
