#include "ui_common/StatusColors.h"

#include "foundation/widgets/Appearance.h"

namespace vardun {

QColor statusColor(StatusColor color, const QPalette& palette)
{
    const bool dark = appearanceOf(palette) == Appearance::dark;
    switch (color) {
    case StatusColor::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case StatusColor::brown:
        return dark ? QColor(172, 142, 104) : QColor(162, 132, 94);
    case StatusColor::teal:
        return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    case StatusColor::red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case StatusColor::gray:
        return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    case StatusColor::green:
        return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case StatusColor::yellow:
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case StatusColor::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case StatusColor::primary:
        return palette.color(QPalette::WindowText);
    case StatusColor::primaryFaded: {
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.8f);
        return color;
    }
    }
    return {};
}

QColor systemColor(SystemColor color)
{
    switch (color) {
    case SystemColor::green:
        return QColor(0x34, 0xc7, 0x59);
    case SystemColor::mint:
        return QColor(0x00, 0xc7, 0xbe);
    case SystemColor::red:
        return QColor(0xff, 0x3b, 0x30);
    case SystemColor::purple:
        return QColor(0xaf, 0x52, 0xde);
    case SystemColor::gray:
        return QColor(0x8e, 0x8e, 0x93);
    case SystemColor::orange:
        return QColor(0xff, 0x95, 0x00);
    }
    return QColor(0x8e, 0x8e, 0x93);
}

} // namespace vardun
