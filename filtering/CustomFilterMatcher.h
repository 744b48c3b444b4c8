#pragma once

// The session filter of one custom filter: a snapshot of its usable
// criteria, combined under All, Any or None.

#include "sessions/SessionFiltering.h"
#include "filtering/FilterExpressions.h"
#include "filtering/FilterRule.h"
#include "filtering/FlowFilterValues.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

// The runtime copy of a criterion's expression. Patterns and the method
// set are built on first use and kept (main thread only).
class CustomFilterExpression {
public:
    CustomFilterExpression(const FilterCriterionExpression& expression, bool usesWildcards);

    bool evaluate(const FilterSubjectValue& value) const;

    // The chosen content type of a content-type kind; none for other kinds.
    std::optional<FilterRequestContentType> requestContentType() const;
    std::optional<FilterResponseContentType> responseContentType() const;

private:
    // Not built yet, or built (a null pointer: no pattern).
    using MatcherCache = std::optional<std::shared_ptr<const EngineTextMatcher>>;

    struct Text {
        FilterStringExtOperator comparisonOperator;
        QString value;
        bool usesWildcards;
        mutable MatcherCache matcher;
    };
    struct Pair {
        FilterStringExtOperator comparisonOperator;
        QString key;
        QString value;
        bool usesWildcards;
        mutable MatcherCache keyMatcher;
        mutable MatcherCache valueMatcher;
    };
    struct Method {
        FilterHTTPMethod selection;
        QString listValue;
        mutable std::optional<QSet<QString>> methods;
    };
    using Value =
        std::variant<FilterBooleanExpression, Text, FilterNumericExpression, FilterSizeExpression, Method,
                     FilterHTTPVersionExpression, FilterListExpression<FilterHTTPScheme>,
                     FilterListExpression<FilterTransportProtocol>, FilterListExpression<FilterRequestContentType>,
                     FilterListExpression<FilterResponseContentType>, Pair, FilterDateTimeExpression>;

    static bool evaluateText(const Text& text, const FilterSubjectValue& value);
    static bool evaluatePair(const Pair& pair, const FilterSubjectValue& value);
    static bool evaluateMethod(const Method& method, const FilterSubjectValue& value);

    Value value_;
};

struct CustomFilterCriterion {
    FilterSubject subject;
    CustomFilterExpression expression;

    SessionFilterEvaluation evaluate(const Flow& flow) const;
};

class CustomFilterMatcher final : public SessionFiltering {
public:
    // Leaves out disabled criteria and those whose expression is not valid.
    explicit CustomFilterMatcher(const FilterRule& rule);
    CustomFilterMatcher(const CustomFilterMatcher&) = delete;
    CustomFilterMatcher& operator=(const CustomFilterMatcher&) = delete;

    SessionFilterEvaluation evaluate(const Flow& flow) const override;

    const QString& name() const { return name_; }
    size_t criterionCount() const { return criteria_.size(); }

private:
    const std::vector<std::vector<const CustomFilterCriterion*>>& groupedCriteria() const;

    QString name_;
    FilterRuleModifier modifier_;
    bool evaluatesSameSubjectAsAny_;
    std::vector<CustomFilterCriterion> criteria_;
    mutable std::optional<std::vector<std::vector<const CustomFilterCriterion*>>> groupedCriteria_;
};

} // namespace vardun
