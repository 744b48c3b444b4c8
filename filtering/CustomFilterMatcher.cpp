#include "filtering/CustomFilterMatcher.h"

#include "core/handles/ASCIICaseInsensitiveString.h"
#include "core/flows/Flow.h"
#include "filtering/FilterText.h"

#include <algorithm>

namespace vardun {

namespace {

using StringOp = FilterStringExtOperator;

template <class Cache, class Build>
const std::shared_ptr<const EngineTextMatcher>& cached(Cache& cache, Build build)
{
    if (!cache)
        cache = build();
    return *cache;
}

// Integers of any width the subjects give, as signed 64-bit.
std::optional<qint64> integerValue(const FilterSubjectValue& value)
{
    if (const auto* status = std::get_if<quint16>(&value))
        return *status;
    if (const auto* length = std::get_if<qint64>(&value))
        return *length;
    return std::nullopt;
}

bool compare(FilterNumericOperator op, qint64 v, qint64 b, std::optional<qint64> upper)
{
    switch (op) {
    case FilterNumericOperator::equalTo:
        return v == b;
    case FilterNumericOperator::notEqualTo:
        return v != b;
    case FilterNumericOperator::greaterThan:
        return v > b;
    case FilterNumericOperator::greaterThanOrEqualTo:
        return v >= b;
    case FilterNumericOperator::lessThan:
        return v < b;
    case FilterNumericOperator::lessThanOrEqualTo:
        return v <= b;
    case FilterNumericOperator::inRange:
        return upper && b <= v && v <= *upper;
    }
    return false;
}

bool compare(FilterSizeOperator op, qint64 v, qint64 t)
{
    switch (op) {
    case FilterSizeOperator::equalTo:
        return v == t;
    case FilterSizeOperator::greaterThan:
        return v > t;
    case FilterSizeOperator::greaterThanOrEqualTo:
        return v >= t;
    case FilterSizeOperator::lessThan:
        return v < t;
    case FilterSizeOperator::lessThanOrEqualTo:
        return v <= t;
    }
    return false;
}

bool compare(FilterVersionOperator op, int v, int chosen)
{
    switch (op) {
    case FilterVersionOperator::equalTo:
        return v == chosen;
    case FilterVersionOperator::notEqualTo:
        return v != chosen;
    case FilterVersionOperator::greaterThan:
        return v > chosen;
    case FilterVersionOperator::greaterThanOrEqualTo:
        return v >= chosen;
    case FilterVersionOperator::lessThan:
        return v < chosen;
    case FilterVersionOperator::lessThanOrEqualTo:
        return v <= chosen;
    }
    return false;
}

bool compare(FilterDateTimeOperator op, const QDateTime& v, const QDateTime& baseline, const QDateTime& upper)
{
    switch (op) {
    case FilterDateTimeOperator::exactly:
        return v.toLocalTime().date() == baseline.toLocalTime().date();
    case FilterDateTimeOperator::before:
        return v < baseline;
    case FilterDateTimeOperator::after:
        return v > baseline;
    case FilterDateTimeOperator::between: {
        // The end is kept to the second (the day's end is 23:59:59): the
        // whole of that second is in the range.
        const QDateTime end = upper.addMSecs(1000 - upper.time().msec());
        return baseline <= v && v < end;
    }
    }
    return false;
}

template <class T, class V>
struct IsAlternative;
template <class T, class... Ts>
struct IsAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};

template <class T>
bool evaluateList(T expected, const FilterSubjectValue& value)
{
    if constexpr (IsAlternative<T, FilterSubjectValue>::value) {
        if (const auto* own = std::get_if<T>(&value))
            return *own == expected;
    }
    if constexpr (std::is_same_v<T, FilterRequestContentType>) {
        if (const auto* request = std::get_if<RequestContentFilterValue>(&value))
            return request->matches(expected);
    }
    if constexpr (std::is_same_v<T, FilterResponseContentType>) {
        if (const auto* equivalents = std::get_if<FilterEquivalentValues<T>>(&value))
            return equivalents->matches(expected);
    }
    return false;
}

} // namespace

CustomFilterExpression::CustomFilterExpression(const FilterCriterionExpression& expression, bool usesWildcards)
    : value_(std::visit(
        [usesWildcards](const auto& object) -> Value {
            using E = typename std::decay_t<decltype(object)>::element_type;
            if constexpr (std::is_same_v<E, FilterStringExpression>)
                return Text {extendedOperator(object->comparisonOperator), object->value, usesWildcards, {}};
            else if constexpr (std::is_same_v<E, FilterStringExtExpression>)
                return Text {object->comparisonOperator, object->value, usesWildcards, {}};
            else if constexpr (std::is_same_v<E, FilterPairExpression>)
                return Pair {object->comparisonOperator, object->key, object->value, usesWildcards, {}, {}};
            else if constexpr (std::is_same_v<E, FilterHTTPMethodExpression>)
                return Method {object->selection, object->listValue, {}};
            else
                return *object;
        },
        expression.value()))
{
}

std::optional<FilterRequestContentType> CustomFilterExpression::requestContentType() const
{
    const auto* list = std::get_if<FilterListExpression<FilterRequestContentType>>(&value_);
    return list ? std::optional(list->value) : std::nullopt;
}

std::optional<FilterResponseContentType> CustomFilterExpression::responseContentType() const
{
    const auto* list = std::get_if<FilterListExpression<FilterResponseContentType>>(&value_);
    return list ? std::optional(list->value) : std::nullopt;
}

bool CustomFilterExpression::evaluate(const FilterSubjectValue& value) const
{
    return std::visit(
        [&value](const auto& kind) -> bool {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, FilterBooleanExpression>) {
                const auto* flag = std::get_if<bool>(&value);
                return flag && *flag == kind.value;
            } else if constexpr (std::is_same_v<K, Text>) {
                return evaluateText(kind, value);
            } else if constexpr (std::is_same_v<K, Pair>) {
                return evaluatePair(kind, value);
            } else if constexpr (std::is_same_v<K, Method>) {
                return evaluateMethod(kind, value);
            } else if constexpr (std::is_same_v<K, FilterNumericExpression>) {
                const auto v = integerValue(value);
                return v && kind.baseline && compare(kind.comparisonOperator, *v, *kind.baseline, kind.upperBound);
            } else if constexpr (std::is_same_v<K, FilterSizeExpression>) {
                const auto v = integerValue(value);
                if (!v || !kind.baseline || *kind.baseline < 0)
                    return false;
                qint64 threshold = 0;
                if (__builtin_mul_overflow(*kind.baseline, multiplier(kind.unit), &threshold))
                    return false;
                return compare(kind.comparisonOperator, *v, threshold);
            } else if constexpr (std::is_same_v<K, FilterHTTPVersionExpression>) {
                const auto* version = std::get_if<HTTPVersion>(&value);
                // Both enumerations are ordered 1.0, 1.1, 2 (and the flow's 3 above).
                return version
                       && compare(kind.comparisonOperator, static_cast<int>(*version), static_cast<int>(kind.value));
            } else if constexpr (std::is_same_v<K, FilterDateTimeExpression>) {
                const auto* date = std::get_if<QDateTime>(&value);
                return date && compare(kind.comparisonOperator(), *date, kind.baseline(), kind.upperBound());
            } else {
                return evaluateList(kind.value, value);
            }
        },
        value_);
}

bool CustomFilterExpression::evaluateText(const Text& text, const FilterSubjectValue& value)
{
    const auto* string = std::get_if<QString>(&value);
    const auto* raw = std::get_if<RawString>(&value);
    if (!string && !raw)
        return text.comparisonOperator == StringOp::isEmpty;
    const bool empty = string ? string->isEmpty() : raw->isEmpty();
    if (text.comparisonOperator == StringOp::isEmpty)
        return empty;
    if (text.comparisonOperator == StringOp::isNotEmpty)
        return !empty;
    const auto& matcher = cached(
        text.matcher, [&text] { return filterMatcher(text.comparisonOperator, text.value, text.usesWildcards); });
    if (!matcher)
        return false;
    const bool found = string ? matcher->isMatch(*string) : matcher->isMatch(*raw);
    return found != isNegative(text.comparisonOperator);
}

bool CustomFilterExpression::evaluatePair(const Pair& pair, const FilterSubjectValue& value)
{
    const auto* pairs = std::get_if<std::vector<KeyValue>>(&value);
    if (!pairs)
        return false;
    const std::shared_ptr<const EngineTextMatcher>* keyMatcher = nullptr;
    if (pair.usesWildcards)
        keyMatcher = &cached(pair.keyMatcher, [&pair] { return filterMatcher(StringOp::equals, pair.key, true); });
    const auto nameMatches = [&](const KeyValue& kv) {
        if (keyMatcher)
            return *keyMatcher && (*keyMatcher)->isMatch(kv.key());
        return asciiCaseInsensitiveEquals(kv.key(), pair.key);
    };
    switch (pair.comparisonOperator) {
    case StringOp::isEmpty:
        return std::ranges::all_of(*pairs,
                                   [&](const KeyValue& kv) { return !nameMatches(kv) || kv.value().isEmpty(); });
    case StringOp::isNotEmpty:
        return std::ranges::any_of(*pairs,
                                   [&](const KeyValue& kv) { return nameMatches(kv) && !kv.value().isEmpty(); });
    default:
        break;
    }
    const auto& valueMatcher = cached(
        pair.valueMatcher, [&pair] { return filterMatcher(pair.comparisonOperator, pair.value, pair.usesWildcards); });
    if (!valueMatcher)
        return false;
    const bool hit = std::ranges::any_of(
        *pairs, [&](const KeyValue& kv) { return nameMatches(kv) && valueMatcher->isMatch(kv.value()); });
    return hit != isNegative(pair.comparisonOperator);
}

bool CustomFilterExpression::evaluateMethod(const Method& method, const FilterSubjectValue& value)
{
    const auto* text = std::get_if<QString>(&value);
    if (!text)
        return false;
    if (method.selection != FilterHTTPMethod::inList)
        return *text == rawValue(method.selection);
    if (!method.methods) {
        const QStringList names = methodListNames(method.listValue);
        method.methods = QSet<QString>(names.begin(), names.end());
    }
    return method.methods->contains(*text);
}

SessionFilterEvaluation CustomFilterCriterion::evaluate(const Flow& flow) const
{
    if (subject == FilterSubject::requestContentType) {
        const auto expected = expression.requestContentType();
        const bool accepts = expected && expression.evaluate(filterValue(flow, subject));
        return evaluateRequestContentType(flow, expected, accepts);
    }
    if (subject == FilterSubject::responseContentType) {
        return evaluateResponseContentType(flow, expression.responseContentType(),
                                           [&] { return expression.evaluate(filterValue(flow, subject)); });
    }
    if (auto waiting = filterReadiness(flow, subject))
        return *waiting;
    return expression.evaluate(filterValue(flow, subject)) ? SessionFilterEvaluation::match()
                                                           : SessionFilterEvaluation::noMatch();
}

CustomFilterMatcher::CustomFilterMatcher(const FilterRule& rule)
    : name_(rule.name()), modifier_(rule.modifier()), evaluatesSameSubjectAsAny_(rule.evaluatesSameSubjectAsAny())
{
    for (const auto& criterion : rule.criteria()) {
        if (!criterion->isEnabled() || !criterion->expression().isValid())
            continue;
        criteria_.push_back(
            {criterion->subject(), CustomFilterExpression(criterion->expression(), rule.usesWildcardMatching())});
    }
}

const std::vector<std::vector<const CustomFilterCriterion*>>& CustomFilterMatcher::groupedCriteria() const
{
    if (!groupedCriteria_) {
        std::vector<std::vector<const CustomFilterCriterion*>> groups;
        std::vector<FilterSubject> subjects;
        for (const auto& criterion : criteria_) {
            const auto it = std::ranges::find(subjects, criterion.subject);
            if (it == subjects.end()) {
                subjects.push_back(criterion.subject);
                groups.push_back({&criterion});
            } else {
                groups[static_cast<size_t>(it - subjects.begin())].push_back(&criterion);
            }
        }
        groupedCriteria_ = std::move(groups);
    }
    return *groupedCriteria_;
}

SessionFilterEvaluation CustomFilterMatcher::evaluate(const Flow& flow) const
{
    if (criteria_.empty())
        return SessionFilterEvaluation::noMatch();
    SessionRematchTrigger collected;
    const auto finish = [&collected](SessionFilterEvaluation otherwise) {
        return collected.isEmpty() ? otherwise : SessionFilterEvaluation::pending(collected);
    };

    switch (modifier_) {
    case FilterRuleModifier::all:
        if (evaluatesSameSubjectAsAny_) {
            for (const auto& group : groupedCriteria()) {
                SessionRematchTrigger groupWaits;
                bool holds = false;
                for (const auto* criterion : group) {
                    const auto answer = criterion->evaluate(flow);
                    if (answer.isMatch()) {
                        holds = true;
                        break;
                    }
                    groupWaits |= answer.triggers();
                }
                if (holds)
                    continue;
                if (groupWaits.isEmpty())
                    return SessionFilterEvaluation::noMatch();
                collected |= groupWaits;
            }
            return finish(SessionFilterEvaluation::match());
        }
        for (const auto& criterion : criteria_) {
            const auto answer = criterion.evaluate(flow);
            if (answer.isNoMatch())
                return answer;
            collected |= answer.triggers();
        }
        return finish(SessionFilterEvaluation::match());
    case FilterRuleModifier::any:
        for (const auto& criterion : criteria_) {
            const auto answer = criterion.evaluate(flow);
            if (answer.isMatch())
                return answer;
            collected |= answer.triggers();
        }
        return finish(SessionFilterEvaluation::noMatch());
    case FilterRuleModifier::none:
        for (const auto& criterion : criteria_) {
            const auto answer = criterion.evaluate(flow);
            if (answer.isMatch())
                return SessionFilterEvaluation::noMatch();
            collected |= answer.triggers();
        }
        return finish(SessionFilterEvaluation::match());
    }
    return SessionFilterEvaluation::noMatch();
}

} // namespace vardun
