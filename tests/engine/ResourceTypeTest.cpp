#include "mime/Mime.h"
#include "mime/ResourceType.h"
#include "mime/ResourceTypeDetection.h"
#include "ostra.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ostra::Mime;
using ostra::ResourceType;
using RT = ResourceType;

std::span<const uint8_t> bytes(std::string_view s)
{
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ResourceTypeForMime, DeclaredMediaTypes)
{
    const std::vector<std::pair<std::string, RT>> cases = {
        {"application/json; charset=utf-8", RT::json},
        {"application/problem+json", RT::json},
        {"text/json", RT::json},
        {"application/x-ndjson", RT::jsonl},
        {"application/json-seq", RT::jsonl},
        {"text/html", RT::html},
        {"application/xhtml+xml", RT::html},
        {"text/css", RT::css},
        {"application/javascript", RT::javaScript},
        {"text/javascript; charset=utf-8", RT::javaScript},
        {"text/event-stream", RT::eventStream},
        {"application/grpc", RT::grpc},
        {"application/grpc+proto", RT::grpc},
        {"application/grpc-web-text", RT::grpc},
        {"application/x-protobuf", RT::protobuf},
        {"application/vnd.foo+proto", RT::protobuf},
        {"application/msgpack", RT::msgPack},
        {"multipart/form-data; boundary=x", RT::multipart},
        {"multipart/byteranges", RT::multipart},
        {"application/x-www-form-urlencoded", RT::form},
        {"application/pdf", RT::pdf},
        {"text/markdown", RT::markdown},
        {"text/plain", RT::plaintext},
        {"text/csv", RT::plaintext},
        {"text/x-shellscript", RT::shellScript},
        {"application/xml", RT::xml},
        {"application/rss+xml", RT::xml},
        {"image/svg+xml", RT::image},
        {"image/png", RT::image},
        {"audio/ogg", RT::audio},
        {"video/mp4", RT::video},
        {"font/woff2", RT::font},
        {"application/vnd.ms-fontobject", RT::font},
        {"application/octet-stream", RT::binary},
        {"application/zip", RT::binary},
    };
    for (const auto& [text, type] : cases) {
        const auto mime = Mime::parse(text);
        ASSERT_TRUE(mime) << text;
        EXPECT_EQ(ostra::resourceTypeForMime(*mime), type) << text;
    }
}

TEST(ResourceTypeGuess, ExtensionsAndFirstBytes)
{
    const std::vector<std::pair<std::string, RT>> paths = {
        {"/a/app.min.JS", RT::javaScript},
        {"/data.json", RT::json},
        {"/x.ndjson", RT::jsonl},
        {"/index.html", RT::html},
        {"/logo.svg", RT::image},
        {"/f.woff2", RT::font},
        {"/clip.webm", RT::video},
        {"/song.mp3", RT::audio},
        {"/doc.pdf", RT::pdf},
        {"/install.sh", RT::shellScript},
        {"/README.md", RT::markdown},
        {"/dl;jsessionid=1.json", RT::none},
        {"/.json", RT::none},
        {"/a.unknown", RT::none},
        {"/", RT::none},
        {"", RT::none},
    };
    for (const auto& [path, type] : paths)
        EXPECT_EQ(ostra::resourceTypeForPathExtension(path), type) << path;

    using namespace std::string_view_literals;
    const std::vector<std::pair<std::string_view, RT>> bodies = {
        {"%PDF-1.7\n"sv, RT::pdf},
        {"\x89PNG\r\n\x1A\n\0\0"sv, RT::image},
        {"GIF89a"sv, RT::image},
        {"\xFF\xD8\xFF\xE0"sv, RT::image},
        {"RIFF\x10\0\0\0WEBPVP8 "sv, RT::image},
        {"\0\0\0\x20"
         "ftypavif"sv,
         RT::image},
        {"\0\0\0\x20"
         "ftypisom"sv,
         RT::video},
        {"\0\0\0\x20"
         "ftypM4A "sv,
         RT::audio},
        {"\x1A\x45\xDF\xA3"sv, RT::video},
        {"ID3\x04"sv, RT::audio},
        {"OggS\0"sv, RT::audio},
        {"wOF2\0\1"sv, RT::font},
        {"PK\x03\x04"sv, RT::binary},
        {"abc\x01\x02"sv, RT::binary},
        {"#!/bin/sh\necho hi\n"sv, RT::shellScript},
        {"\xEF\xBB\xBF  <!DOCTYPE HTML><html>"sv, RT::html},
        {"\n<html lang=en>"sv, RT::html},
        {"<?xml version=\"1.0\"?>"sv, RT::xml},
        {"  {\"a\": 1}"sv, RT::json},
        {"[1,2]"sv, RT::json},
        {"{\"a\":1}\n{\"a\":2}\n"sv, RT::jsonl},
        {"a=1&b=two%20words"sv, RT::form},
        {"BMW is a car"sv, RT::plaintext},
        {"hello world"sv, RT::plaintext},
        {"caf\xE9 au lait"sv, RT::plaintext},
        {"   \n"sv, RT::plaintext},
        {""sv, RT::none},
    };
    for (const auto& [body, type] : bodies)
        EXPECT_EQ(ostra::sniffResourceType(bytes(body)), type) << body;

    // Only the first bytes are read.
    std::string late(ostra::kResourceTypeSniffBytes, 'a');
    late += '\x01';
    EXPECT_EQ(ostra::sniffResourceType(bytes(late)), RT::plaintext);
}

TEST(ResourceTypeResolution, SourcesRankOverrideMappingDetectionGuess)
{
    const auto json = Mime::parse("application/json");
    const auto octets = Mime::parse("application/octet-stream");
    const auto png = bytes("\x89PNG\r\n\x1A\n");
    struct Case {
        const char* name;
        RT userOverride;
        RT mapping;
        const Mime* contentType;
        std::string path;
        std::span<const uint8_t> body;
        bool present;
        RT type;
        uint32_t source;
    };
    const std::vector<Case> cases = {
        {"override wins",
         RT::xml,
         RT::html,
         &*json,
         "/a.js",
         {},
         true,
         RT::xml,
         OSTRA_RESOURCE_TYPE_SOURCE_USER_OVERRIDE},
        {"mapping beats detection",
         RT::none,
         RT::html,
         &*json,
         "/a.js",
         {},
         true,
         RT::html,
         OSTRA_RESOURCE_TYPE_SOURCE_CONTENT_MAPPING},
        {"declared type beats the extension",
         RT::none,
         RT::none,
         &*json,
         "/a.js",
         {},
         true,
         RT::json,
         OSTRA_RESOURCE_TYPE_SOURCE_DETECTED},
        {"no Content-Type: the extension", RT::none, RT::none, nullptr, "/a.js", png, true, RT::javaScript,
         OSTRA_RESOURCE_TYPE_SOURCE_GUESSED},
        {"no Content-Type, no extension: sniffed", RT::none, RT::none, nullptr, "/img", png, true, RT::image,
         OSTRA_RESOURCE_TYPE_SOURCE_GUESSED},
        {"generic type loses to a guess", RT::none, RT::none, &*octets, "/img", png, true, RT::image,
         OSTRA_RESOURCE_TYPE_SOURCE_GUESSED},
        {"generic type stands without one",
         RT::none,
         RT::none,
         &*octets,
         "/img",
         {},
         true,
         RT::binary,
         OSTRA_RESOURCE_TYPE_SOURCE_DETECTED},
        {"nothing known", RT::none, RT::none, nullptr, "/", {}, false, RT::none, 0},
    };
    for (const auto& c : cases) {
        const auto detection = ostra::detectResourceType(c.contentType, c.path, c.body);
        const auto r = ostra::resolveResourceType(c.userOverride, c.mapping, detection);
        EXPECT_EQ(r.present, c.present) << c.name;
        EXPECT_EQ(r.resource_type, static_cast<uint32_t>(c.type)) << c.name;
        EXPECT_EQ(r.source, c.source) << c.name;
    }
    EXPECT_EQ(sizeof(ostra_resource_type_resolution), 12u);
}

TEST(ResourceTypeAbi, EngineValuesAndTheirMediaTypes)
{
    EXPECT_EQ(ostra::resourceTypeFromEngineValue(18), RT::grpc);
    EXPECT_EQ(ostra::resourceTypeFromEngineValue(22), RT::none);
    EXPECT_EQ(static_cast<uint32_t>(RT::xml), 21u);
    EXPECT_EQ(ostra_resource_type_to_mime_type(0), nullptr);
    EXPECT_EQ(ostra_resource_type_to_mime_type(22), nullptr);
    // Every type's media type is one the engine classifies back as that type.
    for (uint32_t value = 1; value <= ostra::kLastResourceType; ++value) {
        std::unique_ptr<ostra_mime, void (*)(ostra_mime*)> mime(ostra_resource_type_to_mime_type(value),
                                                                &ostra_mime_free);
        ASSERT_TRUE(mime) << value;
        EXPECT_EQ(static_cast<uint32_t>(ostra::resourceTypeForMime(mime->mime)), value) << mime->mime.string();
    }
}

} // namespace
