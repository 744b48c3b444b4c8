#pragma once

// What the inspector find bar drives: whatever is searched (a text view, a
// name/value table, the JSON outline). The bar owns the search text, the
// options, the status and the recent searches; the client owns matching
// and focus. The bar holds its client weakly (a QObject implementing this).

#include "foundation/widgets/SystemBeep.h"
#include "find/TextSearchModel.h"

#include <QRegularExpression>
#include <QString>

#include <limits>

namespace vardun {

struct TextSearchResult {
    int total = 0;  // the matches found, at most the client's limit
    int focus = -1; // the focused match, -1 for none
};

class TextFinderClient {
public:
    virtual ~TextFinderClient() = default;

    // The find commands are available.
    virtual bool isSearchEnabled() const = 0;
    // The count from which the status shows "+".
    virtual int limitResultCount() const { return std::numeric_limits<int>::max(); }
    virtual TextSearchResult search(const QString& text, const TextSearchOptions& options) = 0;
    // Drops the search and its highlighting.
    virtual void cancelSearch() = 0;
    // Brings the focused match into view.
    virtual void revealCurrentMatch() = 0;
    // Focus the next or previous match; its index, or -1.
    virtual int findNextMatch() = 0;
    virtual int findPreviousMatch() = 0;
    // Use the selection for find, when no text widget inside the inspector
    // has a selection.
    virtual void setSearchText() { systemBeep(); }
    virtual void findBarWillBecomeReady() {}
    virtual void findBarDidBecomeReady() {}
    virtual void findBarWillBeHidden() = 0;
    // The bar is about to slide in over the client's content; and out.
    virtual void reserveSpaceForFindBar() {}
    virtual void releaseSpaceForFindBar() {}
    // Whether `pattern` is a regular expression this client can search with.
    virtual bool isValidRegex(const QString& pattern) const { return QRegularExpression(pattern).isValid(); }
};

} // namespace vardun
