#pragma once

// The search bar's quick-query language: a parser that turns any text into
// a list of expressions (what it cannot read becomes an invalid expression,
// never an error) and the completions of a "#" word. The grammar is in
// docs/query-language.md.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::query {

// The numbers are the values of the C records.
enum class ExpressionKind : uint32_t {
    invalid = 1,
    text = 2,
    pair = 3,
    size = 4,
    numeric = 5,
    ordinal = 6,
    command = 7
};
enum class Field : uint32_t {
    url = 1,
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
enum class PatternOperator : uint32_t {
    wildcardEquals = 1,
    wildcardContains = 2,
    directEquals = 3,
    directContains = 4
};
enum class ComparisonOperator : uint32_t {
    equalTo = 1,
    greaterThan = 2,
    greaterThanOrEqualTo = 3,
    lessThan = 4,
    lessThanOrEqualTo = 5
};
enum class Command : uint32_t { help = 1 };
// The form of expression a field takes.
enum class FieldForm : uint32_t { text = 1, pair = 2, size = 3, numeric = 4 };

struct FieldInfo {
    Field field;
    std::string_view name;
    // One or two forms, in the order suggestions list them.
    std::array<FieldForm, 2> forms;
    size_t formCount;
};
// In field order.
const std::array<FieldInfo, 16>& fields();
// Exact, ASCII case-insensitive.
const FieldInfo* fieldNamed(std::string_view name);
constexpr std::string_view kHelpCommandName = "help";

// Byte offsets into the parsed text, end exclusive.
struct Range {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const Range&) const = default;
};

struct Pattern {
    std::string source; // as written, quotes and escapes included
    // Compiles with the engine's default configuration, but for a direct
    // pattern, which is found as its text (too long a text is too large
    // an expression).
    std::string regex;
    std::string text; // a direct pattern's, quotes removed and escapes resolved
    PatternOperator op = PatternOperator::directContains;
    bool operator==(const Pattern&) const = default;
};

// One parsed term; only the members of its kind mean anything.
struct Expression {
    ExpressionKind kind = ExpressionKind::invalid;
    Range source;
    std::optional<Range> prefix;
    Field field = Field::url;
    Pattern pattern; // text
    Pattern key;     // pair
    Pattern value;   // pair
    ComparisonOperator comparison = ComparisonOperator::equalTo;
    uint64_t bytes = 0;           // size
    std::vector<uint64_t> values; // numeric, ordinal
    Command command = Command::help;
};

// Most values one list may expand to (ranges included); more is invalid.
constexpr size_t kMaxListValues = 10'000;

std::vector<Expression> parse(std::string_view text);

struct Suggestion {
    enum class Kind : uint32_t { field = 0, command = 1 };
    Kind kind = Kind::field;
    FieldForm form = FieldForm::text;
    Field field = Field::url;
    Command command = Command::help;
    bool operator==(const Suggestion&) const = default;
};

// What may complete "#" + `typed`: fields whose name starts with it, then
// fields with a later word of their name starting with it ("body" finds
// request-body), each once per form; then the help command when its name
// starts with it. ASCII case-insensitive.
std::vector<Suggestion> suggestions(std::string_view typed);

} // namespace ostra::query
