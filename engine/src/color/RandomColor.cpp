#include "color/RandomColor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

namespace ostra::color {

namespace {

using Point = std::pair<int, int>; // saturation, lowest brightness

struct Family {
    Hue hue;
    int hueLow;
    int hueHigh;
    std::vector<Point> lowerBounds;
};

// Hue ranges and, per saturation, the lowest brightness that still reads as
// a clean colour of the family.
const std::array<Family, 8>& families()
{
    static const std::array<Family, 8> table = {{
        {Hue::monochrome, 0, 0, {{0, 0}, {100, 0}}},
        {Hue::red,
         -26,
         18,
         {{20, 100}, {30, 92}, {40, 89}, {50, 85}, {60, 78}, {70, 70}, {80, 60}, {90, 55}, {100, 50}}},
        {Hue::orange, 18, 46, {{20, 100}, {30, 93}, {40, 88}, {50, 86}, {60, 85}, {70, 70}, {100, 70}}},
        {Hue::yellow, 46, 62, {{25, 100}, {40, 94}, {50, 89}, {60, 86}, {70, 84}, {80, 82}, {90, 80}, {100, 75}}},
        {Hue::green, 62, 178, {{30, 100}, {40, 90}, {50, 85}, {60, 81}, {70, 74}, {80, 64}, {90, 50}, {100, 40}}},
        {Hue::blue,
         178,
         257,
         {{20, 100}, {30, 86}, {40, 80}, {50, 74}, {60, 60}, {70, 52}, {80, 44}, {90, 39}, {100, 35}}},
        {Hue::purple,
         257,
         282,
         {{20, 100}, {30, 87}, {40, 79}, {50, 70}, {60, 65}, {70, 59}, {80, 52}, {90, 45}, {100, 42}}},
        {Hue::pink, 282, 334, {{20, 100}, {30, 90}, {40, 86}, {60, 84}, {80, 80}, {90, 75}, {100, 73}}},
    }};
    return table;
}

const Family* familyOf(Hue hue)
{
    for (const auto& f : families())
        if (f.hue == hue)
            return &f;
    return nullptr;
}

// The chromatic family a hue falls in (red wraps around 360).
const Family& familyOfHue(int hue)
{
    if (hue >= 334 && hue <= 360)
        hue -= 360;
    for (const auto& f : families())
        if (f.hue != Hue::monochrome && hue >= f.hueLow && hue <= f.hueHigh)
            return f;
    return families()[1];
}

} // namespace

RandomColorGenerator::RandomColorGenerator(Config config) : config_(config), random_(std::random_device {}()) {}

RandomColorGenerator::RandomColorGenerator(Config config, uint64_t seed) : config_(config), random_(seed) {}

int RandomColorGenerator::between(int low, int high)
{
    if (high < low)
        std::swap(low, high);
    return std::uniform_int_distribution<int>(low, high)(random_);
}

int RandomColorGenerator::pickHue()
{
    const Family* family = familyOf(config_.hue);
    if (family && family->hue == Hue::monochrome)
        return 0;
    int hue = family ? between(family->hueLow, family->hueHigh) : between(0, 359);
    if (hue < 0)
        hue += 360;
    return hue % 360;
}

int RandomColorGenerator::pickSaturation(int hue)
{
    if (config_.hue == Hue::monochrome)
        return 0;
    if (config_.luminosity == Luminosity::random)
        return between(0, 100);
    const Family& family = familyOfHue(hue);
    int low = family.lowerBounds.front().first;
    int high = family.lowerBounds.back().first;
    switch (config_.luminosity) {
    case Luminosity::bright:
        low = 55;
        break;
    case Luminosity::dark:
        low = high - 10;
        break;
    case Luminosity::light:
        high = 55;
        break;
    default:
        break;
    }
    return between(low, high);
}

int RandomColorGenerator::pickBrightness(int hue, int saturation)
{
    const std::vector<Point>& bounds = config_.hue == Hue::monochrome ? familyOf(Hue::monochrome)->lowerBounds
                                                                      : familyOfHue(hue).lowerBounds;
    int lowest = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const auto [s1, v1] = bounds[i];
        const auto [s2, v2] = bounds[i + 1];
        if (saturation >= s1 && saturation <= s2) {
            const double slope = static_cast<double>(v2 - v1) / static_cast<double>(s2 - s1);
            lowest = static_cast<int>(std::lround(v1 + slope * (saturation - s1)));
            break;
        }
    }
    int low = lowest;
    int high = 100;
    switch (config_.luminosity) {
    case Luminosity::dark:
        high = low + 20;
        break;
    case Luminosity::light:
        low = (high + low) / 2;
        break;
    case Luminosity::random:
        low = 0;
        high = 100;
        break;
    default:
        break;
    }
    return between(std::clamp(low, 0, 100), std::clamp(high, 0, 100));
}

Hsv RandomColorGenerator::nextHsv()
{
    Hsv hsv;
    hsv.hue = pickHue();
    hsv.saturation = pickSaturation(hsv.hue);
    hsv.value = pickBrightness(hsv.hue, hsv.saturation);
    return hsv;
}

Rgb RandomColorGenerator::toRgb(const Hsv& hsv)
{
    const double h = hsv.hue % 360 / 60.0;
    const double s = hsv.saturation / 100.0;
    const double v = hsv.value / 100.0;
    const double c = v * s;
    const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
    const double m = v - c;
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
    case 0:
        r = c, g = x;
        break;
    case 1:
        r = x, g = c;
        break;
    case 2:
        g = c, b = x;
        break;
    case 3:
        g = x, b = c;
        break;
    case 4:
        r = x, b = c;
        break;
    default:
        r = c, b = x;
        break;
    }
    auto byte = [&](double channel) {
        return static_cast<uint8_t>(std::lround(std::clamp((channel + m) * 255.0, 0.0, 255.0)));
    };
    return Rgb {byte(r), byte(g), byte(b)};
}

Hsl RandomColorGenerator::toHsl(const Hsv& hsv)
{
    const double s = hsv.saturation / 100.0;
    const double v = hsv.value / 100.0;
    const double l = v * (1 - s / 2);
    const double sl = (l <= 0.0 || l >= 1.0) ? 0.0 : (v - l) / std::min(l, 1 - l);
    return Hsl {static_cast<uint32_t>(hsv.hue % 360), static_cast<uint32_t>(std::lround(sl * 100)),
                static_cast<uint32_t>(std::lround(l * 100))};
}

uint8_t RandomColorGenerator::alphaByte() const
{
    const float alpha = std::isnan(config_.alpha) ? 1.0f : std::clamp(config_.alpha, 0.0f, 1.0f);
    return static_cast<uint8_t>(std::lround(alpha * 255.0f));
}

std::string RandomColorGenerator::nextHex()
{
    const Rgb rgb = toRgb(nextHsv());
    char text[10];
    const uint8_t alpha = alphaByte();
    if (alpha == 255)
        std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.red, rgb.green, rgb.blue);
    else
        std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", rgb.red, rgb.green, rgb.blue, alpha);
    return text;
}

Hsl RandomColorGenerator::nextHsl()
{
    return toHsl(nextHsv());
}

Rgb RandomColorGenerator::nextRgb()
{
    return toRgb(nextHsv());
}

} // namespace ostra::color
