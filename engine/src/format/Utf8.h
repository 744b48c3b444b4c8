#pragma once

// Small UTF-8 helpers shared by the JSON parser and the formatters.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostra::utf8 {

// The length of the well-formed UTF-8 sequence that starts at `text[at]`
// (1 to 4), or 0 when the bytes there are ill-formed: overlong forms,
// encoded surrogates, values above U+10FFFF and truncated sequences.
size_t sequenceLength(std::string_view text, size_t at);

bool isValid(std::string_view text);

// A copy in which every ill-formed part is one U+FFFD.
std::string sanitized(std::string_view text);

void append(std::string& out, char32_t codePoint);

} // namespace ostra::utf8
