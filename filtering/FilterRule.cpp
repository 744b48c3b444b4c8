#include "filtering/FilterRule.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace vardun {

namespace {

QString canonical(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QJsonObject requiredObject(const QJsonValue& json, const char* what)
{
    if (!json.isObject())
        throw FilterDecodingError(std::string(what) + " is not a JSON object");
    return json.toObject();
}

} // namespace

// Icon.

FilterIcon::FilterIcon(FilterIconColor baseColor, QString symbolName)
    : baseColor_(baseColor), symbolName_(std::move(symbolName))
{
}

FilterIcon& FilterIcon::operator=(const FilterIcon& other)
{
    if (this != &other) {
        setBaseColor(other.baseColor_);
        setSymbolName(other.symbolName_);
    }
    return *this;
}

void FilterIcon::setBaseColor(FilterIconColor color)
{
    changes_.send(std::monostate {});
    baseColor_ = color;
}

void FilterIcon::setSymbolName(const QString& name)
{
    changes_.send(std::monostate {});
    symbolName_ = name;
}

bool FilterIcon::operator==(const FilterIcon& other) const
{
    return baseColor_ == other.baseColor_ && canonical(symbolName_) == canonical(other.symbolName_);
}

QJsonObject FilterIcon::toJSON() const
{
    return QJsonObject {{QStringLiteral("baseColor"), rawValue(baseColor_)},
                        {QStringLiteral("symbolName"), symbolName_}};
}

FilterIcon FilterIcon::fromJSON(const QJsonObject& object)
{
    const auto color = object.value(QStringLiteral("baseColor"));
    const auto name = object.value(QStringLiteral("symbolName"));
    return FilterIcon(
        fromRawValue<FilterIconColor>(color.isString() ? color.toString() : QString()).value_or(FilterIconColor::red),
        name.isString() ? name.toString() : QStringLiteral("baseball.fill"));
}

// Subjects.

std::vector<FilterMenuItem<FilterSubject>> filterSubjectMenuItems()
{
    return filterMenuItems<FilterSubject>();
}

// Expression envelope.

const std::array<const char*, 13> FilterCriterionExpression::kindKeys {
    "boolean",
    "string",
    "stringExt",
    "numeric",
    "size",
    "method",
    "scheme",
    "httpVersion",
    "protocol",
    "requestContentType",
    "responseContentType",
    "pair",
    "dateTime",
};

FilterCriterionExpression FilterCriterionExpression::defaultFor(FilterSubject subject)
{
    using S = FilterSubject;
    switch (subject) {
    case S::url:
    case S::host:
    case S::path:
    case S::pathAndQuery:
    case S::requestBody:
    case S::responseBody:
    case S::clientIP:
        return FilterCriterionExpression(std::make_shared<FilterStringExpression>());
    case S::query:
    case S::process:
    case S::remoteIP:
    case S::notes:
        return FilterCriterionExpression(std::make_shared<FilterStringExtExpression>());
    case S::queryParameter:
    case S::requestHeader:
    case S::responseHeader:
    case S::requestCookie:
    case S::responseCookie:
        return FilterCriterionExpression(std::make_shared<FilterPairExpression>());
    case S::method:
        return FilterCriterionExpression(std::make_shared<FilterHTTPMethodExpression>());
    case S::scheme:
        return FilterCriterionExpression(std::make_shared<FilterListExpression<FilterHTTPScheme>>(
            FilterListExpression<FilterHTTPScheme> {FilterHTTPScheme::https}));
    case S::statusCode:
        return FilterCriterionExpression(std::make_shared<FilterNumericExpression>());
    case S::clientHTTPVersion:
    case S::remoteHTTPVersion:
        return FilterCriterionExpression(std::make_shared<FilterHTTPVersionExpression>());
    case S::protocol:
        return FilterCriterionExpression(std::make_shared<FilterListExpression<FilterTransportProtocol>>(
            FilterListExpression<FilterTransportProtocol> {FilterTransportProtocol::http}));
    case S::requestContentType:
        return FilterCriterionExpression(std::make_shared<FilterListExpression<FilterRequestContentType>>(
            FilterListExpression<FilterRequestContentType> {FilterRequestContentType::nonempty}));
    case S::responseContentType:
        return FilterCriterionExpression(std::make_shared<FilterListExpression<FilterResponseContentType>>(
            FilterListExpression<FilterResponseContentType> {FilterResponseContentType::json}));
    case S::requestBodySize:
    case S::responseBodySize:
        return FilterCriterionExpression(std::make_shared<FilterSizeExpression>());
    case S::requestDateTime:
        return FilterCriterionExpression(std::make_shared<FilterDateTimeExpression>());
    case S::rulesModified:
        return FilterCriterionExpression(std::make_shared<FilterBooleanExpression>());
    }
    return FilterCriterionExpression(std::make_shared<FilterStringExpression>());
}

bool FilterCriterionExpression::isValid() const
{
    return std::visit([](const auto& object) { return object->isValid(); }, value_);
}

bool FilterCriterionExpression::operator==(const FilterCriterionExpression& other) const
{
    if (value_.index() != other.value_.index())
        return false;
    return std::visit(
        [&other](const auto& object) {
            using P = std::decay_t<decltype(object)>;
            return *object == *std::get<P>(other.value_);
        },
        value_);
}

QJsonObject FilterCriterionExpression::toJSON() const
{
    return QJsonObject {{kindKey(), std::visit([](const auto& object) { return object->toJSON(); }, value_)}};
}

namespace {

template <size_t I>
std::optional<FilterCriterionExpression> readKind(const QJsonObject& object)
{
    using Pointer = std::variant_alternative_t<I, FilterCriterionExpression::Value>;
    using E = typename Pointer::element_type;
    const auto member = object.value(QLatin1String(FilterCriterionExpression::kindKeys[I]));
    if (!member.isObject())
        return std::nullopt;
    try {
        return FilterCriterionExpression(std::make_shared<E>(E::fromJSON(member.toObject())));
    } catch (const FilterDecodingError&) {
        return std::nullopt;
    }
}

template <size_t... I>
std::optional<FilterCriterionExpression> readFirstKind(const QJsonObject& object, std::index_sequence<I...>)
{
    std::optional<FilterCriterionExpression> result;
    ((result = result ? result : readKind<I>(object)), ...);
    return result;
}

} // namespace

FilterCriterionExpression FilterCriterionExpression::fromJSON(const QJsonValue& json)
{
    if (!json.isObject())
        throw FilterDecodingError("the expression is not a JSON object");
    auto expression = readFirstKind(json.toObject(), std::make_index_sequence<std::variant_size_v<Value>>());
    if (!expression)
        throw FilterDecodingError("Unable to decode FilterCriterionExpression");
    return *expression;
}

// Criterion.

FilterCriterion::FilterCriterion(FilterSubject subject)
    : subject_(subject), expression_(FilterCriterionExpression::defaultFor(subject))
{
}

FilterCriterion::FilterCriterion(FilterSubject subject, bool enabled, FilterCriterionExpression expression)
    : isEnabled_(enabled), subject_(subject), expression_(std::move(expression))
{
}

void FilterCriterion::setEnabled(bool enabled)
{
    if (enabled == isEnabled_)
        return;
    isEnabled_ = enabled;
    changes_.send(std::monostate {});
}

void FilterCriterion::setSubject(FilterSubject subject)
{
    if (subject == subject_)
        return;
    subject_ = subject;
    expression_ = FilterCriterionExpression::defaultFor(subject);
    changes_.send(std::monostate {});
}

std::shared_ptr<FilterCriterion> FilterCriterion::clone() const
{
    return fromJSON(toJSON());
}

bool FilterCriterion::operator==(const FilterCriterion& other) const
{
    return isEnabled_ == other.isEnabled_ && subject_ == other.subject_ && expression_ == other.expression_;
}

QJsonObject FilterCriterion::toJSON() const
{
    return QJsonObject {{QStringLiteral("enabled"), isEnabled_},
                        {QStringLiteral("subject"), rawValue(subject_)},
                        {QStringLiteral("expression"), expression_.toJSON()}};
}

std::shared_ptr<FilterCriterion> FilterCriterion::fromJSON(const QJsonValue& json)
{
    const QJsonObject object = requiredObject(json, "the criterion");
    const auto enabled = object.value(QStringLiteral("enabled"));
    if (!enabled.isBool())
        throw FilterDecodingError("missing or non-Boolean member \"enabled\"");
    const auto subject = filterjson::requiredCase<FilterSubject>(object, "subject");
    auto expression = FilterCriterionExpression::fromJSON(object.value(QStringLiteral("expression")));
    return std::shared_ptr<FilterCriterion>(new FilterCriterion(subject, enabled.toBool(), std::move(expression)));
}

QString FilterCriterion::debugDescription() const
{
    return QString::fromUtf8(QJsonDocument(toJSON()).toJson(QJsonDocument::Indented));
}

// Rule.

FilterRule::FilterRule() : criteria_ {std::make_shared<FilterCriterion>(FilterSubject::url)} {}

FilterRule::FilterRule(QString name, FilterIcon icon) : FilterRule()
{
    name_ = std::move(name);
    icon_ = icon;
}

void FilterRule::setIcon(const FilterIcon& icon)
{
    icon_ = icon;
}

void FilterRule::setModifier(FilterRuleModifier modifier)
{
    changes_.send(std::monostate {});
    modifier_ = modifier;
}

void FilterRule::setEvaluatesSameSubjectAsAny(bool value)
{
    changes_.send(std::monostate {});
    evaluatesSameSubjectAsAny_ = value;
}

void FilterRule::setUsesWildcardMatching(bool value)
{
    changes_.send(std::monostate {});
    usesWildcardMatching_ = value;
}

void FilterRule::setCriteria(Criteria criteria)
{
    changes_.send(std::monostate {});
    criteria_ = std::move(criteria);
}

FilterRule::Criteria FilterRule::activeCriteria() const
{
    // Worked out each time: a criterion turns on or off by itself.
    Criteria active;
    std::ranges::copy_if(criteria_, std::back_inserter(active), [](const auto& c) { return c->isEnabled(); });
    return active;
}

void FilterRule::sortCriteriaBySubject()
{
    Criteria sorted = criteria_;
    std::ranges::stable_sort(sorted, {}, [](const auto& c) { return static_cast<int>(c->subject()); });
    setCriteria(std::move(sorted));
}

std::shared_ptr<FilterRule> FilterRule::clone() const
{
    auto copy = fromJSON(toJSON());
    copy->id_ = QUuid::createUuid();
    return copy;
}

bool FilterRule::isSame(const FilterRule& other) const
{
    if (!(icon_ == other.icon_) || canonical(name_) != canonical(other.name_) || modifier_ != other.modifier_
        || evaluatesSameSubjectAsAny_ != other.evaluatesSameSubjectAsAny_
        || usesWildcardMatching_ != other.usesWildcardMatching_ || criteria_.size() != other.criteria_.size())
        return false;
    return std::ranges::equal(criteria_, other.criteria_, [](const auto& a, const auto& b) { return *a == *b; });
}

QJsonObject FilterRule::toJSON() const
{
    QJsonArray criteria;
    for (const auto& criterion : criteria_)
        criteria.append(criterion->toJSON());
    return QJsonObject {
        {QStringLiteral("id"), id_.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("icon"), icon_.toJSON()},
        {QStringLiteral("name"), name_},
        {QStringLiteral("modifier"), rawValue(modifier_)},
        {QStringLiteral("evaluateSameSubjectAsAny"), evaluatesSameSubjectAsAny_},
        {QStringLiteral("usesWildcardMatching"), usesWildcardMatching_},
        {QStringLiteral("criteria"), criteria},
    };
}

namespace {

bool optionalBool(const QJsonObject& object, const char* key)
{
    const auto member = object.value(QLatin1String(key));
    if (member.isUndefined() || member.isNull())
        return false;
    if (!member.isBool())
        throw FilterDecodingError(std::string("non-Boolean member \"") + key + "\"");
    return member.toBool();
}

} // namespace

std::shared_ptr<FilterRule> FilterRule::fromJSON(const QJsonValue& json)
{
    const QJsonObject object = requiredObject(json, "the rule");
    auto rule = std::make_shared<FilterRule>();
    const QString idText = filterjson::requiredString(object, "id");
    const QUuid id = QUuid::fromString(idText);
    // The nil UUID is a UUID too: only a text that is none fails the file.
    const bool isNilText = idText == QLatin1String("00000000-0000-0000-0000-000000000000");
    if ((id.isNull() && !isNilText) || idText.size() != 36)
        throw FilterDecodingError("member \"id\" is not a UUID");
    rule->id_ = id;
    rule->icon_ = FilterIcon::fromJSON(requiredObject(object.value(QStringLiteral("icon")), "member \"icon\""));
    rule->name_ = filterjson::requiredString(object, "name");
    rule->modifier_ = filterjson::requiredCase<FilterRuleModifier>(object, "modifier");
    rule->evaluatesSameSubjectAsAny_ = optionalBool(object, "evaluateSameSubjectAsAny");
    rule->usesWildcardMatching_ = optionalBool(object, "usesWildcardMatching");
    const auto criteria = object.value(QStringLiteral("criteria"));
    if (!criteria.isArray())
        throw FilterDecodingError("missing or non-array member \"criteria\"");
    Criteria read;
    for (const auto& element : criteria.toArray()) {
        try {
            read.push_back(FilterCriterion::fromJSON(element));
        } catch (const FilterDecodingError&) {
            // Dropped without a word: the rest of the rule still counts.
        }
    }
    if (read.empty())
        read.push_back(std::make_shared<FilterCriterion>(FilterSubject::url));
    rule->criteria_ = std::move(read);
    return rule;
}

QString FilterRule::debugDescription() const
{
    return QString::fromUtf8(QJsonDocument(toJSON()).toJson(QJsonDocument::Indented));
}

namespace {

// Qt's JSON objects keep their members in alphabetical order; the file
// lists them in the order of the model (id, icon, name, ...), which this
// ranking restores when writing.
int memberRank(const QString& key)
{
    static const QStringList order {
        QStringLiteral("id"),
        QStringLiteral("icon"),
        QStringLiteral("name"),
        QStringLiteral("modifier"),
        QStringLiteral("evaluateSameSubjectAsAny"),
        QStringLiteral("usesWildcardMatching"),
        QStringLiteral("criteria"),
        QStringLiteral("enabled"),
        QStringLiteral("subject"),
        QStringLiteral("expression"),
        QStringLiteral("baseColor"),
        QStringLiteral("symbolName"),
        QStringLiteral("selection"),
        QStringLiteral("comparisonOperator"),
        QStringLiteral("key"),
        QStringLiteral("baseline"),
        QStringLiteral("value"),
        QStringLiteral("upperBound"),
        QStringLiteral("unit"),
        QStringLiteral("listValue"),
    };
    const auto index = order.indexOf(key);
    return index < 0 ? static_cast<int>(order.size()) : static_cast<int>(index);
}

void writeValue(QByteArray& out, const QJsonValue& value, int depth)
{
    const QByteArray indent(2 * (depth + 1), ' ');
    const QByteArray closing(2 * depth, ' ');
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        std::ranges::stable_sort(keys, {}, memberRank);
        if (keys.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += indent;
            out += QJsonDocument(QJsonArray {keys[i]}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
            out += ": ";
            writeValue(out, object.value(keys[i]), depth + 1);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += closing + "}";
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += indent;
            writeValue(out, array.at(i), depth + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += closing + "]";
    } else {
        // Scalars as Qt writes them (strings escaped, "/" left alone).
        out += QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
}

} // namespace

QByteArray encodeFilterRules(const std::vector<std::shared_ptr<FilterRule>>& rules)
{
    QJsonArray array;
    for (const auto& rule : rules)
        array.append(rule->toJSON());
    QByteArray out;
    writeValue(out, array, 0);
    out += '\n';
    return out;
}

std::vector<std::shared_ptr<FilterRule>> decodeFilterRules(const QByteArray& json)
{
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        throw FilterDecodingError("the custom filters are not JSON: " + error.errorString().toStdString());
    if (!document.isArray())
        throw FilterDecodingError("the custom filters are not a JSON array");
    std::vector<std::shared_ptr<FilterRule>> rules;
    for (const auto& element : document.array())
        rules.push_back(FilterRule::fromJSON(element));
    return rules;
}

} // namespace vardun
