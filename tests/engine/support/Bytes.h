#pragma once

// Texts as the byte spans the engine's parsers and buffers take, and boxed
// engine strings back as text.

#include "ostra.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostra::test {

inline std::span<const uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Frees the boxed string; `none` stands for a missing one.
inline std::string takeText(ostra_boxed_str boxed, const char* none = "")
{
    std::string out = boxed.ptr ? std::string(boxed.ptr, boxed.len) : std::string(none);
    ostra_boxed_str_free(boxed.ptr, boxed.len);
    return out;
}

inline std::string takeTextOrNone(ostra_boxed_str boxed)
{
    return takeText(boxed, "<none>");
}

} // namespace ostra::test
