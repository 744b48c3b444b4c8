#include "flow_list/FlowListCells.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/widgets/DeclarativeViews.h"
#include "foundation/widgets/Images.h"
#include "tests/flow_list/FlowListTestSupport.h"

#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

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
    EXPECT_EQ(fittedCellTextRect(Kind::number, cell, 1.0, Qt::AlignRight | Qt::AlignVCenter, 64),
              QRectF(102, 0, 64, 22))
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

// The bundled images are kept tinted by name, tint and size: each draw must
// give the pixels the tinted icon gives, whatever was drawn before it.
TEST(FlowListCellsTest, KeptTintedStatusImagesDrawAsTheTintedIcon)
{
    struct Case {
        const char* name;
        QColor tint;
        QSize size;
        qreal ratio;
    };
    const Case cases[] = {
        {"FlowIconLocked", Qt::red, {20, 16}, 1},  {"FlowIconLocked", Qt::blue, {20, 16}, 1},
        {"FlowIconLocked", Qt::red, {14, 14}, 1},  {"FlowIconLocked", Qt::red, {20, 16}, 2},
        {"FlowIconCircle", Qt::blue, {20, 16}, 1}, {"FlowIconWebSocket", QColor(0, 128, 0, 128), {20, 16}, 1},
        {"FlowIconUpload", Qt::red, {20, 16}, 1},  {"FlowIconLocked", Qt::red, {20, 16}, 1},
    };
    int compared = 0;
    for (const Case& c : cases) {
        const auto draw = [&](const std::function<void(QPainter&, const QRect&)>& paint) {
            QImage image(c.size * c.ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            paint(painter, QRect(QPoint(), c.size));
            return image;
        };
        const QString name = QString::fromLatin1(c.name);
        const std::optional<Image> bundled = namedImage(name, {});
        if (!bundled)
            continue; // drawn by our own paths, nothing kept
        const QImage kept = draw([&](QPainter& p, const QRect& r) { drawStatusIndicator(p, r, name, c.tint); });
        const QImage icon = draw([&](QPainter& p, const QRect& r) {
            p.setRenderHint(QPainter::Antialiasing);
            tinted(bundled->icon, c.tint).paint(&p, r);
        });
        EXPECT_EQ(kept, icon) << c.name << " " << c.tint.name(QColor::HexArgb).toStdString() << " " << c.size.width()
                              << "x" << c.size.height() << " @" << c.ratio;
        ++compared;
    }
    EXPECT_GE(compared, 4) << "the bundled status images were not found";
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

// A window of hundreds of rows with every text column shows more cells than
// the cache's least size: each repaint would build them all again.
TEST_F(FlowListTableModelTest, TheKeptCellsHoldEveryCellOfATallWideWindow)
{
    show();
    using Case = FlowListColumn::Case;
    for (const Case c :
         {Case::statusCode, Case::method, Case::scheme, Case::url, Case::protocol, Case::clientHTTPVersion,
          Case::remoteHTTPVersion, Case::clientAddress, Case::clientIP, Case::remoteAddress, Case::remoteIP,
          Case::status, Case::requestStart, Case::uploadSize, Case::downloadSize})
        table().addTableColumn(makeTableColumn(FlowListColumn(c)));
    constexpr int rows = 500;
    QHeaderView* header = table().horizontalHeader();
    controller->resize(header->length() + 40,
                       header->sizeHint().height() + rows * table().verticalHeader()->defaultSectionSize() + 40);
    QCoreApplication::processEvents();
    deliver(rows);
    ASSERT_GT(rows * (model().columnCount() - 1), FlowListTableModel::cacheCapacity);
    EXPECT_GE(model().cellCacheCapacity(), rows * model().columnCount());

    table().viewport()->grab();
    const quint64 built = model().builtCellCount();
    EXPECT_GT(built, static_cast<quint64>(FlowListTableModel::cacheCapacity));
    table().viewport()->grab();
    EXPECT_EQ(model().builtCellCount(), built) << "every cell shown is kept";
}

// The cell painter as it was before it kept glyphs: every text laid out and
// drawn by Qt's own text drawing on every paint. The kept glyphs must draw
// exactly its pixels.
class ReferenceCellDelegate : public QStyledItemDelegate {
public:
    double scale = 1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        background.state &= ~QStyle::State_HasFocus;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
        const auto kind = static_cast<Kind>(index.data(FlowListTableModel::cellKindRole).toInt());
        const QPalette::ColorGroup group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                       : QPalette::Inactive;
        const QColor selectedText = option.palette.color(group, QPalette::HighlightedText);
        const QColor normalText = option.palette.color(group, QPalette::Text);
        const QRectF cell = option.rect;
        switch (kind) {
        case Kind::statusIndicator: {
            const QString name = index.data(FlowListTableModel::imageNameRole).toString();
            if (name.isEmpty())
                return;
            std::optional<QColor> tint;
            const QVariant tintValue = index.data(FlowListTableModel::tintRole);
            if (tintValue.isValid())
                tint = tintColor(tintValue.value<FlowListTint>(), option.palette);
            drawStatusIndicator(*painter, cellImageRect(kind, cell, 1), name, tint.value_or(normalText));
            return;
        }
        case Kind::number:
            drawText(*painter, index, kind, cell, selected ? selectedText : withSecondaryOpacity(normalText));
            return;
        case Kind::text:
            drawText(*painter, index, kind, cell, selected ? selectedText : normalText);
            return;
        case Kind::styledText: {
            const QVariant styled = index.data(FlowListTableModel::styledTextRole);
            if (!styled.isValid()) {
                drawText(*painter, index, kind, cell, selected ? selectedText : normalText);
                return;
            }
            drawStyledText(*painter, option.palette, index.data(Qt::FontRole).value<QFont>(),
                           styled.value<StyledText>(), cellTextRect(kind, cell, scale),
                           selected ? std::optional<QColor>(selectedText) : std::nullopt);
            return;
        }
        case Kind::textImage: {
            const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
            if (!icon.isNull())
                icon.paint(painter, cellImageRect(kind, cell, scale).toAlignedRect());
            drawText(*painter, index, kind, cell, selected ? selectedText : normalText);
            return;
        }
        }
    }

private:
    void drawText(QPainter& painter, const QModelIndex& index, Kind kind, const QRectF& cell, const QColor& color) const
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return;
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        const QFontMetricsF metrics(font);
        const QRectF rect = fittedCellTextRect(kind, cell, scale, alignment, metrics.horizontalAdvance(text));
        if (rect.width() <= 0)
            return;
        painter.save();
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(
            rect, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
            metrics.elidedText(text, Qt::ElideRight, rect.width()));
        painter.restore();
    }

    static void drawStyledText(QPainter& painter, const QPalette& palette, const QFont& font, const StyledText& text,
                               const QRectF& rect, const std::optional<QColor>& color)
    {
        if (text.isEmpty() || rect.width() <= 0)
            return;
        const QColor base = color.value_or(palette.color(QPalette::Text));
        AttributedString attributed = attributedString(text, palette);
        if (color) {
            attributed = withForeground(attributed, *color);
        } else {
            QTextLayout::FormatRange all;
            all.start = 0;
            all.length = static_cast<int>(text.text().size());
            all.format.setForeground(base);
            attributed.formats.prepend(all);
        }
        QTextLayout layout(attributed.string, font);
        layout.setFormats(attributed.formats);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(textOption);
        painter.save();
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
        const double y = rect.top() + (rect.height() - line.height()) / 2;
        if (line.naturalTextWidth() <= rect.width()) {
            layout.draw(&painter, QPointF(rect.left(), y));
        } else {
            const QString ellipsis(QChar(0x2026));
            const double ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
            const int cut = line.xToCursor(std::max(0.0, rect.width() - ellipsisWidth),
                                           QTextLine::CursorBetweenCharacters);
            const double kept = line.cursorToX(cut);
            painter.save();
            painter.setClipRect(QRectF(rect.left(), rect.top(), kept, rect.height()), Qt::IntersectClip);
            layout.draw(&painter, QPointF(rect.left(), y));
            painter.restore();
            painter.setFont(font);
            painter.setPen(base);
            painter.drawText(QRectF(rect.left() + kept, rect.top(), ellipsisWidth + 1, rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
        }
        painter.restore();
    }
};

// The pixels of the table's rows, drawn by `delegate`.
QImage rowsDrawnBy(FlowListTableView& view, QAbstractItemDelegate* delegate)
{
    QAbstractItemDelegate* own = view.itemDelegate();
    view.setItemDelegate(delegate);
    const QImage image = view.viewport()->grab().toImage();
    view.setItemDelegate(own);
    return image;
}

// The same over a viewport erased first, as Qt erases it by itself: the
// table paints each pixel of its background once, and must leave none out.
QImage rowsOverAnErasedViewport(FlowListTableView& view)
{
    QWidget* viewport = view.viewport();
    viewport->setAttribute(Qt::WA_OpaquePaintEvent, false);
    viewport->setAutoFillBackground(true);
    const QImage image = viewport->grab().toImage();
    viewport->setAutoFillBackground(false);
    viewport->setAttribute(Qt::WA_OpaquePaintEvent, true);
    return image;
}

// The cells as Qt's own table draws them with the same model, selection,
// cell painter, columns and scroll, over their area alone (Qt stripes
// nothing beside and below the cells): the table paints its rows itself.
QImage cellsDrawnByQtsTable(FlowListTableView& view)
{
    QTableView qt(view.window());
    qt.setModel(view.model());
    qt.setSelectionModel(view.selectionModel());
    qt.setItemDelegate(view.itemDelegate());
    qt.setShowGrid(false);
    qt.setWordWrap(false);
    qt.setAlternatingRowColors(true);
    qt.setFrameShape(QFrame::NoFrame);
    qt.setPalette(view.palette());
    qt.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    qt.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    qt.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qt.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    qt.verticalHeader()->hide();
    qt.verticalHeader()->setDefaultSectionSize(view.verticalHeader()->defaultSectionSize());
    qt.horizontalHeader()->hide();
    qt.horizontalHeader()->restoreState(view.horizontalHeader()->saveState());
    qt.resize(view.viewport()->size());
    qt.show();
    qt.verticalScrollBar()->setValue(view.verticalScrollBar()->value());
    qt.horizontalScrollBar()->setValue(view.horizontalScrollBar()->value());
    const QImage image = qt.viewport()->grab().toImage();
    qt.setItemDelegate(nullptr); // the view's, not to be deleted with this one
    return image;
}

// The part of a viewport's image the cells cover.
QImage cellsOf(const QImage& image, const QTableView& view)
{
    const QHeaderView* header = view.horizontalHeader();
    int right = 0;
    for (int section = 0; section < header->count(); ++section) {
        if (!header->isSectionHidden(section))
            right = std::max(right, header->sectionViewportPosition(section) + header->sectionSize(section));
    }
    const int rows = view.model()->rowCount();
    const int bottom = rows > 0 ? view.rowViewportPosition(rows - 1) + view.rowHeight(rows - 1) : 0;
    return image.copy(QRect(0, 0, right, bottom) & image.rect());
}

// How many pixels differ, and where the first one is.
QString differences(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = QPoint(x, y);
        }
    }
    return count == 0 ? QString()
                      : QStringLiteral("%1 pixels differ, the first at %2,%3").arg(count).arg(first.x()).arg(first.y());
}

TEST_F(FlowListTableModelTest, KeptGlyphsAndTheOnceFilledBackgroundDrawWhatTheTextLayoutTheEraseAndQtsTableDrew)
{
    show();
    deliver(2);
    // Long paths with their slashes and queries in their own colours, one
    // cut short; one right to left.
    for (const char* path : {"/v1/items/1234567?expand=all&fields=a,b", "/caf\xc3\xa9/\xe2\x80\xa6/x.json",
                             "/\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d/a?b=\xd7\x90"}) {
        auto flow = makeFlow(path);
        session->appendFlow(flow);
        session->evaluateFlows({flow}, FlowAdditionAction::supplement);
    }
    spinUntil([&] { return model().rowCount() == 5; });
    FlowListTableView& view = table();
    view.addTableColumn(makeTableColumn(FlowListColumn(FlowListColumn::Case::url)));
    QCoreApplication::processEvents();
    select({1, 3});
    ReferenceCellDelegate reference;
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, Qt::white);
    QHeaderView* header = view.horizontalHeader();
    const auto section = [&](const char* identifier) {
        return header->logicalIndex(view.columnWithIdentifier(QString::fromLatin1(identifier)));
    };
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"as shown", [] {}},
        {"drawn again from kept glyphs", [] {}},
        {"columns cut short",
         [&] {
             header->resizeSection(section("Path & Query"), 70);
             header->resizeSection(section("Number"), 14);
             header->resizeSection(section("Host"), 40);
         }},
        {"a wider path column", [&] { header->resizeSection(section("Path & Query"), 160); }},
        {"dark", [&] { view.setPalette(dark); }},
        {"another font size",
         [&] {
             model().setFontOptions({model().fontOptions().fontSize + 2, false});
         }},
        {"monospaced",
         [&] {
             model().setFontOptions({model().fontOptions().fontSize, true});
         }},
        {"a window taller than the rows", [&] { controller->resize(controller->width(), controller->height() + 70); }},
        {"new rows", [&] { deliver(2); }},
        {"scrolled by part of a row", [&] { view.verticalScrollBar()->setValue(7); }},
        {"another selection", [&] { select({0}); }},
    };
    for (const Case& c : cases) {
        c.change();
        QCoreApplication::processEvents();
        reference.scale = static_cast<FlowListCellDelegate*>(view.itemDelegate())->insetsScale();
        const QImage kept = rowsDrawnBy(view, view.itemDelegate());
        const QString text = differences(kept, rowsDrawnBy(view, &reference));
        EXPECT_TRUE(text.isEmpty()) << c.name << ": " << qPrintable(text);
        const QString background = differences(kept, rowsOverAnErasedViewport(view));
        EXPECT_TRUE(background.isEmpty()) << c.name << ", background: " << qPrintable(background);
        const QString qts = differences(cellsOf(kept, view), cellsOf(cellsDrawnByQtsTable(view), view));
        EXPECT_TRUE(qts.isEmpty()) << c.name << ", Qt's table: " << qPrintable(qts);
    }
    const auto& painter = *static_cast<FlowListCellDelegate*>(view.itemDelegate());
    const quint64 shaped = painter.shapedTextCount();
    view.viewport()->grab();
    EXPECT_EQ(painter.shapedTextCount(), shaped) << "a repaint shapes nothing";
    EXPECT_GT(painter.preparedTextBytes(), 0);
    EXPECT_LE(painter.preparedTextBytes(), FlowListCellDelegate::kPreparedTextBudget);
}

TEST_F(FlowListTableModelTest, AColumnKeepsItsPlaceAndWidthWhenAnotherGoes)
{
    show();
    FlowListTableView& view = table();
    QHeaderView* header = view.horizontalHeader();
    view.moveColumn(0, 3); // Number after Path
    const QStringList moved {"Status Indicator",   "Host",     "Path & Query", "Number",
                             "Total Payload Size", "Duration", "Client"};
    QStringList shown;
    for (const auto& column : view.tableColumns())
        shown.append(column->identifier());
    EXPECT_EQ(shown, moved);
    view.removeTableColumn(QStringLiteral("Host"));
    shown.clear();
    for (const auto& column : view.tableColumns())
        shown.append(column->identifier());
    EXPECT_EQ(shown,
              (QStringList {"Status Indicator", "Path & Query", "Number", "Total Payload Size", "Duration", "Client"}));
    EXPECT_EQ(header->sectionSize(header->logicalIndex(view.columnWithIdentifier(QStringLiteral("Path & Query")))),
              400);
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
