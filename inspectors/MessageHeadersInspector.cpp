#include "inspectors/MessageHeadersInspector.h"

#include "core/Message.h"
#include "foundation/widgets/TableColumnBuilder.h"
#include "inspectors/MessageSorting.h"

namespace vardun {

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

std::unique_ptr<MessageHeadersInspector> MessageHeadersInspector::make(const MessageInspectionContext& context)
{
    return std::make_unique<MessageHeadersInspector>(context);
}

MessageHeadersInspector::MessageHeadersInspector(MessageInspectionContext context, QWidget* parent)
    : MessageTableInspector(std::move(context), parent)
{
    loadView();
}

void MessageHeadersInspector::reloadRows()
{
    if (!message())
        headers_.reset();
    else
        headers_ = sortedHeaders(*message(), sortDescriptor());
}

std::optional<QString> MessageHeadersInspector::text(TextFindableTableViewController&, const TableColumn& column, int row)
{
    if (!headers_ || row < 0 || row >= rowCount())
        return std::nullopt;
    const KeyValue* header = headers_->at(std::size_t(row));
    return column.identifier() == InspectorColumnIdentifiers::name() ? header->key() : header->value();
}

QList<std::shared_ptr<TableColumn>> MessageHeadersInspector::tableColumns(TextFindableTableViewController&)
{
    return nameValueColumns();
}

std::optional<QString> MessageHeadersInspector::keyColumnIdentifier(TextFindableTableViewController&)
{
    return InspectorColumnIdentifiers::name();
}

std::optional<QString> MessageHeadersInspector::copyText(TextFindableTableViewController&, const IndexSet& rows)
{
    if (!headers_)
        return std::nullopt;
    return copyTextOfPairs(*headers_, rows, QStringLiteral(": "));
}

} // namespace vardun
