#pragma once

#include "core/handles/EngineTextMatcher.h"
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
// What matches is TextSearchPattern's. Matches are counted per range; a
// match of no characters is counted where it lies and the scan goes on
// after it. Main thread only.
class TableTextSearch {
public:
    using MatchingResults = std::map<int, RowMatchingResult>;
    // A cell's text; none or empty: nothing to match.
    using CellText = std::function<std::optional<QString>(int row, int cell)>;

    // Matches every cell of `rowCount` rows of `cellCount` cells and clears
    // the focus; an empty text, no rows or a pattern that does not compile
    // clear everything. The match count.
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

// The search of the JSON outline in the engine: case-insensitive unless
// match case is on; with regular expression on, the pattern in the engine's
// syntax and default options, whole words as \b(?:pattern)\b, a match of no
// characters not counted, none when it does not compile; else the text
// found as it is written, of any length, whole words between word
// boundaries.
std::optional<EngineTextMatcher> makeSearchMatcher(const QString& text, const TextSearchOptions& options);

// A find bar's search over texts already in Qt (table cells, a text view):
// with regular expression on, the platform's (QRegularExpression, Unicode
// properties), case-insensitive unless match case, whole words as
// \b(?:pattern)\b; else the text as it is written, of any length (an
// escaped pattern stops compiling past some 30,000 characters), in any case
// by Unicode's case folding unless match case, whole words where \b would
// put them (letters, digits and the underscore are word characters).
class TextSearchPattern {
public:
    TextSearchPattern(const QString& text, const TextSearchOptions& options);

    // False for an empty text or a regular expression that does not compile.
    bool isValid() const;
    // Every match from the start, each after the one before, as UTF-16
    // ranges; a regular expression's match of no characters counts when
    // `emptyMatches` (the scan goes on after it either way).
    QList<TextRange> matches(const QString& text, bool emptyMatches = true) const;

private:
    QString text_;
    Qt::CaseSensitivity caseSensitivity_;
    bool wholeWord_;
    std::optional<QRegularExpression> regex_;
};

} // namespace vardun
