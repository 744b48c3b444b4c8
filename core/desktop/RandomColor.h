#pragma once

#include "core/handles/FFIRepresentation.h"
#include "ostra.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vardun {

enum class RandomColorHue { monochrome, red, orange, yellow, green, blue, purple, pink };
enum class RandomColorLuminosity { random, bright, light, dark };

// In listing order.
const std::array<RandomColorHue, 8>& allRandomColorHues();
const std::array<RandomColorLuminosity, 4>& allRandomColorLuminosities();
QString rawValue(RandomColorHue hue);          // "Monochrome" ... "Pink"
QString rawValue(RandomColorLuminosity value); // "Random" ... "Dark"
// Exactly the raw texts, case included; anything else is nothing.
std::optional<RandomColorHue> randomColorHueFromRawValue(const QString& raw);
std::optional<RandomColorLuminosity> randomColorLuminosityFromRawValue(const QString& raw);

struct RandomColorConfig {
    std::optional<RandomColorHue> hue;
    std::optional<RandomColorLuminosity> luminosity;
    float alpha = 1.0f;

    // Alpha compares as a number: 0.0 and -0.0 are the same configuration.
    bool operator==(const RandomColorConfig& other) const
    {
        return hue == other.hue && luminosity == other.luminosity && alpha == other.alpha;
    }
    size_t hash() const;

    ostra_random_color_config toEngine() const;
    static RandomColorConfig fromEngine(const ostra_random_color_config& config);
};

struct HSLColor {
    uint32_t hue = 0;
    uint32_t saturation = 0;
    uint32_t lightness = 0;
    bool operator==(const HSLColor&) const = default;
};
struct RGBColor {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const RGBColor&) const = default;
};
struct RGBAColor {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const RGBAColor&) const = default;
};

// The engine's colour generator; one thread at a time.
class RandomColorGenerator : public FFIRepresentation<ostra_random_color> {
public:
    explicit RandomColorGenerator(const RandomColorConfig& config);
    // Adopts a handle (non-null).
    explicit RandomColorGenerator(ostra_random_color* rawValue);
    ~RandomColorGenerator() override;

    RandomColorConfig config() const;
    void applyConfig(const RandomColorConfig& config);

    // Each draws the next colour.
    QString nextHex();
    HSLColor nextHSL();
    RGBColor nextRGB();
    RGBAColor nextRGBA();
};

} // namespace vardun

template <>
struct std::hash<vardun::RandomColorConfig> {
    size_t operator()(const vardun::RandomColorConfig& config) const { return config.hash(); }
};
template <>
struct std::hash<vardun::HSLColor> {
    size_t operator()(const vardun::HSLColor& c) const
    {
        return std::hash<uint64_t>()((uint64_t(c.hue) << 40) ^ (uint64_t(c.saturation) << 20) ^ c.lightness);
    }
};
template <>
struct std::hash<vardun::RGBColor> {
    size_t operator()(const vardun::RGBColor& c) const
    {
        return std::hash<uint32_t>()((uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue);
    }
};
template <>
struct std::hash<vardun::RGBAColor> {
    size_t operator()(const vardun::RGBAColor& c) const
    {
        return std::hash<uint32_t>()((uint32_t(c.red) << 24) | (uint32_t(c.green) << 16) | (uint32_t(c.blue) << 8)
                                     | c.alpha);
    }
};
