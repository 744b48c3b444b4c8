#pragma once

// UTF-8 reading and writing for every parser and decoder of the engine.
// Well-formed means as Unicode defines it (table 3-7): no overlong forms, no
// encoded surrogates, nothing above U+10FFFF. Where text must be made from
// bytes that are not, the one rule is the WHATWG decoder's: each maximal
// ill-formed subpart becomes one U+FFFD, as browsers show it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostra {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step through UTF-8 at `text[at]` (`at` < `text.size()`).
struct Utf8Step {
    char32_t codePoint; // U+FFFD when not valid
    // Bytes taken: the whole sequence, or else the maximal ill-formed subpart
    // (a lone byte, or a well-formed prefix that stops short).
    size_t length;
    bool valid;
    // Ill-formed only because the input ends inside a well-formed prefix.
    bool cutAtEnd;
};
Utf8Step utf8Step(std::string_view text, size_t at);

bool isValidUtf8(std::string_view text);

// The offset of the first byte from `from` on that is not ASCII, or the
// size: read a word at a time, so mostly-ASCII text costs little to check.
size_t nextNonAscii(std::string_view text, size_t from);

// Appends the UTF-8 form of a code point; a surrogate or a value above
// U+10FFFF is written as U+FFFD.
void appendCodePoint(char32_t codePoint, std::string& out);

// Appends `bytes` with each maximal ill-formed subpart replaced by one U+FFFD.
void appendSanitizedUtf8(std::string_view bytes, std::string& out);
std::string sanitizedUtf8(std::string_view bytes);

// Appends the UTF-16 form of `utf8`, decoded by the same rule.
void appendUtf16FromUtf8(std::string_view utf8, std::u16string& out);

// The number of characters (lead bytes) in UTF-8 text.
size_t countCodePoints(std::string_view text);
// "line L, column C" of byte offset `at`, columns counting characters: how
// the parsers of outside text point at an error.
std::string describePosition(std::string_view text, size_t at);

// Every byte read as one ISO 8859-1 character.
std::string latin1ToUtf8(std::string_view text);
// The ISO 8859-1 bytes of valid UTF-8 text whose characters are all U+00FF
// or below; nothing for any other text.
std::optional<std::string> utf8ToLatin1(std::string_view text);

// Header text as a browser shows it: kept when it is UTF-8, else read as
// ISO 8859-1 (so every byte sequence gives text).
std::string utf8OrLatin1(std::string_view text);

} // namespace ostra
