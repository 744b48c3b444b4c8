#pragma once

#include "ostra.h"

#include <string>
#include <string_view>
#include <vector>

// Text for display, stored one byte per character when every character is
// ASCII, else as UTF-16. Immutable once made.
struct ostra_web_string {
    bool ascii = true;
    std::string bytes;    // when ascii
    std::u16string units; // otherwise

    size_t length() const { return ascii ? bytes.size() : units.size(); }
};

namespace ostra {

// Decodes UTF-8 as appendUtf16FromUtf8 (text/Utf8.h) does: each maximal
// ill-formed subpart becomes one U+FFFD, as browsers decode text. Owned:
// free with ostra_web_string_free.
ostra_web_string* makeWebStringFromUtf8(std::string_view utf8);
ostra_web_string* makeWebStringFromUtf16(std::u16string units);

} // namespace ostra
