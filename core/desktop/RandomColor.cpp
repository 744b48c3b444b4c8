#include "RandomColor.h"

#include "core/handles/EngineError.h"

#include <cstring>
#include <stdexcept>

namespace vardun {

const std::array<RandomColorHue, 8>& allRandomColorHues()
{
    static const std::array<RandomColorHue, 8> all = {
        RandomColorHue::monochrome, RandomColorHue::red,  RandomColorHue::orange, RandomColorHue::yellow,
        RandomColorHue::green,      RandomColorHue::blue, RandomColorHue::purple, RandomColorHue::pink};
    return all;
}

const std::array<RandomColorLuminosity, 4>& allRandomColorLuminosities()
{
    static const std::array<RandomColorLuminosity, 4> all = {RandomColorLuminosity::random,
                                                             RandomColorLuminosity::bright,
                                                             RandomColorLuminosity::light, RandomColorLuminosity::dark};
    return all;
}

QString rawValue(RandomColorHue hue)
{
    switch (hue) {
    case RandomColorHue::monochrome:
        return QStringLiteral("Monochrome");
    case RandomColorHue::red:
        return QStringLiteral("Red");
    case RandomColorHue::orange:
        return QStringLiteral("Orange");
    case RandomColorHue::yellow:
        return QStringLiteral("Yellow");
    case RandomColorHue::green:
        return QStringLiteral("Green");
    case RandomColorHue::blue:
        return QStringLiteral("Blue");
    case RandomColorHue::purple:
        return QStringLiteral("Purple");
    case RandomColorHue::pink:
        return QStringLiteral("Pink");
    }
    return {};
}

QString rawValue(RandomColorLuminosity value)
{
    switch (value) {
    case RandomColorLuminosity::random:
        return QStringLiteral("Random");
    case RandomColorLuminosity::bright:
        return QStringLiteral("Bright");
    case RandomColorLuminosity::light:
        return QStringLiteral("Light");
    case RandomColorLuminosity::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

std::optional<RandomColorHue> randomColorHueFromRawValue(const QString& raw)
{
    for (auto hue : allRandomColorHues())
        if (rawValue(hue) == raw)
            return hue;
    return std::nullopt;
}

std::optional<RandomColorLuminosity> randomColorLuminosityFromRawValue(const QString& raw)
{
    for (auto value : allRandomColorLuminosities())
        if (rawValue(value) == raw)
            return value;
    return std::nullopt;
}

size_t RandomColorConfig::hash() const
{
    size_t h = 0;
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(hue.has_value());
    if (hue)
        mix(qHash(rawValue(*hue), 0));
    mix(luminosity.has_value());
    if (luminosity)
        mix(qHash(rawValue(*luminosity), 0));
    // Negative zero hashes as zero, as it compares equal.
    const float value = alpha == 0.0f ? 0.0f : alpha;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mix(bits);
    return h;
}

ostra_random_color_config RandomColorConfig::toEngine() const
{
    return ostra_random_color_config {hue ? static_cast<uint32_t>(*hue) + 1 : 0,
                                      luminosity ? static_cast<uint32_t>(*luminosity) + 1 : 0, alpha};
}

RandomColorConfig RandomColorConfig::fromEngine(const ostra_random_color_config& config)
{
    RandomColorConfig out;
    if (config.hue >= 1 && config.hue <= 8)
        out.hue = allRandomColorHues()[config.hue - 1];
    if (config.luminosity >= 1 && config.luminosity <= 4)
        out.luminosity = allRandomColorLuminosities()[config.luminosity - 1];
    out.alpha = config.alpha;
    return out;
}

RandomColorGenerator::RandomColorGenerator(const RandomColorConfig& config)
    : FFIRepresentation(ostra_random_color_new(config.toEngine()))
{
    if (!rawValue_)
        throw std::bad_alloc();
}

RandomColorGenerator::RandomColorGenerator(ostra_random_color* rawValue) : FFIRepresentation(rawValue) {}

RandomColorGenerator::~RandomColorGenerator()
{
    ostra_random_color_free(rawValue_);
}

RandomColorConfig RandomColorGenerator::config() const
{
    return RandomColorConfig::fromEngine(ostra_random_color_get_config(rawValue_));
}

void RandomColorGenerator::applyConfig(const RandomColorConfig& config)
{
    ostra_random_color_set_config(rawValue_, config.toEngine());
}

QString RandomColorGenerator::nextHex()
{
    return takeEngineString(ostra_random_color_to_hex(rawValue_));
}

HSLColor RandomColorGenerator::nextHSL()
{
    const ostra_hsl_color c = ostra_random_color_to_hsl(rawValue_);
    return HSLColor {c.hue, c.saturation, c.lightness};
}

RGBColor RandomColorGenerator::nextRGB()
{
    const ostra_rgb_color c = ostra_random_color_to_rgb(rawValue_);
    return RGBColor {c.red, c.green, c.blue};
}

RGBAColor RandomColorGenerator::nextRGBA()
{
    const ostra_rgba_color c = ostra_random_color_to_rgba(rawValue_);
    return RGBAColor {c.red, c.green, c.blue, c.alpha};
}

} // namespace vardun
