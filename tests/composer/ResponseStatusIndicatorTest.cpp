// The status indicator drawn pressed: its content darkens in the light
// scheme and brightens in the dark one, over the capsule.

#include "composer/ResponseStatusIndicator.h"
#include "foundation/widgets/DeclarativeButtons.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(ResponseStatusIndicatorPressed, ContentShiftsByTheSchemesAmount)
{
    struct Case {
        const char* name;
        QColor window;
        double shift;
    };
    const std::vector<Case> cases {
        {"light darkens", QColor(236, 236, 236), -0.15},
        {"dark brightens", QColor(30, 30, 30), 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseStatusModel model;
        QWidget window;
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, c.window);
        window.setPalette(palette);
        auto* indicator = new ResponseStatusIndicator(model, &window);
        indicator->resize(indicator->sizeHint());
        window.show();
        QApplication::setActiveWindow(&window);
        // Fully drawn, so the mark's middle is the mark's colour alone.
        ASSERT_TRUE(testing::spinUntil([&] { return indicator->drawnOpacity() == 1.0; }));
        const QPoint markMiddle(18, 18);
        const QColor released = indicator->grab().toImage().pixelColor(markMiddle);
        indicator->setDown(true);
        const QColor pressed = indicator->grab().toImage().pixelColor(markMiddle);
        indicator->setDown(false);
        const QColor expected = shiftedBrightness(released, c.shift);
        EXPECT_NE(pressed, released);
        EXPECT_NEAR(pressed.red(), expected.red(), 2);
        EXPECT_NEAR(pressed.green(), expected.green(), 2);
        EXPECT_NEAR(pressed.blue(), expected.blue(), 2);
        EXPECT_EQ(indicator->grab().toImage().pixelColor(markMiddle), released);
    }
}

} // namespace
} // namespace vardun
