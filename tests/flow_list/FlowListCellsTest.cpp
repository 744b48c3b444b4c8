#include "flow_list/FlowListCells.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "tests/flow_list/FlowListTestSupport.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace vardun::testing {
namespace {

using Kind = FlowListCellKind;

TEST(FlowListCellsTest, InsetsGrowWithTheScaleRoundingHalfAwayFromZero)
{
    struct Case {
        Kind kind;
        double scale;
        FlowListCellInsets insets;
    };
    const Case cases[] = {
        {Kind::text, 1.0, {0, 6, 6}},
        {Kind::number, 1.5, {0, 9, 9}},
        {Kind::styledText, 1.25, {0, 8, 8}},
        {Kind::textImage, 1.0, {4, 4, 6}},
        {Kind::textImage, 1.5, {6, 6, 9}},
        {Kind::textImage, 1.25, {5, 5, 8}},
        {Kind::statusIndicator, 1.5, {0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellInsets(c.kind, c.scale), c.insets) << static_cast<int>(c.kind) << " at " << c.scale;

    const QRectF cell(100, 10, 120, 24);
    EXPECT_EQ(cellImageRect(Kind::textImage, cell, 1.5), QRectF(106, 14, 16, 16));
    EXPECT_EQ(cellTextRect(Kind::textImage, cell, 1.5), QRectF(128, 10, 83, 24));
    EXPECT_EQ(cellTextRect(Kind::number, cell, 1.0), QRectF(106, 10, 108, 24));
    EXPECT_EQ(cellImageRect(Kind::statusIndicator, QRectF(0, 0, 28, 24), 2.0), QRectF(4, 4, 20, 16));
}

TEST(FlowListCellsTest, RightAlignedTextTooWideForItsInsetsReachesIntoTheLeadingInsetBeforeItIsCut)
{
    // A Size cell 72 wide: 60 between the insets of 6.
    const QRectF cell(100, 0, 72, 22);
    const QRectF between(106, 0, 60, 22);
    EXPECT_EQ(fittedCellTextRect(Kind::text, cell, 1.0, Qt::AlignRight, 50), between) << "it fits";
    EXPECT_EQ(fittedCellTextRect(Kind::text, cell, 1.0, Qt::AlignRight, 62), QRectF(104, 0, 62, 22));
    EXPECT_EQ(fittedCellTextRect(Kind::number, cell, 1.0, Qt::AlignRight | Qt::AlignVCenter, 64), QRectF(102, 0, 64, 22))
        << "up to the gap from the cell's edge";
    EXPECT_EQ(fittedCellTextRect(Kind::text, cell, 1.0, Qt::AlignRight, 90), QRectF(102, 0, 64, 22))
        << "wider still, it is cut there";
    EXPECT_EQ(fittedCellTextRect(Kind::text, cell, 1.0, Qt::AlignLeft, 62), between)
        << "left-aligned text keeps its leading inset: the trailing one ends it";
    EXPECT_EQ(fittedCellTextRect(Kind::text, cell, 1.0, {}, 62), between);
    EXPECT_EQ(fittedCellTextRect(Kind::number, cell, 1.5, Qt::AlignRight, 70), QRectF(102, 0, 61, 22))
        << "insets of 9 at 1.5";
}

TEST(FlowListCellsTest, AlternateRowsAreStripedBesideAndBelowTheCells)
{
    // A viewport 300 x 100, columns ending at 200, rows 20 high.
    const QRect viewport(0, 0, 300, 100);
    EXPECT_EQ(alternateBandsBeyondCells(viewport, 200, 0, 2, 20),
              (QList<QRect> {QRect(200, 20, 100, 20), QRect(0, 60, 300, 20)}))
        << "row 1 beside its cells; row 3, below the last row, across the width";
    EXPECT_EQ(alternateBandsBeyondCells(viewport, 200, -30, 10, 20),
              (QList<QRect> {QRect(200, -10, 100, 20), QRect(200, 30, 100, 20), QRect(200, 70, 100, 20)}))
        << "scrolled down by a row and a half: rows 1, 3 and 5 show";
    EXPECT_EQ(alternateBandsBeyondCells(viewport, 300, 0, 10, 20), QList<QRect> {}) << "the columns fill the width";
    EXPECT_EQ(alternateBandsBeyondCells(viewport, -50, 0, 1, 20),
              (QList<QRect> {QRect(0, 20, 300, 20), QRect(0, 60, 300, 20)}))
        << "scrolled right past the columns; none has cells after the first";
    EXPECT_EQ(alternateBandsBeyondCells(viewport, 200, 0, 0, 0), QList<QRect> {});
}

TEST(FlowListCellsTest, TintsAndStyledTextTakeTheirColoursFromThePalette)
{
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, Qt::white);
    EXPECT_EQ(tintColor(SystemColor::orange, light), QColor(255, 149, 0));
    EXPECT_EQ(tintColor(SystemColor::orange, dark), QColor(255, 159, 10));
    EXPECT_TRUE(tintColor(QStringLiteral("StatusIndicatorWebSocket"), light).has_value());
    EXPECT_TRUE(tintColor(QStringLiteral("StdUpload"), dark).has_value());
    EXPECT_FALSE(tintColor(QStringLiteral("NoSuchColour"), light).has_value());

    StyledText text(QStringLiteral("/a/b?x=1"));
    text.setColor(0, 1, kPathSlashColor);
    text.setFont(2, 1, {13, false, StyledFontWeight::medium});
    text.setKern(0, 8, 0.5);
    const AttributedString attributed = attributedString(text, light);
    EXPECT_EQ(attributed.string, text.text());
    bool slashColoured = false;
    bool mediumWeight = false;
    for (const auto& range : attributed.formats) {
        if (range.start == 0 && range.format.hasProperty(QTextFormat::ForegroundBrush))
            slashColoured = range.format.foreground().color().alpha() < 255;
        if (range.start <= 2 && range.start + range.length > 2 && range.format.fontWeight() == QFont::Medium)
            mediumWeight = true;
    }
    EXPECT_TRUE(slashColoured) << "the slash is dimmed";
    EXPECT_TRUE(mediumWeight);

    // The context-menu fill lies between the selection and white (light) or black (dark).
    light.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 100, 200));
    const QColor fill = contextMenuHighlightFill(light);
    EXPECT_GT(fill.blue(), 200);
    EXPECT_GT(fill.red(), 200);
}

TEST(FlowListCellsTest, EveryStatusImageIsDrawn)
{
    for (const char* name : {"FlowIconCircle", "FlowIconLocked", "FlowIconDiscontinued", "FlowIconWebSocket",
                             "FlowIconRedirection", "FlowIconEqual", "FlowIconSSE", "FlowIconUpload"}) {
        QImage image(20, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        drawStatusIndicator(painter, QRectF(0, 0, 20, 16), QString::fromLatin1(name), Qt::red);
        painter.end();
        int painted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                painted += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
        EXPECT_GT(painted, 6) << name;
    }
}

class FlowListTableModelTest : public FlowListTest {};

TEST_F(FlowListTableModelTest, CellsAreBuiltOnceUntilTheirContentMayHaveChanged)
{
    show();
    deliver(3);
    FlowListTableModel& m = model();
    const int numberColumn = static_cast<int>(m.columnLayout().section(QStringLiteral("Number")));
    const QModelIndex first = m.index(0, numberColumn);
    EXPECT_EQ(first.data().toString(), QStringLiteral("1"));
    EXPECT_EQ(Qt::Alignment(first.data(Qt::TextAlignmentRole).toInt()) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(first.data(FlowListTableModel::cellKindRole).toInt(), static_cast<int>(Kind::number));
    const int iconColumn = static_cast<int>(m.columnLayout().section(QStringLiteral("Status Indicator")));
    EXPECT_FALSE(m.index(0, iconColumn).data(FlowListTableModel::imageNameRole).toString().isEmpty());
    EXPECT_TRUE(m.index(0, iconColumn).data(FlowListTableModel::tintRole).isValid());
    EXPECT_FALSE(m.index(0, numberColumn).data(FlowListTableModel::tintRole).isValid());

    const quint64 built = m.builtCellCount();
    EXPECT_EQ(first.data().toString(), QStringLiteral("1"));
    EXPECT_EQ(m.builtCellCount(), built) << "served from the cache";
    m.refreshRows({0});
    first.data();
    EXPECT_EQ(m.builtCellCount(), built + 1) << "an unfinished flow's cell is built again";
    m.setFontOptions({m.fontOptions().fontSize + 1, false});
    first.data();
    EXPECT_EQ(m.builtCellCount(), built + 2) << "a new font outdates every cell";
    EXPECT_EQ(first.data(Qt::FontRole).value<QFont>().pixelSize(), m.fontOptions().fontSize);
}

TEST_F(FlowListTableModelTest, AColumnKeepsItsPlaceAndWidthWhenAnotherGoes)
{
    show();
    FlowListTableView& view = table();
    QHeaderView* header = view.horizontalHeader();
    view.moveColumn(0, 3); // Number after Path
    const QStringList moved {"Status Indicator", "Host", "Path & Query", "Number", "Total Payload Size", "Duration",
                             "Client"};
    QStringList shown;
    for (const auto& column : view.tableColumns())
        shown.append(column->identifier());
    EXPECT_EQ(shown, moved);
    view.removeTableColumn(QStringLiteral("Host"));
    shown.clear();
    for (const auto& column : view.tableColumns())
        shown.append(column->identifier());
    EXPECT_EQ(shown, (QStringList {"Status Indicator", "Path & Query", "Number", "Total Payload Size", "Duration",
                                   "Client"}));
    EXPECT_EQ(header->sectionSize(header->logicalIndex(view.columnWithIdentifier(QStringLiteral("Path & Query")))), 400);
    EXPECT_EQ(header->sectionSize(header->logicalIndex(view.columnWithIdentifier(QStringLiteral("Number")))), 48);
}

TEST_F(FlowListTableModelTest, TheClientColumnShowsAPictureWithoutAnIconTheme)
{
    // A bare window manager: no theme has the executable's icon.
    const QString theme = QIcon::themeName();
    const QString fallbackTheme = QIcon::fallbackThemeName();
    const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
    QIcon::setThemeName(QStringLiteral("vardun-no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("vardun-no-such-theme"));
    QIcon::setFallbackSearchPaths({});
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("application-x-executable")).isNull());

    show();
    deliver(1);
    const int clientColumn = static_cast<int>(model().columnLayout().section(QStringLiteral("Client")));
    const QIcon icon = model().index(0, clientColumn).data(Qt::DecorationRole).value<QIcon>();
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.pixmap(16, 16).isNull());

    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallbackTheme);
    QIcon::setFallbackSearchPaths(fallbackPaths);
}

} // namespace
} // namespace vardun::testing
