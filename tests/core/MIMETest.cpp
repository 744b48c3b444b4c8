#include "core/flows/EffectiveResourceTypeResolution.h"
#include "core/flows/MIME.h"
#include "core/flows/ResourceType.h"

#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

std::unique_ptr<MIME> parse(std::string_view text)
{
    ostra_mime* mime = ostra_mime_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return mime ? std::make_unique<MIME>(mime) : nullptr;
}

TEST(MIME, FieldsOfAParsedContentType)
{
    const auto mime = parse("Image/SVG+XML; Charset=\"UTF-8\"; q=\"a b\"");
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->value(), "image/svg+xml;charset=UTF-8;q=\"a b\"");
    EXPECT_EQ(mime->description(), mime->value());
    EXPECT_EQ(mime->essence(), "image/svg+xml");
    EXPECT_EQ(mime->topLevelType(), "image");
    EXPECT_EQ(mime->subtype(), "svg");
    EXPECT_EQ(mime->suffix(), std::optional<QString>("xml"));
    EXPECT_EQ(mime->parameter("charset"), std::optional<QString>("UTF-8"));
    EXPECT_EQ(mime->parameter("Q"), std::optional<QString>("a b"));
    EXPECT_EQ(mime->parameter("boundary"), std::nullopt);
    EXPECT_EQ(mime->parameter("boundary"), std::nullopt);

    const auto plain = parse("text/html");
    EXPECT_EQ(plain->suffix(), std::nullopt);
    EXPECT_EQ(plain->suffix(), std::nullopt); // the kept answer
    EXPECT_FALSE(parse("text"));
}

TEST(ResourceType, RawValuesAndEngineValues)
{
    EXPECT_EQ(fromRawValue<ResourceType>("json"), std::nullopt);
    EXPECT_EQ(fromRawValue<ResourceType>("JSON"), ResourceType::json);
    EXPECT_EQ(fromRawValue<ResourceType>("Event Stream"), ResourceType::eventStream);
    EXPECT_EQ(description(ResourceType::msgPack), "MessagePack");
    EXPECT_EQ(description(ResourceType::grpc), "gRPC");

    EXPECT_EQ(resourceTypeFromEngineValue(0), std::nullopt);
    EXPECT_EQ(resourceTypeFromEngineValue(22), std::nullopt);
    EXPECT_EQ(engineValue(ResourceType::grpc), 18u);
    EXPECT_EQ(engineValue(std::nullopt), 0u);
    // The core and the engine count the same way.
    EXPECT_EQ(engineValue(ResourceType::audio), uint32_t(OSTRA_RESOURCE_TYPE_AUDIO));
    EXPECT_EQ(engineValue(ResourceType::shellScript), uint32_t(OSTRA_RESOURCE_TYPE_SHELL_SCRIPT));
    EXPECT_EQ(engineValue(ResourceType::xml), uint32_t(OSTRA_RESOURCE_TYPE_XML));
    for (ResourceType type : allCases<ResourceType>()) {
        EXPECT_EQ(resourceTypeFromEngineValue(engineValue(type)), type);
        const auto mime = mimeType(type);
        ASSERT_TRUE(mime) << rawValue(type).toStdString();
        EXPECT_FALSE(mime->essence().isEmpty());
    }
    EXPECT_EQ(mimeType(ResourceType::json)->value(), "application/json");
}

TEST(EffectiveResourceTypeResolution, FromTheEngineRecord)
{
    using R = EffectiveResourceTypeResolution;
    using S = EffectiveResourceTypeSource;
    struct Case {
        ostra_resource_type_resolution record;
        std::optional<R> expected;
    };
    const std::vector<Case> cases = {
        {{true, 18, 3}, R(ResourceType::grpc, S::guessed)},
        {{true, 1, 0}, R(ResourceType::audio, S::userOverride)},
        {{true, 10, 1}, R(ResourceType::json, S::contentMapping)},
        {{true, 21, 2}, R(ResourceType::xml, S::detected)},
        {{false, 10, 2}, std::nullopt},
        {{true, 0, 2}, std::nullopt},
        {{true, 22, 2}, std::nullopt},
        {{true, 10, 4}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::fromEngine(c.record), c.expected) << c.record.resource_type << "/" << c.record.source;
}

} // namespace
} // namespace vardun
