#include "ui_common/HighlightableTableCell.h"

#include "ui_common/TableViewBase.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <limits>

namespace vardun {
namespace {

QTextCharFormat background(const QColor& color)
{
    QTextCharFormat format;
    format.setBackground(color);
    return format;
}

const QColor kLabel(Qt::black);
const QColor kYellow(255, 230, 0);
const QColor kOrange(255, 150, 0);
const QColor kBlue(0, 90, 255);
const QColor kNavy(0, 0, 128);

TEST(HighlightRangesTest, ClampedToTheText)
{
    constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
    struct Case {
        TextRange range;
        std::optional<TextRange> clamped;
    };
    for (const Case& c :
         {Case {{2, 3}, TextRange {2, 3}}, Case {{8, 5}, TextRange {8, 2}}, Case {{10, 1}, std::nullopt},
          Case {{40, 2}, std::nullopt}, Case {{3, 0}, std::nullopt}, Case {{4, huge}, TextRange {4, 6}},
          Case {{-3, 5}, TextRange {0, 2}}, Case {{-3, 2}, std::nullopt}}) {
        EXPECT_EQ(clampedRange(c.range, 10), c.clamped) << c.range.location << "+" << c.range.length;
    }
}

QList<QTextLayout::FormatRange> formatsFor(const HighlightFormats& formats, std::optional<QList<TextRange>> ranges,
                                           std::optional<TextRange> focused, bool emphasized, qsizetype length = 20)
{
    return highlightFormatRanges(length, kLabel, formats, ranges, focused, emphasized);
}

// (start, length, background) of every range after the label colour.
std::vector<std::tuple<int, int, QColor>> highlights(const QList<QTextLayout::FormatRange>& ranges)
{
    std::vector<std::tuple<int, int, QColor>> result;
    for (qsizetype i = 1; i < ranges.size(); ++i)
        result.emplace_back(ranges[i].start, ranges[i].length, ranges[i].format.background().color());
    return result;
}

TEST(HighlightRangesTest, ChoosesTheFormatOfEachRange)
{
    const QList<TextRange> ranges {{0, 4}, {10, 4}, {18, 9}, {30, 2}};
    const TextRange focused {10, 4};
    HighlightFormats all {background(kYellow), background(kOrange), background(kBlue), background(kNavy)};
    HighlightFormats plainOnly {background(kYellow), background(kOrange), {}, {}};
    using H = std::vector<std::tuple<int, int, QColor>>;

    const auto labelOnly = formatsFor({}, ranges, focused, false);
    ASSERT_EQ(labelOnly.size(), 1); // ranges without a highlighted format: the label colour only
    EXPECT_EQ(labelOnly[0].start, 0);
    EXPECT_EQ(labelOnly[0].length, 20);
    EXPECT_EQ(labelOnly[0].format.foreground().color(), kLabel);
    EXPECT_EQ(formatsFor(all, std::nullopt, focused, false).size(), 1);

    // The range past the end is cut, the one beyond it skipped.
    EXPECT_EQ(highlights(formatsFor(all, ranges, focused, false)),
              (H {{0, 4, kYellow}, {10, 4, kOrange}, {18, 2, kYellow}}));
    EXPECT_EQ(highlights(formatsFor(all, ranges, focused, true)), (H {{0, 4, kBlue}, {10, 4, kNavy}, {18, 2, kBlue}}));
    EXPECT_EQ(highlights(formatsFor(plainOnly, ranges, focused, true)),
              (H {{0, 4, kYellow}, {10, 4, kOrange}, {18, 2, kYellow}}));
    // A focused range equal to none of them changes nothing.
    EXPECT_EQ(highlights(formatsFor(all, ranges, TextRange {10, 3}, false)),
              (H {{0, 4, kYellow}, {10, 4, kYellow}, {18, 2, kYellow}}));
    // Without a focused format the focused range looks like the others.
    EXPECT_EQ(highlights(formatsFor({background(kYellow), {}, {}, background(kNavy)}, ranges, focused, true)),
              (H {{0, 4, kYellow}, {10, 4, kYellow}, {18, 2, kYellow}}));
}

TEST(HighlightableTableCellViewTest, DrawsHighlightsInsideTheText)
{
    QStandardItemModel model;
    auto* item = new QStandardItem(QStringLiteral("GET /index.html"));
    item->setData(QVariant::fromValue(QList<TextRange> {{4, 5}, {12, 400}}),
                  HighlightableTableCellView::highlightedRangesRole);
    model.appendRow(item);
    BaseTableView table;
    table.setModel(&model);
    HighlightableTableCellView delegate;
    delegate.formats.highlighted = background(kYellow);
    table.setItemDelegate(&delegate);
    table.resize(300, 100);
    table.setColumnWidth(0, 250);
    table.show();
    QApplication::processEvents();

    const QImage image = table.viewport()->grab().toImage();
    const QRect cell = table.visualRect(model.index(0, 0));
    int yellow = 0;
    for (int x = cell.left(); x <= cell.right(); ++x) {
        if (image.pixelColor(x, cell.center().y()) == kYellow)
            ++yellow;
    }
    EXPECT_GT(yellow, 10); // "index" and the clamped "tml"

    // Its editor keeps the highlights while text is selected in it.
    table.edit(model.index(0, 0));
    auto* editor = qobject_cast<QTextEdit*>(table.indexWidget(model.index(0, 0)));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("GET /index.html"));
    QTextCursor cursor(editor->document());
    cursor.setPosition(6);
    EXPECT_EQ(cursor.charFormat().background().color(), kYellow);
}

TEST(HighlightableTextFieldCellTest, HighlightsStayWhileSelectingAndGoAfterwards)
{
    QWidget window;
    HighlightableTextFieldCell cell;
    cell.highlightedAttributes = background(kYellow);
    cell.highlightedAttributesFocused = background(kOrange);
    cell.highlightedRanges = QList<TextRange> {{0, 3}, {8, 3}, {9, 50}};
    cell.focusedRange = TextRange {8, 3};
    QTextEdit* editor = cell.setUpFieldEditorAttributes(cell.fieldEditorFor(&window));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isReadOnly());
    editor->setPlainText(QStringLiteral("foo bar foo"));

    auto backgroundAt = [&](int position) {
        QTextCursor cursor(editor->document());
        cursor.setPosition(position + 1); // the format of the character before the cursor
        return cursor.charFormat().background();
    };
    EXPECT_EQ(backgroundAt(1).color(), kYellow);
    EXPECT_EQ(backgroundAt(4).style(), Qt::NoBrush);
    EXPECT_EQ(backgroundAt(10).color(), kYellow); // the clamped range comes after the focused one
    EXPECT_EQ(backgroundAt(8).color(), kOrange);  // the focused one

    // Selecting text keeps them; the selection has the active highlight colours.
    QTextCursor selection(editor->document());
    selection.setPosition(2);
    selection.setPosition(6, QTextCursor::KeepAnchor);
    editor->setTextCursor(selection);
    EXPECT_EQ(backgroundAt(1).color(), kYellow);
    EXPECT_EQ(editor->palette().color(QPalette::Inactive, QPalette::Highlight),
              editor->palette().color(QPalette::Active, QPalette::Highlight));

    cell.endEditing(editor);
    for (int position : {1, 8, 10})
        EXPECT_EQ(backgroundAt(position).style(), Qt::NoBrush) << position;
    editor->setPlainText(QStringLiteral("foo again")); // no longer followed
    EXPECT_EQ(backgroundAt(1).style(), Qt::NoBrush);
}

TEST(HighlightableTextFieldCellTest, StoredEditorWhileItLives)
{
    HighlightableTextFieldCell cell;
    auto* stored = new QTextEdit;
    cell.fieldEditor = stored;
    EXPECT_EQ(cell.fieldEditorFor(nullptr), stored);
    delete stored;
    QWidget parent;
    QTextEdit* made = cell.fieldEditorFor(&parent);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), &parent);
}

} // namespace
} // namespace vardun
