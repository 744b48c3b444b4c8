#pragma once

// The search model shared by the inspector find bar and the things it
// searches (the name/value tables, the JSON outline): the search arguments,
// where matches lie in a table's cells, the statistics the bar shows, the
// formats that paint matches, and the list style that follows the table
// font size. Ranges are in UTF-16 units of a cell's text. Main thread only.

#include "ui_common/HighlightableTableCell.h"

#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QTextCharFormat>

#include <optional>
#include <utility>
#include <vector>

namespace vardun {

struct TextSearchOptions {
    bool caseSensitive = false;
    bool matchWord = false;
    bool useRegularExpression = false;
    friend bool operator==(const TextSearchOptions&, const TextSearchOptions&) = default;
};

struct TextSearchArgs {
    QString text;
    TextSearchOptions options;
    friend bool operator==(const TextSearchArgs&, const TextSearchArgs&) = default;
};

// The match that has the focus in a table: row, column index (in the
// table's current column order), range in that cell's text.
struct FocusLocation {
    int row = 0;
    int cell = 0;
    TextRange range;
    friend bool operator==(const FocusLocation&, const FocusLocation&) = default;
};

// The matches in one cell, in the order found; never empty.
struct CellMatchingRanges {
    int cell = 0;
    QList<TextRange> ranges;
};

// The cells of one row with at least one match, in column order.
struct RowMatchingResult {
    using Match = std::pair<int, TextRange>;

    std::vector<CellMatchingRanges> matches;

    // The ranges of `cell`; null when it has none.
    const QList<TextRange>* ranges(int cell) const;
    std::optional<Match> firstMatch() const;
    std::optional<Match> lastMatch() const;
    // The entries in reverse order, from the first (in that order) whose
    // cell is at most `cell`; all of them reversed when none is.
    std::vector<CellMatchingRanges> reversedMatches(int upToCell) const;
    // The position of the range among all ranges of the row; none when the
    // cell or the range is not there.
    std::optional<int> matchIndex(int cell, const TextRange& range) const;
    int rangeCount() const;
};

namespace inspector {

// What the find bar shows: how many matches, which one has the focus
// (zero-based; -1 when the client reports none). Every write of the count
// is announced, also of an equal one.
class MatchingStat final : public QObject {
    Q_OBJECT

public:
    int count() const { return count_; }
    void setCount(int count)
    {
        count_ = count;
        emit countChanged(count);
    }
    int position = 0;

signals:
    void countChanged(int count);

private:
    int count_ = 0;
};

} // namespace inspector

// How a list draws its rows at a table font size: horizontal grid lines
// solid above 15 points, dashed otherwise, and a scale of the cell insets
// that grows from 1 at 11 points towards 1.9.
struct TextFindableTableListStylePolicy {
    enum class GridStyle { solidHorizontal = 2, dashedHorizontal = 8 };

    struct ResolvedStyle {
        GridStyle gridStyleMask = GridStyle::dashedHorizontal;
        double cellInsetsScale = 1.0;
        friend bool operator==(const ResolvedStyle&, const ResolvedStyle&) = default;
    };

    static ResolvedStyle resolvedStyle(int fontSize);
};

// The formats that paint matches in table cells: of a match, of a match in
// a selected (emphasized) row, and of the focused match in each. The two
// non-focused ones depend on the appearance and follow the application's
// palette.
class SearchHighlightedAttributes final : public QObject {
    Q_OBJECT

public:
    static SearchHighlightedAttributes& shared();

    const QTextCharFormat& highlightedAttributes() const { return highlightedAttributes_; }
    const QTextCharFormat& emphasizedAttributes() const { return emphasizedAttributes_; }
    const QTextCharFormat& focusedHighlightedAttributes() const { return focusedHighlightedAttributes_; }
    const QTextCharFormat& focusedEmphasizedAttributes() const { return focusedEmphasizedAttributes_; }

    // The four as the table cells take them.
    HighlightFormats formats() const;

    void updateForAppearance(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SearchHighlightedAttributes();

    QTextCharFormat highlightedAttributes_;
    QTextCharFormat emphasizedAttributes_;
    QTextCharFormat focusedHighlightedAttributes_;
    QTextCharFormat focusedEmphasizedAttributes_;
};

} // namespace vardun
