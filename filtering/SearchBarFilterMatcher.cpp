#include "filtering/SearchBarFilterMatcher.h"

#include "core/flows/Body.h"
#include "core/flows/Flow.h"
#include "core/flows/MIME.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "core/handles/Utf8Text.h"
#include "filtering/FlowReadiness.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace vardun {

namespace {

using Field = ParsedQuickQueryField;
using Kind = ParsedQuickQueryExpressionKind;
using QueryOp = ParsedQuickQueryComparisonOperator;

const SessionFilterEvaluation kMatch = SessionFilterEvaluation::match();
const SessionFilterEvaluation kNoMatch = SessionFilterEvaluation::noMatch();

SessionFilterEvaluation answer(bool matched)
{
    return matched ? kMatch : kNoMatch;
}

SessionFilterEvaluation waitFor(SessionRematchTrigger trigger)
{
    return SessionFilterEvaluation::pending(trigger);
}

using Literal = SearchBarFilterPattern::Literal;
using PatternOperator = ParsedQuickQueryPatternOperator;

// Printable ASCII without the characters that quote or escape.
bool isPlainText(const QString& text)
{
    return std::ranges::all_of(text, [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x7f && u != u'"' && u != u'\\';
    });
}

Literal literalOf(const CompiledQuickQueryPattern& pattern)
{
    if (pattern.regexPattern.isEmpty())
        return Literal::anything;
    if (!isPlainText(pattern.source) || pattern.source.isEmpty())
        return Literal::none;
    // The engine's own pattern for the text tells that the text is all
    // there is to it.
    const QString escaped = EngineRegex::escapedPattern(pattern.source);
    if (pattern.patternOperator == PatternOperator::directContains && pattern.regexPattern == escaped)
        return Literal::contains;
    if (pattern.patternOperator == PatternOperator::directEquals
        && pattern.regexPattern == QStringLiteral("\\A(?:") + escaped + QStringLiteral(")\\z"))
        return Literal::equals;
    return Literal::none;
}

} // namespace

std::optional<SearchBarFilterPattern> SearchBarFilterPattern::compile(const CompiledQuickQueryPattern& pattern,
                                                                      bool matchesNewlines)
{
    auto options = EngineRegex::defaultOptions(true);
    if (matchesNewlines)
        options |= EngineRegex::Options::dotMatchesNewLine;
    try {
        switch (pattern.patternOperator) {
        case PatternOperator::directContains:
        case PatternOperator::directEquals: {
            const auto anchor = pattern.patternOperator == PatternOperator::directEquals
                                    ? EngineLiteral::Anchor::whole
                                    : EngineLiteral::Anchor::anywhere;
            return SearchBarFilterPattern {pattern.source, matchesNewlines,
                                           EngineTextMatcher::literal(pattern.text, {true, false, anchor}),
                                           literalOf(pattern)};
        }
        case PatternOperator::wildcardContains:
        case PatternOperator::wildcardEquals:
            break;
        }
        return SearchBarFilterPattern {
            pattern.source, matchesNewlines,
            EngineTextMatcher(std::make_shared<const EngineRegex>(pattern.regexPattern, options)), literalOf(pattern)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

std::optional<SearchBarFilterPattern> compile(const CompiledQuickQueryPattern& pattern, bool matchesNewlines)
{
    return SearchBarFilterPattern::compile(pattern, matchesNewlines);
}

bool patternFinds(const SearchBarFilterPattern& pattern, const std::optional<QString>& text)
{
    return text && pattern.finds(*text);
}

} // namespace

namespace {

// The literal kinds' answer on any Qt text type; nothing when the pattern
// needs its expression.
template <typename Text>
std::optional<bool> findsLiterally(const SearchBarFilterPattern& pattern, const Text& text)
{
    using Literal = SearchBarFilterPattern::Literal;
    switch (pattern.literal) {
    case Literal::anything:
        return true;
    case Literal::contains:
        return text.contains(pattern.source, Qt::CaseInsensitive);
    case Literal::equals:
        return text.compare(pattern.source, Qt::CaseInsensitive) == 0;
    case Literal::none:
        break;
    }
    return std::nullopt;
}

} // namespace

bool SearchBarFilterPattern::finds(const QString& text) const
{
    if (const auto answer = findsLiterally(*this, text))
        return *answer;
    return matcher.isMatch(text);
}

bool SearchBarFilterPattern::findsLatin1(QByteArrayView bytes) const
{
    const QLatin1StringView text(bytes);
    if (const auto answer = findsLiterally(*this, text))
        return *answer;
    return matcher.isMatch(QString(text));
}

bool SearchBarFilterPattern::findsUtf8(QByteArrayView bytes) const
{
    // ASCII reads the same either way; anything else is decoded as
    // headers() does, so that both answer alike.
    const bool ascii = std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (literal != Literal::none && ascii)
        return findsLatin1(bytes);
    return finds(decodeUtf8Lossy(bytes.data(), bytes.size()));
}

namespace {

bool anyFieldHit(const Message& message, const SearchBarFilterPattern& name, const SearchBarFilterPattern& value)
{
    return message.anyHeaderField([&](QByteArrayView fieldName, QByteArrayView fieldValue, bool utf8Value) {
        return name.findsUtf8(fieldName) && (utf8Value ? value.findsUtf8(fieldValue) : value.findsLatin1(fieldValue));
    });
}

bool anyPairHit(const std::vector<KeyValue>& pairs, const SearchBarFilterPattern& name,
                const SearchBarFilterPattern& value)
{
    return std::ranges::any_of(
        pairs, [&](const KeyValue& pair) { return name.finds(pair.key()) && value.finds(pair.value()); });
}

// The early answer for a size that can only grow, or nothing to wait.
std::optional<SessionFilterEvaluation> decideGrowingSize(QueryOp op, int64_t size, uint64_t bytes)
{
    const uint64_t s = size < 0 ? 0 : static_cast<uint64_t>(size);
    switch (op) {
    case QueryOp::equalTo:
    case QueryOp::lessThanOrEqualTo:
        if (s > bytes)
            return kNoMatch;
        break;
    case QueryOp::greaterThan:
        if (s > bytes)
            return kMatch;
        break;
    case QueryOp::greaterThanOrEqualTo:
        if (s >= bytes)
            return kMatch;
        break;
    case QueryOp::lessThan:
        if (s >= bytes)
            return kNoMatch;
        break;
    }
    return std::nullopt;
}

} // namespace

SearchBarFilterMatcher::SearchBarFilterMatcher(const Expressions& expressions)
{
    for (const auto& expression : expressions) {
        if (!expression || expression->kind == Kind::invalid) {
            isInvalid_ = true;
            matchesNothing_ = true;
            conditions_.assign(1, InvalidCondition {});
            return;
        }
    }
    int bodyConditionCount = 0;
    for (const auto& expression : expressions) {
        switch (expression->kind) {
        case Kind::command:
            continue;
        case Kind::text: {
            const auto* text = dynamic_cast<const ParsedQuickQueryTextExpression*>(expression.get());
            auto pattern = text ? compile(text->pattern, matchesNewlines(text->field)) : std::nullopt;
            if (!pattern)
                break;
            int bodyIndex = -1;
            if (text->field == Field::requestBody || text->field == Field::responseBody)
                bodyIndex = bodyConditionCount++;
            conditions_.emplace_back(TextCondition {text->field, std::move(*pattern), bodyIndex});
            continue;
        }
        case Kind::pair: {
            const auto* pair = dynamic_cast<const ParsedQuickQueryPairExpression*>(expression.get());
            auto name = pair ? compile(pair->keyPattern, false) : std::nullopt;
            auto value = name ? compile(pair->valuePattern, false) : std::nullopt;
            if (!value)
                break;
            conditions_.emplace_back(PairCondition {pair->field, std::move(*name), std::move(*value)});
            continue;
        }
        case Kind::size:
            if (auto size = std::dynamic_pointer_cast<const ParsedQuickQuerySizeExpression>(expression)) {
                conditions_.emplace_back(SizeCondition {std::move(size)});
                continue;
            }
            break;
        case Kind::ordinal:
            if (auto ordinal = std::dynamic_pointer_cast<const ParsedQuickQueryOrdinalExpression>(expression)) {
                conditions_.emplace_back(OrdinalCondition {std::move(ordinal)});
                continue;
            }
            break;
        case Kind::numeric:
            if (auto numeric = std::dynamic_pointer_cast<const ParsedQuickQueryNumericExpression>(expression)) {
                conditions_.emplace_back(NumericCondition {std::move(numeric)});
                continue;
            }
            break;
        case Kind::invalid:
            break;
        }
        // Only this term is spoiled; the others keep their conditions.
        conditions_.emplace_back(InvalidCondition {});
        matchesNothing_ = true;
    }
}

std::shared_ptr<const SearchBarFilterMatcher> SearchBarFilterMatcher::make(const ParsedQuickQuery& query)
{
    const bool filters = std::ranges::any_of(
        query.expressions, [](const auto& expression) { return !expression || expression->kind != Kind::command; });
    if (!filters)
        return nullptr;
    return std::make_shared<const SearchBarFilterMatcher>(query.expressions);
}

namespace {

size_t slotOf(const Flow* flow, size_t mask)
{
    auto h = reinterpret_cast<std::uintptr_t>(flow);
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h >> 20) & mask;
}

} // namespace

SearchBarFilterMatcher::BodyAnswers::BodyAnswers(size_t flowCount, size_t conditionCount)
    : conditionCount_(conditionCount)
{
    size_t capacity = 16;
    while (capacity < flowCount * 2)
        capacity *= 2;
    slots_.resize(capacity);
    answers_.reserve(flowCount * conditionCount);
}

void SearchBarFilterMatcher::BodyAnswers::add(const Flow& flow, const std::vector<Answer>& answers)
{
    const size_t mask = slots_.size() - 1;
    if ((count_ + 1) * 2 > slots_.size())
        return; // more flows than announced: they are read on the main thread
    size_t slot = slotOf(&flow, mask);
    while (slots_[slot].flow && slots_[slot].flow != &flow)
        slot = (slot + 1) & mask;
    if (slots_[slot].flow)
        return;
    slots_[slot] = {&flow, flow.flowID(), count_++};
    for (size_t c = 0; c < conditionCount_; ++c)
        answers_.push_back(c < answers.size() ? answers[c] : Answer {});
}

const SearchBarFilterMatcher::BodyAnswers::Answer* SearchBarFilterMatcher::BodyAnswers::find(const Flow& flow,
                                                                                             size_t condition) const
{
    if (condition >= conditionCount_)
        return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t slot = slotOf(&flow, mask); slots_[slot].flow; slot = (slot + 1) & mask) {
        if (slots_[slot].flow != &flow)
            continue;
        if (slots_[slot].flowID != flow.flowID())
            return nullptr;
        const auto& answer = answers_[slots_[slot].index * conditionCount_ + condition];
        return answer.length < 0 ? nullptr : &answer;
    }
    return nullptr;
}

std::vector<SearchBarFilterMatcher::BodyCondition> SearchBarFilterMatcher::bodyConditions() const
{
    std::vector<BodyCondition> conditions;
    for (const auto& condition : conditions_) {
        const auto* text = std::get_if<TextCondition>(&condition);
        if (text && text->bodyIndex >= 0)
            conditions.push_back({text->pattern.matcher, text->field == Field::responseBody});
    }
    return conditions;
}

std::shared_ptr<const SearchBarFilterMatcher> SearchBarFilterMatcher::withBodyAnswers(
    std::shared_ptr<const BodyAnswers> answers) const
{
    auto copy = std::make_shared<SearchBarFilterMatcher>(*this);
    copy->bodyAnswers_ = std::move(answers);
    return copy;
}

bool SearchBarFilterMatcher::bodyMatches(const TextCondition& condition, const Message& message, const Flow& flow) const
{
    const Body& body = message.body();
    if (bodyAnswers_ && condition.bodyIndex >= 0) {
        const auto* answer = bodyAnswers_->find(flow, static_cast<size_t>(condition.bodyIndex));
        if (answer && answer->length == body.length())
            return answer->matches;
    }
    const auto text = body.rawUTF8String(Body::stringSoftLimitBytes());
    return text && condition.pattern.matcher.isMatch(*text);
}

bool SearchBarFilterMatcher::searchesBodies() const
{
    return !matchesNothing() && std::ranges::any_of(conditions_, [](const RuntimeCondition& condition) {
        const auto* text = std::get_if<TextCondition>(&condition);
        return text && (text->field == Field::requestBody || text->field == Field::responseBody);
    });
}

void SearchBarFilterMatcher::prefetch(const Flow& flow) const
{
    if (conditions_.empty())
        return;
    const auto field = std::visit(
        [](const auto& c) -> std::optional<Field> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, TextCondition> || std::is_same_v<C, PairCondition>)
                return c.field;
            else
                return std::nullopt;
        },
        conditions_.front());
    if (!field)
        return;
    switch (*field) {
    case Field::url:
        __builtin_prefetch(flow.url()->string().constData());
        break;
    case Field::path:
        __builtin_prefetch(flow.url()->path().constData());
        break;
    case Field::header:
    case Field::requestHeader:
        flow.request()->prefetchHeaderFields();
        break;
    default:
        break;
    }
}

SessionFilterEvaluation SearchBarFilterMatcher::evaluate(const Flow& flow) const
{
    // A condition that never holds decides, whatever the others would say:
    // no body is read for it (no body search ran for such a matcher).
    if (matchesNothing_)
        return kNoMatch;
    SessionRematchTrigger waiting;
    for (const auto& condition : conditions_) {
        const auto result = std::visit(
            [this, &flow](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, TextCondition>)
                    return this->evaluateText(c, flow);
                else if constexpr (std::is_same_v<C, PairCondition>)
                    return evaluatePair(c, flow);
                else if constexpr (std::is_same_v<C, SizeCondition>)
                    return evaluateSize(c, flow);
                else if constexpr (std::is_same_v<C, OrdinalCondition>)
                    return evaluateOrdinal(c, flow);
                else if constexpr (std::is_same_v<C, NumericCondition>)
                    return evaluateNumeric(c, flow);
                else
                    return kNoMatch;
            },
            condition);
        if (result.isNoMatch())
            return kNoMatch;
        waiting |= result.triggers();
    }
    return waiting.isEmpty() ? kMatch : SessionFilterEvaluation::pending(waiting);
}

SessionFilterEvaluation SearchBarFilterMatcher::evaluateText(const TextCondition& condition, const Flow& flow) const
{
    const auto& pattern = condition.pattern;
    const auto& response = flow.response();
    // Waiting for a response that will never come would leave the flow
    // undecided for ever.
    const bool responseMayCome = !response && !responseWillNeverArrive(flow);
    switch (condition.field) {
    case Field::url:
        return answer(pattern.finds(flow.url()->string()));
    case Field::host:
        return answer(patternFinds(pattern, flow.url()->hostPort()));
    case Field::path:
        return answer(pattern.finds(flow.url()->path()));
    case Field::query:
        return answer(patternFinds(pattern, flow.url()->query()));
    case Field::requestBody: {
        const Request& request = *flow.request();
        if (!request.isCompleted() && request.canHaveBody())
            return waitFor(SessionRematchTrigger::requestCompleted);
        return answer(bodyMatches(condition, request, flow));
    }
    case Field::responseBody:
        if (responseMayCome)
            return waitFor(SessionRematchTrigger::responseCompleted);
        if (!response)
            return kNoMatch;
        if (!response->isCompleted() && response->canHaveBody())
            return waitFor(SessionRematchTrigger::responseCompleted);
        return answer(bodyMatches(condition, *response, flow));
    case Field::mimeType: {
        if (responseMayCome)
            return waitFor(SessionRematchTrigger::responseHeadAvailable);
        const MIME* mime = response ? response->mime() : nullptr;
        return answer(mime && pattern.finds(mime->essence()));
    }
    case Field::remoteIP: {
        const auto ip = flow.remoteIP();
        if (!ip && responseMayCome)
            return waitFor(SessionRematchTrigger::responseHeadAvailable);
        return answer(patternFinds(pattern, ip));
    }
    case Field::notes:
        if (responseMayCome)
            return waitFor(SessionRematchTrigger::responseHeadAvailable);
        return answer(patternFinds(pattern, flow.notes()));
    default:
        return kNoMatch;
    }
}

SessionFilterEvaluation SearchBarFilterMatcher::evaluatePair(const PairCondition& condition, const Flow& flow)
{
    const auto& response = flow.response();
    const bool responseMayCome = !response && !responseWillNeverArrive(flow);
    switch (condition.field) {
    case Field::query:
        return answer(anyPairHit(flow.url()->queryPairs(), condition.name, condition.value));
    case Field::header:
        if (anyFieldHit(*flow.request(), condition.name, condition.value))
            return kMatch;
        if (responseMayCome)
            return waitFor(SessionRematchTrigger::responseHeadAvailable);
        return answer(response && anyFieldHit(*response, condition.name, condition.value));
    case Field::requestHeader:
        return answer(anyFieldHit(*flow.request(), condition.name, condition.value));
    case Field::responseHeader:
        if (responseMayCome)
            return waitFor(SessionRematchTrigger::responseHeadAvailable);
        return answer(response && anyFieldHit(*response, condition.name, condition.value));
    default:
        return kNoMatch;
    }
}

SessionFilterEvaluation SearchBarFilterMatcher::evaluateSize(const SizeCondition& condition, const Flow& flow)
{
    const auto& expression = *condition.expression;
    const bool hasResponse = flow.hasResponse();
    const bool tunnel = flow.isTunneled();
    const bool neverResponds = responseWillNeverArrive(flow);
    int64_t size = 0;
    bool isFinal = false;
    SessionRematchTrigger trigger = SessionRematchTrigger::poll;
    switch (expression.field) {
    case Field::size: {
        size = (tunnel || hasResponse) ? flow.totalPayloadSize() : flow.uploadSize();
        isFinal = flow.isFlowCompleted() || neverResponds;
        const bool requestDone = flow.request()->isCompleted();
        if (!tunnel && requestDone && !hasResponse)
            trigger = SessionRematchTrigger::responseHeadAvailable;
        break;
    }
    case Field::upload:
        size = flow.uploadSize();
        isFinal = tunnel ? flow.isTunnelCompleted() : flow.request()->isCompleted();
        break;
    case Field::download:
        size = (tunnel || hasResponse) ? flow.downloadSize() : 0;
        isFinal = tunnel ? flow.isTunnelCompleted()
                         : ((hasResponse && flow.response()->isCompleted()) || neverResponds);
        if (!tunnel && !hasResponse)
            trigger = SessionRematchTrigger::responseHeadAvailable;
        break;
    default:
        return kNoMatch;
    }
    if (isFinal)
        return answer(expression.matches(size));
    if (auto decided = decideGrowingSize(expression.comparisonOperator, size, expression.bytes))
        return *decided;
    return waitFor(trigger);
}

SessionFilterEvaluation SearchBarFilterMatcher::evaluateOrdinal(const OrdinalCondition& condition, const Flow& flow)
{
    return answer(condition.expression->matches(flow.number()));
}

SessionFilterEvaluation SearchBarFilterMatcher::evaluateNumeric(const NumericCondition& condition, const Flow& flow)
{
    const auto& expression = *condition.expression;
    if (expression.field != Field::status)
        return kNoMatch;
    const auto& response = flow.response();
    if (!response) {
        if (responseWillNeverArrive(flow))
            return kNoMatch;
        return waitFor(SessionRematchTrigger::responseHeadAvailable);
    }
    return answer(expression.matches(response->statusCode()));
}

} // namespace vardun
