#pragma once

// Encoders and decoders for one part (a key or a value) of a URL query or of
// an application/x-www-form-urlencoded body. Inputs are any bytes; outputs
// are UTF-8 (percentDecodeBytes aside).

#include <string>
#include <string_view>

namespace ostra {

// Valid "%XX" escapes become their bytes; invalid escapes stay as written.
// A run of escaped bytes that is not UTF-8 is kept as its escapes, so the
// result stays text and shows what was sent; unescaped bytes that are not
// UTF-8 become U+FFFD. With `plusIsSpace`, "+" decodes to a space.
std::string percentDecode(std::string_view text, bool plusIsSpace);

// The bytes themselves: valid "%XX" escapes become their bytes, invalid
// ones stay as written, "+" becomes a space with `plusIsSpace`. The result
// may be any bytes.
std::string percentDecodeBytes(std::string_view text, bool plusIsSpace);

inline std::string percentDecodeQueryPart(std::string_view text)
{
    return percentDecode(text, false);
}
inline std::string percentDecodeFormPart(std::string_view text)
{
    return percentDecode(text, true);
}

// Keeps ALPHA, DIGIT and -._~!$'()*,:@/? and escapes every other byte.
std::string percentEncodeQueryPart(std::string_view text);
// Keeps ALPHA, DIGIT and *-._, writes the space as "+", escapes the rest.
std::string percentEncodeFormPart(std::string_view text);

// Writes every byte that is not part of well-formed UTF-8 as "%XX", so raw
// bytes of a request line become URL text that still names them.
std::string escapeNonUtf8Bytes(std::string_view text);

} // namespace ostra
