#pragma once

// The search bar's query, parsed by the engine and copied into values.

#include "foundation/settings_keys/RawValueEnum.h"
#include "ostra.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vardun {

enum class ParsedQuickQueryExpressionKind { invalid, text, pair, size, ordinal, numeric, command };
// Any value the engine does not define is `invalid`.
ParsedQuickQueryExpressionKind parsedQuickQueryExpressionKind(uint32_t engineValue);

enum class ParsedQuickQueryCommand { help };
enum class ParsedQuickQueryPatternOperator { wildcardEquals, wildcardContains, directEquals, directContains };
enum class ParsedQuickQueryComparisonOperator {
    equalTo,
    greaterThan,
    greaterThanOrEqualTo,
    lessThan,
    lessThanOrEqualTo
};

// The engine values are the position + 1 in each enumeration; nothing for
// a value outside them.
std::optional<ParsedQuickQueryCommand> parsedQuickQueryCommand(uint32_t engineValue);
std::optional<ParsedQuickQueryPatternOperator> parsedQuickQueryPatternOperator(uint32_t engineValue);
std::optional<ParsedQuickQueryComparisonOperator> parsedQuickQueryComparisonOperator(uint32_t engineValue);

// All comparisons are unsigned. A negative value never matches.
bool matches(ParsedQuickQueryComparisonOperator op, int64_t value, uint64_t reference);
bool matches(ParsedQuickQueryComparisonOperator op, uint64_t value, uint64_t reference);
// `equalTo`: the value equals any reference; the others compare with the
// first one. An empty list never matches.
bool matches(ParsedQuickQueryComparisonOperator op, uint64_t value, const std::vector<uint64_t>& references);

enum class ParsedQuickQueryField {
    url,
    host,
    path,
    query,
    header,
    requestHeader,
    responseHeader,
    requestBody,
    responseBody,
    status,
    mimeType,
    remoteIP,
    notes,
    size,
    upload,
    download,
};

template <>
struct RawValues<ParsedQuickQueryField> {
    static constexpr std::array<std::pair<ParsedQuickQueryField, const char*>, 16> cases {{
        {ParsedQuickQueryField::url, "url"},
        {ParsedQuickQueryField::host, "host"},
        {ParsedQuickQueryField::path, "path"},
        {ParsedQuickQueryField::query, "query"},
        {ParsedQuickQueryField::header, "header"},
        {ParsedQuickQueryField::requestHeader, "request-header"},
        {ParsedQuickQueryField::responseHeader, "response-header"},
        {ParsedQuickQueryField::requestBody, "request-body"},
        {ParsedQuickQueryField::responseBody, "response-body"},
        {ParsedQuickQueryField::status, "status"},
        {ParsedQuickQueryField::mimeType, "mime-type"},
        {ParsedQuickQueryField::remoteIP, "remote-ip"},
        {ParsedQuickQueryField::notes, "notes"},
        {ParsedQuickQueryField::size, "size"},
        {ParsedQuickQueryField::upload, "upload"},
        {ParsedQuickQueryField::download, "download"},
    }};
};

inline size_t qHash(ParsedQuickQueryField value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

std::optional<ParsedQuickQueryField> parsedQuickQueryField(uint32_t engineValue);
// Whether a search of the field lets "." match line breaks (bodies, notes).
bool matchesNewlines(ParsedQuickQueryField field);

// Byte offsets into the UTF-8 form of the parsed text, end exclusive.
struct ParsedQuickQueryRange {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const ParsedQuickQueryRange&) const = default;
};

struct CompiledQuickQueryPattern {
    QString source;       // as written
    QString regexPattern; // for EngineRegex; a direct pattern's may be too large
    // A direct pattern's text, quotes removed and escapes resolved: found as
    // it is written (EngineLiteral), at any length.
    QString text;
    ParsedQuickQueryPatternOperator patternOperator = ParsedQuickQueryPatternOperator::directContains;
    bool operator==(const CompiledQuickQueryPattern&) const = default;
};

class ParsedQuickQueryExpression {
public:
    virtual ~ParsedQuickQueryExpression() = default;

    ParsedQuickQueryExpressionKind kind = ParsedQuickQueryExpressionKind::invalid;
    ParsedQuickQueryRange sourceRange;
    std::optional<ParsedQuickQueryRange> prefixRange;

protected:
    ParsedQuickQueryExpression() = default;
    explicit ParsedQuickQueryExpression(const ostra_quick_query_expression_header& header);
};

class ParsedQuickQueryInvalidExpression : public ParsedQuickQueryExpression {
public:
    // Kind `invalid`, range 0 to 0, no prefix: what stands in for a record
    // that could not be read.
    ParsedQuickQueryInvalidExpression();
    explicit ParsedQuickQueryInvalidExpression(const ostra_quick_query_invalid_expression& record);
};

class ParsedQuickQueryTextExpression : public ParsedQuickQueryExpression {
public:
    // Throws std::invalid_argument for a record it cannot represent.
    explicit ParsedQuickQueryTextExpression(const ostra_quick_query_text_expression& record);
    ParsedQuickQueryField field;
    CompiledQuickQueryPattern pattern;
};

class ParsedQuickQueryPairExpression : public ParsedQuickQueryExpression {
public:
    explicit ParsedQuickQueryPairExpression(const ostra_quick_query_pair_expression& record);
    ParsedQuickQueryField field;
    CompiledQuickQueryPattern keyPattern;
    CompiledQuickQueryPattern valuePattern;
};

class ParsedQuickQuerySizeExpression : public ParsedQuickQueryExpression {
public:
    explicit ParsedQuickQuerySizeExpression(const ostra_quick_query_size_expression& record);
    ParsedQuickQueryField field;
    ParsedQuickQueryComparisonOperator comparisonOperator;
    uint64_t bytes = 0;

    // False for a negative size.
    bool matches(int64_t size) const;
};

class ParsedQuickQueryOrdinalExpression : public ParsedQuickQueryExpression {
public:
    explicit ParsedQuickQueryOrdinalExpression(const ostra_quick_query_ordinal_expression& record);
    ParsedQuickQueryComparisonOperator comparisonOperator;
    std::vector<uint64_t> values;

    // False for a flow number of 0 or less (not numbered yet).
    bool matches(int64_t flowNumber) const;
};

class ParsedQuickQueryNumericExpression : public ParsedQuickQueryExpression {
public:
    explicit ParsedQuickQueryNumericExpression(const ostra_quick_query_numeric_expression& record);
    ParsedQuickQueryField field;
    ParsedQuickQueryComparisonOperator comparisonOperator;
    std::vector<uint64_t> values;

    bool matches(uint64_t value) const;
};

class ParsedQuickQueryCommandExpression : public ParsedQuickQueryExpression {
public:
    explicit ParsedQuickQueryCommandExpression(const ostra_quick_query_command_expression& record);
    ParsedQuickQueryCommand command;
};

// Where a parse's records come from: the engine's parse result, or a test.
class QuickQueryRecordSource {
public:
    virtual ~QuickQueryRecordSource() = default;
    virtual int64_t expressionCount() const = 0;
    virtual uint32_t expressionKind(int64_t index) const = 0;
    virtual ostra_quick_query_invalid_expression invalidExpression(int64_t index) const = 0;
    virtual ostra_quick_query_text_expression textExpression(int64_t index) const = 0;
    virtual ostra_quick_query_pair_expression pairExpression(int64_t index) const = 0;
    virtual ostra_quick_query_size_expression sizeExpression(int64_t index) const = 0;
    virtual ostra_quick_query_ordinal_expression ordinalExpression(int64_t index) const = 0;
    virtual ostra_quick_query_numeric_expression numericExpression(int64_t index) const = 0;
    virtual ostra_quick_query_command_expression commandExpression(int64_t index) const = 0;
};

struct ParsedQuickQuery {
    // Parses with the engine; never fails: what cannot be read or
    // represented is an invalid expression in its place.
    explicit ParsedQuickQuery(const QString& text);
    // The expressions of `records`, by the same rules. A negative count (a
    // parse that failed) gives one invalid expression, so that the search
    // shows nothing rather than everything.
    static ParsedQuickQuery fromRecords(const QuickQueryRecordSource& records);

    std::vector<std::shared_ptr<const ParsedQuickQueryExpression>> expressions;

private:
    ParsedQuickQuery() = default;
};

} // namespace vardun
