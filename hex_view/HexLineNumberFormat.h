#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

// The number format of a hex view's line-number column. Clicking the column
// switches to the next format. Stored as its integer raw value.
enum class HexLineNumberFormat { decimal, hexadecimal };

template <>
struct IntRawValues<HexLineNumberFormat> {
    static constexpr std::array<std::pair<HexLineNumberFormat, qint64>, 2> cases {{
        {HexLineNumberFormat::decimal, 0},
        {HexLineNumberFormat::hexadecimal, 1},
    }};
};

} // namespace vardun
