#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

// How the hex find bar reads and shows its query: as hexadecimal digits or
// as text. Stored as its integer raw value.
enum class HexSearchInput { hex, text };

template <>
struct IntRawValues<HexSearchInput> {
    static constexpr std::array<std::pair<HexSearchInput, qint64>, 2> cases {{
        {HexSearchInput::hex, 0},
        {HexSearchInput::text, 1},
    }};
};

} // namespace vardun
