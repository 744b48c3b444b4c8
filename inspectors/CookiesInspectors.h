#pragma once

// The "Cookies" tabs. The request's: the cookies its Cookie header sends in
// a Name/Value table like the headers tab's (Name the key column, both
// wrapping, none hidable). The response's: one row per Set-Cookie cookie
// in eight columns, Name, Value, Domain, Path, Expires, Secure, HttpOnly
// and SameSite, no key column, the six attribute columns on one line cut
// at the tail and hidable, the columns reorderable. A missing attribute
// shows "—", a flag "✓" or nothing, Expires the max-age when there is one.
// Rows are in message order until the user sorts by a column; a copy of
// rows gives each cookie's raw text on a line of its own.

#include "core/flows/HTTPCookie.h"
#include "inspectors/MessageTableInspector.h"

#include <optional>
#include <vector>

namespace vardun {

class CookiesInspector : public MessageTableInspector {
    Q_OBJECT

public:
    // The rows in display order; none while no message is shown.
    const std::optional<std::vector<const HTTPCookie*>>& cookies() const { return cookies_; }

    std::optional<QString> text(TextFindableTableViewController& controller, const TableColumn& column,
                                int row) override;
    std::optional<QString> copyText(TextFindableTableViewController& controller, const IndexSet& rows) override;

protected:
    enum class Table { request, response };

    CookiesInspector(MessageInspectionContext context, Table table, QWidget* parent);

    void reloadRows() override;
    int rowCount() const override { return cookies_ ? int(cookies_->size()) : 0; }
    const void* rowObject(int row) const override { return cookies_->at(std::size_t(row)); }

private:
    Table table_;
    std::optional<std::vector<const HTTPCookie*>> cookies_;
};

class RequestCookiesInspector final : public CookiesInspector {
    Q_OBJECT

public:
    static std::unique_ptr<RequestCookiesInspector> make(const MessageInspectionContext& context);

    explicit RequestCookiesInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController& controller) override;
    std::optional<QString> keyColumnIdentifier(TextFindableTableViewController& controller) override;
};

class ResponseCookiesInspector final : public CookiesInspector {
    Q_OBJECT

public:
    static std::unique_ptr<ResponseCookiesInspector> make(const MessageInspectionContext& context);

    explicit ResponseCookiesInspector(MessageInspectionContext context, QWidget* parent = nullptr);

    QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController& controller) override;
    std::optional<QString> keyColumnIdentifier(TextFindableTableViewController& controller) override;
    bool wrapsText(TextFindableTableViewController& controller, const TableColumn& column) override;
    bool canHideColumn(TextFindableTableViewController& controller, const TableColumn& column) override;
};

} // namespace vardun
