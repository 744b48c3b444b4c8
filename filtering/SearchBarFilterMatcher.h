#pragma once

// The session filter of the search bar's query.

#include "sessions/SessionFiltering.h"
#include "core/handles/EngineTextMatcher.h"
#include "core/text/QuickQuery.h"

#include <QString>

#include <memory>
#include <QUuid>
#include <optional>
#include <variant>
#include <vector>

namespace vardun {

class Message;

// One compiled pattern of a query term.
struct SearchBarFilterPattern {
    QString source;
    bool matchesNewlines = false;
    // A wildcard pattern's expression, or a direct pattern's text, found as
    // it is written (all of a text for "="), whatever its length.
    EngineTextMatcher matcher;

    // A plain ASCII text without wildcards, quotes or escapes is compared
    // as text, ignoring case, instead of through the engine: the same
    // answer at a fraction of the cost, which is what lets a query answer
    // on a million flows while the user types.
    enum class Literal { none, anything, contains, equals };
    Literal literal = Literal::none;

    bool finds(const QString& text) const;
    // The same answers for text still in the engine's bytes, without
    // making a QString when the pattern is a literal.
    bool findsLatin1(QByteArrayView bytes) const;
    bool findsUtf8(QByteArrayView bytes) const;

    // Compiles a parsed pattern, case-insensitive; nothing when the engine
    // refuses it (a text without wildcards it never refuses).
    static std::optional<SearchBarFilterPattern> compile(const CompiledQuickQueryPattern& pattern,
                                                         bool matchesNewlines);
};

// Decides flows by every term of a parsed query (all must hold); command
// terms are skipped. Patterns are compiled once, here. Immutable once made.
//
// A matcher never lets a flow through on a term it cannot use: a term the
// parser did not understand makes the whole matcher answer noMatch, and a
// pattern the engine will not compile makes its own condition answer
// noMatch. The search bar sets no filter at all for a query that cannot be
// parsed (make()), so that while the user is still typing a term the list
// keeps showing every flow rather than none.
class SearchBarFilterMatcher final : public SessionFiltering {
public:
    using Expressions = std::vector<std::shared_ptr<const ParsedQuickQueryExpression>>;

    // A body condition's pattern and which body it reads.
    struct BodyCondition {
        EngineTextMatcher matcher;
        bool response = false;
    };
    // Answers of the body conditions worked out elsewhere (on a thread of
    // their own, SearchBarBodySearch.h): per flow of a snapshot, for each
    // body condition in bodyConditions() order, the body's length when it
    // was read and whether it matched. A body of the same length has the
    // same bytes, so its answer stands; any other body is read again. Flows
    // are found by address and checked by id (a flow that ended may have
    // left its address to another). One block of memory: a million answers
    // are made and dropped without a million allocations.
    class BodyAnswers {
    public:
        struct Answer {
            qint64 length = -1; // -1: nothing was read (no message)
            bool matches = false;
        };
        BodyAnswers(size_t flowCount, size_t conditionCount);
        // Once per flow, in any order.
        void add(const Flow& flow, const std::vector<Answer>& answers);
        // None when the flow was not in the snapshot.
        const Answer* find(const Flow& flow, size_t condition) const;

    private:
        struct Slot {
            const Flow* flow = nullptr;
            QUuid flowID;
            uint32_t index = 0;
        };
        size_t conditionCount_;
        std::vector<Slot> slots_;     // open addressing, a power of two
        std::vector<Answer> answers_; // index * conditionCount_ + condition
        uint32_t count_ = 0;
    };

    explicit SearchBarFilterMatcher(const Expressions& expressions);

    // The filter the search bar installs for `query`: none when the query
    // holds nothing but commands. A term the parser did not understand
    // makes a matcher that hides every flow.
    static std::shared_ptr<const SearchBarFilterMatcher> make(const ParsedQuickQuery& query);

    SessionFilterEvaluation evaluate(const Flow& flow) const override;
    // The texts and lists the first condition reads.
    void prefetch(const Flow& flow) const override;
    // Everything but a body: bodies are read through the body search's
    // answers or, on the main thread, from the flow's record.
    bool evaluatesConcurrently() const override { return !searchesBodies(); }

    // Whether a term could not be parsed; such a matcher hides every flow.
    bool isInvalid() const { return isInvalid_; }
    // Whether some condition can never hold (a term not parsed, a pattern
    // not compiled), so that no flow passes.
    bool matchesNothing() const { return matchesNothing_; }
    // The number of conditions evaluated per flow.
    size_t conditionCount() const { return conditions_.size(); }
    // Whether a condition searches a body (the costly ones); never for a
    // matcher that matches nothing, whose answers need no body.
    bool searchesBodies() const;
    std::vector<BodyCondition> bodyConditions() const;
    // The same matcher, taking its body answers from `answers`.
    std::shared_ptr<const SearchBarFilterMatcher> withBodyAnswers(std::shared_ptr<const BodyAnswers> answers) const;

private:
    struct TextCondition {
        ParsedQuickQueryField field;
        SearchBarFilterPattern pattern;
        int bodyIndex = -1; // its place among the body conditions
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
    // A term that cannot be used: it holds for no flow.
    struct InvalidCondition {};
    using RuntimeCondition =
        std::variant<TextCondition, PairCondition, SizeCondition, OrdinalCondition, NumericCondition, InvalidCondition>;

    SessionFilterEvaluation evaluateText(const TextCondition& condition, const Flow& flow) const;
    bool bodyMatches(const TextCondition& condition, const Message& message, const Flow& flow) const;
    static SessionFilterEvaluation evaluatePair(const PairCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluateSize(const SizeCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluateOrdinal(const OrdinalCondition& condition, const Flow& flow);
    static SessionFilterEvaluation evaluateNumeric(const NumericCondition& condition, const Flow& flow);

    std::vector<RuntimeCondition> conditions_;
    bool isInvalid_ = false;
    bool matchesNothing_ = false;
    std::shared_ptr<const BodyAnswers> bodyAnswers_;
};

} // namespace vardun
