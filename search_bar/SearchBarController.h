#pragma once

// The search bar of one session window: turns the query field's text into
// the session's search-bar filter and the quick filters into its quick
// filter, feeds the request count, drives the completion panel and opens
// the quick-filter popover and the help window.

#include "filtering/QuickFilters.h"
#include "filtering/SearchBarBodySearch.h"
#include "filtering/SearchBarQueryText.h"
#include "foundation/utils/Cancellable.h"
#include "search_bar/SearchBar.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBarAutocompleteWindow.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowHandlers.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace vardun {

class Session;
class SessionWindowDispatcher;

class SearchBarController final : public QObject, public SearchBarHandling, public SearchBarCommandHandling {
    Q_OBJECT

public:
    // The controller lives as long as its view (its QObject parent).
    // `scheduler` runs the quick filters' deliveries and the typing pause.
    SearchBarController(std::shared_ptr<Session> session, Scheduler& scheduler = CustomScheduler::main());
    ~SearchBarController() override;

    SearchBar* view() const { return view_; }
    const std::shared_ptr<QuickFilters>& quickFilters() const { return quickFilters_; }
    SearchBarAutocompleteWindowController& autocomplete() { return autocomplete_; }
    QuickFilterController* quickFiltersPopover() const { return popover_; }
    std::optional<SearchBarTextRange> autocompleteReplacementRange() const { return replacementRange_; }

    // The search bar of `dispatcher`'s window: the commands reach it there.
    void attach(SessionWindowDispatcher& dispatcher);

    // A new filter for `text` (none when it filters by nothing); the session
    // decides its flows again.
    void applyQuery(const QString& text);
    void quickFiltersDidChange();
    void toggleQuickFiltersPopover() override;
    bool isQuickFiltersPopoverShown() const override;
    void closeQuickFiltersPopover() override;
    void showQuerySyntaxHelp();
    void focusSearchField();
    // Completion.
    void updateAutocomplete();
    bool commitSelectedSuggestion(bool submits);
    bool insertCompletion(const QString& insertion, bool submits);

    // The pause after a keystroke before the query is applied; Return and
    // clearing the field apply at once.
    static constexpr int kTypingPauseMs = 120;
    // From this many flows on, a query's bodies are searched on a thread of
    // their own first (the list keeps its rows meanwhile, the count shows
    // the progress); below it the session's pass reads them.
    void setBodySearchThreshold(size_t flows) { bodySearchThreshold_ = flows; }
    bool isSearchingBodies() const { return bodySearch_ && !bodySearch_->isFinished(); }

private:
    void textChanged();
    bool handleCommand(SearchBarSearchField::Command command);
    void filterButtonClicked();

    std::shared_ptr<Session> session_;
    Scheduler& scheduler_;
    QPointer<SearchBar> view_;
    std::shared_ptr<QuickFilters> quickFilters_;
    SearchBarAutocompleteWindowController autocomplete_;
    QPointer<QuickFilterController> popover_;
    std::optional<SearchBarTextRange> replacementRange_;
    QTimer typingPause_;
    size_t bodySearchThreshold_ = 20'000;
    std::unique_ptr<SearchBarBodySearch> bodySearch_;
    SessionWindowDispatcher* dispatcher_ = nullptr; // Not owned.
    AnyCancellable quickFiltersSubscription_;
    AnyCancellable requestCountSubscription_;
};

} // namespace vardun
