#pragma once

// Random colours that stay pleasant to read: a hue family narrows the hue,
// and each family's lowest acceptable brightness per saturation keeps
// colours from going muddy. Deterministic for a given seed.

#include <cstdint>
#include <random>
#include <string>

namespace ostra::color {

// Engine values: 0 stands for "any".
enum class Hue : uint32_t { any = 0, monochrome, red, orange, yellow, green, blue, purple, pink };
enum class Luminosity : uint32_t { any = 0, random, bright, light, dark };

struct Config {
    Hue hue = Hue::any;
    Luminosity luminosity = Luminosity::any;
    float alpha = 1.0f;
};

struct Hsv {
    int hue = 0;        // 0-359
    int saturation = 0; // 0-100
    int value = 0;      // 0-100
};
struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
};
struct Hsl {
    uint32_t hue = 0;        // 0-359
    uint32_t saturation = 0; // 0-100
    uint32_t lightness = 0;  // 0-100
};

class RandomColorGenerator {
public:
    explicit RandomColorGenerator(Config config);
    RandomColorGenerator(Config config, uint64_t seed);

    const Config& config() const { return config_; }
    void setConfig(Config config) { config_ = config; }

    Hsv nextHsv();
    // Each of these draws a new colour.
    std::string nextHex(); // "#rrggbb", or "#rrggbbaa" when alpha is below 1
    Hsl nextHsl();
    Rgb nextRgb();
    uint8_t alphaByte() const;

    static Rgb toRgb(const Hsv& hsv);
    static Hsl toHsl(const Hsv& hsv);

private:
    int between(int low, int high);
    int pickHue();
    int pickSaturation(int hue);
    int pickBrightness(int hue, int saturation);

    Config config_;
    std::mt19937_64 random_;
};

} // namespace ostra::color
