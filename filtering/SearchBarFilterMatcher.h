#pragma once

// The session filter of the search bar's query.

#include "app/sessions/SessionFiltering.h"
#include "core/EngineRegex.h"
#include "core/QuickQuery.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

// One compiled pattern of a query term.
struct SearchBarFilterPattern {
    QString source;
    bool matchesNewlines = false;
    std::shared_ptr<const EngineRegex> regex; // never null

    // A plain ASCII text without wildcards, quotes or escapes is compared
    // as text, ignoring case, instead of through the engine: the same
    // answer at a fraction of the cost, which is what lets a query answer
    // on a million flows while the user types.
    enum class Literal { none, anything, contains, equals };
    Literal literal = Literal::none;

    bool finds(const QString& text) const;

    // Compiles a parsed pattern, case-insensitive; nothing when the engine
    // refuses it.
    static std::optional<SearchBarFilterPattern> compile(const CompiledQuickQueryPattern& pattern,
                                                         bool matchesNewlines);
};

// Decides flows by every term of a parsed query (all must hold); command
// terms are skipped. Patterns are compiled once, here. Immutable once made.
//
// A query that holds a term the parser did not understand, or a pattern the
// engine cannot compile, filters nothing away: while the user is still
// typing a term, the list keeps showing every flow rather than none.
class SearchBarFilterMatcher final : public SessionFiltering {
public:
    using Expressions = std::vector<std::shared_ptr<const ParsedQuickQueryExpression>>;

    explicit SearchBarFilterMatcher(const Expressions& expressions);

    // The filter the search bar installs for `query`: none when the query
    // holds nothing but commands, or cannot be used (see above).
    static std::shared_ptr<const SearchBarFilterMatcher> make(const ParsedQuickQuery& query);

    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    // The texts and lists the first condition reads.
    void prefetch(const Flow& flow) const override;

    // Whether a term could not be used; such a matcher lets every flow pass.
    bool isInvalid() const { return isInvalid_; }
    // The number of conditions evaluated per flow.
    size_t conditionCount() const { return conditions_.size(); }
    // Whether a condition searches a body (the costly ones).
    bool searchesBodies() const;

private:
    struct TextCondition {
        ParsedQuickQueryField field;
        SearchBarFilterPattern pattern;
    };
    struct PairCondition {
        ParsedQuickQueryField field;
        SearchBarFilterPattern name;
        SearchBarFilterPattern value;
    };
    struct SizeCondition {
        std::shared_ptr<const ParsedQuickQuerySizeExpression> expression;
    };
    struct OrdinalCondition {
        std::shared_ptr<const ParsedQuickQueryOrdinalExpression> expression;
    };
    struct NumericCondition {
        std::shared_ptr<const ParsedQuickQueryNumericExpression> expression;
    };
    using RuntimeCondition =
        std::variant<TextCondition, PairCondition, SizeCondition, OrdinalCondition, NumericCondition>;

    static SessionFilterEvaluation evaluateText(const TextCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluatePair(const PairCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluateSize(const SizeCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluateOrdinal(const OrdinalCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluateNumeric(const NumericCondition& condition, const Flow& flow);

    std::vector<RuntimeCondition> conditions_;
    bool isInvalid_ = false;
};

} // namespace vardun
