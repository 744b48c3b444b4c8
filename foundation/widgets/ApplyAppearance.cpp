#include "foundation/widgets/ApplyAppearance.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include <initializer_list>

namespace vardun {

namespace {

struct RoleColor {
    QPalette::ColorRole role;
    QRgb color;
};

QPalette paletteFrom(std::initializer_list<RoleColor> colors, std::initializer_list<RoleColor> disabled)
{
    QPalette palette;
    for (const auto& [role, color] : colors)
        palette.setColor(role, QColor::fromRgb(color)); // every group
    for (const auto& [role, color] : disabled)
        palette.setColor(QPalette::Disabled, role, QColor::fromRgb(color));
    return palette;
}

} // namespace

QPalette lightPalette()
{
    return paletteFrom(
        {
            {QPalette::Window, 0xefefef},      {QPalette::WindowText, 0x000000},
            {QPalette::Base, 0xffffff},        {QPalette::AlternateBase, 0xf5f5f5},
            {QPalette::Text, 0x000000},        {QPalette::PlaceholderText, 0x808080},
            {QPalette::Button, 0xefefef},      {QPalette::ButtonText, 0x000000},
            {QPalette::BrightText, 0xffffff},  {QPalette::Light, 0xffffff},
            {QPalette::Midlight, 0xcacaca},    {QPalette::Mid, 0xb8b8b8},
            {QPalette::Dark, 0x9f9f9f},        {QPalette::Shadow, 0x767676},
            {QPalette::Highlight, 0x308cc6},   {QPalette::HighlightedText, 0xffffff},
            {QPalette::Link, 0x0000ff},        {QPalette::LinkVisited, 0xff00ff},
            {QPalette::ToolTipBase, 0xffffdc}, {QPalette::ToolTipText, 0x000000},
        },
        {
            {QPalette::WindowText, 0xbebebe},
            {QPalette::Text, 0xbebebe},
            {QPalette::ButtonText, 0xbebebe},
            {QPalette::Highlight, 0x919191},
            {QPalette::HighlightedText, 0xffffff},
            {QPalette::Base, 0xefefef},
        });
}

QPalette darkPalette()
{
    // Mid stays close to the window; DrawBorder::separator takes Shadow on
    // a dark palette for that reason.
    return paletteFrom(
        {
            {QPalette::Window, 0x323232},      {QPalette::WindowText, 0xe6e6e6},
            {QPalette::Base, 0x1e1e1e},        {QPalette::AlternateBase, 0x282828},
            {QPalette::Text, 0xe6e6e6},        {QPalette::PlaceholderText, 0x8c8c8c},
            {QPalette::Button, 0x3a3a3a},      {QPalette::ButtonText, 0xe6e6e6},
            {QPalette::BrightText, 0xffffff},  {QPalette::Light, 0x505050},
            {QPalette::Midlight, 0x444444},    {QPalette::Mid, 0x2a2a2a},
            {QPalette::Dark, 0x232323},        {QPalette::Shadow, 0x141414},
            {QPalette::Highlight, 0x2a6fb8},   {QPalette::HighlightedText, 0xffffff},
            {QPalette::Link, 0x5eaaff},        {QPalette::LinkVisited, 0xc58af9},
            {QPalette::ToolTipBase, 0x404040}, {QPalette::ToolTipText, 0xe6e6e6},
        },
        {
            {QPalette::WindowText, 0x7a7a7a},
            {QPalette::Text, 0x7a7a7a},
            {QPalette::ButtonText, 0x7a7a7a},
            {QPalette::Highlight, 0x4a4a4a},
            {QPalette::HighlightedText, 0xa0a0a0},
            {QPalette::Base, 0x282828},
        });
}

namespace {

QPalette paletteOf(Appearances appearance)
{
    switch (appearance) {
    case Appearances::light:
        return lightPalette();
    case Appearances::dark:
        return darkPalette();
    case Appearances::system:
        break;
    }
    // A palette that sets no role resolves entirely against the base
    // palette (the platform theme's, else the style's standard one), which
    // keeps following a theme change instead of a copy taken at start.
    return QPalette();
}

} // namespace

void applyAppearance(Appearances appearance)
{
    QApplication::setPalette(paletteOf(appearance));
    // Qt hands a new application palette on to no widget a style sheet
    // styles (one of its own or its parent's): each takes it as it is
    // polished anew.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->testAttribute(Qt::WA_StyleSheet)) {
            widget->style()->unpolish(widget);
            widget->style()->polish(widget);
        }
    }
}

} // namespace vardun
