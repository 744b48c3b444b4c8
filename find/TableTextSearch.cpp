#include "find/TableTextSearch.h"

#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace vardun {

namespace {

constexpr qsizetype kNotFound = std::numeric_limits<qsizetype>::max();
constexpr int kNoCell = std::numeric_limits<int>::max();

QString wholeWordPattern(const QString& pattern)
{
    // Grouped, so that an alternation stays inside the word boundaries.
    return QStringLiteral("\\b(?:") + pattern + QStringLiteral(")\\b");
}

// The code point that ends before `at`, or begins there.
char32_t codePointBefore(const QString& text, qsizetype at)
{
    const QChar last = text.at(at - 1);
    if (last.isLowSurrogate() && at >= 2 && text.at(at - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(at - 2), last);
    return last.unicode();
}

char32_t codePointAt(const QString& text, qsizetype at)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    return first.unicode();
}

// \w with Unicode properties: letters, digits and the underscore.
bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

// Where \b holds: a word character on one side only.
bool isWordBoundary(const QString& text, qsizetype at)
{
    const bool before = at > 0 && isWordCharacter(codePointBefore(text, at));
    const bool after = at < text.size() && isWordCharacter(codePointAt(text, at));
    return before != after;
}

} // namespace

std::optional<EngineTextMatcher> makeSearchMatcher(const QString& text, const TextSearchOptions& options)
{
    try {
        if (!options.useRegularExpression)
            return EngineTextMatcher::literal(text, {!options.caseSensitive, options.matchWord});
        EngineRegex::Options engineOptions = EngineRegex::defaultOptions(false);
        if (!options.caseSensitive)
            engineOptions |= EngineRegex::Options::caseInsensitive;
        QString pattern = options.matchWord ? wholeWordPattern(text) : text;
        // A match of no characters is no match: "x*" must not match every value.
        pattern.prepend(QStringLiteral("(*NOTEMPTY)"));
        return EngineTextMatcher(std::make_shared<const EngineRegex>(pattern, engineOptions));
    } catch (const EngineError&) {
        return std::nullopt;
    } catch (const CoreError&) {
        return std::nullopt;
    }
}

TextSearchPattern::TextSearchPattern(const QString& text, const TextSearchOptions& options)
    : text_(text)
    , caseSensitivity_(options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive)
    , wholeWord_(options.matchWord)
{
    if (!options.useRegularExpression)
        return;
    QRegularExpression::PatternOptions patternOptions = QRegularExpression::UseUnicodePropertiesOption;
    if (!options.caseSensitive)
        patternOptions |= QRegularExpression::CaseInsensitiveOption;
    regex_.emplace(options.matchWord ? wholeWordPattern(text) : text, patternOptions);
}

bool TextSearchPattern::isValid() const
{
    return !text_.isEmpty() && (!regex_ || regex_->isValid());
}

QList<TextRange> TextSearchPattern::matches(const QString& text, bool emptyMatches) const
{
    QList<TextRange> ranges;
    if (!isValid())
        return ranges;
    if (regex_) {
        // globalMatch() moves on past a match of no characters, so such a
        // match never holds the scan in one place.
        QRegularExpressionMatchIterator found = regex_->globalMatch(text);
        while (found.hasNext()) {
            const QRegularExpressionMatch match = found.next();
            if (emptyMatches || match.capturedLength() > 0)
                ranges.append(TextRange {match.capturedStart(), match.capturedLength()});
        }
        return ranges;
    }
    // Case folding maps a character to one of the same length in UTF-16, so
    // a match is as long as the text to find.
    const qsizetype length = text_.size();
    for (qsizetype at = text.indexOf(text_, 0, caseSensitivity_); at >= 0;) {
        if (!wholeWord_ || (isWordBoundary(text, at) && isWordBoundary(text, at + length))) {
            ranges.append(TextRange {at, length});
            at = text.indexOf(text_, at + length, caseSensitivity_);
        } else {
            at = text.indexOf(text_, at + 1, caseSensitivity_);
        }
    }
    return ranges;
}

int TableTextSearch::search(const QString& text, const TextSearchOptions& options, int rowCount, int cellCount,
                            const CellText& cellText)
{
    const TextSearchPattern pattern(text, options);
    if (rowCount < 1 || !pattern.isValid()) {
        clear();
        return 0;
    }
    args_ = TextSearchArgs {text, options};
    focus_.reset();
    MatchingResults results;
    for (int row = 0; row < rowCount; ++row) {
        RowMatchingResult rowResult;
        for (int cell = 0; cell < cellCount; ++cell) {
            const std::optional<QString> content = cellText(row, cell);
            if (!content || content->isEmpty())
                continue;
            QList<TextRange> ranges = pattern.matches(*content);
            if (!ranges.isEmpty())
                rowResult.matches.push_back(CellMatchingRanges {cell, std::move(ranges)});
        }
        if (!rowResult.matches.empty())
            results.emplace(row, std::move(rowResult));
    }
    if (results.empty())
        results_.reset();
    else
        results_ = std::move(results);
    return totalMatchCount();
}

void TableTextSearch::clear()
{
    args_.reset();
    results_.reset();
    focus_.reset();
}

int TableTextSearch::totalMatchCount() const
{
    int total = 0;
    if (results_) {
        for (const auto& [row, result] : *results_)
            total += result.rangeCount();
    }
    return total;
}

std::optional<int> TableTextSearch::focusIndex() const
{
    if (!results_ || !focus_)
        return std::nullopt;
    int before = 0;
    for (const auto& [row, result] : *results_) {
        if (row == focus_->row) {
            const std::optional<int> index = result.matchIndex(focus_->cell, focus_->range);
            return index ? std::optional(before + *index) : std::nullopt;
        }
        before += result.rangeCount();
    }
    return std::nullopt;
}

const QList<TextRange>* TableTextSearch::highlightedRanges(int row, int cell) const
{
    if (!results_)
        return nullptr;
    const auto found = results_->find(row);
    return found == results_->end() ? nullptr : found->second.ranges(cell);
}

IndexSet TableTextSearch::matchedRows() const
{
    IndexSet rows;
    if (results_) {
        for (const auto& [row, result] : *results_)
            rows.insert(row);
    }
    return rows;
}

std::optional<FocusLocation> TableTextSearch::matchAfter(const FocusLocation& focus) const
{
    TextRange current = focus.range;
    int cell = focus.cell;
    for (auto entry = results_->find(focus.row); entry != results_->end(); ++entry) {
        const std::vector<CellMatchingRanges>& cells = entry->second.matches;
        auto start = std::find_if(cells.begin(), cells.end(),
                                  [cell](const CellMatchingRanges& c) { return c.cell >= cell; });
        if (start == cells.end())
            start = cells.begin();
        for (auto c = start; c != cells.end(); ++c) {
            const qsizetype at = c->ranges.indexOf(current);
            if (at >= 0 && at + 1 < c->ranges.size())
                return FocusLocation {entry->first, c->cell, c->ranges.at(at + 1)};
            if (at < 0 && !c->ranges.isEmpty())
                return FocusLocation {entry->first, c->cell, c->ranges.constFirst()};
            // Past the last range of this cell: the next cells and rows
            // start at their first range.
            current = TextRange {kNotFound, 0};
            cell = kNoCell;
        }
    }
    return std::nullopt;
}

std::optional<FocusLocation> TableTextSearch::matchBefore(const FocusLocation& focus) const
{
    const auto entry = results_->find(focus.row);
    if (entry == results_->end())
        return std::nullopt;
    TextRange current = focus.range;
    int cell = focus.cell;
    for (auto reverse = std::make_reverse_iterator(std::next(entry)); reverse != results_->rend(); ++reverse) {
        for (const CellMatchingRanges& c : reverse->second.reversedMatches(cell)) {
            const qsizetype at = c.ranges.indexOf(current);
            if (at > 0)
                return FocusLocation {reverse->first, c.cell, c.ranges.at(at - 1)};
            if (at < 0 && !c.ranges.isEmpty())
                return FocusLocation {reverse->first, c.cell, c.ranges.constLast()};
            current = TextRange {kNotFound, 0};
            cell = kNoCell;
        }
    }
    return std::nullopt;
}

IndexSet TableTextSearch::moveFocus(bool forwards)
{
    if (!results_)
        return {};
    IndexSet changed;
    std::optional<FocusLocation> moved;
    if (focus_) {
        changed.insert(focus_->row);
        moved = forwards ? matchAfter(*focus_) : matchBefore(*focus_);
    }
    if (!moved) {
        // Round to the other end.
        const auto& [row, result] = forwards ? *results_->begin() : *results_->rbegin();
        if (auto match = forwards ? result.firstMatch() : result.lastMatch())
            moved = FocusLocation {row, match->first, match->second};
    }
    focus_ = moved;
    if (moved)
        changed.insert(moved->row);
    return changed;
}

} // namespace vardun
