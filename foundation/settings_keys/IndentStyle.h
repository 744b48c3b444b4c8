#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

// The character used to indent in editors and formatted bodies.
enum class IndentStyle { space, tab };

template <>
struct RawValues<IndentStyle> {
    static constexpr std::array<std::pair<IndentStyle, const char*>, 2> cases {{
        {IndentStyle::space, "space"},
        {IndentStyle::tab, "tab"},
    }};
};

} // namespace vardun
