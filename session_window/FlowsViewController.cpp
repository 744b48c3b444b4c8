#include "session_window/FlowsViewController.h"

#include "sessions/Session.h"
#include "core/flows/Flow.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowDefinitions.h"
#include "session_window/FlowDetailController.h"
#include "session_window/FlowNavigationBar.h"
#include "session_window/FlowsSplitView.h"

#include <QPointer>
#include <QResizeEvent>
#include <QThread>
#include <QVBoxLayout>

namespace vardun {

namespace {

bool haveSameFlows(const SharedFlowList& lhs, const SharedFlowList& rhs)
{
    if (lhs.shares(rhs)) // One shared selection: a million flows are not visited.
        return true;
    if (lhs.size() != rhs.size())
        return false;
    for (size_t i = 0; i < lhs.size(); ++i) {
        const Flow* a = lhs.get(i);
        const Flow* b = rhs.get(i);
        if (a != b && (!a || !b || a->flowID() != b->flowID()))
            return false;
    }
    return true;
}

std::optional<QString> inspectorIdentifier(const QVariant& identifier)
{
    if (identifier.typeId() != QMetaType::QString)
        return std::nullopt;
    return identifier.toString();
}

} // namespace

void FlowsContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!window()->windowHandle())
        return;
    if (event->size().width() != event->oldSize().width())
        SessionWindowNotificationCenter::shared().post(
            QLatin1String(SessionWindowNotification::flowsContainerWidthDidChange),
            SessionWindowNotificationCenter::windowOf(this));
}

FlowsViewController::FlowsViewController(std::shared_ptr<Session> session, FlowsPaneComponents components,
                                         QWidget* parent)
    : QWidget(parent), session_(std::move(session)), navigationBarController_(new FlowNavigationBarController)
{
    containerView_ = new FlowsContainerView(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(containerView_);

    if (FlowListPane* list = components.flowList) {
        list->setSession(session_);
        list->subscribeToSession();
        flowListView_ = list;
    } else {
        flowListView_ = new QWidget;
        flowListView_->setAutoFillBackground(true);
        flowListView_->setBackgroundRole(QPalette::Base);
    }
    flowDetailController_ = new FlowDetailController(std::move(components.inspectorStates));

    navigationBarController_->setDelegate(this);
    splitViewController_ = new FlowsSplitViewController(containerView_);
    splitViewController_->addListPane(flowListView_, minimumPaneThickness);
    splitViewController_->addDetailPane(flowDetailController_, minimumPaneThickness);
    splitViewController_->splitView()->setNavigationBar(navigationBarController_);

    auto* containerLayout = new QVBoxLayout(containerView_);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    containerLayout->addWidget(splitViewController_);

    auto first = std::make_shared<bool>(true);
    session_->selectedFlows()
        .publisher()
        .removeDuplicates(haveSameFlows)
        .sink([self = QPointer<FlowsViewController>(this), first](const SharedFlowList& flows) {
            if (std::exchange(*first, false) || !self)
                return;
            self->selectionDidChange(flows);
        })
        .store(controllerLifetimeSubscriptions_);
}

FlowsViewController::~FlowsViewController() = default;

bool FlowsViewController::offersInspector(const QString& inspectorIdentifier) const
{
    return itemsOfferInspector(navigationBarController_->items(), inspectorIdentifier);
}

void FlowsViewController::didChooseInspector(const std::optional<QString>& inspectorIdentifier)
{
    const SharedFlowList selected = session_->selectedFlows().value();
    if (selected.size() == 1 && selected.front())
        selectionState_.recordSelection(inspectorIdentifier, singleFlowNavigationCategory(*selected.front()));
    flowDetailController_->displayInspector(inspectorIdentifier);
}

void FlowsViewController::navigationControlControllerDidSelect(NavigationControlController&, const NavigationItem& item)
{
    didChooseInspector(inspectorIdentifier(item.identifier()));
}

void FlowsViewController::selectionDidChange(const SharedFlowList& flows)
{
    responseSubscriptionForSingleSelection_.cancel();
    flowDetailController_->setSelectedFlows(flows);

    if (flows.size() == 1) {
        const std::shared_ptr<Flow>& flow = flows.front();
        // Subscribed before anything reads the flow: a response attached on
        // an engine thread from here on is announced, one attached before
        // is in the items. The publisher replays nothing.
        waitForResponse(flow);
        if (flow->hasResponse())
            responseSubscriptionForSingleSelection_.cancel();
        const QString chosen = chooseInspector(flows.vector(), selectionState_);
        navigationBarController_->setItems(singleFlowNavigationItems(*flow), QVariant(chosen));
        flowDetailController_->displayInspector(chosen);
    } else if (flows.size() > 1) {
        const QString statistics = QString::fromLatin1(InspectorIdentifiers::multiStatistics);
        navigationBarController_->setItems(navigationItems(flows.vector()), QVariant(statistics));
        flowDetailController_->displayInspector(statistics);
    } else {
        navigationBarController_->setItems({}, QVariant());
        flowDetailController_->selectTabItem(QString::fromLatin1(InspectorIdentifiers::noSelection));
    }
}

void FlowsViewController::waitForResponse(const std::shared_ptr<Flow>& flow)
{
    responseSubscriptionForSingleSelection_ = flow->responsePublisher().sink(
        [self = QPointer<FlowsViewController>(this), flow](const auto&) {
            // The response may be written on another thread; the pane lives
            // on the main thread.
            if (!self)
                return;
            if (QThread::currentThread() == self->thread())
                self->responseArrived(flow);
            else
                QMetaObject::invokeMethod(self, [self, flow] {
                    if (self)
                        self->responseArrived(flow);
                });
        });
}

void FlowsViewController::responseArrived(std::shared_ptr<Flow> flow)
{
    if (!haveSameFlows(session_->selectedFlows().value(), {flow}))
        return;
    responseSubscriptionForSingleSelection_.cancel();
    const std::optional<NavigationItem>& selected = navigationBarController_->selectedItem();
    navigationBarController_->setItems(singleFlowNavigationItems(*flow),
                                       selected ? selected->identifier() : QVariant());
}

} // namespace vardun

#include "moc_FlowsViewController.cpp"
