// The quick-query parser and its completions behind the C records.

#include "ffi/Boundary.h"
#include "query/QuickQuery.h"

#include <string_view>
#include <vector>

struct ostra_quick_query {
    std::vector<ostra::query::Expression> expressions;
};

namespace {

// The records carry the enumerations' values as they are: each one must be
// the C header's, name by name, so reordering either side fails the build.
namespace query = ostra::query;
static_assert(static_cast<uint32_t>(query::ExpressionKind::invalid) == OSTRA_QUICK_QUERY_KIND_INVALID);
static_assert(static_cast<uint32_t>(query::ExpressionKind::text) == OSTRA_QUICK_QUERY_KIND_TEXT);
static_assert(static_cast<uint32_t>(query::ExpressionKind::pair) == OSTRA_QUICK_QUERY_KIND_PAIR);
static_assert(static_cast<uint32_t>(query::ExpressionKind::size) == OSTRA_QUICK_QUERY_KIND_SIZE);
static_assert(static_cast<uint32_t>(query::ExpressionKind::numeric) == OSTRA_QUICK_QUERY_KIND_NUMERIC);
static_assert(static_cast<uint32_t>(query::ExpressionKind::ordinal) == OSTRA_QUICK_QUERY_KIND_ORDINAL);
static_assert(static_cast<uint32_t>(query::ExpressionKind::command) == OSTRA_QUICK_QUERY_KIND_COMMAND);
static_assert(static_cast<uint32_t>(query::Field::url) == OSTRA_QUICK_QUERY_FIELD_URL);
static_assert(static_cast<uint32_t>(query::Field::host) == OSTRA_QUICK_QUERY_FIELD_HOST);
static_assert(static_cast<uint32_t>(query::Field::path) == OSTRA_QUICK_QUERY_FIELD_PATH);
static_assert(static_cast<uint32_t>(query::Field::query) == OSTRA_QUICK_QUERY_FIELD_QUERY);
static_assert(static_cast<uint32_t>(query::Field::header) == OSTRA_QUICK_QUERY_FIELD_HEADER);
static_assert(static_cast<uint32_t>(query::Field::requestHeader) == OSTRA_QUICK_QUERY_FIELD_REQUEST_HEADER);
static_assert(static_cast<uint32_t>(query::Field::responseHeader) == OSTRA_QUICK_QUERY_FIELD_RESPONSE_HEADER);
static_assert(static_cast<uint32_t>(query::Field::requestBody) == OSTRA_QUICK_QUERY_FIELD_REQUEST_BODY);
static_assert(static_cast<uint32_t>(query::Field::responseBody) == OSTRA_QUICK_QUERY_FIELD_RESPONSE_BODY);
static_assert(static_cast<uint32_t>(query::Field::status) == OSTRA_QUICK_QUERY_FIELD_STATUS);
static_assert(static_cast<uint32_t>(query::Field::mimeType) == OSTRA_QUICK_QUERY_FIELD_MIME_TYPE);
static_assert(static_cast<uint32_t>(query::Field::remoteIP) == OSTRA_QUICK_QUERY_FIELD_REMOTE_IP);
static_assert(static_cast<uint32_t>(query::Field::notes) == OSTRA_QUICK_QUERY_FIELD_NOTES);
static_assert(static_cast<uint32_t>(query::Field::size) == OSTRA_QUICK_QUERY_FIELD_SIZE);
static_assert(static_cast<uint32_t>(query::Field::upload) == OSTRA_QUICK_QUERY_FIELD_UPLOAD);
static_assert(static_cast<uint32_t>(query::Field::download) == OSTRA_QUICK_QUERY_FIELD_DOWNLOAD);
static_assert(static_cast<uint32_t>(query::PatternOperator::wildcardEquals)
              == OSTRA_QUICK_QUERY_PATTERN_WILDCARD_EQUALS);
static_assert(static_cast<uint32_t>(query::PatternOperator::wildcardContains)
              == OSTRA_QUICK_QUERY_PATTERN_WILDCARD_CONTAINS);
static_assert(static_cast<uint32_t>(query::PatternOperator::directEquals) == OSTRA_QUICK_QUERY_PATTERN_DIRECT_EQUALS);
static_assert(static_cast<uint32_t>(query::PatternOperator::directContains)
              == OSTRA_QUICK_QUERY_PATTERN_DIRECT_CONTAINS);
static_assert(static_cast<uint32_t>(query::ComparisonOperator::equalTo) == OSTRA_QUICK_QUERY_COMPARISON_EQUAL_TO);
static_assert(static_cast<uint32_t>(query::ComparisonOperator::greaterThan)
              == OSTRA_QUICK_QUERY_COMPARISON_GREATER_THAN);
static_assert(static_cast<uint32_t>(query::ComparisonOperator::greaterThanOrEqualTo)
              == OSTRA_QUICK_QUERY_COMPARISON_GREATER_THAN_OR_EQUAL_TO);
static_assert(static_cast<uint32_t>(query::ComparisonOperator::lessThan) == OSTRA_QUICK_QUERY_COMPARISON_LESS_THAN);
static_assert(static_cast<uint32_t>(query::ComparisonOperator::lessThanOrEqualTo)
              == OSTRA_QUICK_QUERY_COMPARISON_LESS_THAN_OR_EQUAL_TO);
static_assert(static_cast<uint32_t>(query::Command::help) == OSTRA_QUICK_QUERY_COMMAND_HELP);
static_assert(static_cast<uint32_t>(query::Suggestion::Kind::field) == OSTRA_QUICK_QUERY_SUGGESTION_FIELD);
static_assert(static_cast<uint32_t>(query::Suggestion::Kind::command) == OSTRA_QUICK_QUERY_SUGGESTION_COMMAND);
static_assert(static_cast<uint32_t>(query::FieldForm::text) == OSTRA_QUICK_QUERY_FIELD_FORM_TEXT);
static_assert(static_cast<uint32_t>(query::FieldForm::pair) == OSTRA_QUICK_QUERY_FIELD_FORM_PAIR);
static_assert(static_cast<uint32_t>(query::FieldForm::size) == OSTRA_QUICK_QUERY_FIELD_FORM_SIZE);
static_assert(static_cast<uint32_t>(query::FieldForm::numeric) == OSTRA_QUICK_QUERY_FIELD_FORM_NUMERIC);

using ostra::query::Expression;
using ostra::query::ExpressionKind;

constexpr uint32_t kInvalid = static_cast<uint32_t>(ExpressionKind::invalid);

const Expression* expressionAt(const ostra_quick_query* query, int64_t index)
{
    if (!query || index < 0 || static_cast<uint64_t>(index) >= query->expressions.size())
        return nullptr;
    return &query->expressions[static_cast<size_t>(index)];
}

// The expression at `index` when it is of `kind`.
const Expression* expressionOfKind(const ostra_quick_query* query, int64_t index, ExpressionKind kind)
{
    const Expression* e = expressionAt(query, index);
    return e && e->kind == kind ? e : nullptr;
}

ostra_quick_query_expression_header headerOf(const Expression& e)
{
    return ostra_quick_query_expression_header {
        static_cast<uint32_t>(e.kind),
        e.source.start,
        e.source.end,
        e.prefix.has_value(),
        e.prefix ? e.prefix->start : 0,
        e.prefix ? e.prefix->end : 0,
    };
}

ostra_quick_query_expression_header invalidHeader()
{
    return ostra_quick_query_expression_header {kInvalid, 0, 0, false, 0, 0};
}

ostra_quick_query_pattern patternOf(const ostra::query::Pattern& p)
{
    return ostra_quick_query_pattern {
        reinterpret_cast<const uint8_t*>(p.source.data()),
        p.source.size(),
        reinterpret_cast<const uint8_t*>(p.regex.data()),
        p.regex.size(),
        reinterpret_cast<const uint8_t*>(p.text.data()),
        p.text.size(),
        static_cast<uint32_t>(p.op),
    };
}

const uint64_t* valuesOf(const Expression& e)
{
    return e.values.empty() ? nullptr : e.values.data();
}

} // namespace

extern "C" {

ostra_quick_query* ostra_quick_query_parse(const uint8_t* text, size_t len)
{
    return ostra::guarded(nullptr, static_cast<ostra_quick_query*>(nullptr),
                          [&] { return new ostra_quick_query {ostra::query::parse(ostra::textOf(text, len))}; });
}

void ostra_quick_query_free(ostra_quick_query* query)
{
    delete query;
}

int64_t ostra_quick_query_get_expression_count(const ostra_quick_query* query)
{
    return query ? static_cast<int64_t>(query->expressions.size()) : 0;
}

uint32_t ostra_quick_query_get_expression_kind(const ostra_quick_query* query, int64_t index)
{
    const Expression* e = expressionAt(query, index);
    return e ? static_cast<uint32_t>(e->kind) : kInvalid;
}

ostra_quick_query_invalid_expression ostra_quick_query_get_invalid_expression(const ostra_quick_query* query,
                                                                              int64_t index)
{
    const Expression* e = expressionAt(query, index);
    return ostra_quick_query_invalid_expression {e ? headerOf(*e) : invalidHeader()};
}

ostra_quick_query_text_expression ostra_quick_query_get_text_expression(const ostra_quick_query* query, int64_t index)
{
    const Expression* e = expressionOfKind(query, index, ExpressionKind::text);
    if (!e)
        return ostra_quick_query_text_expression {invalidHeader(), 0, {nullptr, 0, nullptr, 0, nullptr, 0, 0}};
    return ostra_quick_query_text_expression {headerOf(*e), static_cast<uint32_t>(e->field), patternOf(e->pattern)};
}

ostra_quick_query_pair_expression ostra_quick_query_get_pair_expression(const ostra_quick_query* query, int64_t index)
{
    const Expression* e = expressionOfKind(query, index, ExpressionKind::pair);
    if (!e)
        return ostra_quick_query_pair_expression {
            invalidHeader(), 0, {nullptr, 0, nullptr, 0, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, nullptr, 0, 0}};
    return ostra_quick_query_pair_expression {headerOf(*e), static_cast<uint32_t>(e->field), patternOf(e->key),
                                              patternOf(e->value)};
}

ostra_quick_query_size_expression ostra_quick_query_get_size_expression(const ostra_quick_query* query, int64_t index)
{
    const Expression* e = expressionOfKind(query, index, ExpressionKind::size);
    if (!e)
        return ostra_quick_query_size_expression {invalidHeader(), 0, 0, 0};
    return ostra_quick_query_size_expression {headerOf(*e), static_cast<uint32_t>(e->field),
                                              static_cast<uint32_t>(e->comparison), e->bytes};
}

ostra_quick_query_ordinal_expression ostra_quick_query_get_ordinal_expression(const ostra_quick_query* query,
                                                                              int64_t index)
{
    const Expression* e = expressionOfKind(query, index, ExpressionKind::ordinal);
    if (!e)
        return ostra_quick_query_ordinal_expression {invalidHeader(), 0, nullptr, 0};
    return ostra_quick_query_ordinal_expression {headerOf(*e), static_cast<uint32_t>(e->comparison), valuesOf(*e),
                                                 e->values.size()};
}

ostra_quick_query_numeric_expression ostra_quick_query_get_numeric_expression(const ostra_quick_query* query,
                                                                              int64_t index)
{
    const Expression* e = expressionOfKind(query, index, ExpressionKind::numeric);
    if (!e)
        return ostra_quick_query_numeric_expression {invalidHeader(), 0, 0, nullptr, 0};
    return ostra_quick_query_numeric_expression {headerOf(*e), static_cast<uint32_t>(e->field),
                                                 static_cast<uint32_t>(e->comparison), valuesOf(*e), e->values.size()};
}

ostra_quick_query_command_expression ostra_quick_query_get_command_expression(const ostra_quick_query* query,
                                                                              int64_t index)
{
    const Expression* e = expressionOfKind(query, index, ExpressionKind::command);
    if (!e)
        return ostra_quick_query_command_expression {invalidHeader(), 0};
    return ostra_quick_query_command_expression {headerOf(*e), static_cast<uint32_t>(e->command)};
}

ostra_quick_query_suggestion_vec ostra_quick_query_suggestions(const uint8_t* text, size_t len)
{
    const ostra_quick_query_suggestion_vec none {nullptr, 0, 0};
    return ostra::guarded(nullptr, none, [&] {
        const auto found = ostra::query::suggestions(ostra::textOf(text, len));
        // One element at least, so that an empty list has a pointer too.
        auto* records = new ostra_quick_query_suggestion[found.empty() ? 1 : found.size()];
        for (size_t i = 0; i < found.size(); ++i) {
            records[i] = ostra_quick_query_suggestion {
                static_cast<uint32_t>(found[i].kind), static_cast<uint32_t>(found[i].form),
                static_cast<uint32_t>(found[i].field), static_cast<uint32_t>(found[i].command)};
        }
        return ostra_quick_query_suggestion_vec {records, found.size(), found.empty() ? 1 : found.size()};
    });
}

void ostra_quick_query_suggestions_free(ostra_quick_query_suggestion_vec* suggestions)
{
    if (!suggestions || !suggestions->ptr)
        return;
    delete[] suggestions->ptr;
    *suggestions = ostra_quick_query_suggestion_vec {nullptr, 0, 0};
}

} // extern "C"
