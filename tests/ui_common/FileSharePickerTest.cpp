#include "ui_common/FileSharePicker.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(FileSharePickerTest, BelowAButtonItsLeftEdgeLinedUpElseAboveKeptOnTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(200, 100);
    const struct {
        const char* name;
        QRect anchor;
        QPoint position;
    } cases[] = {
        {"under it", {100, 100, 20, 20}, {100, 120}},
        {"no room below: above it", {100, 750, 20, 20}, {100, 650}},
        {"no room on either side: kept on the screen", {100, 20, 20, 760}, {100, 700}},
        {"near the right edge: kept on the screen", {950, 100, 20, 20}, {800, 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharePickerPositionBelow(c.anchor, size, screen), c.position) << c.name;
}

} // namespace
} // namespace vardun
