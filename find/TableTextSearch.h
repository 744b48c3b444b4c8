#pragma once

#include "core/handles/EngineRegex.h"
#include "find/TextSearchModel.h"
#include "foundation/view_utils/IndexSet.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vardun {

// The find part of a findable table: the matches of a search over its
// cells, by row and by cell (a column's position in the table's current
// order), and the focused one, moved on or back with wrap-around. Knows no
// view; the table reloads the rows it is told changed.
//
// The platform's regular expressions (QRegularExpression), case insensitive
// unless match case is on, the text taken literally unless regular
// expression is on, and whole words as \b(?:pattern)\b. Matches are counted
// per range; a match of no characters is counted where it lies and the scan
// goes on after it. Main thread only.
class TableTextSearch {
public:
    using MatchingResults = std::map<int, RowMatchingResult>;
    // A cell's text; none or empty: nothing to match.
    using CellText = std::function<std::optional<QString>(int row, int cell)>;

    // Matches every cell of `rowCount` rows of `cellCount` cells (see
    // makeTableSearchRegex()) and clears the focus; an empty text, no rows or
    // a pattern that does not compile clear everything. The match count.
    int search(const QString& text, const TextSearchOptions& options, int rowCount, int cellCount,
               const CellText& cellText);
    void clear();
    // The focus one match on, or back, round to the other end; the rows
    // whose look changed. Nothing without matches.
    IndexSet moveFocus(bool forwards);

    const std::optional<TextSearchArgs>& args() const { return args_; }
    // None when the search found nothing.
    const std::optional<MatchingResults>& results() const { return results_; }
    const std::optional<FocusLocation>& focus() const { return focus_; }
    // The focused match's place among all matches.
    std::optional<int> focusIndex() const;
    int totalMatchCount() const;
    const QList<TextRange>* highlightedRanges(int row, int cell) const;
    IndexSet matchedRows() const;

private:
    // The match after or before `focus` without going round; none at the end.
    std::optional<FocusLocation> matchAfter(const FocusLocation& focus) const;
    std::optional<FocusLocation> matchBefore(const FocusLocation& focus) const;

    std::optional<TextSearchArgs> args_;
    std::optional<MatchingResults> results_;
    std::optional<FocusLocation> focus_;
};

// The search of the JSON outline in the engine's syntax: the engine's
// default options, case-insensitive unless match case is on; the text
// escaped unless regular expression is on; whole words as \b(?:pattern)\b;
// a match of no characters does not count. None when the pattern does not
// compile.
std::shared_ptr<EngineRegex> makeSearchRegex(const QString& text, const TextSearchOptions& options);

// The table's pattern for a search: the same rules for QRegularExpression.
QRegularExpression makeTableSearchRegex(const QString& text, const TextSearchOptions& options);

} // namespace vardun
