#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QHash>
#include <QtGlobal>

#include <compare>
#include <cstdint>
#include <optional>

namespace vardun {

// The TLS version of a flow's server connection. Not ordered: the
// comparisons below are deleted so that no sort relies on declaration order.
enum class TlsVersion : quint8 { tlsv12, tlsv13 };

bool operator<(TlsVersion, TlsVersion) = delete;
bool operator<=(TlsVersion, TlsVersion) = delete;
bool operator>(TlsVersion, TlsVersion) = delete;
bool operator>=(TlsVersion, TlsVersion) = delete;
std::strong_ordering operator<=>(TlsVersion, TlsVersion) = delete;

template <>
struct RawValues<TlsVersion> {
    static constexpr std::array<std::pair<TlsVersion, const char*>, 2> cases {{
        {TlsVersion::tlsv12, "TLS 1.2"},
        {TlsVersion::tlsv13, "TLS 1.3"},
    }};
};

// The engine's value: 2 is TLS 1.2, 3 is TLS 1.3; anything else is absent.
inline std::optional<TlsVersion> tlsVersionFromEngineValue(uint32_t engineValue)
{
    switch (engineValue) {
    case 2:
        return TlsVersion::tlsv12;
    case 3:
        return TlsVersion::tlsv13;
    default:
        return std::nullopt;
    }
}

inline size_t qHash(TlsVersion value, size_t seed = 0)
{
    return qHash(rawValue(value), seed);
}

} // namespace vardun
