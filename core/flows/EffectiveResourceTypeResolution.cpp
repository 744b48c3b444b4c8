#include "core/flows/EffectiveResourceTypeResolution.h"

namespace vardun {

std::optional<EffectiveResourceTypeSource> effectiveResourceTypeSourceFromEngineValue(uint32_t value)
{
    if (value > static_cast<uint32_t>(EffectiveResourceTypeSource::guessed))
        return std::nullopt;
    return static_cast<EffectiveResourceTypeSource>(value);
}

std::optional<EffectiveResourceTypeResolution> EffectiveResourceTypeResolution::fromEngine(
    const ostra_resource_type_resolution& record)
{
    if (!record.present)
        return std::nullopt;
    const auto type = resourceTypeFromEngineValue(record.resource_type);
    const auto source = effectiveResourceTypeSourceFromEngineValue(record.source);
    if (!type || !source)
        return std::nullopt;
    return EffectiveResourceTypeResolution(*type, *source);
}

} // namespace vardun
