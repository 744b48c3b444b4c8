#include "inspectors/streaming/SSEInspector.h"

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "inspectors/InspectorStates.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vardun {

std::unique_ptr<SSEInspector> SSEInspector::make(const PrimaryInspectionContext& context, InspectorStates& states)
{
    return std::make_unique<SSEInspector>(context, states.alerts());
}

QString SSEInspector::splitAutosaveName(InspectorLayoutSurface surface)
{
    return combinedSplitViewAutosaveName(surface, ".SSEInspectorSplitView");
}

SSEInspector::SSEInspector(const PrimaryInspectionContext& context, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , splitView_(new InspectorPanesSplitView(splitAutosaveName(context.layoutSurface), this))
    , listController_(new SSEListController)
    , detailController_(new SSEDetailController(this, alerts))
{
    listController_->setDelegate(this);
    listController_->setEventList(std::make_unique<SSEList>(listController_->filterParameters()));
    splitView_->setInspector(this);
    splitView_->addPane(listController_);
    splitView_->addPane(detailController_);
    splitView_->setPanesEqualizedHandler([this] { listController_->sizeLastColumnToFit(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
}

SSEInspector::~SSEInspector()
{
    responseSubscription_.reset();
    // The panes tell this inspector of their changes while they go.
    listController_->setDelegate(nullptr);
    delete splitView_;
}

bool SSEInspector::isListCollapsed() const
{
    return listController_->isHidden();
}

void SSEInspector::setListCollapsed(bool collapsed)
{
    // A hidden pane takes its divider with it; shown again, it gets its
    // old width back.
    listController_->setVisible(!collapsed);
}

void SSEInspector::reset()
{
    responseSubscription_.reset();
    listController_->setEventPoller(nullptr);
    detailController_->showEvent(SSEEventHandle());
}

void SSEInspector::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    if (isListCollapsed())
        setListCollapsed(false);
    if (flows.empty() || !flows.front())
        return;
    const std::shared_ptr<Flow>& flow = flows.front();
    responseSubscription_.reset();
    if (const auto response = flow->response()) {
        listController_->setEventPoller(Response::serverSentEventPoller(response));
        return;
    }
    // Until its response comes, the flow has no events: another flow's
    // must not stand in for them.
    if (listController_->eventPoller() || listController_->tableModel()->rowCount() > 0)
        listController_->setEventPoller(nullptr);
    QPointer<SSEInspector> weakSelf(this);
    responseSubscription_ = flow->responsePublisher().sink([weakSelf](const std::shared_ptr<Response>& response) {
        if (!weakSelf)
            return;
        weakSelf->responseSubscription_.reset();
        weakSelf->listController_->setEventPoller(Response::serverSentEventPoller(response));
    });
}

void SSEInspector::listControllerDidSelect(SSEListController&, const SSEEventHandle& event)
{
    detailController_->showEvent(event);
}

void SSEInspector::detailControllerDidRequestToggleList(SSEDetailController&)
{
    setListCollapsed(!isListCollapsed());
}

} // namespace vardun

#include "moc_SSEInspector.cpp"
