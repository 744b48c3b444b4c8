#include "foundation/widgets/TableColumnBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vardun {
namespace {

class WideColumn : public TableColumn {
public:
    using TableColumn::TableColumn;
};

class DetailHeaderCell : public TableHeaderCell {
public:
    using TableHeaderCell::TableHeaderCell;
};

// What a column looks like after building; the defaults are those of a
// column built without steps.
struct ColumnState {
    QString title;
    double width = TableColumn::defaultWidth;
    double minWidth = TableColumn::defaultMinWidth;
    double maxWidth = TableColumn::defaultMaxWidth;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool editable = false;
    TableColumn::ResizingOptions resizing = TableColumn::autoresizing | TableColumn::userResizing;
    std::optional<SortDescriptor> sort;
};

void expectState(const TableColumn& column, const ColumnState& expected)
{
    EXPECT_EQ(column.title(), expected.title);
    EXPECT_DOUBLE_EQ(column.width(), expected.width);
    EXPECT_DOUBLE_EQ(column.minWidth(), expected.minWidth);
    EXPECT_DOUBLE_EQ(column.maxWidth(), expected.maxWidth);
    EXPECT_EQ(column.headerCell().alignment(), expected.alignment);
    EXPECT_EQ(column.isEditable(), expected.editable);
    EXPECT_EQ(column.resizingOptions(), expected.resizing);
    EXPECT_EQ(column.sortDescriptorPrototype(), expected.sort);
    // The look every built column shares, whatever the steps.
    EXPECT_TRUE(column.headerCell().isBordered());
    EXPECT_EQ(column.headerCell().elideMode(), Qt::ElideRight);
}

TEST(TableColumnBuilderTest, StepsGiveTheColumnState)
{
    using B = TableColumnBuilder;
    using S = ColumnState;
    const struct {
        const char* name;
        std::function<B(B)> steps;
        std::function<void(S&)> expected; // changes from a column built without steps
    } cases[] = {
        {"no steps: empty title, not editable", [](B b) { return b; }, [](S&) {}},
        {"title", [](B b) { return b.title("Host"); }, [](S& s) { s.title = "Host"; }},
        {"the later of two widths", [](B b) { return b.width(50).width(80); }, [](S& s) { s.width = 80; }},
        {"limits pull the width in", [](B b) { return b.constrains(40, 60); },
         [](S& s) { s.width = 60, s.minWidth = 40, s.maxWidth = 60; }},
        {"a width below the minimum", [](B b) { return b.constrains(40, 60).width(20); },
         [](S& s) { s.width = 40, s.minWidth = 40, s.maxWidth = 60; }},
        {"a minimum above the width", [](B b) { return b.width(30).constrains(50, 500); },
         [](S& s) { s.width = 50, s.minWidth = 50, s.maxWidth = 500; }},
        {"header alignment", [](B b) { return b.headerAlignment(Qt::AlignRight); },
         [](S& s) { s.alignment = Qt::AlignRight; }},
        {"editable", [](B b) { return b.editable(true); }, [](S& s) { s.editable = true; }},
        {"user resizing only", [](B b) { return b.resizingOptions(TableColumn::userResizing); },
         [](S& s) { s.resizing = TableColumn::userResizing; }},
        {"no resizing", [](B b) { return b.resizingOptions(TableColumn::noResizing); },
         [](S& s) { s.resizing = TableColumn::noResizing; }},
        {"sort key and direction", [](B b) { return b.sortDescriptor("size", false); },
         [](S& s) {
             s.sort = SortDescriptor {"size", false};
         }},
        {"a prototype given whole",
         [](B b) {
             return b.sortDescriptor(SortDescriptor {"url", true});
         },
         [](S& s) {
             s.sort = SortDescriptor {"url", true};
         }},
        {"none removes the prototype", [](B b) { return b.sortDescriptor("url", true).sortDescriptor(std::nullopt); },
         [](S&) {}},
        {"a full chain",
         [](B b) {
             return b.title("Duration")
                 .headerAlignment(Qt::AlignHCenter)
                 .width(90)
                 .constrains(60, 200)
                 .resizingOptions(TableColumn::userResizing)
                 .sortDescriptor("duration", false);
         },
         [](S& s) {
             s.title = "Duration", s.width = 90, s.minWidth = 60, s.maxWidth = 200;
             s.alignment = Qt::AlignHCenter, s.resizing = TableColumn::userResizing;
             s.sort = SortDescriptor {"duration", false};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto column = c.steps(TableColumnBuilder("column")).column();
        ASSERT_TRUE(column);
        EXPECT_EQ(column->identifier(), "column");
        ColumnState expected;
        c.expected(expected);
        expectState(*column, expected);
    }
}

TEST(TableColumnBuilderTest, ColumnAndHeaderCellClasses)
{
    const auto chosen = TableColumnBuilder("a", tableColumnClass<WideColumn>(),
                                           tableHeaderCellClass<DetailHeaderCell>())
                            .title("A")
                            .column();
    EXPECT_NE(dynamic_cast<WideColumn*>(chosen.get()), nullptr);
    EXPECT_NE(dynamic_cast<DetailHeaderCell*>(&chosen->headerCell()), nullptr);
    EXPECT_EQ(chosen->identifier(), "a");
    ColumnState titled;
    titled.title = "A";
    expectState(*chosen, titled);

    // Classes that are not column or header cell classes, and makers that
    // answer nothing, give the plain column with its own header cell.
    const auto notClasses =
        TableColumnBuilder("b", tableColumnClass<QString>(), tableHeaderCellClass<WideColumn>()).column();
    const auto nothingMade = TableColumnBuilder(
                                 "c", [](const QString&) { return std::shared_ptr<TableColumn>(); },
                                 [](const QString&) { return std::unique_ptr<TableHeaderCell>(); })
                                 .column();
    for (const auto& column : {notClasses, nothingMade}) {
        ASSERT_TRUE(column);
        const TableColumn& made = *column;
        const TableHeaderCell& cell = column->headerCell();
        EXPECT_EQ(typeid(made), typeid(TableColumn));
        EXPECT_EQ(typeid(cell), typeid(TableHeaderCell));
        expectState(*column, ColumnState());
    }
    EXPECT_EQ(notClasses->identifier(), "b");
    EXPECT_EQ(nothingMade->identifier(), "c");
}

TEST(TableColumnBuilderTest, InitializationSeesTheSharedLookAndStepsComeAfterIt)
{
    bool sawSharedLook = false;
    const auto column = TableColumnBuilder("a", {}, tableHeaderCellClass<DetailHeaderCell>(),
                                           [&](TableColumn& c) {
                                               sawSharedLook = c.title().isEmpty() && !c.isEditable()
                                                               && c.headerCell().isBordered()
                                                               && c.headerCell().elideMode() == Qt::ElideRight
                                                               && dynamic_cast<DetailHeaderCell*>(&c.headerCell());
                                               c.setEditable(true);
                                               c.setTitle("from initialization");
                                               c.setHidden(true);
                                           })
                            .title("from the chain")
                            .column();
    EXPECT_TRUE(sawSharedLook);
    EXPECT_TRUE(column->isEditable());
    EXPECT_TRUE(column->isHidden());
    EXPECT_EQ(column->title(), "from the chain");
}

TEST(TableColumnBuilderTest, CopiesShareOneColumn)
{
    const TableColumnBuilder builder("a");
    const TableColumnBuilder copy = builder;
    const TableColumnBuilder stepped = copy.title("Title").width(150);
    EXPECT_EQ(builder.column(), copy.column());
    EXPECT_EQ(builder.tableColumn, stepped.tableColumn);
    EXPECT_EQ(builder.column()->title(), "Title");
    EXPECT_DOUBLE_EQ(builder.column()->width(), 150);
}

} // namespace
} // namespace vardun
