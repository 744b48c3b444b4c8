#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/ApplyAppearance.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace vardun {
namespace {

class PaletteChangeCounter : public QWidget {
public:
    int changes = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            ++changes;
        QWidget::changeEvent(event);
    }
};

int grayOf(const QPalette& palette, QPalette::ColorGroup group, QPalette::ColorRole role)
{
    return qGray(palette.color(group, role).rgb());
}

TEST(ApplyAppearanceTest, ExplicitPalettesAreWhatTheyClaimInEveryGroup)
{
    const struct {
        const char* name;
        QPalette palette;
        Appearance appearance;
    } cases[] = {
        {"light", lightPalette(), Appearance::light},
        {"dark", darkPalette(), Appearance::dark},
    };
    for (const auto& c : cases) {
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QPalette only = c.palette;
            only.setCurrentColorGroup(group);
            EXPECT_EQ(appearanceOf(only), c.appearance) << c.name << " group " << group;
            // Readable: text stands well apart from what it is drawn on.
            for (const auto& [text, ground] : {std::pair {QPalette::WindowText, QPalette::Window},
                                               {QPalette::Text, QPalette::Base},
                                               {QPalette::ButtonText, QPalette::Button},
                                               {QPalette::HighlightedText, QPalette::Highlight},
                                               {QPalette::ToolTipText, QPalette::ToolTipBase}}) {
                const int contrast = std::abs(grayOf(c.palette, group, text) - grayOf(c.palette, group, ground));
                EXPECT_GE(contrast, group == QPalette::Disabled ? 40 : 100)
                    << c.name << " group " << group << " role " << text;
            }
        }
    }
}

TEST(ApplyAppearanceTest, EachValueMayFollowAnyOtherAndSystemRestoresTheOriginal)
{
    const QPalette original = QApplication::palette();
    ASSERT_EQ(appearanceOf(original), Appearance::light) << "the offscreen style's own palette is light";
    // Qt tells windows through their platform windows: this one is shown.
    QWidget window;
    auto& widget = *new PaletteChangeCounter; // Owned by the window.
    widget.setParent(&window);
    window.show();

    const struct {
        Appearances value;
        Appearance expected;
    } steps[] = {
        {Appearances::dark, Appearance::dark},    {Appearances::dark, Appearance::dark},
        {Appearances::system, Appearance::light}, {Appearances::light, Appearance::light},
        {Appearances::dark, Appearance::dark},    {Appearances::light, Appearance::light},
        {Appearances::system, Appearance::light}, {Appearances::system, Appearance::light},
    };
    for (const auto& step : steps) {
        const int changesBefore = widget.changes;
        const QPalette before = QApplication::palette();
        applyAppearance(step.value);
        QCoreApplication::processEvents(); // Windows hear of it through posted events.
        const QPalette now = QApplication::palette();
        const std::string name = rawValue(step.value).toStdString();

        EXPECT_EQ(appearanceOf(now), step.expected) << name;
        EXPECT_EQ(appearanceOf(widget.palette()), step.expected) << name << ": widgets follow";
        const QPalette expected = step.value == Appearances::system ? original
                                  : step.value == Appearances::dark ? darkPalette()
                                                                    : lightPalette();
        EXPECT_EQ(now, expected) << name;
        if (now != before) {
            EXPECT_GT(widget.changes, changesBefore) << name << ": widgets are told";
        }
    }
}

} // namespace
} // namespace vardun
