#pragma once

// The ten colours of a filter's icon; the text is the stored form. The
// colour each stands for is the windows' business (ui_common/FilterIconColors.h).

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

enum class FilterIconColor { red, orange, green, teal, blue, indigo, purple, pink, brown, gray };

template <>
struct RawValues<FilterIconColor> {
    static constexpr std::array<std::pair<FilterIconColor, const char*>, 10> cases {{
        {FilterIconColor::red, "red"},
        {FilterIconColor::orange, "orange"},
        {FilterIconColor::green, "green"},
        {FilterIconColor::teal, "teal"},
        {FilterIconColor::blue, "blue"},
        {FilterIconColor::indigo, "indigo"},
        {FilterIconColor::purple, "purple"},
        {FilterIconColor::pink, "pink"},
        {FilterIconColor::brown, "brown"},
        {FilterIconColor::gray, "gray"},
    }};
};

} // namespace vardun
