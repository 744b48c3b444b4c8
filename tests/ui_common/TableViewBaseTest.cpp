#include "ui_common/TableViewBase.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

// The table inside a window, as the application's tables are: what the
// window hears of its activation reaches the table only as Qt passes it on.
class TableFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&table);
        model.setColumnCount(2);
        for (int row = 0; row < 3; ++row)
            model.appendRow(
                {new QStandardItem(QStringLiteral("row %1").arg(row)), new QStandardItem(QStringLiteral("x"))});
        table.setModel(&model);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        window.resize(300, 200);
        window.show();
        QApplication::processEvents();
    }

    QPoint cellCentre(int row, int column = 0) const { return table.visualRect(model.index(row, column)).center(); }

    void send(QEvent::Type type, const QPoint& position)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, position, table.viewport()->mapToGlobal(position), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(table.viewport(), &event);
    }
    void click(const QPoint& position)
    {
        send(QEvent::MouseButtonPress, position);
        send(QEvent::MouseButtonRelease, position);
    }
    void doubleClick(const QPoint& position)
    {
        click(position);
        send(QEvent::MouseButtonDblClick, position);
        send(QEvent::MouseButtonRelease, position);
    }
    int selectedRow() const
    {
        const auto rows = table.selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }

    QStandardItemModel model;
    QWidget window;
    BaseTableView table {&window};
};

TEST_F(TableFixture, DoubleClickSelectsTheCellText)
{
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (bool allows : {true, false}) {
        auto* label = new QLabel(QStringLiteral("a selectable value"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        table.setIndexWidget(model.index(1, 1), label);
        table.setAllowsDoubleClickSelection(allows);
        doubleClick(cellCentre(1, 0)); // another cell of the row: nothing to select there
        EXPECT_FALSE(label->hasSelectedText());
        doubleClick(cellCentre(1, 1) + QPoint(0, 30)); // below the widget's cell
        doubleClick(label->geometry().center());
        EXPECT_EQ(label->selectedText(), allows ? label->text() : QString()) << allows;
    }
}

TEST_F(TableFixture, TripleClickIsIgnoredEntirely)
{
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (bool allows : {true, false}) {
        table.setAllowsDoubleClickSelection(allows);
        doubleClick(cellCentre(1));
        EXPECT_EQ(selectedRow(), 1);
        table.selectRow(0);
        click(cellCentre(1)); // the third click
        EXPECT_EQ(selectedRow(), allows ? 0 : 1) << allows;
        table.clearSelection();
    }
}

TEST_F(TableFixture, EditingOfASelectedRowEndsWhenTheWindowIsLeft)
{
    table.setResignsCellFirstResponderFollowWindow(true);
    window.activateWindow();
    QApplication::processEvents();
    table.selectRow(1);
    table.edit(model.index(1, 0));
    auto* editor = qobject_cast<QLineEdit*>(table.indexWidget(model.index(1, 0)));
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("changed"));

    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::processEvents();
    ASSERT_FALSE(table.isActiveWindow());
    EXPECT_EQ(table.indexWidget(model.index(1, 0)), nullptr);
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("changed"));
    EXPECT_EQ(table.window()->focusWidget(), &table);
}

// The text field a double click leaves the focus in (a cell's own widget,
// which Qt's editing knows nothing of): leaving the window takes the focus
// back to the table for a selected row only, and only when the table asks.
TEST_F(TableFixture, ACellsFieldGivesTheFocusBackWhenTheWindowIsLeft)
{
    struct Case {
        bool follows;
        int selectedRow;
        bool tableTakesTheFocus;
    };
    for (const Case& c : {Case {true, 1, true}, Case {true, 0, false}, Case {false, 1, false}}) {
        SCOPED_TRACE(::testing::Message() << "follows " << c.follows << ", row " << c.selectedRow << " selected");
        table.setResignsCellFirstResponderFollowWindow(c.follows);
        auto* field = new QLineEdit(QStringLiteral("a value"));
        table.setIndexWidget(model.index(1, 1), field);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The field's focus makes its row the current one, and selects it.
        field->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field->hasFocus());
        table.selectionModel()->select(model.index(c.selectedRow, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        QWidget other;
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        EXPECT_EQ(window.focusWidget(), c.tableTakesTheFocus ? static_cast<QWidget*>(&table) : field);
    }
}

TEST(BaseTableHeaderCellTest, GeometryAroundTheTitle)
{
    BaseTableHeaderCell cell;
    EXPECT_EQ(cell.titleRect(QRectF(10, 0, 100, 24)), QRectF(12, 0, 96, 24));
    EXPECT_EQ(cell.sortIndicatorRect(QRectF(80, 5, 10, 10)), QRectF(88, 5, 10, 10)); // laying out the title
    EXPECT_EQ(cell.elideMode(), Qt::ElideRight);
}

TEST(BaseTableHeaderCellTest, ApplyReplacesEachPlainCellOnce)
{
    auto titled = std::make_shared<TableColumn>(QStringLiteral("host"));
    titled->setTitle(QStringLiteral("Host"));
    titled->headerCell().setAlignment(Qt::AlignRight);
    titled->headerCell().setBordered(true);
    auto untitled = std::make_shared<TableColumn>(QStringLiteral("status"));
    TableColumnLayout layout({titled, untitled});

    BaseTableHeaderCell::apply(layout);
    auto* first = dynamic_cast<BaseTableHeaderCell*>(&titled->headerCell());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral("Host"));
    EXPECT_EQ(first->alignment(), Qt::AlignRight);
    EXPECT_TRUE(first->isBordered());
    EXPECT_EQ(first->elideMode(), Qt::ElideRight);
    EXPECT_EQ(untitled->headerCell().text(), QString());

    BaseTableHeaderCell::apply(layout);
    EXPECT_EQ(&titled->headerCell(), first);
}

TEST(BaseTableHeaderViewTest, CompactOnlyWhenLaidOut24High)
{
    BaseTableHeaderView plain(std::nullopt);
    const int platformHeight = plain.sizeHint().height();
    struct Case {
        std::optional<double> designed;
        bool compact;
    };
    for (const Case& c : {Case {24, true}, Case {24.0000000001, true}, Case {28, false}, Case {std::nullopt, false}}) {
        BaseTableHeaderView header(c.designed);
        EXPECT_EQ(header.usesCompactHeight(), c.compact);
        EXPECT_EQ(header.sizeHint().height(), c.compact ? 24 : platformHeight);
    }
}

} // namespace
} // namespace vardun
