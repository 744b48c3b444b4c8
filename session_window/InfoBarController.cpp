#include "session_window/InfoBarController.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "platform/Logger.h"
#include "ui_common/NamedViewColors.h"

#include <QFont>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace vardun {

namespace {

bool sameFlows(const SharedFlowList& a, const SharedFlowList& b)
{
    if (a.shares(b)) // One shared selection: a million flows are not visited.
        return true;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a.get(i) != b.get(i) && a.get(i)->flowID() != b.get(i)->flowID())
            return false;
    }
    return true;
}

} // namespace

InfoBarNoSelectionPlaceholderController::InfoBarNoSelectionPlaceholderController(QWidget* parent)
    : EmptyStateViewController(parent)
{
    textField()->setText(QStringLiteral("No Selection"));
    QFont font = textField()->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    textField()->setFont(font);
    // The secondary label colour of the palette.
    textField()->setForegroundRole(QPalette::PlaceholderText);
}

InfoBarGlassEffectView::InfoBarGlassEffectView(QWidget* parent) : BaseGlassEffectView(parent)
{
    viewDidChangeGlassEffectDiffusion();
}

QColor InfoBarGlassEffectView::backgroundColorToPaint() const
{
    return requiredNamedViewColor(tintColorName_, palette());
}

void InfoBarGlassEffectView::viewDidChangeGlassEffectDiffusion()
{
    tintColorName_ = isGlassDiffusionEnabled() ? QStringLiteral("InfoBarBackgroundTintDiffusive")
                                               : QStringLiteral("InfoBarBackgroundTint");
    update();
}

InfoBarController::InfoBarController(std::shared_ptr<Session> session, InfoBarPageStates::PageFactory pageFactory,
                                     QWidget* parent)
    : QWidget(parent)
    , session_(std::move(session))
    , infoBarPageStates_(std::make_unique<InfoBarPageStates>(session_, std::move(pageFactory)))
    , glassView_(new InfoBarGlassEffectView(this))
    , pageTabView_(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pageTabView_);
    glassView_->lower();

    auto* placeholder = new InfoBarNoSelectionPlaceholderController;
    pageTabView_->addWidget(placeholder);
    tabItems_.push_back({InfoBarPageIdentifier::noSelection().rawValue(), placeholder, nullptr});
    pageTabView_->setCurrentWidget(placeholder);

    QPointer<InfoBarController> self = this;
    subscriptions_.push_back(
        laterValues(session_->selectedFlows()).removeDuplicates(sameFlows).sink([self](const SharedFlowList& flows) {
            if (self)
                self->selectionChanged(flows);
        }));
    subscriptions_.push_back(
        infoBarPageStates_->selectedPagePublisher().sink([self](const std::optional<InfoBarPageIdentifier>& page) {
            if (self)
                self->selectedPageChanged(page);
        }));
}

InfoBarController::~InfoBarController() = default;

void InfoBarController::setSelectedContentTab(SessionContentTab tab)
{
    if (tab == selectedContentTab_)
        return;
    selectedContentTab_ = tab;
    showPageForCurrentState(infoBarPageStates_->selectedPage());
}

QString InfoBarController::selectedPageIdentifier() const
{
    QWidget* current = pageTabView_->currentWidget();
    const auto it = std::ranges::find(tabItems_, current, &TabItem::view);
    return it == tabItems_.end() ? QString() : it->identifier;
}

void InfoBarController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Beyond the trailing, top and bottom edges by one point, as the panes
    // beside it are.
    glassView_->setGeometry(0, -1, width() + 1, height() + 2);
}

void InfoBarController::selectionChanged(const SharedFlowList& flows)
{
    selectedFlows_ = flows;
    for (const InfoBarPageIdentifier& identifier : std::as_const(activePages_)) {
        if (const TabItem* item = tabItem(identifier.rawValue()); item && item->page)
            item->page->reset();
    }
    activePages_.clear();
    showPageForCurrentState(infoBarPageStates_->selectedPage());
}

void InfoBarController::selectedPageChanged(const std::optional<InfoBarPageIdentifier>& page)
{
    if (selectedContentTab_ == SessionContentTab::flows)
        displayPage(pageForFlowsTab(page));
}

void InfoBarController::showPageForCurrentState(const std::optional<InfoBarPageIdentifier>& chosenPage)
{
    switch (selectedContentTab_) {
    case SessionContentTab::gallery:
        displayPage(InfoBarPageIdentifier::gallery());
        return;
    case SessionContentTab::overview:
        displayPage(InfoBarPageIdentifier::sessionOverview());
        return;
    case SessionContentTab::flows:
        displayPage(pageForFlowsTab(chosenPage));
        return;
    }
}

std::optional<InfoBarPageIdentifier> InfoBarController::pageForFlowsTab(
    const std::optional<InfoBarPageIdentifier>& chosenPage) const
{
    if (selectedFlows_.empty())
        return std::nullopt;
    if (selectedFlows_.size() == 1)
        return chosenPage ? chosenPage : infoBarPageStates_->selectedPageForSingleSelection().value();
    return InfoBarPageIdentifier::multiFlowOverview();
}

void InfoBarController::displayPage(const std::optional<InfoBarPageIdentifier>& identifier)
{
    const TabItem* item = identifier ? tabItem(identifier->rawValue()) : nullptr;
    if (identifier && !item) {
        std::unique_ptr<FlowInspection> page = infoBarPageStates_->makePage(*identifier);
        if (page) {
            QWidget* view = page->viewController();
            pageTabView_->addWidget(view);
            tabItems_.push_back({identifier->rawValue(), view, page.get()});
            pages_.push_back(std::move(page));
            item = &tabItems_.back();
        } else {
            // Only the flow overview can register pages; until it does, the
            // placeholder stands in rather than ending the program.
            sessionWindowLog().debug(
                QStringLiteral("No page found for identifier: %1").arg(identifier->rawValue()).toStdString());
        }
    }
    if (!item) {
        pageTabView_->setCurrentWidget(tabItems_.front().view);
        return;
    }
    pageTabView_->setCurrentWidget(item->view);
    if (activePages_.contains(*identifier) || !item->page)
        return;
    item->page->inspect(selectedFlows_.vector());
    activePages_.insert(*identifier);
}

const InfoBarController::TabItem* InfoBarController::tabItem(const QString& identifier) const
{
    const auto it = std::ranges::find(tabItems_, identifier, &TabItem::identifier);
    return it == tabItems_.end() ? nullptr : &*it;
}

} // namespace vardun

#include "moc_InfoBarController.cpp"
