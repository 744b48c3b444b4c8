#include "foundation/widgets/ApplyAppearance.h"
#include "ui_common/ListCollectionView.h"
#include "ui_common/StyledTableCells.h"
#include "ui_common/TitleBarSeparators.h"
#include "ui_common/WheelRedirectingScrollView.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

TEST(ListsAndCellsTest, ScrollingRevealsTheTargetByItsNearerEdge)
{
    struct Case {
        QRectF target;
        QRectF visible;
        std::optional<double> origin;
    };
    for (const Case& c : {
             Case {{0, 500, 100, 30}, {0, 100, 100, 200}, 330.0},        // below: its bottom at the bottom
             Case {{0, 40, 100, 30}, {0, 100, 100, 200}, 40.0},          // above: its top at the top
             Case {{0, 150, 100, 30}, {0, 100, 100, 200}, std::nullopt}, // fully visible
             Case {{0, 280, 100, 30}, {0, 100, 100, 200}, 110.0},        // partly below
             Case {{0, 90, 100, 300}, {0, 100, 100, 200}, 190.0},        // taller than the view: its bottom
         }) {
        EXPECT_EQ(ListCollectionView::scrollOriginToReveal(c.target, c.visible), c.origin) << c.target.y();
    }
}

struct ListFixture {
    ListFixture()
    {
        QStringList rows;
        for (int i = 0; i < 40; ++i)
            rows.append(QStringLiteral("row %1").arg(i));
        model.setStringList(rows);
        list.setModel(&model);
        list.setUniformItemSizes(true);
        list.resize(200, 200);
        list.show();
        QApplication::processEvents();
        rowHeight = list.visualRect(model.index(0)).height();
    }
    int bottomOf(int row) const
    {
        return list.visualRect(model.index(row)).bottom() + 1 + list.verticalScrollBar()->value();
    }
    int visibleHeight() const { return list.viewport()->height(); }

    QStringListModel model;
    ListCollectionView list;
    int rowHeight = 0;
};

TEST(ListsAndCellsTest, AnInsertedItemIsScrolledIntoViewWithItsGapOrTheBottomInset)
{
    ListFixture f;
    ASSERT_GT(f.rowHeight, 0);
    QScrollBar* bar = f.list.verticalScrollBar();

    f.model.insertRows(40, 1);
    f.list.insertItem(40, true, false);
    EXPECT_EQ(bar->value(), f.bottomOf(40) + 12 - f.visibleHeight()) << "the last item and 12 below it";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the bottom inset is part of the scroll range";

    bar->setValue(0);
    f.model.insertRows(25, 1);
    f.list.insertItem(25, true, false);
    EXPECT_EQ(bar->value(), f.bottomOf(25) + 4 - f.visibleHeight()) << "a middle item and its 4-pixel gap";

    const int before = bar->value();
    f.model.insertRows(24, 1);
    f.list.insertItem(24, true, false);
    EXPECT_EQ(bar->value(), before) << "already fully visible";

    f.model.insertRows(2, 1);
    f.list.insertItem(2, true, false);
    EXPECT_EQ(bar->value(), f.list.visualRect(f.model.index(2)).top() + bar->value());
    EXPECT_EQ(f.list.visualRect(f.model.index(2)).top(), 0) << "above: its top at the top";

    bar->setValue(0);
    f.model.insertRows(35, 1);
    f.list.insertItem(35, false, false);
    EXPECT_EQ(bar->value(), 0) << "not asked to scroll";
}

TEST(ListsAndCellsTest, AClickFirstClearsTheSelection)
{
    ListFixture f;
    f.list.setSelectionMode(QAbstractItemView::MultiSelection);
    f.list.selectionModel()->select(f.model.index(0), QItemSelectionModel::Select);
    f.list.selectionModel()->select(f.model.index(1), QItemSelectionModel::Select);
    const QPoint onRow3 = f.list.visualRect(f.model.index(3)).center();
    QMouseEvent press(QEvent::MouseButtonPress, onRow3, f.list.viewport()->mapToGlobal(onRow3), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(f.list.viewport(), &press);
    EXPECT_EQ(f.list.selectionModel()->selectedIndexes(), QModelIndexList {f.model.index(3)})
        << "multi-selection would have kept rows 0 and 1";
}

QStyleOptionViewItem itemOption(const QPalette& palette, bool selected, bool active)
{
    QStyleOptionViewItem option;
    option.palette = palette;
    option.state = QStyle::State_Enabled;
    option.state.setFlag(QStyle::State_Selected, selected);
    option.state.setFlag(QStyle::State_Active, active);
    return option;
}

TEST(ListsAndCellsTest, SubtleCellsUseTheHighlightedTextColourOnlyOnEmphasizedRows)
{
    const QPalette palette = lightPalette();
    SubtleTableCellView cell;
    const QColor secondary = cell.labelColor(palette);
    EXPECT_LT(secondary.alphaF(), 1.0f);
    EXPECT_EQ(cell.textColor(itemOption(palette, false, true)), secondary);
    EXPECT_EQ(cell.textColor(itemOption(palette, true, true)),
              palette.color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(cell.textColor(itemOption(palette, true, false)), secondary) << "inactive window: not emphasized";
    cell.setLabelColor(QColor(Qt::darkCyan));
    EXPECT_EQ(cell.textColor(itemOption(palette, false, true)), QColor(Qt::darkCyan));
}

TEST(ListsAndCellsTest, StyledCellsRecolourEveryCharacterOnEmphasizedRowsAndKeepTheOriginal)
{
    AttributedString url {QStringLiteral("example.com/path"), {}};
    QTextLayout::FormatRange host;
    host.start = 0;
    host.length = 11;
    host.format.setForeground(QColor(Qt::blue));
    host.format.setFontWeight(QFont::Bold);
    QTextLayout::FormatRange path;
    path.start = 11;
    path.length = 5;
    path.format.setForeground(QColor(Qt::gray));
    url.formats = {host, path};

    QStandardItemModel model(2, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(url));
    model.setData(model.index(1, 0), QStringLiteral("plain"));
    StyledTableCellView cell;
    const QPalette palette = lightPalette();
    const QColor highlighted = palette.color(QPalette::Active, QPalette::HighlightedText);

    const std::optional<AttributedString> emphasized = cell.shownText(itemOption(palette, true, true),
                                                                      model.index(0, 0));
    ASSERT_TRUE(emphasized);
    for (const QTextLayout::FormatRange& range : emphasized->formats)
        EXPECT_EQ(range.format.foreground().color(), highlighted) << range.start;
    EXPECT_TRUE(std::any_of(emphasized->formats.begin(), emphasized->formats.end(), [](const auto& range) {
        return range.format.fontWeight() == QFont::Bold;
    })) << "fonts stay";

    const std::optional<AttributedString> normal = cell.shownText(itemOption(palette, false, true), model.index(0, 0));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->formats.first().format.foreground().color(), QColor(Qt::blue)) << "the styled colours return";
    EXPECT_FALSE(cell.shownText(itemOption(palette, true, true), model.index(1, 0))) << "plain text is left alone";

    // Drawn in a real table without trouble, selected and not.
    QTableView table;
    table.setModel(&model);
    table.setItemDelegate(&cell);
    table.resize(300, 100);
    table.selectRow(0);
    EXPECT_FALSE(table.grab().isNull());
}

// A row of items wider than the view, as the session search shows.
struct WheelFixture {
    WheelFixture()
    {
        auto* row = new QWidget;
        row->setFixedSize(2000, 60);
        view.setWidget(row);
        view.resize(300, 80);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.show();
        QApplication::processEvents();
    }
    void turn(QPoint angleDelta, Qt::KeyboardModifiers modifiers = {}, Qt::ScrollPhase phase = Qt::NoScrollPhase,
              QPoint pixelDelta = {})
    {
        const QPointF at(100, 30);
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, modifiers, phase,
                          false);
        QApplication::sendEvent(view.viewport(), &event);
    }
    int horizontal() const { return view.horizontalScrollBar()->value(); }

    VerticalWheelRedirectingScrollView view;
};

TEST(ListsAndCellsTest, AClassicWheelScrollsTheRowSideways)
{
    struct Case {
        double angle, scrolling;
        int steps;
    };
    for (const Case& c : {Case {120, 120, 1}, Case {-120, -120, -1}, Case {36, 36, 1}, Case {-36, -36, -1},
                          Case {36, 0, 0}, Case {240, 240, 2}}) {
        EXPECT_EQ(VerticalWheelRedirectingScrollView::redirectedSteps(c.angle, c.scrolling), c.steps) << c.angle;
    }

    WheelFixture f;
    f.turn(QPoint(0, -120)); // towards the user: onwards
    const int oneStep = f.horizontal();
    EXPECT_GT(oneStep, 0);
    f.turn(QPoint(0, 120));
    EXPECT_EQ(f.horizontal(), 0);
    f.turn(QPoint(0, -15)); // a fine-grained wheel: still a whole step
    EXPECT_EQ(f.horizontal(), oneStep);
}

TEST(ListsAndCellsTest, GesturesShiftAndPointsOutsidePassUnchanged)
{
    const QWheelEvent classic(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
    const QRectF bounds(0, 0, 300, 80);
    const auto rewritten = VerticalWheelRedirectingScrollView::redirected(classic, QPointF(10, 10), bounds);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->angleDelta(), QPoint(-120, 0));
    EXPECT_EQ(rewritten->position(), classic.position());
    EXPECT_FALSE(VerticalWheelRedirectingScrollView::redirected(classic, QPointF(400, 10), bounds)) << "outside";

    for (const Qt::ScrollPhase phase : {Qt::ScrollBegin, Qt::ScrollUpdate, Qt::ScrollMomentum, Qt::ScrollEnd}) {
        const QWheelEvent gesture(QPointF(10, 10), QPointF(10, 10), QPoint(0, -8), QPoint(0, -60), Qt::NoButton, {},
                                  phase, false);
        EXPECT_FALSE(VerticalWheelRedirectingScrollView::redirected(gesture, QPointF(10, 10), bounds)) << phase;
    }
    const QWheelEvent shifted(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::ShiftModifier, Qt::NoScrollPhase, false);
    EXPECT_FALSE(VerticalWheelRedirectingScrollView::redirected(shifted, QPointF(10, 10), bounds));

    WheelFixture f;
    f.turn(QPoint(0, -60), {}, Qt::ScrollUpdate, QPoint(0, -30));
    EXPECT_EQ(f.horizontal(), 0) << "a touchpad's vertical swipe does not move the row";
}

TEST(ListsAndCellsTest, TheTitleBarSeparatorIsOnePixelHighInALayout)
{
    QWidget stack;
    auto* layout = new QVBoxLayout(&stack);
    auto* separator = new TitlebarSeparator;
    layout->addWidget(separator);
    layout->addStretch();
    stack.resize(240, 100);
    stack.show();
    QApplication::processEvents();
    EXPECT_EQ(separator->height(), 1);
    EXPECT_EQ(separator->width(), 240 - layout->contentsMargins().left() - layout->contentsMargins().right());
}

// The wash's strength down a toolbar 60 high, read from the pixels the
// window shows with and without it: full at the top, 0.9 of it at the fade
// offset, nothing left at the toolbar's bottom plus the extended height.
TEST(ListsAndCellsTest, TheTitleBarWashFadesDownTheToolbarArea)
{
    applyAppearance(Appearances::light);
    QMainWindow window;
    auto* toolbar = new QToolBar(&window);
    auto* filler = new QWidget;
    filler->setFixedSize(10, 60);
    toolbar->addWidget(filler);
    window.addToolBar(toolbar);
    window.setCentralWidget(new QWidget);
    auto* overlay = new TitlebarGlassOverlay(window);
    overlay->setFadeOffset(20);
    overlay->setExtendedHeight(10);
    window.resize(300, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(testing::spinUntil([&] { return window.isActiveWindow() && overlay->isGlassVisible(); }));
    EXPECT_EQ(overlay->titlebarTop(), 0) << "no menu bar";
    const int height = window.centralWidget()->y() + 10;
    EXPECT_EQ(overlay->titlebarHeight(), height);
    EXPECT_GE(height, 70);

    const auto shown = [&] {
        QCoreApplication::processEvents();
        return window.screen()->grabWindow(window.winId()).toImage();
    };
    const QImage with = shown();
    overlay->hide();
    const QImage without = shown();
    const QColor tint = *TitlebarGlassOverlay::tintColor(window.palette());
    EXPECT_NEAR(tint.alphaF(), 0.1, 0.002);
    // The wash's alpha at row y of the empty right end, from the red channel.
    const int x = window.width() - 5;
    const auto strength = [&](int y) {
        const int base = qRed(without.pixel(x, y));
        return (base - qRed(with.pixel(x, y))) / double(base - tint.red());
    };
    EXPECT_NEAR(strength(2), 0.1, 0.012);
    EXPECT_NEAR(strength(20), 0.09, 0.012);
    EXPECT_NEAR(strength(height / 2 + 10), 0.09 * (height / 2 - 10) / (height - 20), 0.012);
    EXPECT_LT(strength(height - 1), 0.012);
    for (int y = height; y < with.height(); ++y)
        ASSERT_EQ(with.pixel(x, y), without.pixel(x, y)) << "washed at " << y;
    applyAppearance(Appearances::system);
}

} // namespace
} // namespace vardun
