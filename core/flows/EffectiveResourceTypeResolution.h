#pragma once

#include "core/flows/ResourceType.h"
#include "ostra.h"

#include <cstdint>
#include <optional>

namespace vardun {

// Where a message's effective resource type came from; crosses the engine
// boundary as its position from 0.
enum class EffectiveResourceTypeSource { userOverride, contentMapping, detected, guessed };

// 0-3 are the sources in order; anything else is nothing.
std::optional<EffectiveResourceTypeSource> effectiveResourceTypeSourceFromEngineValue(uint32_t value);

// The effective type of a message and its source, as the engine resolved
// them.
struct EffectiveResourceTypeResolution {
    ResourceType resourceType;
    EffectiveResourceTypeSource source;

    EffectiveResourceTypeResolution(ResourceType resourceType, EffectiveResourceTypeSource source)
        : resourceType(resourceType), source(source)
    {
    }

    // Nothing when the record is not present or names no known type or
    // source.
    static std::optional<EffectiveResourceTypeResolution> fromEngine(const ostra_resource_type_resolution& record);

    friend bool operator==(const EffectiveResourceTypeResolution&, const EffectiveResourceTypeResolution&) = default;
};

} // namespace vardun
