#include "foundation/widgets/MenuTitles.h"
#include "foundation/widgets/RoundedRectPath.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(ContextMenuItemTitleBuilderTest, OnlyTheHintIsGreyAndInTheMenuFont)
{
    const AttributedTitle title =
        ContextMenuItemTitleBuilder(QStringLiteral("Clear Sorting"), QStringLiteral("(Ctrl+Click)")).build();
    EXPECT_EQ(title.text, QStringLiteral("Clear Sorting (Ctrl+Click)"));
    ASSERT_EQ(title.formats.size(), 1);
    EXPECT_EQ(title.formats[0].start, 14);
    EXPECT_EQ(title.formats[0].length, 12);
    EXPECT_EQ(title.formats[0].format.foreground().color(), QApplication::palette().color(QPalette::PlaceholderText));
    EXPECT_EQ(title.formats[0].format.font(), QApplication::font("QMenu"));

    QFont small = QApplication::font();
    small.setPointSize(7);
    ContextMenuItemTitleBuilder builder(QStringLiteral("Ä"), QStringLiteral("(⌘)"));
    const AttributedTitle withFont = builder.hintFont(small).build();
    EXPECT_EQ(withFont.formats[0].start, 2);
    EXPECT_EQ(withFont.formats[0].length, 3);
    EXPECT_EQ(withFont.formats[0].format.font(), small);
}

TEST(ContinuousRoundedRectPathTest, CornersAreArcsOfTheGivenSize)
{
    const QRectF rect(10, 20, 100, 40);
    const QPainterPath path = continuousRoundedRectPath(rect, 10, 6);
    EXPECT_EQ(path.boundingRect(), rect);
    EXPECT_TRUE(path.contains(QPointF(60, 40)));
    EXPECT_FALSE(path.contains(QPointF(11, 21))) << "the corner is cut";
    EXPECT_TRUE(path.contains(QPointF(21, 21))) << "but only over the corner width";
    EXPECT_TRUE(path.contains(QPointF(11, 27))) << "and the corner height";

    EXPECT_TRUE(continuousRoundedRectPath(rect, 0, 0).contains(QPointF(10.5, 20.5))) << "square corners";
    EXPECT_EQ(continuousRoundedRectPath(rect, 500, 500).boundingRect(), rect) << "corners at most half a side";

    const QTransform moveBy = QTransform::fromTranslate(5, -20);
    EXPECT_EQ(continuousRoundedRectPath(rect, 10, 6, &moveBy).boundingRect(), rect.translated(5, -20));
    EXPECT_EQ(continuousRoundedRectPath(rect, 10, 6, nullptr), path);
}

} // namespace
} // namespace vardun
