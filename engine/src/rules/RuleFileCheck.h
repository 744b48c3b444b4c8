#pragma once

// What the rules diagnosis finds wrong inside one rule file or general file:
// TOML that does not parse, and keys, values, patterns and addresses that the
// rules engine could not use. Positions are those of toml++ (1-based).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <toml++/toml.h>

namespace ostra::rules {

struct FileProblem {
    std::optional<size_t> line;
    std::optional<size_t> column;
    std::string message;
};

// The kinds of file the rules folder holds; the general ones by their stem.
enum class RuleFileKind { certificates, decryption, dnsOverride, logging, contentMapping, rule };

// toml++ recurses once per part of a dotted key or table name, so a text
// with a key of many thousands of parts would exhaust the stack; such a
// text is refused before it is parsed.
inline constexpr size_t kMaxKeyParts = 64;

// The parsed document, or the first problem (a syntax error, a key of more
// than kMaxKeyParts parts).
std::variant<toml::table, FileProblem> parseTomlText(std::string_view text);

// Problems of one file's text, in the order they stand in the file; a text
// that does not parse gives only the syntax error. At most `limit` problems.
std::vector<FileProblem> checkRuleFileText(RuleFileKind kind, std::string_view text, size_t limit = 50);
// The same for a document parsed already (parseTomlText).
std::vector<FileProblem> checkRuleFileTable(RuleFileKind kind, const toml::table& root, size_t limit = 50);

} // namespace ostra::rules
