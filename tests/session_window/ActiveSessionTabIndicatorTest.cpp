#include "session_window/ActiveSessionTabIndicator.h"

#include "foundation/widgets/ApplyAppearance.h"

#include <QImage>

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(ActiveSessionTabIndicator, ShowsWhetherTheActiveSessionRecordsInColourAndWords)
{
    ActiveSessionTabIndicator dot;
    dot.setPalette(lightPalette());
    EXPECT_EQ(dot.size(), QSize(11, 11));
    EXPECT_FALSE(dot.isRecording());
    EXPECT_EQ(dot.toolTip(), QStringLiteral("Active Session - Paused"));
    const QColor grey = dot.grab().toImage().pixelColor(5, 5);
    EXPECT_EQ(grey, dot.dotColor());

    dot.setRecording(true);
    EXPECT_EQ(dot.toolTip(), QStringLiteral("Active Session - Recording"));
    EXPECT_EQ(dot.accessibleName(), QStringLiteral("Active Session, Recording"));
    const QColor red = dot.grab().toImage().pixelColor(5, 5);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 100);
    // A dot inset from the edges: the corner is not painted red.
    EXPECT_NE(dot.grab().toImage().pixelColor(0, 0), red);

    dot.setPalette(darkPalette());
    EXPECT_NE(dot.dotColor(), red);
}

} // namespace
} // namespace vardun
