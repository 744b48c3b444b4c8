#pragma once

// The expressions of custom filter criteria: their operators and choices,
// validity, clean-up, JSON form and the patterns of the text kinds. Plain
// model objects, shared by the criterion and the editor; the matcher copies
// their values (CustomFilterMatcher.h).

#include "core/handles/EngineTextMatcher.h"
#include "foundation/settings_keys/RawValueEnum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vardun {

// Reading a stored filter failed; the text says which member.
class FilterDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One entry of a pop-up menu that picks a value: a value titled with its
// text, or a separator.
template <class E>
struct FilterMenuItem {
    QString title;
    std::optional<E> representedObject; // none for a separator
    bool isSeparator() const { return !representedObject; }
};

// Where a type's menu has separators: before each of these positions,
// counted among the cases. None unless the type says otherwise below.
template <class E>
struct FilterMenuSeparators {
    static constexpr std::array<size_t, 0> before {};
};

// The menu of a type: one item per case in declaration order, titled with
// its raw text, and the type's own separators (FilterMenuSeparators). A new
// list on every call.
template <RawValueEnum E>
std::vector<FilterMenuItem<E>> filterMenuItems()
{
    const auto& separators = FilterMenuSeparators<E>::before;
    std::vector<FilterMenuItem<E>> items;
    size_t index = 0;
    for (E value : allCases<E>()) {
        if (std::find(separators.begin(), separators.end(), index) != separators.end())
            items.push_back({QString(), std::nullopt});
        items.push_back({rawValue(value), value});
        ++index;
    }
    return items;
}

// Text operators. The first eight are shared by both enumerations.
enum class FilterStringOperator { contains, notContains, equals, notEquals, startsWith, endsWith, matches, notMatches };
enum class FilterStringExtOperator {
    contains,
    notContains,
    equals,
    notEquals,
    startsWith,
    endsWith,
    matches,
    notMatches,
    isEmpty,
    isNotEmpty,
};

template <>
struct RawValues<FilterStringOperator> {
    static constexpr std::array<std::pair<FilterStringOperator, const char*>, 8> cases {{
        {FilterStringOperator::contains, "contains"},
        {FilterStringOperator::notContains, "does not contain"},
        {FilterStringOperator::equals, "equals"},
        {FilterStringOperator::notEquals, "does not equal"},
        {FilterStringOperator::startsWith, "starts with"},
        {FilterStringOperator::endsWith, "ends with"},
        {FilterStringOperator::matches, "matches"},
        {FilterStringOperator::notMatches, "does not match"},
    }};
};
template <>
struct RawValues<FilterStringExtOperator> {
    static constexpr std::array<std::pair<FilterStringExtOperator, const char*>, 10> cases {{
        {FilterStringExtOperator::contains, "contains"},
        {FilterStringExtOperator::notContains, "does not contain"},
        {FilterStringExtOperator::equals, "equals"},
        {FilterStringExtOperator::notEquals, "does not equal"},
        {FilterStringExtOperator::startsWith, "starts with"},
        {FilterStringExtOperator::endsWith, "ends with"},
        {FilterStringExtOperator::matches, "matches"},
        {FilterStringExtOperator::notMatches, "does not match"},
        {FilterStringExtOperator::isEmpty, "is empty"},
        {FilterStringExtOperator::isNotEmpty, "is not empty"},
    }};
};

// The emptiness tests stand apart.
template <>
struct FilterMenuSeparators<FilterStringExtOperator> {
    static constexpr std::array<size_t, 1> before {8};
};

inline FilterStringExtOperator extendedOperator(FilterStringOperator op)
{
    return static_cast<FilterStringExtOperator>(static_cast<int>(op));
}

// matches and notMatches: the value is a regular expression.
bool expectsRegexValue(FilterStringExtOperator op);
inline bool expectsRegexValue(FilterStringOperator op)
{
    return expectsRegexValue(extendedOperator(op));
}
// The negative operators, whose outcome the matcher inverts.
bool isNegative(FilterStringExtOperator op);

// What a criterion finds in a text, case-insensitive; none for the
// emptiness tests, an empty value or a pattern the engine refuses. The
// regular-expression operators use their value as written. With
// `interpretingWildcards`, "*" and "?" are wildcards (a backslash takes
// them, or itself, literally) and a value with one is a pattern in which
// "." matches line breaks. Any other value is text found as it is written
// (EngineLiteral), of any length: anywhere, from the start, up to the end
// or as the whole text, as the operator says.
std::shared_ptr<const EngineTextMatcher> filterMatcher(FilterStringExtOperator op, const QString& value,
                                                       bool interpretingWildcards);
inline std::shared_ptr<const EngineTextMatcher> filterMatcher(FilterStringOperator op, const QString& value,
                                                              bool interpretingWildcards)
{
    return filterMatcher(extendedOperator(op), value, interpretingWildcards);
}
// The pattern body of a wildcard value (exposed for tests).
QString wildcardPatternBody(const QString& value);

// The expression kinds are plain structs whose fields announce no change:
// the matcher copies a snapshot, and the custom filter editor's rows write
// them and rebuild their controls from them after each pick
// (filter_editor/model/CriterionControls.h), so nothing observes them.

// Text kinds.

struct FilterStringExpression {
    FilterStringOperator comparisonOperator = FilterStringOperator::contains;
    QString value;

    bool isValid() const;
    void sanitize();
    QJsonObject toJSON() const;
    static FilterStringExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterStringExpression&) const = default;
};

struct FilterStringExtExpression {
    FilterStringExtOperator comparisonOperator = FilterStringExtOperator::contains;
    QString value;

    bool isValid() const;
    void sanitize();
    QJsonObject toJSON() const;
    static FilterStringExtExpression fromJSON(const QJsonObject& object);
    // The emptiness tests ignore the value.
    bool operator==(const FilterStringExtExpression& other) const;
};

struct FilterPairExpression {
    FilterStringExtOperator comparisonOperator = FilterStringExtOperator::contains;
    QString key;
    QString value;

    bool isValid() const;
    void sanitize();
    QJsonObject toJSON() const;
    static FilterPairExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterPairExpression& other) const;
};

// Choices.

enum class FilterBooleanValue { yes, no };
enum class FilterHTTPScheme { http, https };
enum class FilterHTTPVersion { http10, http11, http2 };
enum class FilterTransportProtocol { http, webSocket, gRPC };
enum class FilterRequestContentType { nonempty, form, multipart, json, xml, plaintext, protobuf, msgPack, binary };
enum class FilterResponseContentType {
    sseOrJSONL,
    json,
    xml,
    plaintext,
    protobuf,
    msgPack,
    image,
    media,
    html,
    css,
    javaScript,
    binary,
    other,
};

template <>
struct RawValues<FilterBooleanValue> {
    static constexpr std::array<std::pair<FilterBooleanValue, const char*>, 2> cases {{
        {FilterBooleanValue::yes, "Yes"},
        {FilterBooleanValue::no, "No"},
    }};
};
template <>
struct RawValues<FilterHTTPScheme> {
    static constexpr std::array<std::pair<FilterHTTPScheme, const char*>, 2> cases {{
        {FilterHTTPScheme::http, "http"},
        {FilterHTTPScheme::https, "https"},
    }};
};
template <>
struct RawValues<FilterHTTPVersion> {
    static constexpr std::array<std::pair<FilterHTTPVersion, const char*>, 3> cases {{
        {FilterHTTPVersion::http10, "HTTP/1.0"},
        {FilterHTTPVersion::http11, "HTTP/1.1"},
        {FilterHTTPVersion::http2, "HTTP/2"},
    }};
};
template <>
struct RawValues<FilterTransportProtocol> {
    static constexpr std::array<std::pair<FilterTransportProtocol, const char*>, 3> cases {{
        {FilterTransportProtocol::http, "HTTP"},
        {FilterTransportProtocol::webSocket, "WebSocket"},
        {FilterTransportProtocol::gRPC, "gRPC"},
    }};
};
template <>
struct RawValues<FilterRequestContentType> {
    static constexpr std::array<std::pair<FilterRequestContentType, const char*>, 9> cases {{
        {FilterRequestContentType::nonempty, "Nonempty"},
        {FilterRequestContentType::form, "Form"},
        {FilterRequestContentType::multipart, "Multipart"},
        {FilterRequestContentType::json, "JSON"},
        {FilterRequestContentType::xml, "XML"},
        {FilterRequestContentType::plaintext, "Plaintext"},
        {FilterRequestContentType::protobuf, "Protobuf"},
        {FilterRequestContentType::msgPack, "MsgPack"},
        {FilterRequestContentType::binary, "Binary"},
    }};
};
template <>
struct RawValues<FilterResponseContentType> {
    static constexpr std::array<std::pair<FilterResponseContentType, const char*>, 13> cases {{
        {FilterResponseContentType::sseOrJSONL, "SSE/JSONL"},
        {FilterResponseContentType::json, "JSON"},
        {FilterResponseContentType::xml, "XML"},
        {FilterResponseContentType::plaintext, "Plaintext"},
        {FilterResponseContentType::protobuf, "Protobuf"},
        {FilterResponseContentType::msgPack, "MsgPack"},
        {FilterResponseContentType::image, "Image"},
        {FilterResponseContentType::media, "Media"},
        {FilterResponseContentType::html, "HTML"},
        {FilterResponseContentType::css, "CSS"},
        {FilterResponseContentType::javaScript, "JavaScript"},
        {FilterResponseContentType::binary, "Binary"},
        {FilterResponseContentType::other, "Other"},
    }};
};

struct FilterBooleanExpression {
    bool value = true;

    bool isValid() const { return true; }
    QJsonObject toJSON() const;
    static FilterBooleanExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterBooleanExpression&) const = default;
};

// One case of a choice enumeration; no operator.
template <RawValueEnum T>
struct FilterListExpression {
    T value;

    bool isValid() const { return true; }
    QJsonObject toJSON() const { return QJsonObject {{QStringLiteral("value"), rawValue(value)}}; }
    static FilterListExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterListExpression&) const = default;
};

// Numbers, sizes, dates.

enum class FilterNumericOperator {
    equalTo,
    notEqualTo,
    greaterThan,
    greaterThanOrEqualTo,
    lessThan,
    lessThanOrEqualTo,
    inRange,
};
enum class FilterSizeOperator { equalTo, greaterThan, greaterThanOrEqualTo, lessThan, lessThanOrEqualTo };
enum class FilterSizeUnit { bytes, kilobytes, megabytes, gigabytes };
enum class FilterDateTimeOperator { exactly, before, after, between };

template <>
struct RawValues<FilterNumericOperator> {
    static constexpr std::array<std::pair<FilterNumericOperator, const char*>, 7> cases {{
        {FilterNumericOperator::equalTo, "equal to"},
        {FilterNumericOperator::notEqualTo, "not equal to"},
        {FilterNumericOperator::greaterThan, "greater than"},
        {FilterNumericOperator::greaterThanOrEqualTo, "greater than or equal to"},
        {FilterNumericOperator::lessThan, "less than"},
        {FilterNumericOperator::lessThanOrEqualTo, "less than or equal to"},
        {FilterNumericOperator::inRange, "in range"},
    }};
};
template <>
struct RawValues<FilterSizeOperator> {
    static constexpr std::array<std::pair<FilterSizeOperator, const char*>, 5> cases {{
        {FilterSizeOperator::equalTo, "equal to"},
        {FilterSizeOperator::greaterThan, "greater than"},
        {FilterSizeOperator::greaterThanOrEqualTo, "greater than or equal to"},
        {FilterSizeOperator::lessThan, "less than"},
        {FilterSizeOperator::lessThanOrEqualTo, "less than or equal to"},
    }};
};
template <>
struct RawValues<FilterSizeUnit> {
    static constexpr std::array<std::pair<FilterSizeUnit, const char*>, 4> cases {{
        {FilterSizeUnit::bytes, "Bytes"},
        {FilterSizeUnit::kilobytes, "KB"},
        {FilterSizeUnit::megabytes, "MB"},
        {FilterSizeUnit::gigabytes, "GB"},
    }};
};
template <>
struct RawValues<FilterDateTimeOperator> {
    static constexpr std::array<std::pair<FilterDateTimeOperator, const char*>, 4> cases {{
        {FilterDateTimeOperator::exactly, "exactly"},
        {FilterDateTimeOperator::before, "before"},
        {FilterDateTimeOperator::after, "after"},
        {FilterDateTimeOperator::between, "between"},
    }};
};

// Decimal: 1 KB is 1,000 bytes.
qint64 multiplier(FilterSizeUnit unit);

struct FilterNumericExpression {
    FilterNumericOperator comparisonOperator = FilterNumericOperator::equalTo;
    std::optional<qint64> baseline;
    std::optional<qint64> upperBound; // in range only

    bool isValid() const;
    QJsonObject toJSON() const;
    static FilterNumericExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterNumericExpression& other) const;
};

struct FilterSizeExpression {
    FilterSizeOperator comparisonOperator = FilterSizeOperator::equalTo;
    std::optional<qint64> baseline; // counted in `unit`
    FilterSizeUnit unit = FilterSizeUnit::bytes;

    bool isValid() const { return baseline.has_value(); }
    QJsonObject toJSON() const;
    static FilterSizeExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterSizeExpression&) const = default;
};

// The instant on the local calendar day of `instant` at h:m:m (so 00:00:00
// and 23:59:59); a time a daylight-saving change skips moves on to the next
// one that exists.
QDateTime filterDayAtTime(const QDateTime& instant, int hour, int minute);

class FilterDateTimeExpression {
public:
    // Today from 00:00:00 to 23:59:59, local time.
    FilterDateTimeExpression();

    FilterDateTimeOperator comparisonOperator() const { return comparisonOperator_; }
    // Choosing between (again) spans the baseline's whole day.
    void setComparisonOperator(FilterDateTimeOperator op);
    const QDateTime& baseline() const { return baseline_; }
    void setBaseline(const QDateTime& baseline) { baseline_ = baseline; }
    const QDateTime& upperBound() const { return upperBound_; } // between only
    void setUpperBound(const QDateTime& upperBound) { upperBound_ = upperBound; }

    bool isValid() const;
    // Dates as ISO 8601 text in UTC.
    QJsonObject toJSON() const;
    // Not normalised: the dates stay as stored.
    static FilterDateTimeExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterDateTimeExpression& other) const;

private:
    FilterDateTimeOperator comparisonOperator_ = FilterDateTimeOperator::exactly;
    QDateTime baseline_;
    QDateTime upperBound_;
};

// Methods and versions.

enum class FilterHTTPMethod { GET, QUERY, POST, PUT, HEAD, PATCH, DELETE, CONNECT, OPTIONS, inList };
enum class FilterVersionOperator {
    equalTo,
    notEqualTo,
    greaterThan,
    greaterThanOrEqualTo,
    lessThan,
    lessThanOrEqualTo,
};

template <>
struct RawValues<FilterHTTPMethod> {
    static constexpr std::array<std::pair<FilterHTTPMethod, const char*>, 10> cases {{
        {FilterHTTPMethod::GET, "GET"},
        {FilterHTTPMethod::QUERY, "QUERY"},
        {FilterHTTPMethod::POST, "POST"},
        {FilterHTTPMethod::PUT, "PUT"},
        {FilterHTTPMethod::HEAD, "HEAD"},
        {FilterHTTPMethod::PATCH, "PATCH"},
        {FilterHTTPMethod::DELETE, "DELETE"},
        {FilterHTTPMethod::CONNECT, "CONNECT"},
        {FilterHTTPMethod::OPTIONS, "OPTIONS"},
        {FilterHTTPMethod::inList, "in"},
    }};
};
// "in" stands apart from the methods.
template <>
struct FilterMenuSeparators<FilterHTTPMethod> {
    static constexpr std::array<size_t, 1> before {9};
};
template <>
struct RawValues<FilterVersionOperator> {
    static constexpr std::array<std::pair<FilterVersionOperator, const char*>, 6> cases {{
        {FilterVersionOperator::equalTo, "equal to"},
        {FilterVersionOperator::notEqualTo, "not equal to"},
        {FilterVersionOperator::greaterThan, "greater than"},
        {FilterVersionOperator::greaterThanOrEqualTo, "greater than or equal to"},
        {FilterVersionOperator::lessThan, "less than"},
        {FilterVersionOperator::lessThanOrEqualTo, "less than or equal to"},
    }};
};

struct FilterHTTPMethodExpression {
    FilterHTTPMethod selection = FilterHTTPMethod::GET;
    QString listValue; // comma-separated names; in only

    bool isValid() const;
    void sanitize();
    // The names `inList` stands for (FilterText.h: methodListNames).
    QStringList listNames() const;
    QJsonObject toJSON() const;
    static FilterHTTPMethodExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterHTTPMethodExpression& other) const;
};

struct FilterHTTPVersionExpression {
    FilterVersionOperator comparisonOperator = FilterVersionOperator::equalTo;
    FilterHTTPVersion value = FilterHTTPVersion::http2;

    bool isValid() const { return true; }
    QJsonObject toJSON() const;
    static FilterHTTPVersionExpression fromJSON(const QJsonObject& object);
    bool operator==(const FilterHTTPVersionExpression&) const = default;
};

namespace filterjson {

// The member `key` read as the raw text of an E; throws FilterDecodingError.
template <RawValueEnum E>
E requiredCase(const QJsonObject& object, const char* key)
{
    const auto member = object.value(QLatin1String(key));
    if (!member.isString())
        throw FilterDecodingError(std::string("missing or non-text member \"") + key + "\"");
    const auto value = fromRawValue<E>(member.toString());
    if (!value)
        throw FilterDecodingError(std::string("unknown value of \"") + key + "\"");
    return *value;
}

QString requiredString(const QJsonObject& object, const char* key);

} // namespace filterjson

template <RawValueEnum T>
FilterListExpression<T> FilterListExpression<T>::fromJSON(const QJsonObject& object)
{
    return FilterListExpression<T> {filterjson::requiredCase<T>(object, "value")};
}

} // namespace vardun
