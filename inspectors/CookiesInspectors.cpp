#include "inspectors/CookiesInspectors.h"

#include "core/flows/Message.h"
#include "foundation/widgets/TableColumnBuilder.h"
#include "inspectors/MessageSorting.h"

namespace vardun {

namespace {

bool isNameOrValue(const TableColumn& column)
{
    return column.identifier() == InspectorColumnIdentifiers::name()
           || column.identifier() == InspectorColumnIdentifiers::value();
}

} // namespace

CookiesInspector::CookiesInspector(MessageInspectionContext context, Table table, QWidget* parent)
    : MessageTableInspector(std::move(context), parent), table_(table)
{
}

void CookiesInspector::reloadRows()
{
    if (!message())
        cookies_.reset();
    else
        cookies_ = sortedCookies(*message(), sortDescriptor());
}

std::optional<QString> CookiesInspector::text(TextFindableTableViewController&, const TableColumn& column, int row)
{
    if (!cookies_ || row < 0 || row >= rowCount())
        return std::nullopt;
    const HTTPCookie& cookie = *cookies_->at(std::size_t(row));
    if (table_ == Table::request)
        return column.identifier() == InspectorColumnIdentifiers::name() ? cookie.name() : cookie.value();
    return cookieColumnText(cookie, column.identifier());
}

std::optional<QString> CookiesInspector::copyText(TextFindableTableViewController&, const IndexSet& rows)
{
    if (!cookies_)
        return std::nullopt;
    QStringList lines;
    for (const std::int64_t row : rows) {
        if (row >= 0 && row < rowCount())
            lines.append(cookies_->at(std::size_t(row))->string());
    }
    return lines.join(QLatin1Char('\n'));
}

std::unique_ptr<RequestCookiesInspector> RequestCookiesInspector::make(const MessageInspectionContext& context)
{
    return std::make_unique<RequestCookiesInspector>(context);
}

RequestCookiesInspector::RequestCookiesInspector(MessageInspectionContext context, QWidget* parent)
    : CookiesInspector(std::move(context), Table::request, parent)
{
    loadView();
}

QList<std::shared_ptr<TableColumn>> RequestCookiesInspector::tableColumns(TextFindableTableViewController&)
{
    return nameValueColumns(120);
}

std::optional<QString> RequestCookiesInspector::keyColumnIdentifier(TextFindableTableViewController&)
{
    return InspectorColumnIdentifiers::name();
}

std::unique_ptr<ResponseCookiesInspector> ResponseCookiesInspector::make(const MessageInspectionContext& context)
{
    return std::make_unique<ResponseCookiesInspector>(context);
}

ResponseCookiesInspector::ResponseCookiesInspector(MessageInspectionContext context, QWidget* parent)
    : CookiesInspector(std::move(context), Table::response, parent)
{
    loadView(/*allowsColumnReordering*/ true);
}

QList<std::shared_ptr<TableColumn>> ResponseCookiesInspector::tableColumns(TextFindableTableViewController&)
{
    using Ids = InspectorColumnIdentifiers;
    struct ColumnShape {
        const QString& identifier;
        Qt::Alignment alignment;
        double width;
        double minimum;
        double maximum;
        bool followsTable;
    };
    const ColumnShape shapes[] = {
        {Ids::name(), Qt::AlignLeft, 120, 40, 1000, false},     {Ids::value(), Qt::AlignLeft, 250, 120, 2500, true},
        {Ids::domain(), Qt::AlignLeft, 100, 40, 1000, false},   {Ids::path(), Qt::AlignLeft, 100, 40, 1000, false},
        {Ids::expires(), Qt::AlignLeft, 100, 40, 1000, false},  {Ids::secure(), Qt::AlignHCenter, 60, 40, 80, false},
        {Ids::httpOnly(), Qt::AlignHCenter, 65, 40, 80, false}, {Ids::sameSite(), Qt::AlignLeft, 65, 40, 80, false},
    };
    QList<std::shared_ptr<TableColumn>> columns;
    for (const ColumnShape& shape : shapes) {
        const auto resizing = shape.followsTable
                                  ? TableColumn::ResizingOptions(TableColumn::autoresizing | TableColumn::userResizing)
                                  : TableColumn::ResizingOptions(TableColumn::userResizing);
        columns.append(TableColumnBuilder(shape.identifier)
                           .title(shape.identifier)
                           .headerAlignment(shape.alignment)
                           .width(shape.width)
                           .constrains(shape.minimum, shape.maximum)
                           .resizingOptions(resizing)
                           .sortDescriptor(shape.identifier, true)
                           .column());
    }
    return columns;
}

std::optional<QString> ResponseCookiesInspector::keyColumnIdentifier(TextFindableTableViewController&)
{
    return std::nullopt;
}

bool ResponseCookiesInspector::wrapsText(TextFindableTableViewController&, const TableColumn& column)
{
    return isNameOrValue(column);
}

bool ResponseCookiesInspector::canHideColumn(TextFindableTableViewController&, const TableColumn& column)
{
    return !isNameOrValue(column);
}

} // namespace vardun

#include "moc_CookiesInspectors.cpp"
