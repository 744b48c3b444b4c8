#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QString>

#include <optional>

namespace vardun {

// What the proxy does with a client that connects from another machine.
enum class AccessDecision { deny, allow };

template <>
struct RawValues<AccessDecision> {
    static constexpr std::array<std::pair<AccessDecision, const char*>, 2> cases {{
        {AccessDecision::deny, "Deny"},
        {AccessDecision::allow, "Allow"},
    }};
};

// The decision for clients from one IP address or subnet (as text).
struct AccessControlEntry {
    QString network;
    AccessDecision accessDecision = AccessDecision::deny;

    bool operator==(const AccessControlEntry&) const = default;

    // {"accessDecision":"Allow","network":"10.0.0.0\/8"}: members sorted, no spaces.
    QString toJson() const;
    // Both members are required; the decision must be an exact raw value.
    static std::optional<AccessControlEntry> fromJson(const QString& json);
};

} // namespace vardun
