#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

// A cookie's SameSite attribute.
enum class HTTPCookieSameSitePolicy { strict, lax, none };

template <>
struct RawValues<HTTPCookieSameSitePolicy> {
    static constexpr std::array<std::pair<HTTPCookieSameSitePolicy, const char*>, 3> cases {{
        {HTTPCookieSameSitePolicy::strict, "Strict"},
        {HTTPCookieSameSitePolicy::lax, "Lax"},
        {HTTPCookieSameSitePolicy::none, "None"},
    }};
};

} // namespace vardun
