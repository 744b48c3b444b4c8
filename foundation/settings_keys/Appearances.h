#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

// The application's appearance setting; applied by the windows layer.
enum class Appearances { system, light, dark };

template <>
struct RawValues<Appearances> {
    static constexpr std::array<std::pair<Appearances, const char*>, 3> cases {{
        {Appearances::system, "system"},
        {Appearances::light, "light"},
        {Appearances::dark, "dark"},
    }};
};

} // namespace vardun
