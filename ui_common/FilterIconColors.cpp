#include "ui_common/FilterIconColors.h"

#include "foundation/widgets/Appearance.h"
#include "ui_common/NamedViewColors.h"

namespace vardun {

namespace {

struct Hue {
    QRgb light;
    QRgb dark;
};

// The plain hues, light and dark: a touch brighter on dark, as the
// desktop's own accents are.
Hue plainHue(FilterIconColor color)
{
    switch (color) {
    case FilterIconColor::red:
        return {qRgb(0xFF, 0x3B, 0x30), qRgb(0xFF, 0x45, 0x3A)};
    case FilterIconColor::orange:
        return {qRgb(0xFF, 0x95, 0x00), qRgb(0xFF, 0x9F, 0x0A)};
    case FilterIconColor::blue:
        return {qRgb(0x00, 0x7A, 0xFF), qRgb(0x0A, 0x84, 0xFF)};
    case FilterIconColor::indigo:
        return {qRgb(0x58, 0x56, 0xD6), qRgb(0x5E, 0x5C, 0xE6)};
    case FilterIconColor::purple:
        return {qRgb(0xAF, 0x52, 0xDE), qRgb(0xBF, 0x5A, 0xF2)};
    case FilterIconColor::brown:
        return {qRgb(0xA2, 0x84, 0x5E), qRgb(0xAC, 0x8E, 0x68)};
    case FilterIconColor::gray:
    case FilterIconColor::green:
    case FilterIconColor::teal:
    case FilterIconColor::pink:
        break;
    }
    return {qRgb(0x8E, 0x8E, 0x93), qRgb(0x98, 0x98, 0x9D)};
}

} // namespace

QColor filterIconColor(FilterIconColor color, const QPalette& palette)
{
    switch (color) {
    case FilterIconColor::green:
        return requiredNamedViewColor(QStringLiteral("IconGreen"), palette);
    case FilterIconColor::teal:
        return requiredNamedViewColor(QStringLiteral("IconTeal"), palette);
    case FilterIconColor::pink:
        return requiredNamedViewColor(QStringLiteral("IconPink"), palette);
    default:
        break;
    }
    const Hue hue = plainHue(color);
    return QColor(appearanceOf(palette) == Appearance::dark ? hue.dark : hue.light);
}

FilterIconColor filterIconColorFor(const QColor& color, const QPalette& palette)
{
    for (const FilterIconColor candidate : allCases<FilterIconColor>()) {
        if (candidate != FilterIconColor::gray && filterIconColor(candidate, palette) == color)
            return candidate;
    }
    return FilterIconColor::gray;
}

} // namespace vardun
