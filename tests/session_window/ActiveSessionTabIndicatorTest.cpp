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
    EXPECT_EQ(dot.grab().toImage().pixelColor(5, 5), QColor(142, 142, 147)); // The system grey.

    dot.setRecording(true);
    EXPECT_EQ(dot.toolTip(), QStringLiteral("Active Session - Recording"));
    EXPECT_EQ(dot.accessibleName(), QStringLiteral("Active Session, Recording"));
    const QColor red = dot.grab().toImage().pixelColor(5, 5);
    EXPECT_EQ(red, QColor(255, 59, 48)); // The system red.
    // A dot inset from the edges: the corner is not painted red.
    EXPECT_NE(dot.grab().toImage().pixelColor(0, 0), red);

    dot.setPalette(darkPalette());
    EXPECT_EQ(dot.grab().toImage().pixelColor(5, 5), QColor(255, 69, 58)); // Lighter on dark.
}

} // namespace
} // namespace vardun
