#pragma once

// What the search window's state page, match count and result rows say,
// apart from how they are drawn.

#include "core/flows/FlowSearch.h"
#include "session_search/model/SessionSearchTypes.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace vardun {

// The state page: a symbol (none, "magnifyingglass", "exclamationmark.triangle"),
// whether a progress bar shows, and the text. Completed with matches shows
// nothing (the results do).
struct SessionSearchStatePage {
    enum class Symbol { none, magnifier, warning };
    Symbol symbol = Symbol::none;
    std::optional<double> progress;
    QString text;
};
SessionSearchStatePage sessionSearchStatePage(const SessionSearchState& state);

// "1 match found", "1,234 matches found", "1,000,000+ matches found" (at the
// cap); the count is 0 in every state but completed.
QString sessionSearchCountText(const SessionSearchState& state, const QLocale& locale = QLocale());
// The count bar shows only after a search that found something.
bool sessionSearchCountBarShown(const SessionSearchState& state);

// What the notice bar says of a paste the search field cut at its limit.
QString sessionSearchCutPasteNotice(int limit, const QLocale& locale = QLocale());

// The label of the first option of `scope`, in the order of the scope bar.
QString sessionSearchScopeLabel(std::optional<FlowSearchScope> scope);
// A flow's badge: its count, "+" once the per-flow cap was reached.
QString sessionSearchPathBadge(int64_t matchCount);
// "Show 1 more match", "Show 5 more matches".
QString sessionSearchShowMoreText(int64_t remaining);

// A path and query split where the query starts; an empty path shows "/".
struct SessionSearchPathRuns {
    QString path;
    QString query; // from the first "?", drawn in the secondary colour
};
SessionSearchPathRuns sessionSearchPathRuns(const QString& pathAndQuery);

// The context cut around its match. The offsets count UTF-8 bytes; they are
// kept within the text, the end not before the start, and moved out to the
// edges of a character they fall inside, so a match never splits one.
struct SessionSearchMatchRuns {
    QString before;
    QString match;
    QString after;
};
SessionSearchMatchRuns sessionSearchMatchRuns(const QString& context, int64_t start, int64_t end);

} // namespace vardun
