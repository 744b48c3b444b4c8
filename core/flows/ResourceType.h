#pragma once

#include "foundation/settings_keys/RawValueEnum.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vardun {

class MIME;

// What a message's content is. Crosses the engine boundary as its position
// counted from 1 (0 is none).
enum class ResourceType {
    audio,
    binary,
    css,
    eventStream,
    font,
    form,
    html,
    image,
    javaScript,
    json,
    jsonl,
    markdown,
    msgPack,
    multipart,
    pdf,
    plaintext,
    protobuf,
    grpc,
    shellScript,
    video,
    xml,
};

template <>
struct RawValues<ResourceType> {
    static constexpr std::array<std::pair<ResourceType, const char*>, 21> cases {{
        {ResourceType::audio, "Audio"},
        {ResourceType::binary, "Binary"},
        {ResourceType::css, "CSS"},
        {ResourceType::eventStream, "Event Stream"},
        {ResourceType::font, "Font"},
        {ResourceType::form, "Form"},
        {ResourceType::html, "HTML"},
        {ResourceType::image, "Image"},
        {ResourceType::javaScript, "JavaScript"},
        {ResourceType::json, "JSON"},
        {ResourceType::jsonl, "JSONL"},
        {ResourceType::markdown, "Markdown"},
        {ResourceType::msgPack, "MessagePack"},
        {ResourceType::multipart, "Multipart"},
        {ResourceType::pdf, "PDF"},
        {ResourceType::plaintext, "Plaintext"},
        {ResourceType::protobuf, "Protobuf"},
        {ResourceType::grpc, "gRPC"},
        {ResourceType::shellScript, "Shell Script"},
        {ResourceType::video, "Video"},
        {ResourceType::xml, "XML"},
    }};
};

// The raw value.
inline QString description(ResourceType type)
{
    return rawValue(type);
}

// 1-21 are the types in order; 0 and everything else is none.
std::optional<ResourceType> resourceTypeFromEngineValue(uint32_t value);
// A type's position from 1; none is 0.
uint32_t engineValue(std::optional<ResourceType> type);

// The media type the engine names for the type; asked afresh on each call.
std::shared_ptr<MIME> mimeType(ResourceType type);

} // namespace vardun
