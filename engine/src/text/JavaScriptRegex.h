#pragma once

#include <string_view>

namespace ostra {

// Whether `pattern` is valid ECMAScript regular-expression syntax under the
// `u` flag, the mode in which web code editors search. An approximation: a
// scan rejects what PCRE2 accepts but ECMAScript does not (group kinds other
// than (?:, (?=, (?!, (?<=, (?<! and (?<name>; verbs; possessive and
// stacked quantifiers; quantified assertions; lone braces and brackets;
// escapes outside the ECMAScript set), and PCRE2, with the options closest
// to ECMAScript, judges the rest. Known differences, all refusals of valid
// ECMAScript: lookbehind of unbounded length, property names that PCRE2
// does not know (\p{Letter}, \p{General_Category=L}), group names with `$`
// or non-ASCII letters, repeated group names in alternatives, and the
// newer modifier groups (?i:...) and v-flag class syntax.
bool isValidJavaScriptRegex(std::string_view pattern);

} // namespace ostra
