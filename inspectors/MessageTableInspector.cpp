#include "inspectors/MessageTableInspector.h"

#include "core/flows/KeyValue.h"
#include "core/flows/Message.h"
#include "foundation/widgets/TableColumnBuilder.h"
#include "inspectors/MessageSorting.h"

#include <QVBoxLayout>

namespace vardun {

MessageTableInspector::MessageTableInspector(MessageInspectionContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), tableViewController_(new TextFindableTableViewController(this))
{
    tableViewController_->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tableViewController_);
}

MessageTableInspector::~MessageTableInspector()
{
    // The table outlives nothing it asks: it is told first.
    tableViewController_->setDelegate(nullptr);
}

void MessageTableInspector::loadView(bool allowsColumnReordering)
{
    tableViewController_->loadViewIfNeeded();
    if (allowsColumnReordering)
        tableViewController_->setAllowsColumnReordering(true);
    tableViewController_->setAutosaveName(context_.autosaveName(context_.layoutBaseName)
                                          + QStringLiteral(".TableView"));
    tableViewController_->findBarController()->searchField()->setRecentsAutosaveName(
        context_.recentsBaseName + QStringLiteral(".Recents") + QStringLiteral(".Find"));
    tableViewController_->setSortDescriptors({});
    tableViewController_->sizeLastColumnToFit();
}

void MessageTableInspector::reset()
{
    message_.reset();
    reloadRows();
    tableViewController_->reloadTable(TableReloadMode::scrollToTop);
}

void MessageTableInspector::inspect(const std::shared_ptr<Message>& message)
{
    message_ = message;
    reloadRows();
    tableViewController_->reloadTable(TableReloadMode::scrollToTop);
}

int MessageTableInspector::numberOfRows(TextFindableTableViewController&)
{
    return rowCount();
}

void MessageTableInspector::sortDescriptorsDidChange(TextFindableTableViewController& controller)
{
    std::vector<const void*> selected;
    for (const int row : controller.selectedRows()) {
        if (row < rowCount())
            selected.push_back(rowObject(row));
    }
    reloadRows();
    controller.reloadTable(TableReloadMode::refreshRows);
    QList<int> rows;
    for (const void* object : selected) {
        for (int row = 0; row < rowCount(); ++row) {
            if (rowObject(row) == object) {
                rows.append(row);
                break;
            }
        }
    }
    controller.selectRows(rows);
}

void MessageTableInspector::scrollToBeginningOfDocument(QObject* sender)
{
    tableViewController_->scrollToBeginningOfDocument(sender);
}

PairTableInspector::PairTableInspector(MessageInspectionContext context, QString copySeparator, QWidget* parent)
    : MessageTableInspector(std::move(context), parent), copySeparator_(std::move(copySeparator))
{
}

std::optional<QString> PairTableInspector::text(TextFindableTableViewController&, const TableColumn& column, int row)
{
    if (!keyValuePairs_ || row < 0 || row >= rowCount())
        return std::nullopt;
    const KeyValue* pair = keyValuePairs_->at(std::size_t(row));
    return column.identifier() == InspectorColumnIdentifiers::name() ? pair->key() : pair->value();
}

QList<std::shared_ptr<TableColumn>> PairTableInspector::tableColumns(TextFindableTableViewController&)
{
    return nameValueColumns();
}

std::optional<QString> PairTableInspector::keyColumnIdentifier(TextFindableTableViewController&)
{
    return InspectorColumnIdentifiers::name();
}

std::optional<QString> PairTableInspector::copyText(TextFindableTableViewController&, const IndexSet& rows)
{
    if (!keyValuePairs_)
        return std::nullopt;
    QStringList lines;
    for (const std::int64_t row : rows) {
        if (row >= 0 && row < rowCount()) {
            const KeyValue* pair = keyValuePairs_->at(std::size_t(row));
            lines.append(pair->key() + copySeparator_ + pair->value());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QList<std::shared_ptr<TableColumn>> nameValueColumns(double valueMinimum)
{
    using Ids = InspectorColumnIdentifiers;
    return {
        TableColumnBuilder(Ids::name())
            .title(Ids::name())
            .headerAlignment(Qt::AlignRight)
            .width(120)
            .constrains(40, 1000)
            .resizingOptions(TableColumn::userResizing)
            .sortDescriptor(Ids::name(), true)
            .column(),
        TableColumnBuilder(Ids::value())
            .title(Ids::value())
            .headerAlignment(Qt::AlignLeft)
            .width(320)
            .constrains(valueMinimum, 2500)
            .resizingOptions(TableColumn::ResizingOptions(TableColumn::autoresizing | TableColumn::userResizing))
            .sortDescriptor(Ids::value(), true)
            .column(),
    };
}

} // namespace vardun

#include "moc_MessageTableInspector.cpp"
