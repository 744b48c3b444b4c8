#pragma once

// The rows of the header, cookie, query and form tables in the order their
// table's sort descriptor asks for. Each operation returns a new list and
// leaves the message alone; the rows point into the lists they are sorted
// from (the message's own headers, cookies and query pairs, which it keeps;
// the form tab keeps the fields it parsed), so a row is the same object
// across re-sorts for as long as that list lives.
//
// Without a descriptor, or with a key none of the table's column
// identifiers, the rows keep their source order. Otherwise the column's
// text orders them: Unicode canonical (NFC) form compared by scalar value,
// no case folding, no locale, no numeric order; a stable sort, so equal
// texts keep their source order whichever the direction.

#include "core/flows/HTTPCookie.h"
#include "core/flows/KeyValue.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "foundation/widgets/TableColumn.h"

#include <QString>

#include <optional>
#include <vector>

namespace vardun {

// The column identifiers of the tables, which are also their sort keys.
struct InspectorColumnIdentifiers {
    static const QString& name();     // "Name"
    static const QString& value();    // "Value"
    static const QString& domain();   // "Domain"
    static const QString& path();     // "Path"
    static const QString& expires();  // "Expires"
    static const QString& secure();   // "Secure"
    static const QString& httpOnly(); // "HttpOnly"
    static const QString& sameSite(); // "SameSite"
};

// a before b in plain string order.
bool plainStringLess(const QString& a, const QString& b);

// The text the response cookie table shows in a column: a missing domain,
// path, expiry or SameSite as "—", the flags as "✓" or nothing, "Expires"
// as the max-age text, else the expiration's description. None for any
// other identifier.
std::optional<QString> cookieColumnText(const HTTPCookie& cookie, const QString& identifier);

// Keys "Name" and "Value".
std::vector<const KeyValue*> sortedHeaders(const Message& message, const std::optional<SortDescriptor>& descriptor);
// Keys "Name", "Value", "Domain", "Path", "Expires", "Secure", "HttpOnly", "SameSite".
std::vector<const HTTPCookie*> sortedCookies(const Message& message, const std::optional<SortDescriptor>& descriptor);
// Keys "Name" and "Value".
std::vector<const KeyValue*> sortedPairs(const std::vector<KeyValue>& pairs,
                                         const std::optional<SortDescriptor>& descriptor);
// The pairs percent-decoded, or as written in the URL; keys "Name" and "Value".
std::vector<const KeyValue*> sortedQueryPairs(const RequestURL& url, const std::optional<SortDescriptor>& descriptor,
                                              bool decoded);

} // namespace vardun
