// C entry points of the random colour generator.

#include "color/RandomColor.h"
#include "ffi/Boundary.h"
#include "ostra.h"

#include <cmath>

struct ostra_random_color {
    ostra::color::RandomColorGenerator generator;
};

namespace {

using namespace ostra::color;

Config fromFfi(const ostra_random_color_config& c)
{
    Config config;
    config.hue = c.hue <= 8 ? static_cast<Hue>(c.hue) : Hue::any;
    config.luminosity = c.luminosity <= 4 ? static_cast<Luminosity>(c.luminosity) : Luminosity::any;
    config.alpha = std::isnan(c.alpha) ? 1.0f : c.alpha;
    return config;
}

} // namespace

extern "C" {

ostra_random_color* ostra_random_color_new(ostra_random_color_config config)
{
    return ostra::guarded(nullptr, static_cast<ostra_random_color*>(nullptr),
                          [&] { return new ostra_random_color {RandomColorGenerator(fromFfi(config))}; });
}

ostra_random_color* ostra_random_color_new_seeded(ostra_random_color_config config, uint64_t seed)
{
    return ostra::guarded(nullptr, static_cast<ostra_random_color*>(nullptr),
                          [&] { return new ostra_random_color {RandomColorGenerator(fromFfi(config), seed)}; });
}

void ostra_random_color_free(ostra_random_color* generator)
{
    delete generator;
}

ostra_random_color_config ostra_random_color_get_config(const ostra_random_color* generator)
{
    if (!generator)
        return ostra_random_color_config {0, 0, 1.0f};
    const Config& c = generator->generator.config();
    return ostra_random_color_config {static_cast<uint32_t>(c.hue), static_cast<uint32_t>(c.luminosity), c.alpha};
}

void ostra_random_color_set_config(ostra_random_color* generator, ostra_random_color_config config)
{
    if (generator)
        generator->generator.setConfig(fromFfi(config));
}

ostra_boxed_str ostra_random_color_to_hex(ostra_random_color* generator)
{
    if (!generator)
        return ostra::noString();
    return ostra::guarded(nullptr, ostra::noString(), [&] { return ostra::boxString(generator->generator.nextHex()); });
}

ostra_hsl_color ostra_random_color_to_hsl(ostra_random_color* generator)
{
    if (!generator)
        return ostra_hsl_color {0, 0, 0};
    const Hsl hsl = generator->generator.nextHsl();
    return ostra_hsl_color {hsl.hue, hsl.saturation, hsl.lightness};
}

ostra_rgb_color ostra_random_color_to_rgb(ostra_random_color* generator)
{
    if (!generator)
        return ostra_rgb_color {0, 0, 0};
    const Rgb rgb = generator->generator.nextRgb();
    return ostra_rgb_color {rgb.red, rgb.green, rgb.blue};
}

ostra_rgba_color ostra_random_color_to_rgba(ostra_random_color* generator)
{
    if (!generator)
        return ostra_rgba_color {0, 0, 0, 0};
    const Rgb rgb = generator->generator.nextRgb();
    return ostra_rgba_color {rgb.red, rgb.green, rgb.blue, generator->generator.alphaByte()};
}

} // extern "C"
