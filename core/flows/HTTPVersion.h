#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace vardun {

// The HTTP version of a message. Ordered as declared; the raw value is the
// text the flow list and the overview show.
enum class HTTPVersion : quint8 { http10, http11, http2, http3 };

template <>
struct RawValues<HTTPVersion> {
    static constexpr std::array<std::pair<HTTPVersion, const char*>, 4> cases {{
        {HTTPVersion::http10, "HTTP/1.0"},
        {HTTPVersion::http11, "HTTP/1.1"},
        {HTTPVersion::http2, "HTTP/2"},
        {HTTPVersion::http3, "HTTP/3"},
    }};
};

// The engine's value: 0 to 3 in the order above; anything larger is absent.
inline std::optional<HTTPVersion> httpVersionFromEngineValue(uint32_t engineValue)
{
    if (engineValue > 3)
        return std::nullopt;
    return static_cast<HTTPVersion>(engineValue);
}

// The protocol's ALPN identifier.
inline QString protocolIdentifier(HTTPVersion version)
{
    switch (version) {
    case HTTPVersion::http10:
        return QStringLiteral("http/1.0");
    case HTTPVersion::http11:
        return QStringLiteral("http/1.1");
    case HTTPVersion::http2:
        return QStringLiteral("h2");
    case HTTPVersion::http3:
        return QStringLiteral("h3");
    }
    return QString();
}

inline size_t qHash(HTTPVersion value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace vardun
