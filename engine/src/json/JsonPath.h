#pragma once

// JSONPath (RFC 9535) over parsed values.
//
// Understood: the root `$`; child segments `.name`, `.*`, `[selectors]`
// and, so that quoted keys written by the inspector read back, `."name"`
// and `.'name'`; descendant segments `..name`, `..*`, `..[selectors]`;
// selectors: quoted names with the RFC's escapes, `*`, indexes (negative
// from the end), slices `start:end:step` and filters `?expr` with `||`,
// `&&`, `!`, parentheses, comparisons of literals, singular queries and
// function results, existence tests, and the functions length(), count(),
// value(), match() and search() (I-Regexp through the engine's Regex, in
// unicode mode; a pattern that does not compile, and a match that needs
// more than Regex's limits, match nothing).
//
// Choices the RFC leaves open or that duplicate keys force:
// - a name selector finds every member of that name, in document order;
// - a query used as a comparison operand or a value argument stands for
//   its first node (nothing when it finds none);
// - numbers compare as doubles unless their source texts are equal;
// - quoted names also accept raw control characters.

#include "json/JsonValue.h"

#include <string_view>

namespace ostra::json {

inline constexpr size_t kMaxQueryResults = 1'000'000;
inline constexpr size_t kMaxQueryBytes = 64 * 1024;
inline constexpr size_t kMaxFilterNesting = 64;

// Every node the expression finds from `root`, as a list in the order
// found. Throws EngineFailure for an expression that does not parse, or
// when more than kMaxQueryResults nodes are found.
Value query(const Value& root, std::string_view expression);

// Whether `key` may follow a dot unquoted: ALPHA / "_" / non-ASCII, then
// also DIGIT (the RFC's member-name-shorthand); ill-formed UTF-8 is not.
bool isShorthandName(std::string_view key);

} // namespace ostra::json
