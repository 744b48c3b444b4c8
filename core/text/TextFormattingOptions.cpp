#include "core/text/TextFormattingOptions.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vardun {

namespace {

uint32_t clampedWidth(qint64 width)
{
    constexpr qint64 max = std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(std::clamp<qint64>(width, 0, max));
}

} // namespace

ostra_formatting_options TextFormattingOptions::engineValue() const
{
    return ostra_formatting_options {useTabs, clampedWidth(indentWidth), clampedWidth(lineWidth)};
}

} // namespace vardun
