#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QHash>
#include <QtGlobal>

namespace vardun {

// Where a flow's exchange or tunnel stands. Ordered as declared; the raw
// value is the text the flow list shows.
enum class FlowStatus : quint8 { active, complete, failed };

template <>
struct RawValues<FlowStatus> {
    static constexpr std::array<std::pair<FlowStatus, const char*>, 3> cases {{
        {FlowStatus::active, "Active"},
        {FlowStatus::complete, "Complete"},
        {FlowStatus::failed, "Failed"},
    }};
};

inline size_t qHash(FlowStatus value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace vardun
