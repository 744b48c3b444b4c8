#include "inspectors/MessageTableInspector.h"

#include "core/KeyValue.h"
#include "core/Message.h"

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
    tableViewController_->setAutosaveName(context_.autosaveName(context_.layoutBaseName) + QStringLiteral(".TableView"));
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

int MessageTableInspector::numberOfRows(TextFindableTableViewController&) { return rowCount(); }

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

QString copyTextOfPairs(const std::vector<const KeyValue*>& pairs, const IndexSet& rows, const QString& separator)
{
    QStringList lines;
    for (const std::int64_t row : rows) {
        if (row >= 0 && row < std::int64_t(pairs.size()))
            lines.append(pairs[std::size_t(row)]->key() + separator + pairs[std::size_t(row)]->value());
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace vardun
