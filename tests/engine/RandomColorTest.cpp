#include "color/RandomColor.h"
#include "ostra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace ostra::color;

TEST(RandomColor, SameSeedSameColours)
{
    RandomColorGenerator a(Config {Hue::blue, Luminosity::bright, 1.0f}, 7);
    RandomColorGenerator b(Config {Hue::blue, Luminosity::bright, 1.0f}, 7);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a.nextHex(), b.nextHex());
}

TEST(RandomColor, HueFamiliesAndLuminosityBoundTheColours)
{
    struct Family {
        Hue hue;
        int low;
        int high;
    };
    // Red wraps around 0: its hues lie in [334, 360) or [0, 18].
    const Family families[] = {{Hue::orange, 18, 46}, {Hue::yellow, 46, 62},   {Hue::green, 62, 178},
                               {Hue::blue, 178, 257}, {Hue::purple, 257, 282}, {Hue::pink, 282, 334}};
    for (const auto& f : families) {
        RandomColorGenerator generator(Config {f.hue, Luminosity::any, 1.0f}, 11);
        for (int i = 0; i < 200; ++i) {
            const Hsv c = generator.nextHsv();
            EXPECT_GE(c.hue, f.low);
            EXPECT_LE(c.hue, f.high);
        }
    }
    RandomColorGenerator red(Config {Hue::red, Luminosity::any, 1.0f}, 3);
    for (int i = 0; i < 200; ++i) {
        const int hue = red.nextHsv().hue;
        EXPECT_TRUE(hue >= 334 || hue <= 18) << hue;
    }

    RandomColorGenerator mono(Config {Hue::monochrome, Luminosity::any, 1.0f}, 5);
    for (int i = 0; i < 50; ++i) {
        const Rgb c = mono.nextRgb();
        EXPECT_EQ(c.red, c.green);
        EXPECT_EQ(c.green, c.blue);
    }

    struct Lum {
        Luminosity luminosity;
        int minSaturation;
        int maxSaturation;
    };
    for (const Lum& l : {Lum {Luminosity::bright, 55, 100}, Lum {Luminosity::light, 0, 55}}) {
        RandomColorGenerator generator(Config {Hue::any, l.luminosity, 1.0f}, 9);
        for (int i = 0; i < 200; ++i) {
            const Hsv c = generator.nextHsv();
            EXPECT_GE(c.saturation, l.minSaturation);
            EXPECT_LE(c.saturation, l.maxSaturation);
        }
    }
    // Dark colours stay in the lower part of what the family allows.
    RandomColorGenerator dark(Config {Hue::blue, Luminosity::dark, 1.0f}, 13);
    for (int i = 0; i < 200; ++i)
        EXPECT_LE(dark.nextHsv().value, 64); // blue's lowest bound at saturation >= 90 is 35-39, plus 20
}

TEST(RandomColor, ConversionsOfKnownColours)
{
    struct Case {
        Hsv hsv;
        Rgb rgb;
        Hsl hsl;
    };
    const Case cases[] = {
        {{0, 100, 100}, {255, 0, 0}, {0, 100, 50}},
        {{120, 100, 100}, {0, 255, 0}, {120, 100, 50}},
        {{240, 100, 50}, {0, 0, 128}, {240, 100, 25}},
        {{0, 0, 100}, {255, 255, 255}, {0, 0, 100}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{120, 50, 50}, {64, 128, 64}, {120, 33, 38}},
    };
    for (const auto& c : cases) {
        const Rgb rgb = RandomColorGenerator::toRgb(c.hsv);
        EXPECT_EQ(rgb.red, c.rgb.red) << c.hsv.hue << "," << c.hsv.saturation << "," << c.hsv.value;
        EXPECT_EQ(rgb.green, c.rgb.green);
        EXPECT_EQ(rgb.blue, c.rgb.blue);
        const Hsl hsl = RandomColorGenerator::toHsl(c.hsv);
        EXPECT_EQ(hsl.hue, c.hsl.hue);
        EXPECT_EQ(hsl.saturation, c.hsl.saturation);
        EXPECT_EQ(hsl.lightness, c.hsl.lightness);
    }
}

TEST(RandomColor, EngineEntryPoints)
{
    ostra_random_color* generator = ostra_random_color_new_seeded(ostra_random_color_config {6, 2, 0.5f}, 1);
    ASSERT_NE(generator, nullptr);
    const ostra_random_color_config config = ostra_random_color_get_config(generator);
    EXPECT_EQ(config.hue, 6u);
    EXPECT_EQ(config.luminosity, 2u);
    EXPECT_FLOAT_EQ(config.alpha, 0.5f);

    ostra_boxed_str hex = ostra_random_color_to_hex(generator);
    const std::string text(hex.ptr, hex.len);
    ostra_boxed_str_free(hex.ptr, hex.len);
    ASSERT_EQ(text.size(), 9u) << text; // alpha below 1 is written
    EXPECT_EQ(text.substr(7), "80");
    EXPECT_EQ(ostra_random_color_to_rgba(generator).alpha, 128);

    // Out-of-range values read as "any"; NaN alpha reads as opaque.
    ostra_random_color_set_config(generator, ostra_random_color_config {9, 5, std::nanf("")});
    const ostra_random_color_config cleaned = ostra_random_color_get_config(generator);
    EXPECT_EQ(cleaned.hue, 0u);
    EXPECT_EQ(cleaned.luminosity, 0u);
    EXPECT_EQ(ostra_random_color_to_rgba(generator).alpha, 255);
    const ostra_hsl_color hsl = ostra_random_color_to_hsl(generator);
    EXPECT_LT(hsl.hue, 360u);
    EXPECT_LE(hsl.saturation, 100u);
    EXPECT_LE(hsl.lightness, 100u);
    ostra_random_color_free(generator);
}
