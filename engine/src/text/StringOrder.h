#pragma once

#include "text/Ascii.h"

#include <string>
#include <string_view>

namespace ostra {

// ASCII A-Z folded to a-z, every other byte kept.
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
