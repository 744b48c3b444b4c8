#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostra {

// Body bytes turned into UTF-8 text.
struct DecodedText {
    std::string utf8;
    // The encoding that was used, by its canonical name: "utf-8",
    // "windows-1252", "utf-16le" or "utf-16be".
    std::string encoding;
    // The declared charset was not one this decoder knows; the bytes were
    // decoded as UTF-8 instead.
    bool unknownCharset = false;
};

// Decodes body bytes to UTF-8 the way browsers decode a document:
// - A byte order mark (EF BB BF, FE FF, FF FE) decides the encoding and is
//   dropped, whatever `charset` says.
// - Otherwise `charset` (the Content-Type parameter; case and surrounding
//   spaces and quotes do not matter) chooses: the UTF-8 labels; the
//   windows-1252 labels, which include iso-8859-1, latin1 and us-ascii since
//   browsers decode all of them as windows-1252 (0x80 is the euro sign);
//   utf-16le, utf-16 (little endian without a BOM), utf-16be.
// - No charset (or an empty one) means UTF-8. An unknown one also means
//   UTF-8, with `unknownCharset` set.
// Ill-formed input never fails: every maximal ill-formed UTF-8 subpart
// becomes one U+FFFD (appendSanitizedUtf8 in text/Utf8.h), so does an
// unpaired UTF-16 surrogate or an odd final byte.
DecodedText decodeText(std::string_view bytes, std::optional<std::string_view> charset = std::nullopt);

// Whether decodeText reads `bytes` as UTF-8 with nothing to drop (no byte
// order mark; no charset, a UTF-8 one or an unknown one): then valid bytes
// are their own text and need no copy.
bool decodesAsPlainUtf8(std::string_view bytes, std::optional<std::string_view> charset);

// Whether a body or part should be shown as text rather than bytes. True for
// empty input and for input that starts with a byte order mark. Otherwise the
// bytes must be UTF-8 (a sequence cut off by the end of the input is
// allowed, since a recorded body can stop mid-character) with no NUL byte
// and at most one control character per 64 bytes. Tab, line feed, carriage
// return, form feed and escape (ANSI colours in logs) are not counted; the
// rest of C0 and DEL are.
bool looksLikeText(std::string_view bytes);

} // namespace ostra
