#include "hex_view/HexViewConfiguration.h"

#include "ui_common/NamedViewColors.h"

namespace vardun {

QColor HexViewColor::resolved(const QPalette& palette) const
{
    if (const auto* color = std::get_if<QColor>(&value_))
        return *color;
    if (const auto* name = std::get_if<QString>(&value_))
        return requiredNamedViewColor(*name, palette);
    return palette.color(std::get<QPalette::ColorRole>(value_));
}

} // namespace vardun
