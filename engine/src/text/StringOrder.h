#pragma once

#include <string>
#include <string_view>

namespace ostra {

// ASCII A-Z folded to a-z; every other byte stays as it is, so UTF-8 text
// keeps its bytes whatever the C locale says (std::tolower does not).
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
// The same for a code point; others than A-Z stay as they are.
constexpr char32_t asciiLower(char32_t cp)
{
    return cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp;
}
std::string asciiLower(std::string_view text);

// Orders of UTF-8 texts as the engine defines them: -1, 0 or 1.
// Bytewise: unsigned bytes, a prefix first; for UTF-8 this is code point
// order.
int compareBytes(std::string_view a, std::string_view b);
// The same after folding ASCII A-Z to a-z (so "_" sorts after letters, as
// with strcasecmp); other bytes are compared as they are. Folding keeps
// lengths, so equal texts have equal byte counts.
int compareAsciiCaseInsensitive(std::string_view a, std::string_view b);
bool equalsAsciiCaseInsensitive(std::string_view a, std::string_view b);
bool startsWithAsciiCaseInsensitive(std::string_view text, std::string_view prefix);

} // namespace ostra
