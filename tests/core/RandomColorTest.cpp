#include "core/desktop/RandomColor.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vardun;

TEST(RandomColorConfig, TravelsToTheEngineAndBack)
{
    const RandomColorConfig plain {std::nullopt, std::nullopt, 1.0f};
    const ostra_random_color_config engine = plain.toEngine();
    EXPECT_EQ(engine.hue, 0u);
    EXPECT_EQ(engine.luminosity, 0u);
    EXPECT_FLOAT_EQ(engine.alpha, 1.0f);

    const RandomColorConfig pinkDark = RandomColorConfig::fromEngine({8, 4, 0.25f});
    EXPECT_EQ(pinkDark.hue, RandomColorHue::pink);
    EXPECT_EQ(pinkDark.luminosity, RandomColorLuminosity::dark);
    for (uint32_t hue : {0u, 9u})
        EXPECT_FALSE(RandomColorConfig::fromEngine({hue, 0, 1}).hue) << hue;
    for (uint32_t luminosity : {0u, 5u})
        EXPECT_FALSE(RandomColorConfig::fromEngine({1, luminosity, 1}).luminosity) << luminosity;

    // Every case goes out as 1 plus its position and comes back the same.
    for (auto hue : allRandomColorHues())
        for (auto luminosity : allRandomColorLuminosities()) {
            const RandomColorConfig config {hue, luminosity, 0.5f};
            EXPECT_EQ(RandomColorConfig::fromEngine(config.toEngine()), config);
        }
}

TEST(RandomColorConfig, RawValuesAndHashing)
{
    EXPECT_FALSE(randomColorHueFromRawValue("red"));
    EXPECT_EQ(randomColorHueFromRawValue("Red"), RandomColorHue::red);
    EXPECT_EQ(randomColorLuminosityFromRawValue("Dark"), RandomColorLuminosity::dark);
    EXPECT_FALSE(randomColorLuminosityFromRawValue("dark"));
    EXPECT_EQ(rawValue(allRandomColorHues().front()), "Monochrome");
    EXPECT_EQ(rawValue(allRandomColorHues().back()), "Pink");

    const RandomColorConfig zero {RandomColorHue::blue, std::nullopt, 0.0f};
    const RandomColorConfig negativeZero {RandomColorHue::blue, std::nullopt, -0.0f};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.hash(), negativeZero.hash());
    std::unordered_set<RandomColorConfig> set {zero, negativeZero, {RandomColorHue::red, std::nullopt, 0.0f}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(RandomColorGenerator, FollowsItsConfiguration)
{
    RandomColorGenerator generator(RandomColorConfig {std::nullopt, std::nullopt, 1.0f});
    EXPECT_EQ(generator.config(), (RandomColorConfig {std::nullopt, std::nullopt, 1.0f}));
    EXPECT_EQ(generator.nextRGBA().alpha, 255);
    EXPECT_EQ(generator.nextHex().size(), 7);

    generator.applyConfig({RandomColorHue::monochrome, RandomColorLuminosity::bright, 0.0f});
    EXPECT_EQ(generator.config().hue, RandomColorHue::monochrome);
    const RGBAColor grey = generator.nextRGBA();
    EXPECT_EQ(grey.red, grey.green);
    EXPECT_EQ(grey.green, grey.blue);
    EXPECT_EQ(grey.alpha, 0);
    EXPECT_EQ(generator.nextHSL().saturation, 0u);
    const RGBColor rgb = generator.nextRGB();
    EXPECT_EQ(rgb.red, rgb.blue);
}
