#pragma once

// The base of the message tabs that show rows in the searchable name/value
// table: headers, cookies, query and form pairs. It owns the table (pinned
// to its edges), names its column layout ("MainWindow.Standalone.<layout
// base name>.TableView" by window and layout) and its recent searches
// ("<recents base name>.Recents.Find", shared by every window), starts
// every table unsorted whatever layout was restored, and keeps the
// selected rows selected across a re-sort: rows are found again by object
// identity, so rows that a re-sort makes anew lose their selection.
//
// A subclass loads its rows from the message and the table's first sort
// descriptor (reloadRows()), tells which object a row shows, gives the
// columns, cell texts and copy text, and calls loadView() at the end of its
// constructor. Main thread only.

#include "core/flows/KeyValue.h"
#include "inspectors/InspectorContexts.h"
#include "inspectors/MessageInspection.h"
#include "find/TextFindableTableViewController.h"

#include <QWidget>

#include <memory>

namespace vardun {

class Message;

class MessageTableInspector : public QWidget, public MessageInspection, public TextFindableTableViewControllerDelegate {
    Q_OBJECT

public:
    ~MessageTableInspector() override;

    const MessageInspectionContext& context() const { return context_; }
    TextFindableTableViewController* tableViewController() const { return tableViewController_; }
    // The shown message; none after a reset.
    const std::shared_ptr<Message>& message() const { return message_; }

    QWidget* view() override { return this; }
    // Forgets the message: an empty table, scrolled to the top.
    void reset() override;
    // Shows the message's rows, scrolled to the top.
    void inspect(const std::shared_ptr<Message>& message) override;

    int numberOfRows(TextFindableTableViewController& controller) override;
    void sortDescriptorsDidChange(TextFindableTableViewController& controller) override;

public slots:
    void scrollToBeginningOfDocument(QObject* sender);

protected:
    explicit MessageTableInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    // Loads the table and its names; once, at the end of the subclass's
    // constructor (the table asks for the subclass's columns).
    void loadView(bool allowsColumnReordering = false);

    // The rows of message() in the order of the table's first sort
    // descriptor; none without a message.
    virtual void reloadRows() = 0;
    virtual int rowCount() const = 0;
    // The object shown in `row` (0 <= row < rowCount()).
    virtual const void* rowObject(int row) const = 0;

    std::optional<SortDescriptor> sortDescriptor() const { return tableViewController_->firstSortDescriptor(); }

private:
    MessageInspectionContext context_;
    TextFindableTableViewController* tableViewController_; // A child.
    std::shared_ptr<Message> message_;
};

// The tabs of name/value pairs (headers, query and form pairs) in the Name
// and Value columns, Name the key column; rows copy as key, separator,
// value, one per line, no line feed after the last.
class PairTableInspector : public MessageTableInspector {
    Q_OBJECT

public:
    // The rows in display order; none without a message or without pairs.
    const std::optional<std::vector<const KeyValue*>>& keyValuePairs() const { return keyValuePairs_; }

    std::optional<QString> text(TextFindableTableViewController& controller, const TableColumn& column,
                                int row) override;
    QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController& controller) override;
    std::optional<QString> keyColumnIdentifier(TextFindableTableViewController& controller) override;
    std::optional<QString> copyText(TextFindableTableViewController& controller, const IndexSet& rows) override;

protected:
    PairTableInspector(MessageInspectionContext context, QString copySeparator, QWidget* parent);

    void setKeyValuePairs(std::optional<std::vector<const KeyValue*>> pairs) { keyValuePairs_ = std::move(pairs); }
    int rowCount() const override { return keyValuePairs_ ? int(keyValuePairs_->size()) : 0; }
    const void* rowObject(int row) const override { return keyValuePairs_->at(std::size_t(row)); }

private:
    QString copySeparator_;
    std::optional<std::vector<const KeyValue*>> keyValuePairs_;
};

// The Name and Value columns of the header and pair tables: Name right
// 120 (40 to 1000, resized by the user only), Value left 320 (`valueMinimum`
// to 2500, also following the table's width); each sorts by its identifier.
QList<std::shared_ptr<TableColumn>> nameValueColumns(double valueMinimum = 40);

} // namespace vardun
