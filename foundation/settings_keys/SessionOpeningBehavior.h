#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

namespace vardun {

// Whether a new session window opens as a tab, as a window of its own, or as
// the desktop's tabbing preference says.
enum class SessionOpeningBehavior { automatic, newTab, newWindow };

template <>
struct RawValues<SessionOpeningBehavior> {
    static constexpr std::array<std::pair<SessionOpeningBehavior, const char*>, 3> cases {{
        {SessionOpeningBehavior::automatic, "automatic"},
        {SessionOpeningBehavior::newTab, "newTab"},
        {SessionOpeningBehavior::newWindow, "newWindow"},
    }};
};

} // namespace vardun
