#pragma once

// The "Headers" tab of a request or response (and the pane of the combined
// headers view): the header fields in a two-column Name/Value table, in
// wire order until the user sorts by a column. Name is the key column,
// right-aligned against the values; both columns wrap; none can be hidden.
// A copy of rows gives "Name: value" lines.

#include "core/KeyValue.h"
#include "inspectors/MessageTableInspector.h"

#include <optional>
#include <vector>

namespace vardun {

class MessageHeadersInspector final : public MessageTableInspector {
    Q_OBJECT

public:
    static std::unique_ptr<MessageHeadersInspector> make(const MessageInspectionContext& context);

    explicit MessageHeadersInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    // The rows in display order; none while no message is shown.
    const std::optional<std::vector<const KeyValue*>>& headers() const { return headers_; }

    std::optional<QString> text(TextFindableTableViewController& controller, const TableColumn& column, int row) override;
    QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController& controller) override;
    std::optional<QString> keyColumnIdentifier(TextFindableTableViewController& controller) override;
    std::optional<QString> copyText(TextFindableTableViewController& controller, const IndexSet& rows) override;

protected:
    void reloadRows() override;
    int rowCount() const override { return headers_ ? int(headers_->size()) : 0; }
    const void* rowObject(int row) const override { return headers_->at(std::size_t(row)); }

private:
    std::optional<std::vector<const KeyValue*>> headers_;
};

// The Name and Value columns of the header and pair tables: Name right
// 120 (40 to 1000, resized by the user only), Value left 320 (`valueMinimum`
// to 2500, also following the table's width); each sorts by its identifier.
QList<std::shared_ptr<TableColumn>> nameValueColumns(double valueMinimum = 40);

} // namespace vardun
