#include "filtering/FilterExpressions.h"

#include "filtering/FilterText.h"

#include <QJsonValue>
#include <QTimeZone>

#include <exception>

namespace vardun {

namespace filterjson {

QString requiredString(const QJsonObject& object, const char* key)
{
    const auto member = object.value(QLatin1String(key));
    if (!member.isString())
        throw FilterDecodingError(std::string("missing or non-text member \"") + key + "\"");
    return member.toString();
}

namespace {

// Absent or null: none. A number that is not a whole one fails.
std::optional<qint64> optionalInteger(const QJsonObject& object, const char* key)
{
    const auto member = object.value(QLatin1String(key));
    if (member.isUndefined() || member.isNull())
        return std::nullopt;
    if (!member.isDouble())
        throw FilterDecodingError(std::string("non-number member \"") + key + "\"");
    const double number = member.toDouble();
    const qint64 integer = member.toInteger();
    if (static_cast<double>(integer) != number)
        throw FilterDecodingError(std::string("non-integer member \"") + key + "\"");
    return integer;
}

QDateTime requiredDate(const QJsonObject& object, const char* key)
{
    const QDateTime date = QDateTime::fromString(requiredString(object, key), Qt::ISODateWithMs);
    if (!date.isValid())
        throw FilterDecodingError(std::string("member \"") + key + "\" is not an ISO 8601 date");
    return date;
}

QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

} // namespace

} // namespace filterjson

using namespace filterjson;

bool expectsRegexValue(FilterStringExtOperator op)
{
    return op == FilterStringExtOperator::matches || op == FilterStringExtOperator::notMatches;
}

bool isNegative(FilterStringExtOperator op)
{
    return op == FilterStringExtOperator::notContains || op == FilterStringExtOperator::notEquals
           || op == FilterStringExtOperator::notMatches;
}

QString wildcardPatternBody(const QString& value)
{
    QString output;
    QString run;
    const auto flush = [&] {
        if (!run.isEmpty()) {
            output += EngineRegex::escapedPattern(run);
            run.clear();
        }
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\')) {
            if (i + 1 < value.size()) {
                const QChar next = value.at(i + 1);
                if (next == QLatin1Char('*') || next == QLatin1Char('?') || next == QLatin1Char('\\')) {
                    run += next;
                    ++i;
                    continue;
                }
            }
            run += c;
        } else if (c == QLatin1Char('*')) {
            flush();
            output += QStringLiteral(".*");
        } else if (c == QLatin1Char('?')) {
            flush();
            output += QLatin1Char('.');
        } else {
            run += c;
        }
    }
    flush();
    return output;
}

namespace {

// A wildcard value's text when it holds no wildcard, its escapes resolved.
std::optional<QString> wildcardFreeText(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('*') || c == QLatin1Char('?'))
            return std::nullopt;
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == QLatin1Char('*') || next == QLatin1Char('?') || next == QLatin1Char('\\')) {
                text += next;
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

EngineLiteral::Anchor anchorOf(FilterStringExtOperator op)
{
    switch (op) {
    case FilterStringExtOperator::equals:
    case FilterStringExtOperator::notEquals:
        return EngineLiteral::Anchor::whole;
    case FilterStringExtOperator::startsWith:
        return EngineLiteral::Anchor::start;
    case FilterStringExtOperator::endsWith:
        return EngineLiteral::Anchor::end;
    default:
        return EngineLiteral::Anchor::anywhere;
    }
}

} // namespace

std::shared_ptr<const EngineTextMatcher> filterMatcher(FilterStringExtOperator op, const QString& value,
                                                       bool interpretingWildcards)
{
    using Op = FilterStringExtOperator;
    if (op == Op::isEmpty || op == Op::isNotEmpty || value.isEmpty())
        return nullptr;
    // Text without wildcards is found as it is written: an escaped pattern
    // stops compiling past some 30,000 characters.
    if (!expectsRegexValue(op)) {
        const std::optional<QString> text = interpretingWildcards ? wildcardFreeText(value) : value;
        if (text) {
            try {
                return std::make_shared<const EngineTextMatcher>(
                    EngineTextMatcher::literal(*text, {true, false, anchorOf(op)}));
            } catch (const std::exception&) {
                return nullptr;
            }
        }
    }
    QString pattern;
    auto options = EngineRegex::defaultOptions(true);
    if (expectsRegexValue(op)) {
        pattern = value;
    } else {
        const QString body = wildcardPatternBody(value);
        switch (op) {
        case Op::equals:
        case Op::notEquals:
            pattern = QLatin1Char('^') + body + QLatin1Char('$');
            break;
        case Op::startsWith:
            pattern = QLatin1Char('^') + body;
            break;
        case Op::endsWith:
            pattern = body + QLatin1Char('$');
            break;
        default:
            pattern = body;
            break;
        }
        options |= EngineRegex::Options::dotMatchesNewLine;
    }
    try {
        return std::make_shared<const EngineTextMatcher>(std::make_shared<const EngineRegex>(pattern, options));
    } catch (const std::exception&) {
        return nullptr;
    }
}

namespace {

bool compiles(const QString& pattern)
{
    try {
        EngineRegex regex(pattern, EngineRegex::defaultOptions(true));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isValidExt(FilterStringExtOperator op, const QString& value)
{
    if (op == FilterStringExtOperator::isEmpty || op == FilterStringExtOperator::isNotEmpty)
        return true;
    if (value.isEmpty())
        return false;
    return !expectsRegexValue(op) || compiles(value);
}

bool isEmptinessTest(FilterStringExtOperator op)
{
    return op == FilterStringExtOperator::isEmpty || op == FilterStringExtOperator::isNotEmpty;
}

} // namespace

// Text kinds.

bool FilterStringExpression::isValid() const
{
    return isValidExt(extendedOperator(comparisonOperator), value);
}

void FilterStringExpression::sanitize()
{
    value = trimmedHorizontalWhitespace(value);
}

QJsonObject FilterStringExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator)},
                        {QStringLiteral("value"), value}};
}

FilterStringExpression FilterStringExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterStringOperator>(object, "comparisonOperator"), requiredString(object, "value")};
}

bool FilterStringExtExpression::isValid() const
{
    return isValidExt(comparisonOperator, value);
}

void FilterStringExtExpression::sanitize()
{
    value = trimmedHorizontalWhitespace(value);
}

QJsonObject FilterStringExtExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator)},
                        {QStringLiteral("value"), value}};
}

FilterStringExtExpression FilterStringExtExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterStringExtOperator>(object, "comparisonOperator"), requiredString(object, "value")};
}

bool FilterStringExtExpression::operator==(const FilterStringExtExpression& other) const
{
    return comparisonOperator == other.comparisonOperator
           && (isEmptinessTest(comparisonOperator) || value == other.value);
}

bool FilterPairExpression::isValid() const
{
    return !key.isEmpty() && isValidExt(comparisonOperator, value);
}

void FilterPairExpression::sanitize()
{
    key = trimmedHorizontalWhitespace(key);
    value = trimmedHorizontalWhitespace(value);
}

QJsonObject FilterPairExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator)},
                        {QStringLiteral("key"), key},
                        {QStringLiteral("value"), value}};
}

FilterPairExpression FilterPairExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterStringExtOperator>(object, "comparisonOperator"), requiredString(object, "key"),
            requiredString(object, "value")};
}

bool FilterPairExpression::operator==(const FilterPairExpression& other) const
{
    return comparisonOperator == other.comparisonOperator && key == other.key
           && (isEmptinessTest(comparisonOperator) || value == other.value);
}

// Choices.

QJsonObject FilterBooleanExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("value"), value}};
}

FilterBooleanExpression FilterBooleanExpression::fromJSON(const QJsonObject& object)
{
    const auto member = object.value(QStringLiteral("value"));
    if (!member.isBool())
        throw FilterDecodingError("missing or non-Boolean member \"value\"");
    return {member.toBool()};
}

// Numbers, sizes, dates.

qint64 multiplier(FilterSizeUnit unit)
{
    switch (unit) {
    case FilterSizeUnit::bytes:
        return 1;
    case FilterSizeUnit::kilobytes:
        return 1'000;
    case FilterSizeUnit::megabytes:
        return 1'000'000;
    case FilterSizeUnit::gigabytes:
        return 1'000'000'000;
    }
    return 1;
}

bool FilterNumericExpression::isValid() const
{
    if (comparisonOperator != FilterNumericOperator::inRange)
        return baseline.has_value();
    return baseline && upperBound && *upperBound >= *baseline;
}

QJsonObject FilterNumericExpression::toJSON() const
{
    QJsonObject object {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator)}};
    if (baseline)
        object.insert(QStringLiteral("baseline"), *baseline);
    if (upperBound)
        object.insert(QStringLiteral("upperBound"), *upperBound);
    return object;
}

FilterNumericExpression FilterNumericExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterNumericOperator>(object, "comparisonOperator"), optionalInteger(object, "baseline"),
            optionalInteger(object, "upperBound")};
}

bool FilterNumericExpression::operator==(const FilterNumericExpression& other) const
{
    return comparisonOperator == other.comparisonOperator && baseline == other.baseline
           && (comparisonOperator != FilterNumericOperator::inRange || upperBound == other.upperBound);
}

QJsonObject FilterSizeExpression::toJSON() const
{
    QJsonObject object {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator)}};
    if (baseline)
        object.insert(QStringLiteral("baseline"), *baseline);
    object.insert(QStringLiteral("unit"), rawValue(unit));
    return object;
}

FilterSizeExpression FilterSizeExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterSizeOperator>(object, "comparisonOperator"), optionalInteger(object, "baseline"),
            requiredCase<FilterSizeUnit>(object, "unit")};
}

QDateTime filterDayAtTime(const QDateTime& instant, int hour, int minute)
{
    const QDate day = instant.toLocalTime().date();
    if (!day.isValid())
        return QDateTime::currentDateTime();
    // Qt moves a local time inside a daylight-saving gap past the gap.
    const QDateTime result(day, QTime(hour, minute, minute), QTimeZone::systemTimeZone());
    return result.isValid() ? result : QDateTime::currentDateTime();
}

FilterDateTimeExpression::FilterDateTimeExpression()
{
    const QDateTime now = QDateTime::currentDateTime();
    baseline_ = filterDayAtTime(now, 0, 0);
    upperBound_ = filterDayAtTime(now, 23, 59);
}

void FilterDateTimeExpression::setComparisonOperator(FilterDateTimeOperator op)
{
    comparisonOperator_ = op;
    if (op != FilterDateTimeOperator::between)
        return;
    baseline_ = filterDayAtTime(baseline_, 0, 0);
    upperBound_ = filterDayAtTime(baseline_, 23, 59);
}

bool FilterDateTimeExpression::isValid() const
{
    return comparisonOperator_ != FilterDateTimeOperator::between || baseline_ <= upperBound_;
}

QJsonObject FilterDateTimeExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator_)},
                        {QStringLiteral("baseline"), dateText(baseline_)},
                        {QStringLiteral("upperBound"), dateText(upperBound_)}};
}

FilterDateTimeExpression FilterDateTimeExpression::fromJSON(const QJsonObject& object)
{
    FilterDateTimeExpression expression;
    expression.comparisonOperator_ = requiredCase<FilterDateTimeOperator>(object, "comparisonOperator");
    expression.baseline_ = requiredDate(object, "baseline");
    expression.upperBound_ = requiredDate(object, "upperBound");
    return expression;
}

bool FilterDateTimeExpression::operator==(const FilterDateTimeExpression& other) const
{
    return comparisonOperator_ == other.comparisonOperator_ && baseline_ == other.baseline_
           && (comparisonOperator_ != FilterDateTimeOperator::between || upperBound_ == other.upperBound_);
}

// Methods and versions.

bool FilterHTTPMethodExpression::isValid() const
{
    return selection != FilterHTTPMethod::inList || !listValue.isEmpty();
}

void FilterHTTPMethodExpression::sanitize()
{
    if (selection == FilterHTTPMethod::inList)
        listValue = trimmedHorizontalWhitespace(listValue);
}

QStringList FilterHTTPMethodExpression::listNames() const
{
    return methodListNames(listValue);
}

QJsonObject FilterHTTPMethodExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("selection"), rawValue(selection)}, {QStringLiteral("listValue"), listValue}};
}

FilterHTTPMethodExpression FilterHTTPMethodExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterHTTPMethod>(object, "selection"), requiredString(object, "listValue")};
}

bool FilterHTTPMethodExpression::operator==(const FilterHTTPMethodExpression& other) const
{
    if (selection != other.selection)
        return false;
    return selection != FilterHTTPMethod::inList
           || listValue.normalized(QString::NormalizationForm_C)
                  == other.listValue.normalized(QString::NormalizationForm_C);
}

QJsonObject FilterHTTPVersionExpression::toJSON() const
{
    return QJsonObject {{QStringLiteral("comparisonOperator"), rawValue(comparisonOperator)},
                        {QStringLiteral("value"), rawValue(value)}};
}

FilterHTTPVersionExpression FilterHTTPVersionExpression::fromJSON(const QJsonObject& object)
{
    return {requiredCase<FilterVersionOperator>(object, "comparisonOperator"),
            requiredCase<FilterHTTPVersion>(object, "value")};
}

} // namespace vardun
