#pragma once

// A custom filter: a named rule of criteria over 28 subjects of a flow, and
// the custom filters file, a JSON array of rules.

#include "filtering/FilterExpressions.h"
#include "filtering/FilterIconColor.h"
#include "foundation/utils/Publisher.h"
#include "foundation/utils/Subject.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

// A filter's symbol and the colour it is drawn in. Every assignment is
// announced (also of an equal value).
class FilterIcon {
public:
    // Red "baseball.fill".
    FilterIcon() = default;
    FilterIcon(FilterIconColor baseColor, QString symbolName);
    // Copies the values; the copy's observers are its own.
    FilterIcon(const FilterIcon& other) : baseColor_(other.baseColor_), symbolName_(other.symbolName_) {}
    FilterIcon& operator=(const FilterIcon& other);

    FilterIconColor baseColor() const { return baseColor_; }
    void setBaseColor(FilterIconColor color);
    const QString& symbolName() const { return symbolName_; }
    void setSymbolName(const QString& name);
    Publisher<std::monostate> changes() const { return changes_.publisher(); }

    // Colour and symbol name; the names under canonical equivalence.
    bool operator==(const FilterIcon& other) const;

    QJsonObject toJSON() const;
    // Lenient: a bad colour reads as red, a bad name as "baseball.fill".
    static FilterIcon fromJSON(const QJsonObject& object);

private:
    FilterIconColor baseColor_ = FilterIconColor::red;
    QString symbolName_ = QStringLiteral("baseball.fill");
    PassthroughSubject<std::monostate> changes_;
};

enum class FilterRuleModifier { all, any, none };

template <>
struct RawValues<FilterRuleModifier> {
    static constexpr std::array<std::pair<FilterRuleModifier, const char*>, 3> cases {{
        {FilterRuleModifier::all, "All"},
        {FilterRuleModifier::any, "Any"},
        {FilterRuleModifier::none, "None"},
    }};
};

enum class FilterSubject {
    url,
    host,
    path,
    query,
    pathAndQuery,
    queryParameter,
    method,
    scheme,
    statusCode,
    clientHTTPVersion,
    remoteHTTPVersion,
    protocol,
    requestContentType,
    responseContentType,
    requestHeader,
    responseHeader,
    requestCookie,
    responseCookie,
    requestBody,
    responseBody,
    requestBodySize,
    responseBodySize,
    requestDateTime,
    process,
    clientIP,
    remoteIP,
    rulesModified,
    notes,
};

template <>
struct RawValues<FilterSubject> {
    static constexpr std::array<std::pair<FilterSubject, const char*>, 28> cases {{
        {FilterSubject::url, "URL"},
        {FilterSubject::host, "Host"},
        {FilterSubject::path, "Path"},
        {FilterSubject::query, "Query"},
        {FilterSubject::pathAndQuery, "Path and Query"},
        {FilterSubject::queryParameter, "Query Parameter"},
        {FilterSubject::method, "Method"},
        {FilterSubject::scheme, "Scheme"},
        {FilterSubject::statusCode, "Status Code"},
        {FilterSubject::clientHTTPVersion, "Client HTTP Version"},
        {FilterSubject::remoteHTTPVersion, "Remote HTTP Version"},
        {FilterSubject::protocol, "Protocol"},
        {FilterSubject::requestContentType, "Request"},
        {FilterSubject::responseContentType, "Response"},
        {FilterSubject::requestHeader, "Request Header"},
        {FilterSubject::responseHeader, "Response Header"},
        {FilterSubject::requestCookie, "Request Cookie"},
        {FilterSubject::responseCookie, "Response Cookie"},
        {FilterSubject::requestBody, "Request Body"},
        {FilterSubject::responseBody, "Response Body"},
        {FilterSubject::requestBodySize, "Request Body Size"},
        {FilterSubject::responseBodySize, "Response Body Size"},
        {FilterSubject::requestDateTime, "Request Date/Time"},
        {FilterSubject::process, "Process"},
        {FilterSubject::clientIP, "Client IP"},
        {FilterSubject::remoteIP, "Remote IP"},
        {FilterSubject::rulesModified, "Rules Modified"},
        {FilterSubject::notes, "Notes"},
    }};
};

// Eight groups: before the first subject of each group after the first.
template <>
struct FilterMenuSeparators<FilterSubject> {
    static constexpr std::array<size_t, 7> before {6, 11, 14, 18, 22, 23, 26};
};

// The subject menu: eight groups with separators between them (35 entries).
std::vector<FilterMenuItem<FilterSubject>> filterSubjectMenuItems();

// The expression of a criterion: one of 13 kinds, each holding its object.
// Copies share the object.
class FilterCriterionExpression {
public:
    using Value = std::variant<std::shared_ptr<FilterBooleanExpression>, std::shared_ptr<FilterStringExpression>,
                               std::shared_ptr<FilterStringExtExpression>, std::shared_ptr<FilterNumericExpression>,
                               std::shared_ptr<FilterSizeExpression>, std::shared_ptr<FilterHTTPMethodExpression>,
                               std::shared_ptr<FilterListExpression<FilterHTTPScheme>>,
                               std::shared_ptr<FilterHTTPVersionExpression>,
                               std::shared_ptr<FilterListExpression<FilterTransportProtocol>>,
                               std::shared_ptr<FilterListExpression<FilterRequestContentType>>,
                               std::shared_ptr<FilterListExpression<FilterResponseContentType>>,
                               std::shared_ptr<FilterPairExpression>, std::shared_ptr<FilterDateTimeExpression>>;
    // The JSON key of each kind, in the order above.
    static const std::array<const char*, 13> kindKeys;

    template <class E>
    explicit FilterCriterionExpression(std::shared_ptr<E> object) : value_(std::move(object))
    {
    }

    // A new object in the subject's default state.
    static FilterCriterionExpression defaultFor(FilterSubject subject);

    const Value& value() const { return value_; }
    template <class E>
    std::shared_ptr<E> as() const
    {
        const auto* held = std::get_if<std::shared_ptr<E>>(&value_);
        return held ? *held : nullptr;
    }
    // The JSON key of the held kind.
    QString kindKey() const { return QString::fromLatin1(kindKeys.at(value_.index())); }

    bool isValid() const;
    // The same kind and equal objects.
    bool operator==(const FilterCriterionExpression& other) const;

    QJsonObject toJSON() const;
    // The first kind, in the order above, whose key is present and whose
    // object reads; throws FilterDecodingError otherwise.
    static FilterCriterionExpression fromJSON(const QJsonValue& json);

private:
    Value value_;
};

// One condition of a rule. Its id lives only as long as the object: it is
// never stored, so every read and every copy gives a new one.
class FilterCriterion {
public:
    explicit FilterCriterion(FilterSubject subject);

    const QUuid& id() const { return id_; }
    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool enabled);
    FilterSubject subject() const { return subject_; }
    // A different subject installs its default expression; the same one
    // keeps the current expression.
    void setSubject(FilterSubject subject);
    const FilterCriterionExpression& expression() const { return expression_; }
    void setExpression(FilterCriterionExpression expression) { expression_ = std::move(expression); }
    // Sent when isEnabled or the subject changes value.
    Publisher<std::monostate> changes() const { return changes_.publisher(); }

    // A copy through JSON: a new id and new expression objects.
    std::shared_ptr<FilterCriterion> clone() const;
    // Enabled flag, subject and expression; the id is not compared.
    bool operator==(const FilterCriterion& other) const;

    QJsonObject toJSON() const;
    static std::shared_ptr<FilterCriterion> fromJSON(const QJsonValue& json);
    QString debugDescription() const;

private:
    FilterCriterion(FilterSubject subject, bool enabled, FilterCriterionExpression expression);

    QUuid id_ = QUuid::createUuid();
    bool isEnabled_ = true;
    FilterSubject subject_;
    FilterCriterionExpression expression_;
    PassthroughSubject<std::monostate> changes_;
};

// A named custom filter. Rules are equal when their ids are.
class FilterRule {
public:
    using Criteria = std::vector<std::shared_ptr<FilterCriterion>>;

    // "New Filter", the default icon, all, one URL criterion.
    FilterRule();
    FilterRule(QString name, FilterIcon icon);

    const QUuid& id() const { return id_; }
    void setID(const QUuid& id) { id_ = id; }
    FilterIcon& icon() { return icon_; }
    const FilterIcon& icon() const { return icon_; }
    void setIcon(const FilterIcon& icon);
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }

    // Each assignment is announced, before the value is stored.
    FilterRuleModifier modifier() const { return modifier_; }
    void setModifier(FilterRuleModifier modifier);
    bool evaluatesSameSubjectAsAny() const { return evaluatesSameSubjectAsAny_; }
    void setEvaluatesSameSubjectAsAny(bool value);
    bool usesWildcardMatching() const { return usesWildcardMatching_; }
    void setUsesWildcardMatching(bool value);
    const Criteria& criteria() const { return criteria_; }
    void setCriteria(Criteria criteria);
    Publisher<std::monostate> changes() const { return changes_.publisher(); }

    // The enabled criteria in order.
    Criteria activeCriteria() const;
    // Stable, by the subjects' declaration order; one assignment.
    void sortCriteriaBySubject();

    // A copy through JSON with a new id.
    std::shared_ptr<FilterRule> clone() const;
    // Equal content: icon, name, modifier, options, criteria pairwise.
    bool isSame(const FilterRule& other) const;
    bool operator==(const FilterRule& other) const { return id_ == other.id_; }

    QJsonObject toJSON() const;
    // Throws FilterDecodingError; an unreadable criterion is dropped, and a
    // rule left without one gets the default criterion.
    static std::shared_ptr<FilterRule> fromJSON(const QJsonValue& json);
    QString debugDescription() const;

private:
    QUuid id_ = QUuid::createUuid();
    FilterIcon icon_;
    QString name_ = QStringLiteral("New Filter");
    FilterRuleModifier modifier_ = FilterRuleModifier::all;
    bool evaluatesSameSubjectAsAny_ = false;
    bool usesWildcardMatching_ = false;
    Criteria criteria_;
    PassthroughSubject<std::monostate> changes_;
};

// The custom filters file: UTF-8 JSON, one array of rules, pretty-printed.
QByteArray encodeFilterRules(const std::vector<std::shared_ptr<FilterRule>>& rules);
// One rule that cannot be read fails the whole file (FilterDecodingError).
std::vector<std::shared_ptr<FilterRule>> decodeFilterRules(const QByteArray& json);

} // namespace vardun
