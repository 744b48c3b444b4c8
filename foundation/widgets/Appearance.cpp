#include "foundation/widgets/Appearance.h"

namespace vardun {

Appearance appearanceOf(const QPalette& palette)
{
    // Luminance rather than HSL lightness: a saturated blue window is dark.
    return qGray(palette.color(QPalette::Window).rgb()) < 128 ? Appearance::dark : Appearance::light;
}

} // namespace vardun
