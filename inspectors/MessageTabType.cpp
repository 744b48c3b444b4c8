#include "inspectors/MessageTabType.h"

#include "core/flows/Message.h"

namespace vardun {

bool looksLikeJSON(const Message& message)
{
    const std::optional<EffectiveResourceTypeResolution> resolution = message.effectiveResourceTypeResolution();
    if (!resolution)
        return false;
    if (resolution->resourceType != ResourceType::plaintext && resolution->resourceType != ResourceType::form)
        return false;
    if (resolution->source != EffectiveResourceTypeSource::detected
        && resolution->source != EffectiveResourceTypeSource::guessed)
        return false;
    return message.hasJSONLikeContent();
}

std::optional<ResourceType> tabResourceType(const Message& message)
{
    if (looksLikeJSON(message))
        return ResourceType::json;
    return message.effectiveResourceType();
}

} // namespace vardun
