#include "foundation/alerts/Alert.h"
#include "flow_list/AddCustomColumnView.h"
#include "flow_list/FlowListColumnManager.h"
#include "flow_list/FlowListTableColumn.h"
#include "flow_list/model/FlowListKeys.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/flow_list/FlowListTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vardun::testing {
namespace {

using Case = FlowListColumn::Case;
using Collection = FlowListCustomColumn::Collection;

class FlowListColumnManagerTest : public FlowListTest {
protected:
    FlowListColumnManager& manager() const { return *controller->columnManager(); }

    QStringList shownColumns() const
    {
        QStringList identifiers;
        for (const auto& column : table().tableColumns())
            identifiers.append(column->identifier());
        return identifiers;
    }
    double widthOf(const QString& identifier) const
    {
        for (const auto& column : table().tableColumns()) {
            if (column->identifier() == identifier)
                return column->width();
        }
        return -1;
    }

    // The menu as the header shows it; its items by title.
    QMenu& menu()
    {
        columnsMenu.clear();
        manager().populateColumnsMenu(&columnsMenu);
        return columnsMenu;
    }
    // An item's title as the menu shows it ("&&" is a shown "&").
    static QString title(const QAction* action)
    {
        return action->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    QAction* item(const QString& shown, QMenu* in = nullptr)
    {
        for (QAction* action : (in ? in : &menu())->actions()) {
            if (title(action) == shown)
                return action;
        }
        return nullptr;
    }
    QMenu* customColumnsSubmenu()
    {
        QAction* holder = item(QStringLiteral("Custom Columns"));
        return holder ? holder->menu() : nullptr;
    }
    void trigger(const QString& title) { item(title)->trigger(); }

    // Adds a header column through the dialog, as a user would.
    void addThroughSheet(Collection collection, const QString& key, const QString& title)
    {
        manager().addCustomColumn(nullptr);
        auto* sheet = controller->findChild<AddCustomColumnView*>();
        ASSERT_NE(sheet, nullptr);
        sheet->collectionPopUp()->setCurrentIndex(collection == Collection::requestHeaders ? 0 : 1);
        QTest::keyClicks(sheet->headerNameField(), key);
        sheet->columnTitleField()->clear();
        QTest::keyClicks(sheet->columnTitleField(), title);
        sheet->addButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QMenu columnsMenu;
};

TEST_F(FlowListColumnManagerTest, TableColumnsCarryTheirColumnsLimitsAndSortPrototype)
{
    struct Row {
        Case column;
        std::optional<double> asked;
        double width, minimum, maximum;
        bool sorts;
        Qt::Alignment alignment;
    };
    const Row rows[] = {
        {Case::host, 10, 54, 54, 1000, true, Qt::AlignLeft},
        {Case::path, std::nullopt, 400, 200, 5000, true, Qt::AlignLeft},
        {Case::icon, 300, 28, 28, 28, false, Qt::AlignHCenter},
        {Case::number, 500, 150, 40, 150, true, Qt::AlignRight},
        {Case::statusCode, std::nullopt, 60, 40, 100, true, Qt::AlignHCenter},
    };
    for (const Row& row : rows) {
        const FlowListColumn column(row.column);
        const auto made = makeTableColumn(column, row.asked);
        SCOPED_TRACE(column.rawValue().toStdString());
        EXPECT_EQ(made->identifier(), column.rawValue());
        EXPECT_EQ(made->title(), column.title());
        EXPECT_EQ(made->representation(), column);
        EXPECT_EQ(made->width(), row.width);
        EXPECT_EQ(made->minWidth(), row.minimum);
        EXPECT_EQ(made->maxWidth(), row.maximum);
        EXPECT_EQ(made->sortDescriptorPrototype().has_value(), row.sorts);
        if (row.sorts) {
            EXPECT_EQ(made->sortDescriptorPrototype()->key, column.rawValue());
            EXPECT_TRUE(made->sortDescriptorPrototype()->ascending);
            EXPECT_EQ(made->resizingOptions(), TableColumn::ResizingOptions(TableColumn::userResizing));
        }
        EXPECT_EQ(made->headerCell().alignment() & Qt::AlignHorizontal_Mask, row.alignment);
        EXPECT_EQ(dynamic_cast<const StatusIndicatorTableHeaderCell*>(&made->headerCell()) != nullptr,
                  row.column == Case::icon);
    }
    // The dot sits in the middle, half a pixel lower on a dense screen.
    EXPECT_EQ(StatusIndicatorTableHeaderCell::dotRect(QRectF(100, 0, 28, 24), false), QRectF(111, 9, 6, 6));
    EXPECT_EQ(StatusIndicatorTableHeaderCell::dotRect(QRectF(100, 0, 28, 24), true), QRectF(111, 9.5, 6, 6));
}

TEST_F(FlowListColumnManagerTest, CellFontsFollowTheTwoSettings)
{
    const FlowListColumn duration(Case::duration);
    const FlowListColumn custom = FlowListColumn::custom(std::make_shared<FlowListCustomColumn>());
    Keys::tableFontSize().set(FontSize(15));
    EXPECT_EQ(cellFont(duration).pixelSize(), 15);
    EXPECT_EQ(cellFont(custom).family(), QApplication::font().family());
    Keys::useMonospacedFont().set(true);
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    EXPECT_EQ(cellFont(duration).family(), fixed);
    EXPECT_EQ(cellFont(custom).family(), fixed);
}

TEST_F(FlowListColumnManagerTest, WithoutSavedColumnsTheDefaultsShowWithTheirWidths)
{
    show();
    EXPECT_EQ(shownColumns(), (QStringList {"Number", "Status Indicator", "Host", "Path & Query", "Total Payload Size",
                                            "Duration", "Client"}));
    const std::pair<const char*, double> widths[] = {
        {"Number", 48},   {"Status Indicator", 28}, {"Host", 150}, {"Path & Query", 400}, {"Total Payload Size", 72},
        {"Duration", 65}, {"Client", 120}};
    for (const auto& [identifier, width] : widths) {
        EXPECT_EQ(widthOf(QString::fromLatin1(identifier)), width) << identifier;
        const int section = table().horizontalHeader()->logicalIndex(
            table().columnWithIdentifier(QString::fromLatin1(identifier)));
        EXPECT_EQ(table().horizontalHeader()->sectionSize(section), width) << identifier;
    }
}

TEST_F(FlowListColumnManagerTest, AResizedColumnKeepsItsWidthWhileHiddenUntilTheColumnsAreReset)
{
    show();
    QHeaderView* header = table().horizontalHeader();
    header->resizeSection(header->logicalIndex(table().columnWithIdentifier(QStringLiteral("Host"))), 230);
    manager().saveColumns();
    trigger(QStringLiteral("Host"));
    EXPECT_FALSE(shownColumns().contains(QStringLiteral("Host")));
    EXPECT_EQ(FlowListKeys::flowListColumnInfos().get().at(QStringLiteral("Host")).width, 230);
    trigger(QStringLiteral("Host"));
    EXPECT_EQ(widthOf(QStringLiteral("Host")), 230);

    // A new window restores the order and the widths.
    show();
    EXPECT_EQ(shownColumns().last(), QStringLiteral("Host"));
    EXPECT_EQ(widthOf(QStringLiteral("Host")), 230);

    trigger(QStringLiteral("Reset Columns"));
    EXPECT_EQ(shownColumns().indexOf(QStringLiteral("Host")), 2);
    EXPECT_EQ(widthOf(QStringLiteral("Host")), 150);
    EXPECT_EQ(FlowListKeys::flowListColumns().get().size(), 7u);
}

TEST_F(FlowListColumnManagerTest, AColumnGoesRightOfTheRightClickedOneOrAtTheEnd)
{
    show();
    manager().setInsertionColumnIndex(2); // over Host
    trigger(QStringLiteral("Method"));
    EXPECT_EQ(shownColumns().indexOf(QStringLiteral("Method")), 3);
    // The main menu's submenu appends.
    QMenu mainMenuColumns;
    manager().setInsertionColumnIndex(-1);
    manager().populateColumnsMenu(&mainMenuColumns);
    item(QStringLiteral("Scheme"), &mainMenuColumns)->trigger();
    EXPECT_EQ(shownColumns().last(), QStringLiteral("Scheme"));
    EXPECT_EQ(FlowListKeys::flowListColumns().get().back(), FlowListColumn(Case::scheme));
}

TEST_F(FlowListColumnManagerTest, TheMenuListsTheColumnsInMenuOrderWithTheShownOnesChecked)
{
    show();
    QStringList titles;
    QStringList checked;
    for (QAction* action : menu().actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("-") : title(action));
        if (action->isChecked())
            checked.append(title(action));
    }
    EXPECT_EQ(titles, (QStringList {"Clear Sorting (Ctrl+Click)",
                                    "-",
                                    "Number",
                                    "Status Indicator",
                                    "Status Code",
                                    "Method",
                                    "Scheme",
                                    "Host",
                                    "Path & Query",
                                    "Full URL",
                                    "Protocol",
                                    "Client HTTP Version",
                                    "Remote HTTP Version",
                                    "-",
                                    "Client",
                                    "Client Address",
                                    "Client IP",
                                    "Remote Address",
                                    "Remote IP",
                                    "Location",
                                    "-",
                                    "Status",
                                    "Request Start Time",
                                    "Duration",
                                    "Total Payload Size",
                                    "Upload Size",
                                    "Download Size",
                                    "-",
                                    "Rules Modified",
                                    "Notes",
                                    "-",
                                    "Custom Columns",
                                    "-",
                                    "Reset Columns"}));
    EXPECT_EQ(item(QStringLiteral("Path & Query"))->text(), QStringLiteral("Path && Query")) << "no mnemonic";
    EXPECT_EQ(checked, (QStringList {"Number", "Status Indicator", "Host", "Path & Query", "Client", "Duration",
                                     "Total Payload Size"}));
    QStringList submenu;
    for (QAction* action : customColumnsSubmenu()->actions())
        submenu.append(action->text());
    EXPECT_EQ(submenu, QStringList {"Add Custom Column…"});
}

TEST_F(FlowListColumnManagerTest, ClearSortingIsEnabledOnlyWhileSorted)
{
    show();
    EXPECT_FALSE(item(QStringLiteral("Clear Sorting (Ctrl+Click)"))->isEnabled());
    table().setSortDescriptor(FlowSortDescriptor(FlowListColumn(Case::host), true));
    QAction* clear = item(QStringLiteral("Clear Sorting (Ctrl+Click)"));
    EXPECT_TRUE(clear->isEnabled());
    clear->trigger();
    EXPECT_FALSE(table().sortDescriptor().has_value());
    EXPECT_FALSE(FlowListKeys::flowListSortDescriptor().get().has_value());
}

TEST_F(FlowListColumnManagerTest, ASavedSortIsAppliedOnlyWhenItsColumnIsShown)
{
    FlowListKeys::flowListSortDescriptor().set(FlowSortDescriptor(FlowListColumn(Case::method), true));
    show();
    EXPECT_FALSE(table().sortDescriptor().has_value());

    FlowListKeys::flowListColumns().set({FlowListColumn(Case::number), FlowListColumn(Case::method)});
    FlowListKeys::flowListSortDescriptor().set(FlowSortDescriptor(FlowListColumn(Case::method), false));
    show();
    ASSERT_TRUE(table().sortDescriptor().has_value());
    EXPECT_EQ(table().sortDescriptor()->key(), QStringLiteral("Method"));
    EXPECT_FALSE(table().sortDescriptor()->ascending());
}

TEST_F(FlowListColumnManagerTest, CustomColumnsAreAddedOnceListedSortedAndDeleted)
{
    show();
    addThroughSheet(Collection::responseHeaders, QStringLiteral("content-type"), QStringLiteral("Content-Type"));
    addThroughSheet(Collection::requestHeaders, QStringLiteral("x-b"), QStringLiteral("beta"));
    addThroughSheet(Collection::requestHeaders, QStringLiteral("x-a"), QStringLiteral("Alpha"));
    EXPECT_EQ(FlowListKeys::flowListCustomColumns().get().size(), 3u);
    EXPECT_EQ(shownColumns().mid(7),
              (QStringList {"Response Headers $$ content-type", "Request Headers $$ x-b", "Request Headers $$ x-a"}));
    EXPECT_EQ(FlowListKeys::flowListColumns().get().size(), 10u);

    // The same column again changes nothing; another title for the same
    // header renames the column instead of adding a second one.
    addThroughSheet(Collection::responseHeaders, QStringLiteral("Content-Type"), QStringLiteral("Content-Type"));
    EXPECT_EQ(FlowListKeys::flowListCustomColumns().get().size(), 3u);
    addThroughSheet(Collection::responseHeaders, QStringLiteral("content-type"), QStringLiteral("Type"));
    const auto stored = FlowListKeys::flowListCustomColumns().get();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.front()->columnTitle(), QStringLiteral("Type"));
    EXPECT_EQ(shownColumns().count(QStringLiteral("Response Headers $$ content-type")), 1);
    EXPECT_EQ(table().tableColumns()[7]->title(), QStringLiteral("Type"));

    // The shown ones with their badges; the submenu request headers first,
    // each collection by title ignoring case.
    EXPECT_NE(item(QStringLiteral("Type\tResponse")), nullptr);
    EXPECT_TRUE(item(QStringLiteral("beta\tRequest"))->isChecked());
    QStringList submenu;
    for (QAction* action : customColumnsSubmenu()->actions()) // The section header is a separator with a text.
        submenu.append(action->text().isEmpty() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(submenu, (QStringList {"All Custom Columns", "Alpha\tRequest", "beta\tRequest", "Type\tResponse", "-",
                                     "Add Custom Column…"}));

    // Hidden, it stays defined; deleting it then leaves the table alone.
    trigger(QStringLiteral("beta\tRequest"));
    EXPECT_FALSE(shownColumns().contains(QStringLiteral("Request Headers $$ x-b")));
    ASSERT_TRUE(alerts.shown.empty());
    alerts.answer = Alert::firstButtonReturn + 1; // "Delete this Column"
    const QStringList before = shownColumns();
    item(QStringLiteral("beta\tRequest"), customColumnsSubmenu())->trigger();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("beta"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList {"Show this Column", "Delete this Column", "Cancel"}));
    EXPECT_EQ(FlowListKeys::flowListCustomColumns().get().size(), 2u);
    EXPECT_EQ(shownColumns(), before);
    EXPECT_EQ(item(QStringLiteral("beta\tRequest"), customColumnsSubmenu()), nullptr);

    // "Show this Column" shows a hidden one again; a shown one is deleted from the table too.
    trigger(QStringLiteral("Alpha\tRequest"));
    alerts.answer = Alert::firstButtonReturn;
    item(QStringLiteral("Alpha\tRequest"), customColumnsSubmenu())->trigger();
    EXPECT_TRUE(shownColumns().contains(QStringLiteral("Request Headers $$ x-a")));
    alerts.answer = Alert::firstButtonReturn + 1;
    item(QStringLiteral("Alpha\tRequest"), customColumnsSubmenu())->trigger();
    EXPECT_FALSE(shownColumns().contains(QStringLiteral("Request Headers $$ x-a")));

    // Custom columns that are no longer defined do not come back.
    FlowListKeys::flowListCustomColumns().set({});
    show();
    EXPECT_FALSE(shownColumns().contains(QStringLiteral("Response Headers $$ content-type")));
}

TEST_F(FlowListColumnManagerTest, TheSheetProposesATitleAndAddsOnlyANamedHeader)
{
    show();
    auto column = std::make_shared<FlowListCustomColumn>();
    AddCustomColumnView sheet(column, controller.get());
    sheet.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.collectionPopUp()->currentText(), QStringLiteral("Request Headers"));
    EXPECT_TRUE(sheet.headerNameField()->text().isEmpty());
    EXPECT_TRUE(sheet.columnTitleField()->text().isEmpty());
    EXPECT_FALSE(sheet.addButton()->isEnabled());

    QTest::keyClicks(sheet.headerNameField(), QStringLiteral(" \t "));
    EXPECT_FALSE(sheet.addButton()->isEnabled()) << "blanks name no header";
    sheet.headerNameField()->clear();
    QTest::keyClicks(sheet.headerNameField(), QStringLiteral("x-request-id"));
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    EXPECT_TRUE(sheet.addButton()->isDefault());
    sheet.columnTitleField()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.columnTitleField()->text(), QStringLiteral("X-Request-Id"));
    EXPECT_EQ(column->columnTitle(), QStringLiteral("X-Request-Id"));

    // A typed title is never replaced.
    sheet.columnTitleField()->clear();
    QTest::keyClicks(sheet.columnTitleField(), QStringLiteral("Trace"));
    sheet.headerNameField()->setFocus();
    sheet.columnTitleField()->setFocus();
    EXPECT_EQ(column->columnTitle(), QStringLiteral("Trace"));

    // Escape ends without adding.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
}

TEST_F(FlowListColumnManagerTest, AddingTrimsTheHeaderNameAndTitlesItWhenNoTitleWasGiven)
{
    show();
    auto column = std::make_shared<FlowListCustomColumn>();
    AddCustomColumnView sheet(column, controller.get());
    sheet.open();
    QTest::keyClicks(sheet.headerNameField(), QStringLiteral("  x-trace "));
    sheet.add();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(column->columnKey(), QStringLiteral("x-trace"));
    EXPECT_EQ(column->columnTitle(), QStringLiteral("X-Trace"));
}

} // namespace
} // namespace vardun::testing
