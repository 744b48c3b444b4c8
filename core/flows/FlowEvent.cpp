#include "core/flows/FlowEvent.h"
#include "core/handles/CoreLog.h"
#include "core/handles/EngineUUID.h"

#include "core/services/ProxiesController.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

namespace vardun {

std::vector<std::shared_ptr<Flow>> allNewlyVisibleFlows(const std::vector<FlowEvent>& batch)
{
    std::vector<std::shared_ptr<Flow>> flows;
    for (const auto& e : batch) {
        if (e.kind == FlowEvent::Kind::newRequest || e.kind == FlowEvent::Kind::connectFailExposed)
            flows.push_back(e.flow);
    }
    return flows;
}

namespace {

void send(FlowEvent event)
{
    ProxiesController::shared().sendFlowEvent(std::move(event));
}

// The engine promises handles; an event missing one is dropped whole, and
// what was handed over is freed.
bool handlesPresent(ostra_flow* flow, ostra_message* request, ostra_message* response, bool needsResponse)
{
    if (flow && request && (response || !needsResponse))
        return true;
    coreLogger().error("The engine reported a flow without its handles; the event is dropped.");
    ostra_flow_free(flow);
    ostra_message_free(request);
    ostra_message_free(response);
    return false;
}

std::shared_ptr<Flow> makeFlow(ostra_flow* flowHandle, ostra_message* requestHandle)
{
    auto flow = std::make_shared<Flow>(flowHandle);
    // Attaching reads whether the flow is a tunnel.
    flow->setRequest(std::make_shared<Request>(requestHandle));
    return flow;
}

void onNewRequest(ostra_flow* flow, ostra_message* request)
{
    if (!handlesPresent(flow, request, nullptr, false))
        return;
    send(FlowEvent::newRequest(makeFlow(flow, request)));
}

void onRequestEnd(ostra_uuid id)
{
    send(FlowEvent::requestEnd(uuidFromEngine(id)));
}

void onNewResponse(ostra_uuid id, ostra_message* response)
{
    if (!response) {
        coreLogger().error("The engine reported a response without its handle; the event is dropped.");
        return;
    }
    send(FlowEvent::newResponse(uuidFromEngine(id), std::make_shared<Response>(response)));
}

void onResponseEnd(ostra_uuid id)
{
    send(FlowEvent::responseEnd(uuidFromEngine(id)));
}

void onTunnelEnd(ostra_uuid id)
{
    send(FlowEvent::tunnelEnd(uuidFromEngine(id)));
}

void onConnectFailExposed(ostra_flow* flowHandle, ostra_message* request, ostra_message* response)
{
    if (!handlesPresent(flowHandle, request, response, true))
        return;
    // Delivered complete: request, response and tunnel all finished.
    auto flow = makeFlow(flowHandle, request);
    flow->request()->setCompleted(true);
    flow->setResponse(std::make_shared<Response>(response));
    flow->response()->setCompleted(true);
    flow->setTunnelCompleted(true);
    send(FlowEvent::connectFailExposed(std::move(flow)));
}

} // namespace

ostra_transfer_callbacks makeTransferCallbacks()
{
    // No flush callback: each event goes to its thread's lane of the queue at once.
    return ostra_transfer_callbacks {onNewRequest, onRequestEnd,         onNewResponse, onResponseEnd,
                                     onTunnelEnd,  onConnectFailExposed, nullptr};
}

} // namespace vardun
