#include "core/flows/ResourceType.h"

#include "core/flows/MIME.h"
#include "ostra.h"

namespace vardun {

std::optional<ResourceType> resourceTypeFromEngineValue(uint32_t value)
{
    if (value == 0 || value > RawValues<ResourceType>::cases.size())
        return std::nullopt;
    return static_cast<ResourceType>(value - 1);
}

uint32_t engineValue(std::optional<ResourceType> type)
{
    return type ? static_cast<uint32_t>(*type) + 1 : 0;
}

std::shared_ptr<MIME> mimeType(ResourceType type)
{
    ostra_mime* handle = ostra_resource_type_to_mime_type(engineValue(type));
    if (!handle)
        return nullptr;
    return std::make_shared<MIME>(handle);
}

} // namespace vardun
