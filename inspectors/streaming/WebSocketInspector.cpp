#include "inspectors/streaming/WebSocketInspector.h"

#include "core/flows/Flow.h"
#include "inspectors/InspectorStates.h"

#include <QTimer>
#include <QVBoxLayout>

namespace vardun {

// ---- The inspector ----------------------------------------------------------------------

QString WebSocketInspector::splitViewAutosaveName(InspectorLayoutSurface surface)
{
    return combinedSplitViewAutosaveName(surface, ".WebSocketInspectorSplitView");
}

std::unique_ptr<WebSocketInspector> WebSocketInspector::make(const PrimaryInspectionContext& context,
                                                             InspectorStates& states)
{
    return std::make_unique<WebSocketInspector>(context.layoutSurface, states.alerts());
}

WebSocketInspector::WebSocketInspector(InspectorLayoutSurface layoutSurface, AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , splitView_(new SplitView(splitViewAutosaveName(layoutSurface), this))
    , messageListController_(new WebSocketMessageListController)
    , messageDetailController_(new WebSocketMessageDetailController(this, alerts))
{
    messageListController_->setDelegate(this);
    splitView_->setDividerRatio(listDividerRatio);
    splitView_->addPane(messageListController_);
    splitView_->addPane(messageDetailController_);
    splitView_->setStretchFactor(0, 0);
    splitView_->setStretchFactor(1, 1);
    // Until a kept divider position is restored: the list at 42 %.
    splitView_->setSizes({420, 580});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView_);
    splitView_->setPanesEqualizedHandler([this] {
        // The Data column takes the new width by itself; the cursor shapes
        // follow the panes once they have their widths.
        QTimer::singleShot(0, this, [this] { splitView_->update(); });
    });
}

WebSocketInspector::~WebSocketInspector()
{
    // The list's subscriptions must not reach the detail while it goes.
    messageListController_->setDelegate(nullptr);
}

bool WebSocketInspector::isListCollapsed() const
{
    return messageListController_->isHidden();
}

void WebSocketInspector::setListCollapsed(bool collapsed)
{
    messageListController_->setVisible(!collapsed);
}

void WebSocketInspector::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    if (isListCollapsed())
        setListCollapsed(false);
    messageListController_->setMessagePoller(flows.empty() || !flows.front() ? nullptr
                                                                             : flows.front()->webSocketMessagePoller());
    messageListController_->messagePollerDidChange();
}

void WebSocketInspector::reset()
{
    messageListController_->setMessagePoller(nullptr);
    messageListController_->messagePollerDidChange();
    if (messageDetailController_->message()) {
        messageDetailController_->setMessage(nullptr);
        messageDetailController_->showMessage(nullptr);
    }
}

void WebSocketInspector::listControllerDidSelect(WebSocketMessageListController&,
                                                 const std::shared_ptr<const WebSocketMessage>& message)
{
    if (message == messageDetailController_->message())
        return;
    messageDetailController_->setMessage(message);
    messageDetailController_->showMessage(message);
}

void WebSocketInspector::detailControllerDidRequestToggleList(WebSocketMessageDetailController&)
{
    setListCollapsed(!isListCollapsed());
}

} // namespace vardun

#include "moc_WebSocketInspector.cpp"
