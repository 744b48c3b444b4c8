#include "foundation/widgets/TableColumnLayout.h"

#include <QHeaderView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vardun {
namespace {

// QHeaderView's own bound on a section's size.
constexpr int maximumSectionSize = 1048575;

QHeaderView::ResizeMode resizeMode(TableColumn::ResizingOptions options)
{
    if (options & TableColumn::userResizing)
        return QHeaderView::Interactive;
    if (options & TableColumn::autoresizing)
        return QHeaderView::Stretch;
    return QHeaderView::Fixed;
}

int sectionSize(double width)
{
    return static_cast<int>(std::lround(std::clamp(width, 0.0, double(maximumSectionSize))));
}

} // namespace

TableColumnLayout::TableColumnLayout(QList<std::shared_ptr<TableColumn>> columns) : columns_(std::move(columns)) {}

TableColumnLayout::~TableColumnLayout()
{
    unbind();
}

void TableColumnLayout::setColumns(QList<std::shared_ptr<TableColumn>> columns)
{
    columns_ = std::move(columns);
    sync();
}

TableColumn* TableColumnLayout::column(qsizetype section) const
{
    if (section < 0 || section >= columns_.size())
        return nullptr;
    return columns_[section].get();
}

qsizetype TableColumnLayout::section(const QString& identifier) const
{
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i]->identifier() == identifier)
            return i;
    }
    return -1;
}

QVariant TableColumnLayout::headerData(qsizetype section, int role) const
{
    const TableColumn* c = column(section);
    if (!c)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return c->title();
    case Qt::TextAlignmentRole: {
        Qt::Alignment alignment = c->headerCell().alignment();
        if (!(alignment & Qt::AlignVertical_Mask))
            alignment |= Qt::AlignVCenter;
        return QVariant::fromValue(int(alignment));
    }
    case Qt::ToolTipRole:
        if (c->headerToolTip().isEmpty())
            return {};
        return c->headerToolTip();
    case Qt::InitialSortOrderRole:
        if (!c->sortDescriptorPrototype())
            return {};
        return QVariant::fromValue(
            int(c->sortDescriptorPrototype()->ascending ? Qt::AscendingOrder : Qt::DescendingOrder));
    case identifierRole:
        return c->identifier();
    default:
        return {};
    }
}

std::optional<SortDescriptor> TableColumnLayout::sortDescriptor(qsizetype section, Qt::SortOrder order) const
{
    const TableColumn* c = column(section);
    if (!c || !c->sortDescriptorPrototype())
        return std::nullopt;
    return SortDescriptor {c->sortDescriptorPrototype()->key, order == Qt::AscendingOrder};
}

void TableColumnLayout::bind(QHeaderView* header)
{
    unbind();
    header_ = header;
    if (!header)
        return;
    resizedConnection_ = QObject::connect(header, &QHeaderView::sectionResized, header,
                                          [this](int section, int, int newSize) { sectionResized(section, newSize); });
    countConnection_ = QObject::connect(header, &QHeaderView::sectionCountChanged, header, [this] { sync(); });
    sync();
}

void TableColumnLayout::unbind()
{
    QObject::disconnect(resizedConnection_);
    QObject::disconnect(countConnection_);
    header_ = nullptr;
}

void TableColumnLayout::sync()
{
    QHeaderView* header = header_.data();
    if (!header || columns_.isEmpty())
        return;
    applying_ = true;
    header->setTextElideMode(columns_.front()->headerCell().elideMode());
    // The header's global limits must let every column reach its own; the
    // columns' limits are kept in sectionResized().
    double smallest = std::numeric_limits<double>::max();
    double largest = 0;
    for (const auto& c : columns_) {
        smallest = std::min(smallest, c->minWidth());
        largest = std::max(largest, c->maxWidth());
    }
    header->setMinimumSectionSize(sectionSize(std::floor(smallest)));
    header->setMaximumSectionSize(std::max(sectionSize(std::ceil(largest)), header->minimumSectionSize()));

    const int n = int(std::min<qsizetype>(columns_.size(), header->count()));
    for (int i = 0; i < n; ++i) {
        const TableColumn& c = *columns_[i];
        const QHeaderView::ResizeMode mode = resizeMode(c.resizingOptions());
        header->setSectionResizeMode(i, mode);
        if (mode != QHeaderView::Stretch)
            header->resizeSection(i, sectionSize(c.width()));
        header->setSectionHidden(i, c.isHidden());
    }
    applying_ = false;
    header->viewport()->update();
}

void TableColumnLayout::sectionResized(int section, int newSize)
{
    QHeaderView* header = header_.data();
    TableColumn* c = column(section);
    // QHeaderView hides a section by resizing it to 0 before it counts as
    // hidden: that is no width of the column.
    if (applying_ || !header || !c || newSize == 0 || header->isSectionHidden(section))
        return;
    c->setWidth(newSize); // held within the column's limits
    const int keptSize = sectionSize(c->width());
    if (keptSize != newSize && header->sectionResizeMode(section) != QHeaderView::Stretch) {
        applying_ = true;
        header->resizeSection(section, keptSize);
        applying_ = false;
    }
}

} // namespace vardun
