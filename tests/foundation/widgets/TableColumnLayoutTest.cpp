#include "foundation/widgets/TableColumnBuilder.h"
#include "foundation/widgets/TableColumnLayout.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

// A table model that answers its horizontal header from the layout, as the
// application's table models do.
class ColumnsModel : public QAbstractTableModel {
public:
    explicit ColumnsModel(const TableColumnLayout& layout, int columnCount) : layout_(layout), columnCount_(columnCount)
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columnCount_; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal)
            return layout_.headerData(section, role);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    void setColumnCount(int count)
    {
        beginInsertColumns({}, columnCount_, count - 1);
        columnCount_ = count;
        endInsertColumns();
    }

private:
    const TableColumnLayout& layout_;
    int columnCount_;
};

QList<std::shared_ptr<TableColumn>> flowColumns()
{
    return {
        TableColumnBuilder("id")
            .title("ID")
            .width(48)
            .resizingOptions(TableColumn::noResizing)
            .sortDescriptor("id", true)
            .column(),
        TableColumnBuilder("host")
            .title("Host")
            .width(180.6)
            .constrains(40, 300)
            .resizingOptions(TableColumn::userResizing)
            .sortDescriptor("host", true)
            .column(),
        TableColumnBuilder("url").title("URL").resizingOptions(TableColumn::autoresizing).column(),
        TableColumnBuilder("size", {}, {}, [](TableColumn& c) { c.setHeaderToolTip("Size of the response body"); })
            .title("Size")
            .headerAlignment(Qt::AlignRight)
            .width(70)
            .sortDescriptor("size", false)
            .column(),
        TableColumnBuilder("client", {}, {}, [](TableColumn& c) { c.setHidden(true); })
            .title("Client")
            .width(120)
            .column(),
    };
}

struct Table {
    TableColumnLayout layout {flowColumns()};
    ColumnsModel model {layout, int(layout.count())};
    QTableView view;

    Table()
    {
        view.resize(900, 200);
        view.setModel(&model);
        layout.bind(header());
    }
    QHeaderView* header() const { return view.horizontalHeader(); }
    QVariant headerData(int section, int role) const { return model.headerData(section, Qt::Horizontal, role); }
};

TEST(TableColumnLayoutTest, ColumnsGiveTheHeaderState)
{
    Table table;
    QHeaderView* header = table.header();
    ASSERT_EQ(header->count(), 5);
    EXPECT_EQ(header->textElideMode(), Qt::ElideRight);

    const struct {
        const char* identifier;
        QHeaderView::ResizeMode mode;
        int size; // 0: not checked (stretched)
        bool hidden;
        Qt::Alignment alignment;
        QVariant toolTip;
        QVariant initialSortOrder;
    } cases[] = {
        {"id", QHeaderView::Fixed, 48, false, Qt::AlignLeft | Qt::AlignVCenter, {}, int(Qt::AscendingOrder)},
        {"host", QHeaderView::Interactive, 181, false, Qt::AlignLeft | Qt::AlignVCenter, {}, int(Qt::AscendingOrder)},
        {"url", QHeaderView::Stretch, 0, false, Qt::AlignLeft | Qt::AlignVCenter, {}, {}},
        {"size", QHeaderView::Interactive, 70, false, Qt::AlignRight | Qt::AlignVCenter,
         QString("Size of the response body"), int(Qt::DescendingOrder)},
        {"client", QHeaderView::Interactive, 0, true, Qt::AlignLeft | Qt::AlignVCenter, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        const int section = int(table.layout.section(c.identifier));
        ASSERT_GE(section, 0);
        const TableColumn& column = *table.layout.column(section);
        EXPECT_EQ(header->sectionResizeMode(section), c.mode);
        if (c.size) {
            EXPECT_EQ(header->sectionSize(section), c.size);
        }
        EXPECT_EQ(header->isSectionHidden(section), c.hidden);
        EXPECT_EQ(table.headerData(section, Qt::DisplayRole).toString(), column.title());
        EXPECT_EQ(table.headerData(section, Qt::TextAlignmentRole).toInt(), int(c.alignment));
        EXPECT_EQ(table.headerData(section, Qt::ToolTipRole), c.toolTip);
        EXPECT_EQ(table.headerData(section, Qt::InitialSortOrderRole), c.initialSortOrder);
        EXPECT_EQ(table.headerData(section, TableColumnLayout::identifierRole).toString(), c.identifier);
    }
    EXPECT_EQ(table.layout.section("missing"), -1);
    EXPECT_FALSE(table.headerData(5, Qt::DisplayRole).isValid());
}

TEST(TableColumnLayoutTest, ResizedSectionsStayWithinTheirLimitsAndAreWrittenBack)
{
    Table table;
    QHeaderView* header = table.header();
    const int host = int(table.layout.section("host")); // limits 40 to 300
    TableColumn& column = *table.layout.column(host);

    const struct {
        int requested;
        int expected;
    } cases[] = {{10, 40}, {500, 300}, {150, 150}, {40, 40}, {300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        header->resizeSection(host, c.requested);
        EXPECT_EQ(header->sectionSize(host), c.expected);
        EXPECT_DOUBLE_EQ(column.width(), c.expected);
    }
}

TEST(TableColumnLayoutTest, HidingASectionIsNoResize)
{
    // QHeaderView hides a section by resizing it to 0 first, unless some
    // section stretches.
    for (const bool stretched : {true, false}) {
        SCOPED_TRACE(stretched ? "with a stretched section" : "without");
        Table table;
        QHeaderView* header = table.header();
        if (!stretched) {
            table.layout.column(table.layout.section("url"))->setResizingOptions(TableColumn::userResizing);
            table.layout.sync();
        }
        ASSERT_EQ(header->sectionResizeMode(2) == QHeaderView::Stretch, stretched);
        const int host = int(table.layout.section("host"));
        header->resizeSection(host, 250);
        header->setSectionHidden(host, true);
        EXPECT_TRUE(header->isSectionHidden(host));
        EXPECT_DOUBLE_EQ(table.layout.column(host)->width(), 250);
        header->setSectionHidden(host, false);
        EXPECT_EQ(header->sectionSize(host), 250);
    }
}

TEST(TableColumnLayoutTest, SyncPutsChangedColumnsOnTheHeader)
{
    Table table;
    QHeaderView* header = table.header();
    const int client = int(table.layout.section("client"));
    const int id = int(table.layout.section("id"));
    table.layout.column(client)->setHidden(false);
    table.layout.column(id)->setWidth(64);
    table.layout.column(id)->setResizingOptions(TableColumn::userResizing);
    table.layout.sync();
    EXPECT_FALSE(header->isSectionHidden(client));
    EXPECT_EQ(header->sectionSize(client), 120);
    EXPECT_EQ(header->sectionSize(id), 64);
    EXPECT_EQ(header->sectionResizeMode(id), QHeaderView::Interactive);
}

TEST(TableColumnLayoutTest, SectionsAddedAfterBindingGetTheirColumnsState)
{
    TableColumnLayout layout(flowColumns());
    ColumnsModel model(layout, 1);
    QTableView view;
    view.setModel(&model);
    layout.bind(view.horizontalHeader());
    model.setColumnCount(5);

    QHeaderView* header = view.horizontalHeader();
    ASSERT_EQ(header->count(), 5);
    EXPECT_EQ(header->sectionSize(1), 181);
    EXPECT_EQ(header->sectionResizeMode(2), QHeaderView::Stretch);
    EXPECT_TRUE(header->isSectionHidden(4));
}

TEST(TableColumnLayoutTest, SortDescriptorsFollowTheIndicator)
{
    TableColumnLayout layout(flowColumns());
    EXPECT_EQ(layout.sortDescriptor(3, Qt::DescendingOrder), (SortDescriptor {"size", false}));
    EXPECT_EQ(layout.sortDescriptor(3, Qt::AscendingOrder), (SortDescriptor {"size", true}));
    EXPECT_EQ(layout.sortDescriptor(1, Qt::DescendingOrder), (SortDescriptor {"host", false}));
    EXPECT_EQ(layout.sortDescriptor(2, Qt::AscendingOrder), std::nullopt); // no prototype
    EXPECT_EQ(layout.sortDescriptor(9, Qt::AscendingOrder), std::nullopt);
}

TEST(TableColumnLayoutTest, OutlivedBindingsDoNothing)
{
    TableColumnLayout shown(flowColumns());
    ColumnsModel model(shown, 5);
    QTableView view;
    view.setModel(&model);
    auto bound = std::make_unique<TableColumnLayout>(flowColumns());
    bound->bind(view.horizontalHeader());
    const auto host = bound->columns()[1];
    bound.reset();
    view.horizontalHeader()->resizeSection(1, 10); // no longer kept within 40 to 300
    EXPECT_EQ(view.horizontalHeader()->sectionSize(1), 10);
    EXPECT_DOUBLE_EQ(host->width(), 180.6);

    // A layout whose header went first.
    TableColumnLayout other(flowColumns());
    {
        ColumnsModel shortModel(shown, 5);
        QTableView shortLived;
        shortLived.setModel(&shortModel);
        other.bind(shortLived.horizontalHeader());
    }
    other.sync();
    other.setColumns(flowColumns());
}

} // namespace
} // namespace vardun
