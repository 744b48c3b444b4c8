#include "core/text/QuickQuery.h"

#include <QByteArray>
#include <QStringDecoder>

#include <stdexcept>

namespace vardun {

namespace {

template <class E, size_t N>
std::optional<E> caseAt(uint32_t engineValue, const std::array<E, N>& cases)
{
    if (engineValue < 1 || engineValue > N)
        return std::nullopt;
    return cases[engineValue - 1];
}

// The engine's values count from 1 in these orders; each name must land on
// the C header's value, so reordering either side fails the build.
constexpr std::array kCommands {ParsedQuickQueryCommand::help};
constexpr std::array kPatternOperators {
    ParsedQuickQueryPatternOperator::wildcardEquals, ParsedQuickQueryPatternOperator::wildcardContains,
    ParsedQuickQueryPatternOperator::directEquals, ParsedQuickQueryPatternOperator::directContains};
constexpr std::array kComparisonOperators {
    ParsedQuickQueryComparisonOperator::equalTo, ParsedQuickQueryComparisonOperator::greaterThan,
    ParsedQuickQueryComparisonOperator::greaterThanOrEqualTo, ParsedQuickQueryComparisonOperator::lessThan,
    ParsedQuickQueryComparisonOperator::lessThanOrEqualTo};
static_assert(kCommands[OSTRA_QUICK_QUERY_COMMAND_HELP - 1] == ParsedQuickQueryCommand::help);
static_assert(kPatternOperators[OSTRA_QUICK_QUERY_PATTERN_WILDCARD_EQUALS - 1]
              == ParsedQuickQueryPatternOperator::wildcardEquals);
static_assert(kPatternOperators[OSTRA_QUICK_QUERY_PATTERN_WILDCARD_CONTAINS - 1]
              == ParsedQuickQueryPatternOperator::wildcardContains);
static_assert(kPatternOperators[OSTRA_QUICK_QUERY_PATTERN_DIRECT_EQUALS - 1]
              == ParsedQuickQueryPatternOperator::directEquals);
static_assert(kPatternOperators[OSTRA_QUICK_QUERY_PATTERN_DIRECT_CONTAINS - 1]
              == ParsedQuickQueryPatternOperator::directContains);
static_assert(kComparisonOperators[OSTRA_QUICK_QUERY_COMPARISON_EQUAL_TO - 1]
              == ParsedQuickQueryComparisonOperator::equalTo);
static_assert(kComparisonOperators[OSTRA_QUICK_QUERY_COMPARISON_GREATER_THAN - 1]
              == ParsedQuickQueryComparisonOperator::greaterThan);
static_assert(kComparisonOperators[OSTRA_QUICK_QUERY_COMPARISON_GREATER_THAN_OR_EQUAL_TO - 1]
              == ParsedQuickQueryComparisonOperator::greaterThanOrEqualTo);
static_assert(kComparisonOperators[OSTRA_QUICK_QUERY_COMPARISON_LESS_THAN - 1]
              == ParsedQuickQueryComparisonOperator::lessThan);
static_assert(kComparisonOperators[OSTRA_QUICK_QUERY_COMPARISON_LESS_THAN_OR_EQUAL_TO - 1]
              == ParsedQuickQueryComparisonOperator::lessThanOrEqualTo);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_URL - 1].first
              == ParsedQuickQueryField::url);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_HOST - 1].first
              == ParsedQuickQueryField::host);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_PATH - 1].first
              == ParsedQuickQueryField::path);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_QUERY - 1].first
              == ParsedQuickQueryField::query);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_HEADER - 1].first
              == ParsedQuickQueryField::header);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_REQUEST_HEADER - 1].first
              == ParsedQuickQueryField::requestHeader);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_RESPONSE_HEADER - 1].first
              == ParsedQuickQueryField::responseHeader);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_REQUEST_BODY - 1].first
              == ParsedQuickQueryField::requestBody);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_RESPONSE_BODY - 1].first
              == ParsedQuickQueryField::responseBody);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_STATUS - 1].first
              == ParsedQuickQueryField::status);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_MIME_TYPE - 1].first
              == ParsedQuickQueryField::mimeType);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_REMOTE_IP - 1].first
              == ParsedQuickQueryField::remoteIP);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_NOTES - 1].first
              == ParsedQuickQueryField::notes);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_SIZE - 1].first
              == ParsedQuickQueryField::size);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_UPLOAD - 1].first
              == ParsedQuickQueryField::upload);
static_assert(RawValues<ParsedQuickQueryField>::cases[OSTRA_QUICK_QUERY_FIELD_DOWNLOAD - 1].first
              == ParsedQuickQueryField::download);

template <class T>
T required(std::optional<T> value)
{
    if (!value)
        throw std::invalid_argument("a quick-query record value out of range");
    return *value;
}

QString utf8Text(const uint8_t* bytes, size_t len)
{
    if (!bytes)
        throw std::invalid_argument("a quick-query pattern without text");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(QByteArrayView(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(len)));
    if (decoder.hasError())
        throw std::invalid_argument("a quick-query pattern that is not UTF-8");
    return text;
}

CompiledQuickQueryPattern patternOf(const ostra_quick_query_pattern& record)
{
    return CompiledQuickQueryPattern {
        utf8Text(record.source, record.source_len),
        utf8Text(record.regex, record.regex_len),
        record.text ? utf8Text(record.text, record.text_len) : QString(),
        required(parsedQuickQueryPatternOperator(record.pattern_operator)),
    };
}

std::vector<uint64_t> valuesOf(const uint64_t* values, size_t count)
{
    if (!values || count == 0)
        return {};
    return std::vector<uint64_t>(values, values + count);
}

class EngineParse final : public QuickQueryRecordSource {
public:
    explicit EngineParse(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        handle_ = ostra_quick_query_parse(reinterpret_cast<const uint8_t*>(utf8.constData()),
                                          static_cast<size_t>(utf8.size()));
    }
    ~EngineParse() override { ostra_quick_query_free(handle_); }
    EngineParse(const EngineParse&) = delete;
    EngineParse& operator=(const EngineParse&) = delete;

    // A parse that failed (the engine ran out of memory) answers -1.
    int64_t expressionCount() const override { return handle_ ? ostra_quick_query_get_expression_count(handle_) : -1; }
    uint32_t expressionKind(int64_t i) const override { return ostra_quick_query_get_expression_kind(handle_, i); }
    ostra_quick_query_invalid_expression invalidExpression(int64_t i) const override
    {
        return ostra_quick_query_get_invalid_expression(handle_, i);
    }
    ostra_quick_query_text_expression textExpression(int64_t i) const override
    {
        return ostra_quick_query_get_text_expression(handle_, i);
    }
    ostra_quick_query_pair_expression pairExpression(int64_t i) const override
    {
        return ostra_quick_query_get_pair_expression(handle_, i);
    }
    ostra_quick_query_size_expression sizeExpression(int64_t i) const override
    {
        return ostra_quick_query_get_size_expression(handle_, i);
    }
    ostra_quick_query_ordinal_expression ordinalExpression(int64_t i) const override
    {
        return ostra_quick_query_get_ordinal_expression(handle_, i);
    }
    ostra_quick_query_numeric_expression numericExpression(int64_t i) const override
    {
        return ostra_quick_query_get_numeric_expression(handle_, i);
    }
    ostra_quick_query_command_expression commandExpression(int64_t i) const override
    {
        return ostra_quick_query_get_command_expression(handle_, i);
    }

private:
    ostra_quick_query* handle_ = nullptr;
};

std::shared_ptr<const ParsedQuickQueryExpression> build(const QuickQueryRecordSource& records, int64_t index)
{
    switch (parsedQuickQueryExpressionKind(records.expressionKind(index))) {
    case ParsedQuickQueryExpressionKind::invalid:
        return std::make_shared<ParsedQuickQueryInvalidExpression>(records.invalidExpression(index));
    case ParsedQuickQueryExpressionKind::text:
        return std::make_shared<ParsedQuickQueryTextExpression>(records.textExpression(index));
    case ParsedQuickQueryExpressionKind::pair:
        return std::make_shared<ParsedQuickQueryPairExpression>(records.pairExpression(index));
    case ParsedQuickQueryExpressionKind::size:
        return std::make_shared<ParsedQuickQuerySizeExpression>(records.sizeExpression(index));
    case ParsedQuickQueryExpressionKind::ordinal:
        return std::make_shared<ParsedQuickQueryOrdinalExpression>(records.ordinalExpression(index));
    case ParsedQuickQueryExpressionKind::numeric:
        return std::make_shared<ParsedQuickQueryNumericExpression>(records.numericExpression(index));
    case ParsedQuickQueryExpressionKind::command:
        return std::make_shared<ParsedQuickQueryCommandExpression>(records.commandExpression(index));
    }
    return std::make_shared<ParsedQuickQueryInvalidExpression>();
}

} // namespace

ParsedQuickQueryExpressionKind parsedQuickQueryExpressionKind(uint32_t engineValue)
{
    switch (engineValue) {
    case OSTRA_QUICK_QUERY_KIND_TEXT:
        return ParsedQuickQueryExpressionKind::text;
    case OSTRA_QUICK_QUERY_KIND_PAIR:
        return ParsedQuickQueryExpressionKind::pair;
    case OSTRA_QUICK_QUERY_KIND_SIZE:
        return ParsedQuickQueryExpressionKind::size;
    case OSTRA_QUICK_QUERY_KIND_NUMERIC:
        return ParsedQuickQueryExpressionKind::numeric;
    case OSTRA_QUICK_QUERY_KIND_ORDINAL:
        return ParsedQuickQueryExpressionKind::ordinal;
    case OSTRA_QUICK_QUERY_KIND_COMMAND:
        return ParsedQuickQueryExpressionKind::command;
    default:
        return ParsedQuickQueryExpressionKind::invalid;
    }
}

std::optional<ParsedQuickQueryCommand> parsedQuickQueryCommand(uint32_t engineValue)
{
    return caseAt(engineValue, kCommands);
}

std::optional<ParsedQuickQueryPatternOperator> parsedQuickQueryPatternOperator(uint32_t engineValue)
{
    return caseAt(engineValue, kPatternOperators);
}

std::optional<ParsedQuickQueryComparisonOperator> parsedQuickQueryComparisonOperator(uint32_t engineValue)
{
    return caseAt(engineValue, kComparisonOperators);
}

std::optional<ParsedQuickQueryField> parsedQuickQueryField(uint32_t engineValue)
{
    return caseAt(engineValue, allCases<ParsedQuickQueryField>());
}

bool matchesNewlines(ParsedQuickQueryField field)
{
    return field == ParsedQuickQueryField::requestBody || field == ParsedQuickQueryField::responseBody
           || field == ParsedQuickQueryField::notes;
}

bool matches(ParsedQuickQueryComparisonOperator op, uint64_t value, uint64_t reference)
{
    switch (op) {
    case ParsedQuickQueryComparisonOperator::equalTo:
        return value == reference;
    case ParsedQuickQueryComparisonOperator::greaterThan:
        return value > reference;
    case ParsedQuickQueryComparisonOperator::greaterThanOrEqualTo:
        return value >= reference;
    case ParsedQuickQueryComparisonOperator::lessThan:
        return value < reference;
    case ParsedQuickQueryComparisonOperator::lessThanOrEqualTo:
        return value <= reference;
    }
    return false;
}

bool matches(ParsedQuickQueryComparisonOperator op, int64_t value, uint64_t reference)
{
    return value >= 0 && matches(op, static_cast<uint64_t>(value), reference);
}

bool matches(ParsedQuickQueryComparisonOperator op, uint64_t value, const std::vector<uint64_t>& references)
{
    if (references.empty())
        return false;
    if (op != ParsedQuickQueryComparisonOperator::equalTo)
        return matches(op, value, references.front());
    for (uint64_t reference : references) {
        if (value == reference)
            return true;
    }
    return false;
}

ParsedQuickQueryExpression::ParsedQuickQueryExpression(const ostra_quick_query_expression_header& header)
    : kind(parsedQuickQueryExpressionKind(header.kind)), sourceRange {header.source_start, header.source_end}
{
    if (header.prefix_present)
        prefixRange = ParsedQuickQueryRange {header.prefix_start, header.prefix_end};
}

ParsedQuickQueryInvalidExpression::ParsedQuickQueryInvalidExpression() = default;

ParsedQuickQueryInvalidExpression::ParsedQuickQueryInvalidExpression(const ostra_quick_query_invalid_expression& record)
    : ParsedQuickQueryExpression(record.header)
{
    // Whatever the header says, this is the invalid expression.
    kind = ParsedQuickQueryExpressionKind::invalid;
}

ParsedQuickQueryTextExpression::ParsedQuickQueryTextExpression(const ostra_quick_query_text_expression& record)
    : ParsedQuickQueryExpression(record.header)
    , field(required(parsedQuickQueryField(record.field)))
    , pattern(patternOf(record.pattern))
{
}

ParsedQuickQueryPairExpression::ParsedQuickQueryPairExpression(const ostra_quick_query_pair_expression& record)
    : ParsedQuickQueryExpression(record.header)
    , field(required(parsedQuickQueryField(record.field)))
    , keyPattern(patternOf(record.key_pattern))
    , valuePattern(patternOf(record.value_pattern))
{
}

ParsedQuickQuerySizeExpression::ParsedQuickQuerySizeExpression(const ostra_quick_query_size_expression& record)
    : ParsedQuickQueryExpression(record.header)
    , field(required(parsedQuickQueryField(record.field)))
    , comparisonOperator(required(parsedQuickQueryComparisonOperator(record.comparison_operator)))
    , bytes(record.bytes)
{
}

bool ParsedQuickQuerySizeExpression::matches(int64_t size) const
{
    return vardun::matches(comparisonOperator, size, bytes);
}

ParsedQuickQueryOrdinalExpression::ParsedQuickQueryOrdinalExpression(const ostra_quick_query_ordinal_expression& record)
    : ParsedQuickQueryExpression(record.header)
    , comparisonOperator(required(parsedQuickQueryComparisonOperator(record.comparison_operator)))
    , values(valuesOf(record.values, record.values_len))
{
}

bool ParsedQuickQueryOrdinalExpression::matches(int64_t flowNumber) const
{
    return flowNumber > 0 && vardun::matches(comparisonOperator, static_cast<uint64_t>(flowNumber), values);
}

ParsedQuickQueryNumericExpression::ParsedQuickQueryNumericExpression(const ostra_quick_query_numeric_expression& record)
    : ParsedQuickQueryExpression(record.header)
    , field(required(parsedQuickQueryField(record.field)))
    , comparisonOperator(required(parsedQuickQueryComparisonOperator(record.comparison_operator)))
    , values(valuesOf(record.values, record.values_len))
{
}

bool ParsedQuickQueryNumericExpression::matches(uint64_t value) const
{
    return vardun::matches(comparisonOperator, value, values);
}

ParsedQuickQueryCommandExpression::ParsedQuickQueryCommandExpression(const ostra_quick_query_command_expression& record)
    : ParsedQuickQueryExpression(record.header), command(required(parsedQuickQueryCommand(record.command)))
{
}

ParsedQuickQuery::ParsedQuickQuery(const QString& text)
{
    *this = fromRecords(EngineParse(text));
}

ParsedQuickQuery ParsedQuickQuery::fromRecords(const QuickQueryRecordSource& records)
{
    ParsedQuickQuery query;
    const int64_t count = records.expressionCount();
    if (count < 0) {
        // A failed parse filters out everything rather than nothing.
        query.expressions.push_back(std::make_shared<ParsedQuickQueryInvalidExpression>());
        return query;
    }
    for (int64_t i = 0; i < count; ++i) {
        std::shared_ptr<const ParsedQuickQueryExpression> expression;
        try {
            expression = build(records, i);
        } catch (const std::invalid_argument&) {
            expression = std::make_shared<ParsedQuickQueryInvalidExpression>();
        }
        query.expressions.push_back(std::move(expression));
    }
    return query;
}

} // namespace vardun
