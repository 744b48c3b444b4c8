#pragma once

// Small UTF-8 checks shared by the URL, MIME and cookie parsers, which take
// raw header bytes but must hand out UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace ostra {

// The length of the well-formed UTF-8 sequence that starts at `pos`, or 0
// when the bytes there are not one (overlong forms, surrogates and code
// points above U+10FFFF are not well-formed).
size_t utf8SequenceLength(std::string_view text, size_t pos);

bool isValidUtf8(std::string_view text);

// Every byte read as one ISO 8859-1 character.
std::string latin1ToUtf8(std::string_view text);

// Header text as a browser shows it: kept when it is UTF-8, else read as
// ISO 8859-1 (so every byte sequence gives text).
std::string utf8OrLatin1(std::string_view text);

// Every byte that does not start a well-formed sequence becomes U+FFFD.
std::string lossyUtf8(std::string_view text);

} // namespace ostra
