#include "editor/EditorFindBarController.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vardun {

// The inspectors' bar asks this client; it passes the questions on with the
// origin of the search under way.
class EditorFindBarController::ClientAdapter final : public QObject, public TextFinderClient {
public:
    explicit ClientAdapter(EditorFindBarController& owner)
        : owner_(owner)
    {
    }
    EditorSearchOrigin origin = EditorSearchOrigin::userInitiated;

    bool isSearchEnabled() const override { return client() && client()->isSearchEnabled(); }
    int limitResultCount() const override
    {
        return client() ? client()->limitResultCount() : std::numeric_limits<int>::max();
    }
    TextSearchResult search(const QString& text, const TextSearchOptions& options) override
    {
        if (!client())
            return {0, -1};
        const auto [count, position] = client()->search(
            {text, {options.caseSensitive, options.matchWord, options.useRegularExpression}, origin});
        return {count, position};
    }
    void cancelSearch() override
    {
        if (client())
            client()->cancelSearch();
    }
    void revealCurrentMatch() override
    {
        if (client())
            client()->revealCurrentMatch();
    }
    int findNextMatch() override { return client() ? client()->findNextMatch() : -1; }
    int findPreviousMatch() override { return client() ? client()->findPreviousMatch() : -1; }
    void setSearchText() override
    {
        if (client())
            client()->setSearchText();
    }
    void findBarWillBecomeReady() override
    {
        if (client())
            client()->findBarWillBecomeReady();
    }
    void findBarDidBecomeReady() override
    {
        if (client())
            client()->findBarDidBecomeReady();
    }
    void findBarWillBeHidden() override
    {
        if (client())
            client()->findBarWillBeHidden();
    }
    bool isValidRegex(const QString& pattern) const override { return client() && client()->isValidRegex(pattern); }

private:
    EditorFinderClient* client() const { return owner_.finderClient(); }
    EditorFindBarController& owner_;
};

FindBarSeparator::FindBarSeparator(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void FindBarSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), separatorColor.value_or(palette().color(QPalette::Mid)));
}

EditorFindBarController::EditorFindBarController(EditorFindBarConfiguration configuration, QObject* parent)
    : QObject(parent)
    , configuration_(std::move(configuration))
    , adapter_(std::make_unique<ClientAdapter>(*this))
    , bar_(std::make_unique<TextFindBarController>())
{
    bar_->setFinderClient(adapter_.get());
    bar_->setSlideMilliseconds(slideMilliseconds);
    connect(bar_.get(), &TextFindBarController::bottomAnchorConstantChanged, this,
            &EditorFindBarController::viewBottomConstraintChanged);
}

EditorFindBarController::~EditorFindBarController()
{
    bar_.reset();
}

QWidget* EditorFindBarController::view()
{
    if (!view_) {
        TextFindBar* bar = bar_->view();
        // Separator, 8, the controls, the bottom spacing.
        bar_->setControlInsets(static_cast<int>(configuration_.controlHorizontalSpacing), 9,
                               static_cast<int>(configuration_.controlBottomSpacing));
        separator_ = new FindBarSeparator(bar);
        separator_->separatorColor = configuration_.separatorColor;
        separator_->setGeometry(0, 0, bar->width(), 1);
        bar->installEventFilter(this);
        bar_->searchField()->setRecentsAutosaveName(configuration_.recentsAutosaveName);
        view_ = bar;
    }
    return view_;
}

bool EditorFindBarController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_ && event->type() == QEvent::Resize && separator_)
        separator_->setGeometry(0, 0, view_->width(), 1);
    return QObject::eventFilter(watched, event);
}

bool EditorFindBarController::isFindBarActive()
{
    return !view()->isHidden() && bar_->isBeingSearched;
}

void EditorFindBarController::showFindBar()
{
    performSearch(true);
}

void EditorFindBarController::hideFindBar()
{
    view();
    bar_->hideFindBar();
}

void EditorFindBarController::setSearchText(const QString& text, bool focusing)
{
    if (text.isEmpty())
        return;
    view();
    bar_->searchField()->setText(text);
    performSearch(focusing);
}

void EditorFindBarController::performSearch(bool focusing)
{
    view();
    adapter_->origin = EditorSearchOrigin::userInitiated;
    bar_->showFindBar(focusing);
}

void EditorFindBarController::refreshSearch()
{
    if (view()->isHidden() || !bar_->isBeingSearched)
        return;
    bar_->lastValidSearchArgs.reset();
    adapter_->origin = EditorSearchOrigin::contentChanged;
    bar_->showFindBar(false);
    adapter_->origin = EditorSearchOrigin::userInitiated;
}

void EditorFindBarController::performFindNext()
{
    view();
    bar_->findNext();
}

void EditorFindBarController::performFindPrevious()
{
    view();
    bar_->findPrevious();
}

void EditorFindBarController::resetMatchState(bool shouldUpdateHintLabel)
{
    view();
    bar_->forgetSearch();
    if (shouldUpdateHintLabel) {
        bar_->updateStatusText();
        bar_->updateHintVisibility();
    }
}

void EditorFindBarController::resetPosition()
{
    view();
    bar_->matchingStat.position = 0;
    bar_->updateStatusText();
    bar_->updateHintVisibility();
}

} // namespace vardun
