#pragma once

// Unicode's simple case folding: one code point to one, so that two texts
// are equal in any case when their folded code points are. The classes it
// makes are those PCRE2 matches caselessly ("k", "K" and the Kelvin sign;
// "σ", "ς" and "Σ").

#include <functional>

namespace ostra {

char32_t simpleCaseFold(char32_t codePoint);

// Every code point that folds to `folded` (itself included when it folds to
// itself), in code point order.
void forEachCaseVariant(char32_t folded, const std::function<void(char32_t)>& f);

} // namespace ostra
