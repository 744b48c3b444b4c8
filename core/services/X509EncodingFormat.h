#pragma once

#include <cstdint>

namespace vardun {

// How a certificate or key is written; the value is the engine's code.
enum class X509EncodingFormat : uint8_t {
    der = 0,
    pem = 1,
};

} // namespace vardun
