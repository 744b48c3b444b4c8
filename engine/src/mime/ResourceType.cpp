#include "mime/ResourceType.h"

#include <array>
#include <string_view>

namespace ostra {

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
