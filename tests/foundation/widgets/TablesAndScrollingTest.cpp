#include "foundation/widgets/Controls.h"
#include "foundation/widgets/ScrollViews.h"
#include "foundation/widgets/TableRows.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <gtest/gtest.h>

namespace vardun {
namespace {

// Counts the emissions of a signal for its lifetime.
struct SignalCount {
    template <class Sender, class Signal>
    SignalCount(Sender* sender, Signal signal)
        : connection(QObject::connect(sender, signal, [this](auto&&...) { ++count; }))
    {
    }
    ~SignalCount() { QObject::disconnect(connection); }
    int count = 0;
    QMetaObject::Connection connection;
};

IndexSet range(std::int64_t first, std::int64_t last)
{
    IndexSet rows;
    for (std::int64_t row = first; row <= last; ++row)
        rows.insert(row);
    return rows;
}

TEST(TableRowsTest, RowsACommandActsOn)
{
    const IndexSet hundred = range(0, 99);
    const struct {
        const char* name;
        IndexSet selected;
        std::int64_t clicked;
        IndexSet selectedAndClicked;
        IndexSet contextMenu;
        bool hasRows;
    } cases[] = {
        {"click outside the selection", hundred, 150, {150}, {150}, true},
        {"click inside the selection", hundred, 42, hundred, hundred, true},
        {"no click", hundred, -1, hundred, {}, true},
        {"click without selection", {}, 0, {0}, {0}, true},
        {"neither", {}, -1, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selectedAndClickedRowIndexes(c.selected, c.clicked), c.selectedAndClicked);
        EXPECT_EQ(contextMenuRowIndexes(c.selected, c.clicked), c.contextMenu);
        EXPECT_EQ(hasSelectedOrClickedRows(c.selected, c.clicked), c.hasRows);
    }
}

// A shown table of `rows` rows 20 pixels high, two columns, scrolled by pixel.
class TableTest : public ::testing::Test {
protected:
    explicit TableTest(int rows = 100) : model(rows, 2)
    {
        table.setModel(&model);
        table.verticalHeader()->setMinimumSectionSize(5);
        table.verticalHeader()->setDefaultSectionSize(20);
        table.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        table.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        table.setColumnWidth(0, 600);
        table.resize(300, 200);
        table.show();
        QApplication::processEvents();
    }

    int viewportHeight() const { return table.viewport()->height(); }

    QStandardItemModel model;
    QTableView table;
};

TEST_F(TableTest, SelectedRowsComeFromSelectionRanges)
{
    QItemSelection selection;
    selection.select(model.index(3, 0), model.index(5, 1));
    selection.select(model.index(9, 1), model.index(9, 1)); // one cell selects its row
    table.selectionModel()->select(selection, QItemSelectionModel::Select);
    EXPECT_EQ(selectedRowIndexes(table), (IndexSet {3, 4, 5, 9}));
    EXPECT_EQ(contextMenuRowIndexes(table, 4), (IndexSet {3, 4, 5, 9}));
    EXPECT_EQ(selectedAndClickedRowIndexes(table, 50), IndexSet {50});

    table.clearSelection();
    EXPECT_TRUE(hasSelectedOrClickedRows(table, 0));
    EXPECT_FALSE(hasSelectedOrClickedRows(table, -1));
}

TEST_F(TableTest, LastRowVisibility)
{
    EXPECT_FALSE(isLastRowVisible(table));
    table.scrollToBottom();
    EXPECT_TRUE(isLastRowVisible(table));
    // Covered by something 30 pixels high along the bottom, the 20-pixel last row is out of sight.
    EXPECT_FALSE(isLastRowVisibleIgnoringContentInsets(table, {.bottom = 30}));
    EXPECT_TRUE(isLastRowVisibleIgnoringContentInsets(table, {.top = 30}));

    model.setRowCount(0);
    EXPECT_TRUE(isLastRowVisible(table));
}

TEST_F(TableTest, VisibleRows)
{
    const int rowsShown = (viewportHeight() + 19) / 20;
    EXPECT_EQ(visibleRows(table), range(0, rowsShown - 1));

    table.setRowHidden(2, true);
    IndexSet expected = range(0, rowsShown); // one more row moves up into view
    expected.erase(2);
    EXPECT_EQ(visibleRows(table), expected);

    model.setRowCount(3);
    EXPECT_EQ(visibleRows(table), (IndexSet {0, 1}));
    model.setRowCount(0);
    EXPECT_TRUE(visibleRows(table).empty());
}

TEST_F(TableTest, ScrollRowToCenter)
{
    QScrollBar* vertical = table.verticalScrollBar();
    QScrollBar* horizontal = table.horizontalScrollBar();
    horizontal->setValue(40);

    scrollRowToCenter(table, 50, false);
    const int middle = table.rowViewportPosition(50) + 10;
    EXPECT_NEAR(middle, viewportHeight() / 2, 1);
    EXPECT_EQ(horizontal->value(), 40);

    scrollRowToCenter(table, 99, false);
    EXPECT_EQ(vertical->value(), vertical->maximum());

    const int before = vertical->value();
    scrollRowToCenter(table, -1, false);
    scrollRowToCenter(table, 100, false);
    EXPECT_EQ(vertical->value(), before);
}

TEST_F(TableTest, AnimatedCentringSlidesThere)
{
    QScrollBar* vertical = table.verticalScrollBar();
    scrollRowToCenter(table, 99, true);
    EXPECT_EQ(vertical->value(), 0);
    EXPECT_TRUE(testing::spinUntil([vertical] { return vertical->value() == vertical->maximum(); }));
}

// Records the rows whose display text the view reads.
class RecordingModel : public QStandardItemModel {
public:
    using QStandardItemModel::QStandardItemModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole)
            rowsRead.insert(index.row());
        return QStandardItemModel::data(index, role);
    }
    mutable IndexSet rowsRead;
};

TEST(ReloadRowsTest, RepaintsOnlyTheGivenRows)
{
    RecordingModel model(10, 3);
    QTableView table;
    table.setModel(&model);
    table.resize(300, 400);
    table.show();
    QApplication::processEvents();
    ASSERT_TRUE(testing::spinUntil([&model] { return !model.rowsRead.empty(); }));
    testing::spinFor(std::chrono::milliseconds(20));
    model.rowsRead.clear();

    reloadRows(table, {});
    reloadRows(table, {-1, 42});
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(model.rowsRead.empty());

    reloadRows(table, {2, 5});
    EXPECT_TRUE(testing::spinUntil([&model] { return model.rowsRead.contains(5); }));
    EXPECT_FALSE(model.rowsRead.contains(0));
    EXPECT_FALSE(model.rowsRead.contains(8));
}

TEST_F(TableTest, ResigningEndsTheEditOfASelectedRow)
{
    table.activateWindow();
    table.setFocus();
    table.selectRow(4);
    table.edit(model.index(4, 0));
    QApplication::processEvents();
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("edited"));

    resignCellFirstResponder(table);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), &table);
    EXPECT_EQ(model.index(4, 0).data().toString(), QStringLiteral("edited"));

    // An edit in a row that is not selected goes on.
    table.clearSelection();
    table.edit(model.index(6, 0));
    QApplication::processEvents();
    QWidget* other = QApplication::focusWidget();
    ASSERT_NE(other, &table);
    resignCellFirstResponder(table);
    EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST(OutlineTest, ItemSelectedOnlyWhenShown)
{
    QStandardItemModel model;
    auto* parent = new QStandardItem(QStringLiteral("parent"));
    auto* child = new QStandardItem(QStringLiteral("child"));
    parent->appendRow(child);
    model.appendRow(parent);
    model.appendRow(new QStandardItem(QStringLiteral("other")));
    QTreeView outline;
    outline.setModel(&model);
    outline.selectionModel()->select(child->index(), QItemSelectionModel::Select);

    EXPECT_FALSE(isItemSelected(outline, child->index())); // collapsed parent
    outline.expand(parent->index());
    EXPECT_TRUE(isItemSelected(outline, child->index()));
    EXPECT_FALSE(isItemSelected(outline, parent->index()));
    outline.setRowHidden(0, QModelIndex(), true);
    EXPECT_FALSE(isItemSelected(outline, child->index()));
    EXPECT_FALSE(isItemSelected(outline, QModelIndex()));
    outline.setRowHidden(0, QModelIndex(), false);
    outline.setRootIndex(model.index(1, 0));
    EXPECT_FALSE(isItemSelected(outline, child->index())); // outside the root
}

TEST_F(TableTest, RevealingScrollersLeavesTheContentInPlace)
{
    QScrollBar* vertical = table.verticalScrollBar();
    QScrollBar* horizontal = table.horizontalScrollBar();
    for (const int position : {0, 100, vertical->maximum()}) {
        vertical->setValue(position);
        SignalCount moves(vertical, &QScrollBar::valueChanged);
        SignalCount sideways(horizontal, &QScrollBar::valueChanged);
        revealVerticalScroller(table);
        EXPECT_EQ(moves.count, 2) << position;
        EXPECT_EQ(sideways.count, 0);
        EXPECT_EQ(vertical->value(), position);
        revealScrollers(table);
        EXPECT_EQ(moves.count, 4);
        EXPECT_EQ(sideways.count, 2);
    }
}

TEST_F(TableTest, ScrollViewOfAScroller)
{
    EXPECT_EQ(scrollView(*table.verticalScrollBar()), &table);
    EXPECT_EQ(scrollView(*table.horizontalScrollBar()), &table);
    QScrollBar loose(Qt::Vertical);
    EXPECT_EQ(scrollView(loose), nullptr);
    auto* extra = new QScrollBar(Qt::Horizontal);
    table.addScrollBarWidget(extra, Qt::AlignLeft);
    EXPECT_EQ(scrollView(*extra), nullptr);
}

TEST(SegmentedControlTest, LabelsAndStates)
{
    QWidget window;
    QPushButton headers(QStringLiteral("Headers"), &window);
    QPushButton icon(&window);
    QPushButton body(QStringLiteral("&Body"), &window);
    QButtonGroup control;
    control.addButton(&headers, 5);
    control.addButton(&icon, 1);
    control.addButton(&body, 3);

    const QFontMetricsF metrics(headers.font());
    const QList<QSizeF> sizes = labelSizes(control);
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], metrics.size(Qt::TextSingleLine, QStringLiteral("Headers")));
    EXPECT_EQ(sizes[1], metrics.size(Qt::TextSingleLine, QStringLiteral("Body")));
    EXPECT_EQ(labelSize(control, 2), sizes[1]);
    EXPECT_EQ(labelSize(control, 1), std::nullopt);
    EXPECT_EQ(labelSize(control, 3), std::nullopt);
    EXPECT_EQ(labelSize(control, -1), std::nullopt);

    EXPECT_EQ(indexOfHighlightedSegment(control), -1);
    body.setDown(true);
    EXPECT_EQ(indexOfHighlightedSegment(control), 2);

    window.show();
    window.activateWindow();
    EXPECT_EQ(keySegment(control), -1);
    icon.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(keySegment(control), 1);
}

TEST(SearchFieldTest, ClearActsAsTheClearButton)
{
    QLineEdit field;
    field.setClearButtonEnabled(true);
    QStringList edits;
    QObject::connect(&field, &QLineEdit::textEdited, [&edits](const QString& text) { edits.append(text); });
    clear(field);
    EXPECT_TRUE(edits.isEmpty());

    field.setText(QStringLiteral("host:example"));
    clear(field);
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(edits, QStringList {QString()});

    QLineEdit plain;
    plain.setText(QStringLiteral("kept"));
    clear(plain);
    EXPECT_EQ(plain.text(), QStringLiteral("kept"));
}

} // namespace
} // namespace vardun
