#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QHash>
#include <QtGlobal>

namespace vardun {

// The protocol a flow carries. Ordered as declared.
enum class FlowProtocol : quint8 { http, webSocket, gRPC };

template <>
struct RawValues<FlowProtocol> {
    static constexpr std::array<std::pair<FlowProtocol, const char*>, 3> cases {{
        {FlowProtocol::http, "HTTP"},
        {FlowProtocol::webSocket, "WebSocket"},
        {FlowProtocol::gRPC, "gRPC"},
    }};
};

inline size_t qHash(FlowProtocol value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace vardun
