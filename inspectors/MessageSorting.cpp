#include "inspectors/MessageSorting.h"

#include "foundation/settings_keys/RawValueEnum.h"

#include <algorithm>
#include <functional>
#include <numeric>

namespace vardun {

namespace {

const QString kEmDash = QStringLiteral("\u2014");
const QString kCheckMark = QStringLiteral("\u2713");

// Texts compared by scalar value: the canonical form as UTF-32.
using SortKey = QList<uint>;

SortKey sortKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

// The rows of `source` ordered by the key of each row, stable; the source
// order when there is no key function.
template <class Row>
std::vector<const Row*> sortedRows(const std::vector<Row>& source, const std::optional<SortDescriptor>& descriptor,
                                   const std::function<std::optional<QString>(const Row&, const QString&)>& keyText)
{
    std::vector<const Row*> rows;
    rows.reserve(source.size());
    for (const Row& row : source)
        rows.push_back(&row);
    if (!descriptor || descriptor->key.isEmpty() || source.empty() || !keyText(source.front(), descriptor->key))
        return rows;
    std::vector<SortKey> keys;
    keys.reserve(source.size());
    for (const Row& row : source)
        keys.push_back(sortKey(keyText(row, descriptor->key).value_or(QString())));
    std::vector<std::size_t> order(source.size());
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = descriptor->ascending;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; });
    std::vector<const Row*> sorted;
    sorted.reserve(order.size());
    for (const std::size_t index : order)
        sorted.push_back(rows[index]);
    return sorted;
}

std::optional<QString> pairColumnText(const KeyValue& pair, const QString& identifier)
{
    if (identifier == InspectorColumnIdentifiers::name())
        return pair.key();
    if (identifier == InspectorColumnIdentifiers::value())
        return pair.value();
    return std::nullopt;
}

} // namespace

#define VARDUN_COLUMN_IDENTIFIER(function, text)                                                                       \
    const QString& InspectorColumnIdentifiers::function()                                                              \
    {                                                                                                                  \
        static const QString identifier = QStringLiteral(text);                                                        \
        return identifier;                                                                                             \
    }
VARDUN_COLUMN_IDENTIFIER(name, "Name")
VARDUN_COLUMN_IDENTIFIER(value, "Value")
VARDUN_COLUMN_IDENTIFIER(domain, "Domain")
VARDUN_COLUMN_IDENTIFIER(path, "Path")
VARDUN_COLUMN_IDENTIFIER(expires, "Expires")
VARDUN_COLUMN_IDENTIFIER(secure, "Secure")
VARDUN_COLUMN_IDENTIFIER(httpOnly, "HttpOnly")
VARDUN_COLUMN_IDENTIFIER(sameSite, "SameSite")
#undef VARDUN_COLUMN_IDENTIFIER

bool plainStringLess(const QString& a, const QString& b)
{
    return sortKey(a) < sortKey(b);
}

std::optional<QString> cookieColumnText(const HTTPCookie& cookie, const QString& identifier)
{
    using Ids = InspectorColumnIdentifiers;
    if (identifier == Ids::name())
        return cookie.name();
    if (identifier == Ids::value())
        return cookie.value();
    if (identifier == Ids::domain())
        return cookie.domain().value_or(kEmDash);
    if (identifier == Ids::path())
        return cookie.path().value_or(kEmDash);
    if (identifier == Ids::expires()) {
        if (cookie.maxAge()) {
            if (auto maxAge = cookie.formattedMaxAge())
                return *maxAge;
        }
        return cookie.expiration() ? cookie.expiration()->description() : kEmDash;
    }
    if (identifier == Ids::secure())
        return cookie.isSecure() ? kCheckMark : QString();
    if (identifier == Ids::httpOnly())
        return cookie.isHTTPOnly() ? kCheckMark : QString();
    if (identifier == Ids::sameSite())
        return cookie.sameSitePolicy() ? rawValue(*cookie.sameSitePolicy()) : kEmDash;
    return std::nullopt;
}

std::vector<const KeyValue*> sortedHeaders(const Message& message, const std::optional<SortDescriptor>& descriptor)
{
    return sortedPairs(message.headers(), descriptor);
}

std::vector<const HTTPCookie*> sortedCookies(const Message& message, const std::optional<SortDescriptor>& descriptor)
{
    return sortedRows<HTTPCookie>(message.cookies(), descriptor, cookieColumnText);
}

std::vector<const KeyValue*> sortedPairs(const std::vector<KeyValue>& pairs,
                                         const std::optional<SortDescriptor>& descriptor)
{
    return sortedRows<KeyValue>(pairs, descriptor, pairColumnText);
}

std::vector<const KeyValue*> sortedQueryPairs(const RequestURL& url, const std::optional<SortDescriptor>& descriptor,
                                              bool decoded)
{
    return sortedPairs(decoded ? url.queryPairs() : url.encodedQueryPairs(), descriptor);
}

} // namespace vardun
