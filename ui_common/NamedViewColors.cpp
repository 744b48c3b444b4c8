#include "ui_common/NamedViewColors.h"

#include "foundation/widgets/Appearance.h"

#include <array>

namespace vardun {

namespace {

struct NamedColor {
    const char* name;
    QRgb light;
    QRgb dark;
};

// Values chosen to sit with lightPalette() and darkPalette().
constexpr std::array kNamedColors{
    NamedColor{"SidebarItemLabel", qRgba(0x1D, 0x1D, 0x1F, 0xFF), qRgba(0xE6, 0xE6, 0xE8, 0xFF)},
    NamedColor{"SidebarBackgroundTint", qRgba(0xEE, 0xEE, 0xF0, 0xFF), qRgba(0x26, 0x26, 0x29, 0xFF)},
    NamedColor{"BrightSplitViewDivider", qRgba(0xD6, 0xD6, 0xD8, 0xFF), qRgba(0x0C, 0x0C, 0x0D, 0xFF)},
    NamedColor{"FindBarSearchFieldBackground", qRgba(0xFF, 0xFF, 0xFF, 0xFF), qRgba(0x3A, 0x3A, 0x3C, 0xFF)},
    NamedColor{"FindBarSearchFieldBorder", qRgba(0x00, 0x00, 0x00, 0x2E), qRgba(0xFF, 0xFF, 0xFF, 0x24)},
    NamedColor{"FindBarSearchOptionsSeparator", qRgba(0x00, 0x00, 0x00, 0x26), qRgba(0xFF, 0xFF, 0xFF, 0x26)},
    NamedColor{"TitlebarSeparator", qRgba(0x00, 0x00, 0x00, 0x1F), qRgba(0x00, 0x00, 0x00, 0xFF)},
    NamedColor{"InfoBarBackgroundTint", qRgba(0xF4, 0xF4, 0xF6, 0xFF), qRgba(0x23, 0x23, 0x26, 0xFF)},
    NamedColor{"InfoBarBackgroundTintDiffusive", qRgba(0xFA, 0xFA, 0xFB, 0xFF), qRgba(0x2B, 0x2B, 0x2E, 0xFF)},
    NamedColor{"FindBarButtonTitle", qRgba(0x3C, 0x3C, 0x43, 0xFF), qRgba(0xEB, 0xEB, 0xF0, 0xFF)},
    NamedColor{"BottomActionBarBackground", qRgba(0xF6, 0xF6, 0xF6, 0xFF), qRgba(0x28, 0x28, 0x2A, 0xFF)},
    NamedColor{"BottomActionBarSeparator", qRgba(0x00, 0x00, 0x00, 0x1F), qRgba(0x00, 0x00, 0x00, 0xFF)},
    NamedColor{"HexViewScrollerBorder", qRgba(0x00, 0x00, 0x00, 0x14), qRgba(0xFF, 0xFF, 0xFF, 0x14)},
    NamedColor{"HexViewLineCountingBackground", qRgba(0xF5, 0xF5, 0xF7, 0xFF), qRgba(0x26, 0x26, 0x28, 0xFF)},
    NamedColor{"HexViewLineCountingBorder", qRgba(0x00, 0x00, 0x00, 0x1A), qRgba(0xFF, 0xFF, 0xFF, 0x1A)},
    NamedColor{"HexViewDividerBorder", qRgba(0x00, 0x00, 0x00, 0x14), qRgba(0xFF, 0xFF, 0xFF, 0x14)},
    NamedColor{"InspectorPanesDivider", qRgba(0xDE, 0xDE, 0xE0, 0xFF), qRgba(0x0E, 0x0E, 0x0F, 0xFF)},
};

} // namespace

std::optional<QColor> namedViewColor(const QString& name, const QPalette& palette)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    for (const NamedColor& entry : kNamedColors) {
        if (name == QLatin1String(entry.name))
            return QColor::fromRgba(dark ? entry.dark : entry.light);
    }
    return std::nullopt;
}

QColor requiredNamedViewColor(const QString& name, const QPalette& palette)
{
    const std::optional<QColor> color = namedViewColor(name, palette);
    Q_ASSERT_X(color.has_value(), "requiredNamedViewColor", qPrintable(name));
    return color.value_or(QColor(Qt::transparent));
}

} // namespace vardun
