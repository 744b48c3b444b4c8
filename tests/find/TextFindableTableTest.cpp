#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "foundation/widgets/TableColumnBuilder.h"
#include "find/TableTextSearch.h"
#include "find/TextFindableTableViewController.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace vardun {
namespace {

// Rows of name/value pairs, as the header and pair tabs give them.
class PairsDelegate final : public QObject, public TextFindableTableViewControllerDelegate {
public:
    std::vector<std::pair<QString, QString>> rows;
    int sortChanges = 0;

    int numberOfRows(TextFindableTableViewController&) override { return int(rows.size()); }
    std::optional<QString> text(TextFindableTableViewController&, const TableColumn& column, int row) override
    {
        const auto& pair = rows.at(std::size_t(row));
        return column.identifier() == QLatin1String("Name") ? pair.first : pair.second;
    }
    QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController&) override
    {
        return {TableColumnBuilder(QStringLiteral("Name"))
                    .title(QStringLiteral("Name"))
                    .sortDescriptor(QStringLiteral("Name"), true)
                    .column(),
                TableColumnBuilder(QStringLiteral("Value"))
                    .title(QStringLiteral("Value"))
                    .sortDescriptor(QStringLiteral("Value"), true)
                    .column()};
    }
    std::optional<QString> keyColumnIdentifier(TextFindableTableViewController&) override
    {
        return QStringLiteral("Name");
    }
    void sortDescriptorsDidChange(TextFindableTableViewController&) override { ++sortChanges; }
    std::optional<QString> copyText(TextFindableTableViewController&, const IndexSet& rows) override
    {
        if (this->rows.empty())
            return std::nullopt;
        QStringList lines;
        for (const auto row : rows)
            lines.append(this->rows.at(std::size_t(row)).first + QLatin1Char('=')
                         + this->rows.at(std::size_t(row)).second);
        return lines.join(QLatin1Char('\n'));
    }
};

class TextFindableTableTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        setSystemBeepForTesting([this] { ++beeps; });
        table = std::make_unique<TextFindableTableViewController>();
        table->setDelegate(&delegate);
        table->resize(500, 300);
        table->loadViewIfNeeded();
    }
    void TearDown() override
    {
        table.reset();
        setSystemBeepForTesting(nullptr);
        SettingsTest::TearDown();
    }

    void setRows(std::vector<std::pair<QString, QString>> rows)
    {
        delegate.rows = std::move(rows);
        table->reloadTable(TableReloadMode::scrollToTop);
    }

    // (row, cell, location) of the focus.
    std::tuple<int, int, std::int64_t> focus() const
    {
        const auto& location = table->focusLocation();
        return location ? std::tuple(location->row, location->cell, location->range.location)
                        : std::tuple(-1, -1, std::int64_t(-1));
    }

    PairsDelegate delegate;
    std::unique_ptr<TextFindableTableViewController> table;
    int beeps = 0;
};

TEST_F(TextFindableTableTest, SearchOptionsDecideWhatMatches)
{
    setRows({{QStringLiteral("id"), QStringLiteral("id=5")},
             {QStringLiteral("uid"), QStringLiteral("uid=5")},
             {QStringLiteral("ID"), QStringLiteral("a.b axb")}});
    struct Case {
        const char* text;
        TextSearchOptions options;
        int total;
    };
    for (const Case& c : {
             Case {"id", {}, 5},                     // case-insensitive by default
             Case {"id", {true, false, false}, 4},   // match case
             Case {"id", {false, true, false}, 3},   // whole word: not inside uid
             Case {"a.b", {}, 1},                    // literal: not axb
             Case {"a.b", {false, false, true}, 2},  // regular expression
             Case {"zz|id", {false, true, true}, 3}, // the boundaries hold around an alternation
             Case {"(", {false, false, true}, 0},    // does not compile
         }) {
        const TextSearchResult result = table->search(QString::fromLatin1(c.text), c.options);
        EXPECT_EQ(result.total, c.total) << c.text;
        EXPECT_EQ(result.focus, c.total > 0 ? 0 : -1) << c.text;
        EXPECT_EQ(table->totalMatchCount(), c.total) << c.text;
    }
}

TEST_F(TextFindableTableTest, EmptySearchesAndEmptyTablesClearEverything)
{
    setRows({{QStringLiteral("a"), QStringLiteral("b")}});
    table->search(QStringLiteral("a"), {});
    ASSERT_TRUE(table->matchingResults());
    const TextSearchResult empty = table->search(QString(), {});
    EXPECT_EQ(empty.total, 0);
    EXPECT_EQ(empty.focus, -1);
    EXPECT_FALSE(table->matchingResults());
    EXPECT_FALSE(table->searchArgs());

    setRows({});
    const TextSearchResult none = table->search(QStringLiteral("a"), {});
    EXPECT_EQ(none.total, 0);
    EXPECT_EQ(none.focus, -1);
}

TEST_F(TextFindableTableTest, NextAndPreviousWrapAround)
{
    // Two matches in one cell, one in the next row.
    setRows({{QStringLiteral("k"), QStringLiteral("x x")}, {QStringLiteral("k"), QStringLiteral("-x")}});
    EXPECT_EQ(table->search(QStringLiteral("x"), {}).total, 3);
    EXPECT_EQ(focus(), std::tuple(0, 1, qsizetype(0)));
    EXPECT_EQ(table->findNextMatch(), 1);
    EXPECT_EQ(focus(), std::tuple(0, 1, qsizetype(2)));
    EXPECT_EQ(table->findNextMatch(), 2);
    EXPECT_EQ(focus(), std::tuple(1, 1, qsizetype(1)));
    EXPECT_EQ(table->selectedRows(), QList<int> {1}) << "the focus row is selected";
    EXPECT_EQ(table->findNextMatch(), 0) << "wraps to the first";
    EXPECT_EQ(table->findPreviousMatch(), 2) << "and back to the last";
    EXPECT_EQ(table->findPreviousMatch(), 1);
    EXPECT_EQ(table->findPreviousMatch(), 0);
}

TEST_F(TextFindableTableTest, MatchesOfNoCharactersEndTheScanAndTheSteps)
{
    setRows({{QStringLiteral("bab"), QStringLiteral("")}, {QStringLiteral("b"), QStringLiteral("aa")}});
    // a* matches nothing before every b and at each end, and the a runs.
    const TextSearchResult result = table->search(QStringLiteral("a*"), {false, false, true});
    EXPECT_GT(result.total, 0);
    const int total = result.total;
    std::set<int> seen;
    for (int step = 0; step < total; ++step)
        seen.insert(table->findNextMatch());
    EXPECT_EQ(int(seen.size()), total) << "each match is visited once per round";
    for (int step = 0; step < total; ++step)
        EXPECT_GE(table->findPreviousMatch(), 0);

    const TextSearchResult boundary = table->search(QStringLiteral("\\b"), {false, false, true});
    EXPECT_EQ(boundary.total, 6) << "two boundaries around each word";
}

TEST_F(TextFindableTableTest, MovingAColumnSearchesAgainInTheNewOrder)
{
    setRows({{QStringLiteral("x"), QStringLiteral("x")}});
    table->search(QStringLiteral("x"), {});
    EXPECT_EQ(focus(), std::tuple(0, 0, qsizetype(0)));
    table->findNextMatch();
    EXPECT_EQ(focus(), std::tuple(0, 1, qsizetype(0)));
    table->tableView()->horizontalHeader()->moveSection(1, 0);
    EXPECT_EQ(focus(), std::tuple(0, 0, qsizetype(0))) << "the focus goes back to the first match";
    const auto& ranges = table->matchingResults()->at(0).matches;
    EXPECT_EQ(ranges.front().cell, 0);
    EXPECT_EQ(table->highlightedRanges(0, 1), &ranges.front().ranges) << "the Value column is now the first cell";
}

TEST_F(TextFindableTableTest, ReloadModesKeepOrDropTheSearch)
{
    setRows({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("a")}});
    table->search(QStringLiteral("a"), {});
    table->selectRows({1});
    table->reloadTable(TableReloadMode::refreshRows);
    EXPECT_TRUE(table->matchingResults()) << "refreshRows keeps the search";
    EXPECT_TRUE(table->selectedRows().isEmpty()) << "and deselects every row";
    table->findBarController()->matchingStat.setCount(2);
    table->reloadTable(TableReloadMode::inPlace);
    EXPECT_FALSE(table->matchingResults());
    EXPECT_EQ(table->findBarController()->matchingStat.count(), 0);
    table->search(QStringLiteral("a"), {});
    table->reloadTable(TableReloadMode::scrollToTop);
    EXPECT_FALSE(table->searchArgs());
}

TEST_F(TextFindableTableTest, InPlaceKeepsTheRowsOrFollowsANewCount)
{
    setRows({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}});
    QTableView* view = table->tableView();
    table->selectRows({1});
    delegate.rows = {{QStringLiteral("a"), QStringLiteral("one")}, {QStringLiteral("b"), QStringLiteral("two")}};
    table->reloadTable(TableReloadMode::inPlace);
    EXPECT_EQ(table->selectedRows(), QList<int> {1}) << "the same rows: the selection stays";

    delegate.rows.push_back({QStringLiteral("c"), QStringLiteral("3")});
    table->reloadTable(TableReloadMode::inPlace);
    EXPECT_EQ(view->verticalHeader()->count(), 3) << "a new count still reaches the view";
    EXPECT_EQ(view->model()->index(2, 1).data().toString(), QStringLiteral("3"));
}

TEST_F(TextFindableTableTest, CopyTakesTheSelectionElseEveryRow)
{
    setRows({{QStringLiteral("b"), QStringLiteral("2")},
             {QStringLiteral("a"), QStringLiteral("1")},
             {QStringLiteral("c"), QStringLiteral("3")}});
    table->selectRows({0, 2});
    table->copy(nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("b=2\nc=3"));
    table->tableView()->clearSelection();
    table->copy(nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("b=2\na=1\nc=3"));
    // A context click on a row outside the selection copies that row alone.
    table->selectRows({0});
    table->tableView()->setClickedRow(2);
    table->copyRow(nullptr);
    table->tableView()->setClickedRow(-1);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("c=3"));
    EXPECT_EQ(beeps, 0);
    setRows({});
    table->copy(nullptr);
    EXPECT_EQ(beeps, 1) << "nothing to copy";
}

TEST_F(TextFindableTableTest, SortingIsClearedAndValidated)
{
    setRows({{QStringLiteral("a"), QStringLiteral("1")}});
    QAction clear;
    clear.setProperty(kMenuItemActionProperty, QStringLiteral("clearSorting:"));
    EXPECT_FALSE(table->validateMenuItem(&clear));
    table->setSortDescriptors({SortDescriptor {QStringLiteral("Name"), false}});
    EXPECT_EQ(delegate.sortChanges, 1);
    EXPECT_EQ(table->tableView()->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_TRUE(table->validateMenuItem(&clear));
    table->clearSorting(nullptr);
    EXPECT_TRUE(table->sortDescriptors().isEmpty());
    EXPECT_EQ(delegate.sortChanges, 2);
    table->clearSorting(nullptr);
    EXPECT_EQ(delegate.sortChanges, 2) << "nothing to clear";

    QAction copyRow;
    copyRow.setProperty(kMenuItemActionProperty, QStringLiteral("copyRow:"));
    EXPECT_TRUE(table->validateMenuItem(&copyRow));
    QAction copy;
    copy.setProperty(kMenuItemActionProperty, QStringLiteral("copy:"));
    EXPECT_FALSE(table->validateMenuItem(&copy)) << "no selected or clicked row";
}

TEST_F(TextFindableTableTest, ListStyleFollowsTheTableFontSize)
{
    struct Case {
        int size;
        TextFindableTableListStylePolicy::GridStyle grid;
        double scale;
    };
    using Grid = TextFindableTableListStylePolicy::GridStyle;
    for (const Case& c : {Case {11, Grid::dashedHorizontal, 1.0}, Case {12, Grid::dashedHorizontal, 1.178},
                          Case {15, Grid::dashedHorizontal, 1.53}, Case {16, Grid::solidHorizontal, 1.600}}) {
        const auto style = TextFindableTableListStylePolicy::resolvedStyle(c.size);
        EXPECT_EQ(style.gridStyleMask, c.grid) << c.size;
        EXPECT_NEAR(style.cellInsetsScale, c.scale, 0.005) << c.size;
    }

    Keys::tableFontSize().set(FontSize(11));
    EXPECT_EQ(table->cellInsets(true), QMarginsF(3, 4, 5, 4));
    EXPECT_EQ(table->cellInsets(false), QMarginsF(4, 4, 4, 4));
    Keys::tableFontSize().set(FontSize(12));
    EXPECT_EQ(table->cellInsets(true), QMarginsF(4, 5, 6, 5)) << "the watcher applies the new size";
    EXPECT_EQ(table->cellInsets(false), QMarginsF(5, 5, 5, 5));
    Keys::tableFontSize().set(FontSize(16));
    EXPECT_EQ(table->tableView()->gridStyleMask(), Grid::solidHorizontal);
}

// Name 120 wide; Value 320 wide, at least 40, filling the width left.
class HeaderColumnsDelegate final : public QObject, public TextFindableTableViewControllerDelegate {
public:
    int numberOfRows(TextFindableTableViewController&) override { return 1; }
    std::optional<QString> text(TextFindableTableViewController&, const TableColumn&, int) override
    {
        return QStringLiteral("Sat, 12 Dec 2026 23:57:32 GMT");
    }
    QList<std::shared_ptr<TableColumn>> tableColumns(TextFindableTableViewController&) override
    {
        return {
            TableColumnBuilder(QStringLiteral("Name"))
                .width(120)
                .constrains(40, 1000)
                .resizingOptions(TableColumn::userResizing)
                .column(),
            TableColumnBuilder(QStringLiteral("Value"))
                .width(320)
                .constrains(40, 2500)
                .resizingOptions(TableColumn::ResizingOptions(TableColumn::autoresizing | TableColumn::userResizing))
                .column()};
    }
    std::optional<QString> keyColumnIdentifier(TextFindableTableViewController&) override { return std::nullopt; }
    void sortDescriptorsDidChange(TextFindableTableViewController&) override {}
    std::optional<QString> copyText(TextFindableTableViewController&, const IndexSet&) override { return std::nullopt; }
};

TEST_F(TextFindableTableTest, TheLastColumnFillsTheWidthLeftInNarrowAndWidePanes)
{
    HeaderColumnsDelegate columns;
    TextFindableTableViewController narrow;
    narrow.setDelegate(&columns);
    narrow.resize(375, 300);
    narrow.loadViewIfNeeded();
    narrow.show();
    narrow.reloadTable(TableReloadMode::scrollToTop);
    QApplication::processEvents();
    QHeaderView* header = narrow.tableView()->horizontalHeader();
    const int viewport = narrow.tableView()->viewport()->width();
    // Narrower than its 320 points: nothing to scroll sideways.
    EXPECT_EQ(header->sectionSize(0), 120);
    EXPECT_EQ(header->sectionSize(1), viewport - 120);
    EXPECT_EQ(narrow.tableView()->horizontalScrollBar()->maximum(), 0);

    narrow.resize(900, 300);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(1), narrow.tableView()->viewport()->width() - 120);
    narrow.resize(200, 300);
    QApplication::processEvents();
    EXPECT_EQ(header->sectionSize(1), narrow.tableView()->viewport()->width() - 120);
    EXPECT_EQ(narrow.tableView()->horizontalScrollBar()->maximum(), 0);
}

TEST(MakeSearchMatcherTest, TheEngineFormOfASearch)
{
    struct Case {
        const char* text;
        TextSearchOptions options;
        const char* subject;
        bool matches;
    };
    for (const Case& c :
         {Case {"Id", {}, "uid=5", true}, Case {"Id", {true, false, false}, "uid=5", false},
          Case {"id", {false, true, false}, "uid=5", false}, Case {"id", {false, true, false}, "id=5", true},
          Case {"a.b", {}, "axb", false}, Case {"a.b", {false, false, true}, "axb", true},
          Case {"x|id", {false, true, true}, "uid", false}, Case {"x*", {false, false, true}, "abc", false},
          Case {"x*", {false, false, true}, "axc", true}, Case {"^", {false, false, true}, "abc", false},
          Case {"(", {}, "f(x)", true}, Case {"a.b", {false, true, false}, "(a.b)", true}}) {
        const auto matcher = makeSearchMatcher(QString::fromLatin1(c.text), c.options);
        ASSERT_TRUE(matcher) << c.text;
        EXPECT_EQ(matcher->isMatch(QString::fromLatin1(c.subject)), c.matches) << c.text << " in " << c.subject;
    }
    EXPECT_FALSE(makeSearchMatcher(QStringLiteral("("), {false, false, true}));
    // Plain text is no pattern, whatever its length.
    const QString tokens = QStringLiteral("(a|b)*[c]?.").repeated(5000);
    const auto longText = makeSearchMatcher(tokens, {});
    ASSERT_TRUE(longText);
    EXPECT_TRUE(longText->isMatch(QStringLiteral("x") + tokens.toUpper() + QStringLiteral("y")));
    EXPECT_FALSE(longText->isMatch(tokens.left(tokens.size() - 1)));
}

// The plain text of the tables' find matches what its escaped regular
// expression matched, with every option, and no length is too long for it.
TEST(TextSearchPatternTest, PlainTextFindsWhatItsEscapedPatternFound)
{
    struct Case {
        const char* text;
        TextSearchOptions options;
        const char* subject;
    };
    const auto escapedRanges = [](const Case& c) {
        QString pattern = QRegularExpression::escape(QString::fromUtf8(c.text));
        if (c.options.matchWord)
            pattern = QStringLiteral("\\b(?:") + pattern + QStringLiteral(")\\b");
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (!c.options.caseSensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        QList<TextRange> ranges;
        QRegularExpressionMatchIterator found =
            QRegularExpression(pattern, options).globalMatch(QString::fromUtf8(c.subject));
        while (found.hasNext()) {
            const QRegularExpressionMatch match = found.next();
            ranges.append(TextRange {match.capturedStart(), match.capturedLength()});
        }
        return ranges;
    };
    for (const Case& c : {
             Case {"id", {}, "ID id uid Id"},
             Case {"id", {true, false, false}, "ID id uid Id"},
             Case {"id", {false, true, false}, "ID id uid id_x (id) \u00e9id id\u00e9 2id"},
             Case {"a.b", {false, true, false}, "a.b xa.b a.bx (a.b)"},
             Case {".x", {false, true, false}, "a.x .x"},
             Case {"aa", {}, "aaaaa"},
             Case {"\u00e9t\u00e9", {}, "\u00c9T\u00c9 \u00e9t\u00e9"},
             Case {"k", {}, "K k \u212a"},
             Case {"\U0001F600x", {}, "\U0001F600X \U0001F600x"},
             Case {"(x)", {false, true, false}, "(x) a(x)b"},
         }) {
        const TextSearchPattern pattern(QString::fromUtf8(c.text), c.options);
        ASSERT_TRUE(pattern.isValid()) << c.text;
        EXPECT_EQ(pattern.matches(QString::fromUtf8(c.subject)), escapedRanges(c)) << c.text << " in " << c.subject;
    }
    EXPECT_FALSE(TextSearchPattern(QString(), {}).isValid());
    EXPECT_FALSE(TextSearchPattern(QStringLiteral("("), {false, false, true}).isValid());
    EXPECT_TRUE(TextSearchPattern(QStringLiteral("("), {}).isValid());
    const QString tokens = QStringLiteral("(a|b)*[c]?.").repeated(5000);
    EXPECT_FALSE(QRegularExpression(QRegularExpression::escape(tokens)).isValid()) << "too large for a pattern";
    EXPECT_EQ(TextSearchPattern(tokens, {}).matches(QStringLiteral("x") + tokens.toUpper()),
              (QList<TextRange> {{1, tokens.size()}}));
}

TEST(RowMatchingResultTest, PositionsAndReverseOrder)
{
    RowMatchingResult row;
    row.matches = {{0, {{0, 1}, {4, 1}}}, {2, {{1, 2}}}};
    EXPECT_EQ(row.matchIndex(0, {4, 1}), 1);
    EXPECT_EQ(row.matchIndex(2, {1, 2}), 2);
    EXPECT_EQ(row.matchIndex(2, {9, 9}), std::nullopt);
    EXPECT_EQ(row.matchIndex(1, {0, 1}), std::nullopt);
    EXPECT_EQ(row.firstMatch(), (RowMatchingResult::Match {0, {0, 1}}));
    EXPECT_EQ(row.lastMatch(), (RowMatchingResult::Match {2, {1, 2}}));
    EXPECT_EQ(row.reversedMatches(1).size(), 1u) << "from the last cell at most 1";
    EXPECT_EQ(row.reversedMatches(1).front().cell, 0);
    EXPECT_EQ(row.reversedMatches(-1).size(), 2u) << "none qualifies: all, reversed";
    EXPECT_EQ(row.reversedMatches(-1).front().cell, 2);
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

TEST_F(TextFindableTableTest, HeaderClicksSortAndCtrlClicksClear)
{
    setRows({{QStringLiteral("a"), QStringLiteral("1")}});
    table->show();
    QHeaderView* header = table->tableView()->horizontalHeader();
    const QPoint name(header->sectionViewportPosition(0) + 10, header->height() / 2);
    auto click = [&](Qt::KeyboardModifiers modifiers) {
        QMouseEvent press(QEvent::MouseButtonPress, name, header->viewport()->mapToGlobal(name), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        QApplication::sendEvent(header->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, name, header->viewport()->mapToGlobal(name), Qt::LeftButton,
                            Qt::NoButton, modifiers);
        QApplication::sendEvent(header->viewport(), &release);
    };
    click(Qt::NoModifier);
    EXPECT_EQ(table->sortDescriptors(), (QList<SortDescriptor> {{QStringLiteral("Name"), true}}));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click(Qt::NoModifier);
    EXPECT_EQ(table->sortDescriptors(), (QList<SortDescriptor> {{QStringLiteral("Name"), false}}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click(Qt::ControlModifier);
    EXPECT_TRUE(table->sortDescriptors().isEmpty());
    EXPECT_EQ(delegate.sortChanges, 3);
}

} // namespace
} // namespace vardun
