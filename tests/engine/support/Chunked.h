#pragma once

// HTTP/1.1 chunked framing, as the tests' servers and parsed answers write
// their bodies.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ostra::test {

// One chunk: its size in hex, then the bytes.
inline std::string chunkOf(std::string_view bytes)
{
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return size + std::string(bytes) + "\r\n";
}

// Each piece a chunk, then the last chunk without trailers.
inline std::string chunked(std::initializer_list<std::string_view> pieces)
{
    std::string out;
    for (const std::string_view piece : pieces)
        out += chunkOf(piece);
    return out + "0\r\n\r\n";
}

} // namespace ostra::test
