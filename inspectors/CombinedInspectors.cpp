#include "inspectors/CombinedInspectors.h"

#include "core/flows/Flow.h"
#include "inspectors/InspectorStates.h"
#include "inspectors/MessageTableInspector.h"
#include "inspectors/RequestResponseInspectors.h"

#include <QPointer>
#include <QVBoxLayout>

namespace vardun {

namespace {

void pinToEdges(QWidget* host, QWidget* child)
{
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

std::unique_ptr<MessageInspection> makeHeadersPane(const InspectorStates& states,
                                                   const MessageInspectionContext& context)
{
    return states.makeMessageInspector(InspectorIdentifier::messageHeaders(), context);
}

} // namespace

QString combinedSplitViewAutosaveName(InspectorLayoutSurface surface, const char* suffix)
{
    return (surface == InspectorLayoutSurface::mainWindow ? QStringLiteral("MainWindow")
                                                          : QStringLiteral("DetachedWindow"))
           + QLatin1String(suffix);
}

// MARK: - Combined headers

MessageInspectionContext CombinedHeadersInspector::requestPaneContext(InspectorLayoutSurface surface)
{
    return {QStringLiteral("CombinedHeaders.Request"), QStringLiteral("Request.Headers"), surface,
            MessageInspectorLayoutMode::standalone};
}

MessageInspectionContext CombinedHeadersInspector::responsePaneContext(InspectorLayoutSurface surface)
{
    return {QStringLiteral("CombinedHeaders.Response"), QStringLiteral("Response.Headers"), surface,
            MessageInspectorLayoutMode::standalone};
}

std::unique_ptr<CombinedHeadersInspector> CombinedHeadersInspector::make(const PrimaryInspectionContext& context,
                                                                         InspectorStates& states)
{
    return std::make_unique<CombinedHeadersInspector>(context, states);
}

CombinedHeadersInspector::CombinedHeadersInspector(const PrimaryInspectionContext& context,
                                                   const InspectorStates& states, QWidget* parent)
    : QWidget(parent)
    , splitView_(new InspectorPanesSplitView(
          combinedSplitViewAutosaveName(context.layoutSurface, ".CombinedHeadersInspectorSplitView")))
    , requestHeaders_(makeHeadersPane(states, requestPaneContext(context.layoutSurface)))
    , responseHeaders_(makeHeadersPane(states, responsePaneContext(context.layoutSurface)))
{
    pinToEdges(this, splitView_);
    splitView_->addPane(paneView(requestHeaders_.get()));
    splitView_->addPane(paneView(responseHeaders_.get()));
    splitView_->setInspector(this);
    splitView_->setPanesEqualizedHandler([this] {
        for (MessageInspection* pane : {requestHeaders_.get(), responseHeaders_.get()}) {
            if (auto* table = pane ? qobject_cast<MessageTableInspector*>(pane->view()) : nullptr)
                table->tableViewController()->sizeLastColumnToFit();
        }
    });
}

QWidget* CombinedHeadersInspector::paneView(MessageInspection* inspection)
{
    return inspection ? inspection->view() : new QWidget;
}

// The panes own their views: take them out of the split view first.
CombinedHeadersInspector::~CombinedHeadersInspector()
{
    responseSubscription_.reset();
    for (MessageInspection* pane : {requestHeaders_.get(), responseHeaders_.get()}) {
        if (pane)
            pane->view()->setParent(nullptr);
    }
}

void CombinedHeadersInspector::reset()
{
    flow_.reset();
    for (MessageInspection* pane : {requestHeaders_.get(), responseHeaders_.get()}) {
        if (pane)
            pane->reset();
    }
    responseSubscription_.reset();
}

void CombinedHeadersInspector::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    Q_ASSERT(!flows.empty());
    if (flows.empty())
        return;
    flow_ = flows.front();
    if (requestHeaders_)
        requestHeaders_->inspect(flow_->request());
    if (flow_->response()) {
        if (responseHeaders_)
            responseHeaders_->inspect(flow_->response());
        return;
    }
    QPointer<CombinedHeadersInspector> self(this);
    responseSubscription_ = flow_->responsePublisher().sink([self](const std::shared_ptr<Response>& response) {
        if (!self)
            return;
        self->responseSubscription_.reset();
        if (self->responseHeaders_)
            self->responseHeaders_->inspect(response);
    });
}

// MARK: - Combined messages

std::unique_ptr<CombinedMessagesInspector> CombinedMessagesInspector::make(const PrimaryInspectionContext& context,
                                                                           InspectorStates& states)
{
    return std::make_unique<CombinedMessagesInspector>(context, states);
}

CombinedMessagesInspector::CombinedMessagesInspector(const PrimaryInspectionContext& context, InspectorStates& states,
                                                     QWidget* parent)
    : QWidget(parent)
    , splitView_(new InspectorPanesSplitView(
          combinedSplitViewAutosaveName(context.layoutSurface, ".CombinedMessagesInspectorSplitView")))
    , requestInspector_(new RequestInspector(context, states, MessageInspectorLayoutMode::combinedMessages))
    , responseInspector_(new ResponseInspector(context, states, MessageInspectorLayoutMode::combinedMessages))
{
    pinToEdges(this, splitView_);
    splitView_->addPane(requestInspector_);
    splitView_->addPane(responseInspector_);
    splitView_->setInspector(this);
}

CombinedMessagesInspector::~CombinedMessagesInspector() = default;

void CombinedMessagesInspector::reset()
{
    requestInspector_->reset();
    responseInspector_->reset();
}

void CombinedMessagesInspector::inspect(const std::vector<std::shared_ptr<Flow>>& flows)
{
    Q_ASSERT(flows.size() == 1);
    requestInspector_->inspect(flows);
    responseInspector_->inspect(flows);
}

} // namespace vardun

#include "moc_CombinedInspectors.cpp"
