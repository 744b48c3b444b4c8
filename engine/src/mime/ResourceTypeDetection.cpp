#include "mime/ResourceTypeDetection.h"

#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <algorithm>
#include <array>
#include <string>

namespace ostra {

namespace {

struct ExtensionType {
    std::string_view extension;
    ResourceType type;
};

constexpr std::array kExtensions {
    ExtensionType {"json", ResourceType::json},       ExtensionType {"map", ResourceType::json},
    ExtensionType {"jsonl", ResourceType::jsonl},     ExtensionType {"ndjson", ResourceType::jsonl},
    ExtensionType {"html", ResourceType::html},       ExtensionType {"htm", ResourceType::html},
    ExtensionType {"xhtml", ResourceType::html},      ExtensionType {"css", ResourceType::css},
    ExtensionType {"js", ResourceType::javaScript},   ExtensionType {"mjs", ResourceType::javaScript},
    ExtensionType {"cjs", ResourceType::javaScript},  ExtensionType {"jsx", ResourceType::javaScript},
    ExtensionType {"md", ResourceType::markdown},     ExtensionType {"markdown", ResourceType::markdown},
    ExtensionType {"xml", ResourceType::xml},         ExtensionType {"rss", ResourceType::xml},
    ExtensionType {"atom", ResourceType::xml},        ExtensionType {"plist", ResourceType::xml},
    ExtensionType {"png", ResourceType::image},       ExtensionType {"jpg", ResourceType::image},
    ExtensionType {"jpeg", ResourceType::image},      ExtensionType {"gif", ResourceType::image},
    ExtensionType {"webp", ResourceType::image},      ExtensionType {"avif", ResourceType::image},
    ExtensionType {"ico", ResourceType::image},       ExtensionType {"bmp", ResourceType::image},
    ExtensionType {"svg", ResourceType::image},       ExtensionType {"tif", ResourceType::image},
    ExtensionType {"tiff", ResourceType::image},      ExtensionType {"heic", ResourceType::image},
    ExtensionType {"mp3", ResourceType::audio},       ExtensionType {"wav", ResourceType::audio},
    ExtensionType {"ogg", ResourceType::audio},       ExtensionType {"oga", ResourceType::audio},
    ExtensionType {"opus", ResourceType::audio},      ExtensionType {"m4a", ResourceType::audio},
    ExtensionType {"aac", ResourceType::audio},       ExtensionType {"flac", ResourceType::audio},
    ExtensionType {"mp4", ResourceType::video},       ExtensionType {"m4v", ResourceType::video},
    ExtensionType {"webm", ResourceType::video},      ExtensionType {"mov", ResourceType::video},
    ExtensionType {"mkv", ResourceType::video},       ExtensionType {"avi", ResourceType::video},
    ExtensionType {"m3u8", ResourceType::plaintext},  ExtensionType {"woff", ResourceType::font},
    ExtensionType {"woff2", ResourceType::font},      ExtensionType {"ttf", ResourceType::font},
    ExtensionType {"otf", ResourceType::font},        ExtensionType {"eot", ResourceType::font},
    ExtensionType {"pdf", ResourceType::pdf},         ExtensionType {"txt", ResourceType::plaintext},
    ExtensionType {"log", ResourceType::plaintext},   ExtensionType {"csv", ResourceType::plaintext},
    ExtensionType {"sh", ResourceType::shellScript},  ExtensionType {"bash", ResourceType::shellScript},
    ExtensionType {"zsh", ResourceType::shellScript}, ExtensionType {"msgpack", ResourceType::msgPack},
    ExtensionType {"pb", ResourceType::protobuf},     ExtensionType {"bin", ResourceType::binary},
    ExtensionType {"exe", ResourceType::binary},      ExtensionType {"zip", ResourceType::binary},
    ExtensionType {"gz", ResourceType::binary},       ExtensionType {"dmg", ResourceType::binary},
    ExtensionType {"wasm", ResourceType::binary},
};

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix, size_t offset = 0)
{
    if (bytes.size() < offset + prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (bytes[offset + i] != static_cast<uint8_t>(prefix[i]))
            return false;
    }
    return true;
}

ResourceType sniffMagic(std::span<const uint8_t> b)
{
    using namespace std::string_view_literals;
    if (startsWith(b, "%PDF-"))
        return ResourceType::pdf;
    if (startsWith(b, "\x89PNG\r\n\x1A\n") || startsWith(b, "GIF87a") || startsWith(b, "GIF89a")
        || startsWith(b, "\xFF\xD8\xFF") || (startsWith(b, "RIFF") && startsWith(b, "WEBP", 8))
        || (startsWith(b, "BM") && startsWith(b, "\x00\x00\x00\x00"sv, 6)) || startsWith(b, "\x00\x00\x01\x00"sv)
        || startsWith(b, "II*\x00"sv) || startsWith(b, "MM\x00*"sv))
        return ResourceType::image;
    if ((startsWith(b, "RIFF") && startsWith(b, "WAVE", 8)) || startsWith(b, "ID3") || startsWith(b, "OggS")
        || startsWith(b, "fLaC") || (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF2))
        return ResourceType::audio;
    if (startsWith(b, "ftyp", 4)) {
        if (startsWith(b, "avif", 8) || startsWith(b, "avis", 8) || startsWith(b, "heic", 8)
            || startsWith(b, "mif1", 8))
            return ResourceType::image;
        if (startsWith(b, "M4A ", 8))
            return ResourceType::audio;
        return ResourceType::video;
    }
    if (startsWith(b, "\x1A\x45\xDF\xA3") || (startsWith(b, "RIFF") && startsWith(b, "AVI ", 8)))
        return ResourceType::video;
    if (startsWith(b, "wOFF") || startsWith(b, "wOF2") || startsWith(b, "OTTO") || startsWith(b, "\x00\x01\x00\x00"sv))
        return ResourceType::font;
    if (startsWith(b, "PK\x03\x04") || startsWith(b, "\x1F\x8B")
        || startsWith(b, "\x7F"
                         "ELF")
        || startsWith(b, "\0asm"sv))
        return ResourceType::binary;
    return ResourceType::none;
}

// Bytes that never appear in text (as WHATWG's sniffing "binary data
// byte"): controls other than tab, newlines, form feed and escape.
bool isBinaryByte(uint8_t b)
{
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

bool looksLikeForm(std::span<const uint8_t> b)
{
    bool sawEquals = false;
    for (uint8_t byte : b) {
        const char ch = static_cast<char>(byte);
        if (ch == '=') {
            sawEquals = true;
            continue;
        }
        const bool allowed = isAsciiAlphanumeric(ch) || ch == '%' || ch == '&' || ch == '+' || ch == '-' || ch == '.'
                             || ch == '_' || ch == '*' || ch == '~';
        if (!allowed)
            return false;
    }
    return sawEquals;
}

} // namespace

ResourceType resourceTypeForPathExtension(std::string_view urlPath)
{
    std::string_view segment = urlPath.substr(urlPath.rfind('/') + 1);
    segment = segment.substr(0, segment.find(';'));
    const size_t dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return ResourceType::none;
    const std::string extension = asciiLower(segment.substr(dot + 1));
    for (const auto& entry : kExtensions) {
        if (entry.extension == extension)
            return entry.type;
    }
    return ResourceType::none;
}

ResourceType sniffResourceType(std::span<const uint8_t> firstBytes)
{
    const auto b = firstBytes.first(std::min(firstBytes.size(), kResourceTypeSniffBytes));
    if (b.empty())
        return ResourceType::none;
    if (const auto magic = sniffMagic(b); magic != ResourceType::none)
        return magic;
    for (uint8_t byte : b) {
        if (isBinaryByte(byte))
            return ResourceType::binary;
    }
    if (startsWith(b, "#!"))
        return ResourceType::shellScript;

    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    const size_t bom = startsWith(b, "\xEF\xBB\xBF") ? 3 : 0;
    const size_t pos = b.size() - trimLeftIf(text.substr(bom), isAsciiWhitespace).size();
    if (pos == b.size())
        return ResourceType::plaintext;
    static constexpr std::array<std::string_view, 8> kHtmlStarts {"<!doctype html", "<html",  "<head", "<body",
                                                                  "<script",        "<title", "<div",  "<!--"};
    for (std::string_view start : kHtmlStarts) {
        if (startsWithAsciiCaseInsensitive(text.substr(pos), start))
            return ResourceType::html;
    }
    if (startsWith(b, "<?xml", pos) || startsWithAsciiCaseInsensitive(text.substr(pos), "<svg"))
        return ResourceType::xml;
    if (b[pos] == '{' || b[pos] == '[') {
        // Several top-level objects, one per line, are JSON Lines.
        for (size_t i = pos; i + 1 < b.size(); ++i) {
            if (b[i] == '}' && b[i + 1] == '\n') {
                size_t next = i + 2;
                while (next < b.size() && (b[next] == '\r' || b[next] == ' '))
                    ++next;
                if (next < b.size() && b[next] == '{')
                    return ResourceType::jsonl;
            }
        }
        return ResourceType::json;
    }
    if (pos == 0 && looksLikeForm(b))
        return ResourceType::form;
    return ResourceType::plaintext;
}

ResourceTypeDetection detectResourceType(const Mime* contentType, std::string_view urlPath,
                                         std::span<const uint8_t> firstBytes)
{
    ResourceTypeDetection detection;
    if (contentType) {
        detection.detected = resourceTypeForMime(*contentType);
        detection.detectedIsGeneric = isGenericMime(*contentType);
    }
    detection.guessed = resourceTypeForPathExtension(urlPath);
    if (detection.guessed == ResourceType::none)
        detection.guessed = sniffResourceType(firstBytes);
    return detection;
}

ostra_resource_type_resolution resolveResourceType(ResourceType userOverride, ResourceType contentMapping,
                                                   const ResourceTypeDetection& detection)
{
    const auto resolution = [](ResourceType type, uint32_t source) {
        return ostra_resource_type_resolution {true, static_cast<uint32_t>(type), source};
    };
    if (userOverride != ResourceType::none)
        return resolution(userOverride, OSTRA_RESOURCE_TYPE_SOURCE_USER_OVERRIDE);
    if (contentMapping != ResourceType::none)
        return resolution(contentMapping, OSTRA_RESOURCE_TYPE_SOURCE_CONTENT_MAPPING);
    if (detection.detected != ResourceType::none
        && !(detection.detectedIsGeneric && detection.guessed != ResourceType::none))
        return resolution(detection.detected, OSTRA_RESOURCE_TYPE_SOURCE_DETECTED);
    if (detection.guessed != ResourceType::none)
        return resolution(detection.guessed, OSTRA_RESOURCE_TYPE_SOURCE_GUESSED);
    return ostra_resource_type_resolution {false, 0, 0};
}

} // namespace ostra
