#include "core/flows/ResourceType.h"

#include "core/flows/MIME.h"
#include "ostra.h"

namespace vardun {

namespace {

constexpr uint32_t valueAtBoundary(ResourceType type)
{
    return static_cast<uint32_t>(type) + 1;
}

// The engine counts from 1 in its own order; each name must land on the C
// header's value, so reordering either list fails the build.
static_assert(valueAtBoundary(ResourceType::audio) == OSTRA_RESOURCE_TYPE_AUDIO);
static_assert(valueAtBoundary(ResourceType::binary) == OSTRA_RESOURCE_TYPE_BINARY);
static_assert(valueAtBoundary(ResourceType::css) == OSTRA_RESOURCE_TYPE_CSS);
static_assert(valueAtBoundary(ResourceType::eventStream) == OSTRA_RESOURCE_TYPE_EVENT_STREAM);
static_assert(valueAtBoundary(ResourceType::font) == OSTRA_RESOURCE_TYPE_FONT);
static_assert(valueAtBoundary(ResourceType::form) == OSTRA_RESOURCE_TYPE_FORM);
static_assert(valueAtBoundary(ResourceType::html) == OSTRA_RESOURCE_TYPE_HTML);
static_assert(valueAtBoundary(ResourceType::image) == OSTRA_RESOURCE_TYPE_IMAGE);
static_assert(valueAtBoundary(ResourceType::javaScript) == OSTRA_RESOURCE_TYPE_JAVASCRIPT);
static_assert(valueAtBoundary(ResourceType::json) == OSTRA_RESOURCE_TYPE_JSON);
static_assert(valueAtBoundary(ResourceType::jsonl) == OSTRA_RESOURCE_TYPE_JSONL);
static_assert(valueAtBoundary(ResourceType::markdown) == OSTRA_RESOURCE_TYPE_MARKDOWN);
static_assert(valueAtBoundary(ResourceType::msgPack) == OSTRA_RESOURCE_TYPE_MSGPACK);
static_assert(valueAtBoundary(ResourceType::multipart) == OSTRA_RESOURCE_TYPE_MULTIPART);
static_assert(valueAtBoundary(ResourceType::pdf) == OSTRA_RESOURCE_TYPE_PDF);
static_assert(valueAtBoundary(ResourceType::plaintext) == OSTRA_RESOURCE_TYPE_PLAINTEXT);
static_assert(valueAtBoundary(ResourceType::protobuf) == OSTRA_RESOURCE_TYPE_PROTOBUF);
static_assert(valueAtBoundary(ResourceType::grpc) == OSTRA_RESOURCE_TYPE_GRPC);
static_assert(valueAtBoundary(ResourceType::shellScript) == OSTRA_RESOURCE_TYPE_SHELL_SCRIPT);
static_assert(valueAtBoundary(ResourceType::video) == OSTRA_RESOURCE_TYPE_VIDEO);
static_assert(valueAtBoundary(ResourceType::xml) == OSTRA_RESOURCE_TYPE_XML);
static_assert(RawValues<ResourceType>::cases.size() == OSTRA_RESOURCE_TYPE_XML);

} // namespace

std::optional<ResourceType> resourceTypeFromEngineValue(uint32_t value)
{
    if (value == 0 || value > RawValues<ResourceType>::cases.size())
        return std::nullopt;
    return static_cast<ResourceType>(value - 1);
}

uint32_t engineValue(std::optional<ResourceType> type)
{
    return type ? valueAtBoundary(*type) : 0;
}

std::shared_ptr<MIME> mimeType(ResourceType type)
{
    ostra_mime* handle = ostra_resource_type_to_mime_type(engineValue(type));
    if (!handle)
        return nullptr;
    return std::make_shared<MIME>(handle);
}

} // namespace vardun
