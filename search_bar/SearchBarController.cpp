#include "search_bar/SearchBarController.h"

#include "sessions/Session.h"
#include "core/text/QuickQuery.h"
#include "filtering/QuickFiltersMatcher.h"
#include "filtering/SearchBarFilterMatcher.h"
#include "foundation/widgets/Windows.h"
#include "search_bar/QuickFilterPopover.h"
#include "search_bar/SearchBarQuerySyntaxWindow.h"
#include "hosting/SessionWindowDefinitions.h"
#include "hosting/SessionWindowDispatcher.h"

#include <QApplication>

namespace vardun {

SearchBarController::SearchBarController(std::shared_ptr<Session> session, Scheduler& scheduler)
    : session_(std::move(session))
    , scheduler_(scheduler)
    , view_(new SearchBar)
    , quickFilters_(QuickFilters::make(scheduler))
{
    // The view owns the controller: both go with the toolbar.
    setParent(view_);
    auto* field = view_->searchField();
    QPointer<SearchBarController> self(this);

    typingPause_.setSingleShot(true);
    typingPause_.setInterval(kTypingPauseMs);
    connect(&typingPause_, &QTimer::timeout, this, [this] { applyQuery(view_->searchField()->text()); });
    connect(field, &QLineEdit::textChanged, this, [this] { textChanged(); });
    connect(field, &QLineEdit::returnPressed, this, [this] {
        typingPause_.stop();
        applyQuery(view_->searchField()->text());
    });
    field->helpCommandAction = [self] {
        if (self)
            self->showQuerySyntaxHelp();
    };
    field->commandHandler = [self](SearchBarSearchField::Command command) {
        return self && self->handleCommand(command);
    };
    field->editingBegan = [self] {
        if (self)
            self->updateAutocomplete();
    };
    field->editingEnded = [self] {
        if (!self)
            return;
        self->replacementRange_.reset();
        self->autocomplete_.hideSuggestions();
    };
    autocomplete_.onCommitSuggestion = [self](const SearchBarAutocompleteSuggestion& suggestion) {
        if (self)
            self->insertCompletion(suggestion.insertion, false);
    };
    connect(view_->filterButton(), &QToolButton::clicked, this, [this] { filterButtonClicked(); });

    quickFiltersSubscription_ = quickFilters_->changes().sink([self](const std::monostate&) {
        if (self)
            self->quickFiltersDidChange();
    });
    requestCountSubscription_ = session_->filteredFlowCountSubject().publisher().sink([self](const qsizetype& count) {
        if (self && self->view_)
            self->view_->metricsView()->setRequestCount(count);
    });

    connect(&SessionWindowNotificationCenter::shared(), &SessionWindowNotificationCenter::posted, this,
            [this](const QString& name, QObject* object) {
                if (!view_ || object != SessionWindowNotificationCenter::windowOf(view_))
                    return;
                if (name == QLatin1String(SessionWindowNotification::focusSearchBarRequested))
                    focusSearchField();
                else if (name == QLatin1String(SessionWindowNotification::flowsContainerWidthDidChange))
                    view_->updateMaximumWidth();
            });
}

SearchBarController::~SearchBarController()
{
    bodySearch_.reset();
    if (dispatcher_ && dispatcher_->searchBarHandler() == this)
        dispatcher_->setSearchBarHandler(nullptr);
    delete popover_.data();
}

void SearchBarController::attach(SessionWindowDispatcher& dispatcher)
{
    dispatcher_ = &dispatcher;
    dispatcher.setSearchBarHandler(this);
}

void SearchBarController::applyQuery(const QString& text)
{
    // A newer query makes an older body search pointless.
    bodySearch_.reset();
    if (view_)
        view_->metricsView()->setSearchProgress(std::nullopt);
    // A query that holds nothing to filter by sets no filter; one with a
    // term not understood (yet) lists no flow until it reads.
    auto matcher = SearchBarFilterMatcher::make(ParsedQuickQuery(text));
    if (!matcher || !matcher->searchesBodies() || session_->allFlows().size() < bodySearchThreshold_) {
        session_->setSearchBarFilter(std::move(matcher));
        return;
    }
    QPointer<SearchBarController> self(this);
    view_->metricsView()->setSearchProgress(0.0);
    bodySearch_ = std::make_unique<SearchBarBodySearch>(
        session_->snapshotFlows(), std::move(matcher), scheduler_,
        [self](double fraction) {
            if (self && self->view_)
                self->view_->metricsView()->setSearchProgress(fraction);
        },
        [self](std::shared_ptr<const SearchBarFilterMatcher> searched) {
            if (!self)
                return;
            if (self->view_)
                self->view_->metricsView()->setSearchProgress(std::nullopt);
            self->session_->setSearchBarFilter(std::move(searched));
            // Let the thread go on the next turn: this runs inside its delivery.
            QTimer::singleShot(0, self, [self] {
                if (self && self->bodySearch_ && self->bodySearch_->isFinished())
                    self->bodySearch_.reset();
            });
        });
}

void SearchBarController::quickFiltersDidChange()
{
    view_->filterButton()->setActive(quickFilters_->isOn());
    session_->setQuickFilters(quickFilters_->isOn() ? quickFilters_->makeMatcher() : nullptr);
}

void SearchBarController::textChanged()
{
    const QString text = view_->searchField()->text();
    view_->metricsView()->setDrawsDivider(!text.isEmpty());
    updateAutocomplete();
    if (text.isEmpty()) {
        typingPause_.stop();
        applyQuery(text);
        return;
    }
    typingPause_.start();
}

void SearchBarController::filterButtonClicked()
{
    if (QApplication::keyboardModifiers() & Qt::AltModifier) {
        quickFilters_->setOn(!quickFilters_->isOn());
        return;
    }
    toggleQuickFiltersPopover();
}

void SearchBarController::toggleQuickFiltersPopover()
{
    if (popover_ && popover_->isVisible()) {
        popover_->hide();
        return;
    }
    // The panel belongs to the bar's window, as a tab too: it goes behind,
    // comes back and moves with it.
    QWidget* window = windowOf(view_);
    if (!window || window == view_)
        return;
    if (!popover_)
        popover_ = new QuickFilterController(quickFilters_, scheduler_, window);
    popover_->popUp(view_->filterPopoverDock());
}

bool SearchBarController::isQuickFiltersPopoverShown() const
{
    return popover_ && popover_->isVisible();
}

void SearchBarController::closeQuickFiltersPopover()
{
    if (popover_)
        popover_->hide();
}

void SearchBarController::showQuerySyntaxHelp()
{
    replacementRange_.reset();
    autocomplete_.hideSuggestions();
    SearchBarQuerySyntaxWindowController::showHelp(this);
}

void SearchBarController::focusSearchField()
{
    if (view_ && view_->window())
        view_->searchField()->setFocus(Qt::ShortcutFocusReason);
}

void SearchBarController::updateAutocomplete()
{
    auto* field = view_->searchField();
    // Text still being composed is not the query yet.
    if (field->isComposing()) {
        replacementRange_.reset();
        autocomplete_.hideSuggestions();
        return;
    }
    const QString text = field->text();
    SearchBarTextRange selection {field->cursorPosition(), 0};
    if (field->hasSelectedText())
        selection = {field->selectionStart(), field->selectedText().size()};
    const auto result = autocompleteSuggestions(text, selection);
    if (!result) {
        replacementRange_.reset();
        autocomplete_.hideSuggestions();
        return;
    }
    replacementRange_ = result->replacementRange;
    // A popover dragged off into a window of its own stays.
    if (popover_ && !popover_->isDetached())
        popover_->hide();
    autocomplete_.showSuggestions(result->suggestions, view_);
}

bool SearchBarController::handleCommand(SearchBarSearchField::Command command)
{
    using C = SearchBarSearchField::Command;
    const bool visible = autocomplete_.isShown();
    switch (command) {
    case C::moveUp:
        if (visible)
            autocomplete_.contentView()->selectPreviousSuggestion();
        return visible;
    case C::moveDown:
        if (visible)
            autocomplete_.contentView()->selectNextSuggestion();
        return visible;
    case C::insertTab:
        return visible && commitSelectedSuggestion(false);
    case C::insertNewline:
        return visible && commitSelectedSuggestion(true);
    case C::cancel:
        if (!visible)
            return false;
        replacementRange_.reset();
        autocomplete_.hideSuggestions();
        return true;
    case C::complete:
        if (visible) {
            replacementRange_.reset();
            autocomplete_.hideSuggestions();
        } else {
            updateAutocomplete();
        }
        return true;
    }
    return false;
}

bool SearchBarController::commitSelectedSuggestion(bool submits)
{
    const auto* content = autocomplete_.contentView();
    const auto index = content->selectedIndex();
    if (!index || *index < 0 || *index >= static_cast<int>(content->suggestions().size()))
        return false;
    return insertCompletion(content->suggestions()[static_cast<size_t>(*index)].insertion, submits);
}

bool SearchBarController::insertCompletion(const QString& insertion, bool submits)
{
    auto* field = view_->searchField();
    if (!replacementRange_)
        return false;
    const auto range = *replacementRange_;
    QString text = field->text();
    if (range.location < 0 || range.end() > text.size())
        return false;
    text.replace(range.location, range.length, insertion);
    {
        const QSignalBlocker blocker(field); // one text change, handled below
        // Typed over the range, not set: the field's undo keeps the query typed before.
        field->setSelection(static_cast<int>(range.location), static_cast<int>(range.length));
        field->insert(insertion);
        field->setCursorPosition(static_cast<int>(range.location + insertion.size()));
    }
    autocomplete_.hideSuggestions();
    view_->metricsView()->setDrawsDivider(!text.isEmpty());
    field->applyHighlighting();
    typingPause_.stop();
    applyQuery(text);
    if (submits && insertion == QLatin1String("#help"))
        showQuerySyntaxHelp();
    return true;
}

} // namespace vardun

#include "moc_SearchBarController.cpp"
