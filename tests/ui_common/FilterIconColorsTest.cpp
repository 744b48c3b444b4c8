#include "ui_common/FilterIconColors.h"

#include "foundation/widgets/ApplyAppearance.h"
#include "ui_common/NamedViewColors.h"

#include <set>

#include <gtest/gtest.h>

using namespace vardun;

TEST(FilterIconColors, EachColourMapsBackToItsCaseAndAForeignOneToGray)
{
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        std::set<QRgb> seen;
        for (const FilterIconColor color : allCases<FilterIconColor>()) {
            const QColor drawn = filterIconColor(color, palette);
            ASSERT_TRUE(drawn.isValid()) << rawValue(color).toStdString();
            EXPECT_EQ(drawn.alpha(), 255) << rawValue(color).toStdString();
            EXPECT_TRUE(seen.insert(drawn.rgb()).second) << rawValue(color).toStdString() << " looks like another";
            EXPECT_EQ(filterIconColorFor(drawn, palette), color) << rawValue(color).toStdString();
        }
        for (const QColor foreign : {QColor(Qt::yellow), QColor(Qt::transparent), QColor()})
            EXPECT_EQ(filterIconColorFor(foreign, palette), FilterIconColor::gray) << foreign.name().toStdString();
    }
    // The named three come from the colour table, and follow the appearance.
    for (const auto& [color, name] :
         {std::pair {FilterIconColor::green, "IconGreen"}, std::pair {FilterIconColor::teal, "IconTeal"},
          std::pair {FilterIconColor::pink, "IconPink"}}) {
        for (const QPalette& palette : {lightPalette(), darkPalette()})
            EXPECT_EQ(filterIconColor(color, palette), namedViewColor(QString::fromLatin1(name), palette)) << name;
        EXPECT_NE(filterIconColor(color, lightPalette()), filterIconColor(color, darkPalette())) << name;
    }
    // Another appearance's colour is foreign too.
    EXPECT_EQ(filterIconColorFor(filterIconColor(FilterIconColor::blue, darkPalette()), lightPalette()),
              FilterIconColor::gray);
}
