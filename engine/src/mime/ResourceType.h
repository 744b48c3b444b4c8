#pragma once

// The application's classification of a message's content, and the media
// type the engine names for each.

#include "mime/Mime.h"

#include <cstdint>
#include <optional>

namespace ostra {

// Values are the boundary's: the position counted from 1, 0 for none.
enum class ResourceType : uint32_t {
    none = 0,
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

inline constexpr uint32_t kLastResourceType = static_cast<uint32_t>(ResourceType::xml);

// Out-of-range values are none.
inline ResourceType resourceTypeFromEngineValue(uint32_t value)
{
    return value <= kLastResourceType ? static_cast<ResourceType>(value) : ResourceType::none;
}

// The media type the engine uses for a type; nothing for none.
std::optional<Mime> mimeForResourceType(ResourceType type);

// The type a declared media type stands for. Never none: every media type
// is at least binary.
ResourceType resourceTypeForMime(const Mime& mime);

// Whether a declared media type says nothing about the content
// ("application/octet-stream"), so that a guess from the content may beat it.
bool isGenericMime(const Mime& mime);

} // namespace ostra
