#pragma once

// What the code editor's find bars drive, with answers that search the page
// through the editor's controller. The page's three hosts (the inspectors'
// text view, the request body editor, the rules editor) search alike: a
// host names its controller and, when it has one, its editor find bar, and
// overrides only where it differs. Without a loaded page nothing is found,
// and moving between matches or taking the selection beeps. Main thread
// only.

#include "find/TextFinderClient.h"

#include <QString>

#include <utility>

namespace vardun {

class EditorController;
class EditorFindBarController;

struct EditorSearchOptions {
    bool caseSensitive = false;
    bool matchWord = false;
    bool useRegularExpression = false;
    bool operator==(const EditorSearchOptions&) const = default;
};

enum class EditorSearchOrigin { contentChanged, userInitiated };

struct EditorSearchQuery {
    QString text;
    EditorSearchOptions options;
    EditorSearchOrigin origin = EditorSearchOrigin::userInitiated;
};

// An editor selection as a search text: without one trailing line break
// (CR LF, LF or CR), unless that is all it holds.
QString searchTextFromSelection(const QString& selection);

class EditorFinderClient : public TextFinderClient {
public:
    static constexpr int kDefaultSearchLimit = 9999;

    explicit EditorFinderClient(int searchLimit = kDefaultSearchLimit) : searchLimit_(searchLimit) {}

    bool isSearchEnabled() const override { return true; }
    int limitResultCount() const override { return searchLimit_; }
    // (count, zero-based position of the current match); the page moves to
    // a match only for the user's own searches. A failure beeps.
    virtual std::pair<int, int> search(const EditorSearchQuery& query);
    // The bar's question, passed on with the origin of the search under way.
    TextSearchResult search(const QString& text, const TextSearchOptions& options) final;
    void cancelSearch() override;
    void revealCurrentMatch() override;
    int findNextMatch() override;
    int findPreviousMatch() override;
    // The editor's selection becomes the search text; a beep without one.
    void setSearchText() override;
    // With an editor find bar: the focus goes back to the editor when it
    // was in the bar (or nowhere).
    void findBarWillBeHidden() override;
    // The page searches with JavaScript's regular expressions.
    bool isValidRegex(const QString& pattern) const override;

protected:
    // Called by the host once its controller and bar are made.
    void setFinderTargets(EditorController* editor, EditorFindBarController* findBar);
    // Where a selection taken for find goes: the editor find bar, else nowhere.
    virtual void useSearchText(const QString& text);
    EditorController* finderEditor() const { return editor_; }

private:
    friend class EditorFindBarController;
    // The page, when it is loaded.
    EditorController* loadedEditor() const;

    int searchLimit_;
    EditorController* editor_ = nullptr;
    EditorFindBarController* findBar_ = nullptr;
    EditorSearchOrigin searchOrigin_ = EditorSearchOrigin::userInitiated;
};

} // namespace vardun
