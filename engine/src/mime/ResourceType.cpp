#include "mime/ResourceType.h"

#include "ostra.h"

#include <array>
#include <string_view>

namespace ostra {

// The values cross the boundary as they are: each one must be the C
// header's, name by name, so reordering either list fails the build.
static_assert(static_cast<uint32_t>(ResourceType::none) == OSTRA_RESOURCE_TYPE_NONE);
static_assert(static_cast<uint32_t>(ResourceType::audio) == OSTRA_RESOURCE_TYPE_AUDIO);
static_assert(static_cast<uint32_t>(ResourceType::binary) == OSTRA_RESOURCE_TYPE_BINARY);
static_assert(static_cast<uint32_t>(ResourceType::css) == OSTRA_RESOURCE_TYPE_CSS);
static_assert(static_cast<uint32_t>(ResourceType::eventStream) == OSTRA_RESOURCE_TYPE_EVENT_STREAM);
static_assert(static_cast<uint32_t>(ResourceType::font) == OSTRA_RESOURCE_TYPE_FONT);
static_assert(static_cast<uint32_t>(ResourceType::form) == OSTRA_RESOURCE_TYPE_FORM);
static_assert(static_cast<uint32_t>(ResourceType::html) == OSTRA_RESOURCE_TYPE_HTML);
static_assert(static_cast<uint32_t>(ResourceType::image) == OSTRA_RESOURCE_TYPE_IMAGE);
static_assert(static_cast<uint32_t>(ResourceType::javaScript) == OSTRA_RESOURCE_TYPE_JAVASCRIPT);
static_assert(static_cast<uint32_t>(ResourceType::json) == OSTRA_RESOURCE_TYPE_JSON);
static_assert(static_cast<uint32_t>(ResourceType::jsonl) == OSTRA_RESOURCE_TYPE_JSONL);
static_assert(static_cast<uint32_t>(ResourceType::markdown) == OSTRA_RESOURCE_TYPE_MARKDOWN);
static_assert(static_cast<uint32_t>(ResourceType::msgPack) == OSTRA_RESOURCE_TYPE_MSGPACK);
static_assert(static_cast<uint32_t>(ResourceType::multipart) == OSTRA_RESOURCE_TYPE_MULTIPART);
static_assert(static_cast<uint32_t>(ResourceType::pdf) == OSTRA_RESOURCE_TYPE_PDF);
static_assert(static_cast<uint32_t>(ResourceType::plaintext) == OSTRA_RESOURCE_TYPE_PLAINTEXT);
static_assert(static_cast<uint32_t>(ResourceType::protobuf) == OSTRA_RESOURCE_TYPE_PROTOBUF);
static_assert(static_cast<uint32_t>(ResourceType::grpc) == OSTRA_RESOURCE_TYPE_GRPC);
static_assert(static_cast<uint32_t>(ResourceType::shellScript) == OSTRA_RESOURCE_TYPE_SHELL_SCRIPT);
static_assert(static_cast<uint32_t>(ResourceType::video) == OSTRA_RESOURCE_TYPE_VIDEO);
static_assert(static_cast<uint32_t>(ResourceType::xml) == OSTRA_RESOURCE_TYPE_XML);
static_assert(kLastResourceType == OSTRA_RESOURCE_TYPE_XML);

namespace {

struct EssenceType {
    std::string_view essence;
    ResourceType type;
};

// Exact essences first; families by top-level type and suffix after.
constexpr std::array kEssences {
    EssenceType {"text/event-stream", ResourceType::eventStream},
    EssenceType {"application/grpc", ResourceType::grpc},
    EssenceType {"application/grpc+proto", ResourceType::grpc},
    EssenceType {"application/grpc+json", ResourceType::grpc},
    EssenceType {"application/grpc-web", ResourceType::grpc},
    EssenceType {"application/grpc-web+proto", ResourceType::grpc},
    EssenceType {"application/grpc-web+json", ResourceType::grpc},
    EssenceType {"application/grpc-web-text", ResourceType::grpc},
    EssenceType {"application/grpc-web-text+proto", ResourceType::grpc},
    EssenceType {"application/json", ResourceType::json},
    EssenceType {"text/json", ResourceType::json},
    EssenceType {"application/x-json", ResourceType::json},
    EssenceType {"application/jsonl", ResourceType::jsonl},
    EssenceType {"application/x-jsonl", ResourceType::jsonl},
    EssenceType {"application/jsonlines", ResourceType::jsonl},
    EssenceType {"application/x-jsonlines", ResourceType::jsonl},
    EssenceType {"application/ndjson", ResourceType::jsonl},
    EssenceType {"application/x-ndjson", ResourceType::jsonl},
    EssenceType {"application/json-seq", ResourceType::jsonl},
    EssenceType {"text/html", ResourceType::html},
    EssenceType {"application/xhtml+xml", ResourceType::html},
    EssenceType {"text/css", ResourceType::css},
    EssenceType {"text/javascript", ResourceType::javaScript},
    EssenceType {"application/javascript", ResourceType::javaScript},
    EssenceType {"application/x-javascript", ResourceType::javaScript},
    EssenceType {"application/ecmascript", ResourceType::javaScript},
    EssenceType {"text/ecmascript", ResourceType::javaScript},
    EssenceType {"text/jsx", ResourceType::javaScript},
    EssenceType {"text/markdown", ResourceType::markdown},
    EssenceType {"text/x-markdown", ResourceType::markdown},
    EssenceType {"application/msgpack", ResourceType::msgPack},
    EssenceType {"application/x-msgpack", ResourceType::msgPack},
    EssenceType {"application/vnd.msgpack", ResourceType::msgPack},
    EssenceType {"application/x-www-form-urlencoded", ResourceType::form},
    EssenceType {"application/pdf", ResourceType::pdf},
    EssenceType {"application/protobuf", ResourceType::protobuf},
    EssenceType {"application/x-protobuf", ResourceType::protobuf},
    EssenceType {"application/x-google-protobuf", ResourceType::protobuf},
    EssenceType {"application/vnd.google.protobuf", ResourceType::protobuf},
    EssenceType {"application/x-protobuffer", ResourceType::protobuf},
    EssenceType {"application/xml", ResourceType::xml},
    EssenceType {"text/xml", ResourceType::xml},
    EssenceType {"application/x-sh", ResourceType::shellScript},
    EssenceType {"application/x-shellscript", ResourceType::shellScript},
    EssenceType {"text/x-shellscript", ResourceType::shellScript},
    EssenceType {"text/x-sh", ResourceType::shellScript},
    EssenceType {"application/ogg", ResourceType::audio},
    EssenceType {"application/font-woff", ResourceType::font},
    EssenceType {"application/font-woff2", ResourceType::font},
    EssenceType {"application/font-sfnt", ResourceType::font},
    EssenceType {"application/x-font-ttf", ResourceType::font},
    EssenceType {"application/x-font-otf", ResourceType::font},
    EssenceType {"application/x-font-woff", ResourceType::font},
    EssenceType {"application/vnd.ms-fontobject", ResourceType::font},
};

struct TypeMime {
    std::string_view type;
    std::string_view subtype;
};

// Indexed by engine value; [0] is unused.
constexpr std::array<TypeMime, kLastResourceType + 1> kMimes {{
    {"", ""},
    {"audio", "mpeg"},
    {"application", "octet-stream"},
    {"text", "css"},
    {"text", "event-stream"},
    {"font", "woff2"},
    {"application", "x-www-form-urlencoded"},
    {"text", "html"},
    {"image", "png"},
    {"text", "javascript"},
    {"application", "json"},
    {"application", "jsonl"},
    {"text", "markdown"},
    {"application", "msgpack"},
    {"multipart", "form-data"},
    {"application", "pdf"},
    {"text", "plain"},
    {"application", "x-protobuf"},
    {"application", "grpc"},
    {"text", "x-shellscript"},
    {"video", "mp4"},
    {"application", "xml"},
}};

} // namespace

std::optional<Mime> mimeForResourceType(ResourceType type)
{
    const auto index = static_cast<uint32_t>(type);
    if (index == 0 || index > kLastResourceType)
        return std::nullopt;
    return Mime::make(kMimes[index].type, kMimes[index].subtype);
}

ResourceType resourceTypeForMime(const Mime& mime)
{
    for (const auto& entry : kEssences) {
        if (entry.essence == mime.essence())
            return entry.type;
    }
    const std::string_view type = mime.type();
    if (type == "image")
        return ResourceType::image;
    if (type == "audio")
        return ResourceType::audio;
    if (type == "video")
        return ResourceType::video;
    if (type == "font")
        return ResourceType::font;
    if (type == "multipart")
        return ResourceType::multipart;
    if (mime.suffix()) {
        const std::string_view suffix = *mime.suffix();
        if (suffix == "json")
            return ResourceType::json;
        if (suffix == "xml")
            return ResourceType::xml;
        if (suffix == "proto" || suffix == "protobuf")
            return ResourceType::protobuf;
        if (suffix == "msgpack")
            return ResourceType::msgPack;
        if (suffix == "json-seq")
            return ResourceType::jsonl;
    }
    if (type == "text")
        return ResourceType::plaintext;
    return ResourceType::binary;
}

bool isGenericMime(const Mime& mime)
{
    const std::string_view essence = mime.essence();
    return essence == "application/octet-stream" || essence == "binary/octet-stream" || essence == "application/unknown"
           || essence == "unknown/unknown" || essence == "application/x-download"
           || essence == "application/force-download";
}

} // namespace ostra
