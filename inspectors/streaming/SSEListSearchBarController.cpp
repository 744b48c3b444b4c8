#include "inspectors/streaming/SSEListSearchBarController.h"

#include "foundation/utils/Scheduler.h"
#include "foundation/widgets/Images.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/StreamFilterBar.h"
#include "inspectors/streaming/SSEList.h"
#include "ui_common/BottomActionBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QStyle>

namespace vardun {

// ---- Field -----------------------------------------------------------------------

SSESearchField::SSESearchField(QWidget* parent) : ActionBarSearchField(parent)
{
    setPlaceholderText(QStringLiteral("Filter"));
}

void SSESearchField::setFilterParameters(std::shared_ptr<SSEFilterParameters> parameters)
{
    filterParametersSubscription_.reset();
    filterParameters_ = std::move(parameters);
    if (!filterParameters_)
        return;
    QPointer<SSESearchField> weakSelf(this);
    filterParametersSubscription_ =
        filterParameters_->updatesPublisher().receiveOn(CustomScheduler::main()).sink([weakSelf](SSEFilterUpdate) {
            if (!weakSelf || !weakSelf->filterParameters_)
                return;
            weakSelf->searchButtonCell()->setState(!weakSelf->filterParameters_->text.get().isEmpty());
        });
}

// ---- Bar -------------------------------------------------------------------------

SSEListSearchBarController::SSEListSearchBarController(QWidget* parent)
    : QWidget(parent)
    , searchBarContainer_(new BottomActionBar(this))
    , searchField_(new SSESearchField(searchBarContainer_))
    , clearButton_(new QToolButton(searchBarContainer_))
    , searchMenu_(new QMenu(this))
{
    const struct {
        const char* title;
        int tag;
        void (SSEListSearchBarController::*action)(QObject*);
    } items[] = {
        {"Match Case", matchCaseTag, &SSEListSearchBarController::toggleMatchCase},
        {"Match Whole Word", matchWordTag, &SSEListSearchBarController::toggleMatchWord},
        {"Use Regular Expression", regularExpressionTag, &SSEListSearchBarController::toggleRegularExpression},
    };
    for (const auto& item : items) {
        QAction* action = searchMenu_->addAction(QString::fromUtf8(item.title));
        action->setCheckable(true);
        action->setData(item.tag);
        connect(action, &QAction::triggered, this, [this, action, method = item.action] {
            // The action has flipped its check mark itself; the toggle
            // flips it, as for any sender.
            action->setChecked(!action->isChecked());
            (this->*method)(action);
        });
    }
    searchField_->searchButtonCell()->setSearchMenu(searchMenu_);
    connect(searchField_, &QLineEdit::textChanged, this, [this] { searchFieldTextChanged(searchField_); });

    styleStreamTrashButton(*clearButton_);

    auto* row = new QHBoxLayout(searchBarContainer_);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(5);
    searchField_->setMinimumWidth(150);
    row->addWidget(searchField_, 1, Qt::AlignVCenter);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);

    auto* fill = new QHBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(searchBarContainer_);
}

QAction* SSEListSearchBarController::searchMenuItem(int tag) const
{
    for (QAction* action : searchMenu_->actions()) {
        if (action->data().toInt() == tag)
            return action;
    }
    return nullptr;
}

void SSEListSearchBarController::setFilterParameters(std::shared_ptr<SSEFilterParameters> parameters)
{
    filterParameters_ = std::move(parameters);
    searchField_->setFilterParameters(filterParameters_);
    if (!filterParameters_)
        return;
    const std::pair<int, bool> states[] = {
        {matchCaseTag, filterParameters_->matchCase.get()},
        {matchWordTag, filterParameters_->matchWord.get()},
        {regularExpressionTag, filterParameters_->useRegularExpression.get()},
    };
    for (const auto& [tag, on] : states) {
        if (QAction* item = searchMenuItem(tag))
            item->setChecked(on);
    }
}

void SSEListSearchBarController::searchFieldTextChanged(QObject*)
{
    if (filterParameters_)
        filterParameters_->text = searchField_->text();
}

void SSEListSearchBarController::toggleMatchCase(QObject* sender)
{
    const std::optional<bool> on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->matchCase = *on;
    InspectorKeys::sseFilterMatchCase().set(*on);
}

void SSEListSearchBarController::toggleMatchWord(QObject* sender)
{
    const std::optional<bool> on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->matchWord = *on;
    InspectorKeys::sseFilterMatchWord().set(*on);
}

void SSEListSearchBarController::toggleRegularExpression(QObject* sender)
{
    const std::optional<bool> on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->useRegularExpression = *on;
    InspectorKeys::sseFilterUseRegex().set(*on);
}

} // namespace vardun

#include "moc_SSEListSearchBarController.cpp"
