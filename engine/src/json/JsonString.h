#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostra::json {

// How a string's escapes are read. Documents are checked before they are
// decoded, so their reader forgives (a lone surrogate reads U+FFFD); a
// JSONPath literal is decoded as it is read, so its reader refuses.
struct UnescapeRules {
    char quote = '"'; // the quote that ends the string
    // Refuse an unknown escape (only b f n r t / \ ' " and u), a \u without
    // four hex digits, and a surrogate escape that is not half of a pair.
    bool strict = false;
    // Stop once at least this many bytes are out (the cut may split a
    // character).
    size_t maxBytes = SIZE_MAX;
};

struct UnescapeResult {
    // Past the closing quote; on an error, where the error is.
    size_t end = 0;
    // Null when the string decoded: "unterminated string", "invalid escape",
    // "invalid \u escape", "a high surrogate escape must be followed by a
    // low one", "lone low surrogate escape". Only the first is reported
    // without `strict`.
    const char* error = nullptr;
};

// Appends to `out` the decoded text of the string whose contents start at
// `at` (just past its opening quote) in `text`, up to the first `quote` not
// escaped. Raw bytes are copied as they are.
UnescapeResult unescape(std::string_view text, size_t at, std::string& out, const UnescapeRules& rules = {});

} // namespace ostra::json
