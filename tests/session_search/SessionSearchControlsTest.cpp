#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "foundation/widgets/Colors.h"
#include "session_search/SessionSearchControls.h"
#include "ui_common/NamedViewColors.h"

#include <gtest/gtest.h>

#include <QPalette>

namespace vardun {
namespace {

QColor named(const char* name, const QPalette& palette)
{
    return requiredNamedViewColor(QString::fromLatin1(name), palette);
}

QColor faded(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

TEST(SessionSearchCapsuleToggleTest, ColoursFollowStateWindowAndPress)
{
    for (const QPalette& palette : {lightPalette(), darkPalette()}) {
        const Appearance look = appearanceOf(palette);
        const QColor label = named("ComposerTabBarButtonLabel", palette);
        struct Case {
            bool on, active, pressed;
            QColor background, foreground;
        };
        const Case cases[] = {
            {false, true, false, named("ComposerTabBarButtonBackground", palette), label},
            {false, true, true, named("ComposerTabBarButtonHighlightOverlay", palette), label},
            {false, false, false, named("ComposerTabBarButtonBackground", palette), faded(label, 0.5f)},
            {false, false, true, named("ComposerTabBarButtonHighlightOverlay", palette), faded(label, 0.5f)},
            {true, true, false, desaturatedAccentColor(look, false, palette), Qt::white},
            {true, true, true, desaturatedAccentColor(look, true, palette), Qt::white},
            {true, false, false, named("SystemFillColor", palette), faded(label, 0.55f)},
            {true, false, true, named("SystemFillColor", palette), faded(label, 0.55f)},
        };
        for (const Case& c : cases) {
            const auto got = SessionSearchCapsuleToggle::appearance(c.on, c.active, c.pressed, palette);
            const std::string where = std::string(look == Appearance::dark ? "dark" : "light") + " on "
                                      + std::to_string(c.on) + " active " + std::to_string(c.active) + " pressed "
                                      + std::to_string(c.pressed);
            EXPECT_EQ(got.background.rgba(), c.background.rgba()) << where;
            EXPECT_EQ(got.foreground.rgba(), c.foreground.rgba()) << where;
        }
    }
}

} // namespace
} // namespace vardun
