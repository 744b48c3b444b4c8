#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QString>

namespace vardun {

// The byte grouping of the message hex tab: the raw value is the number of
// bytes per column, 0 for no grouping. Stored as that integer.
enum class HexBytesPerColumn { none, one, two, three, four, eight };

template <>
struct IntRawValues<HexBytesPerColumn> {
    static constexpr std::array<std::pair<HexBytesPerColumn, qint64>, 6> cases {{
        {HexBytesPerColumn::none, 0},
        {HexBytesPerColumn::one, 1},
        {HexBytesPerColumn::two, 2},
        {HexBytesPerColumn::three, 3},
        {HexBytesPerColumn::four, 4},
        {HexBytesPerColumn::eight, 8},
    }};
};

// "None", "1 byte", "2 bytes", ... "8 bytes".
QString title(HexBytesPerColumn value);

} // namespace vardun
