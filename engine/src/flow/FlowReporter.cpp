#include "flow/FlowReporter.h"

#include "http/MessageFactory.h"
#include "runtime/Runtime.h"

namespace ostra::flow {

namespace {

const ostra_transfer_callbacks* callbacks()
{
    runtime::Runtime* rt = runtime::Runtime::instance();
    return rt ? &rt->settings().transfer : nullptr;
}

// Told at once, not queued for the end of the worker's turn: a queued call
// made asio poll epoll once more before running it (two polls a request at
// one connection), which cost more than the application's hand-over.
void reported(const ostra_transfer_callbacks& cb)
{
    if (cb.on_events_flushed)
        cb.on_events_flushed();
}

ostra_flow* flowHandle(const std::shared_ptr<Flow>& flow)
{
    return new ostra_flow {flow};
}

void completeBody(const std::shared_ptr<http::Message>& message)
{
    if (message && message->body)
        message->body->markComplete();
}

// The answer a client gets when the proxy could not reach the server; the
// flow needs a response to be complete.
std::shared_ptr<http::Message> errorResponse(const Flow& flow)
{
    std::string text = flow.error().value_or("the exchange ended early");
    std::string wire = "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                       + std::to_string(text.size()) + "\r\n\r\n" + text;
    auto request = flow.request();
    // Counted where the flow's request is.
    http::BodyStore& bodies = request && request->body ? request->body->raw().store() : http::runtimeBodies();
    auto parsed = http::parseMessage(http::Message::Kind::response, wire, request.get(), 0, bodies);
    parsed.message->body->markComplete();
    return parsed.message;
}

} // namespace

FlowReporter::FlowReporter(std::shared_ptr<Flow> flow)
    : FlowReporter(std::move(flow), runtime::Runtime::instance() && runtime::Runtime::instance()->isRecording())
{
}

FlowReporter::FlowReporter(std::shared_ptr<Flow> flow, bool enabled) : flow_(std::move(flow)), enabled_(enabled) {}

FlowReporter FlowReporter::silent(std::shared_ptr<Flow> flow)
{
    return FlowReporter(std::move(flow), false);
}

void FlowReporter::newRequest()
{
    if (newRequestSent_ || failureSent_)
        return;
    newRequestSent_ = true;
    auto* cb = callbacks();
    if (enabled_ && cb && cb->on_new_request) {
        cb->on_new_request(flowHandle(flow_), http::makeMessageHandle(flow_->request()));
        reported(*cb);
    }
}

void FlowReporter::requestEnd()
{
    flow_->markRequestEnd();
    completeBody(flow_->request());
    if (!newRequestSent_ || requestEndSent_)
        return;
    requestEndSent_ = true;
    auto* cb = callbacks();
    if (enabled_ && cb && cb->on_request_end) {
        cb->on_request_end(toFfi(flow_->id()));
        reported(*cb);
    }
}

void FlowReporter::newResponse()
{
    flow_->markResponseStart();
    if (!newRequestSent_ || newResponseSent_)
        return;
    newResponseSent_ = true;
    auto* cb = callbacks();
    if (enabled_ && cb && cb->on_new_response) {
        cb->on_new_response(toFfi(flow_->id()), http::makeMessageHandle(flow_->response()));
        reported(*cb);
    }
}

void FlowReporter::responseEnd()
{
    flow_->markResponseEnd();
    completeBody(flow_->response());
    if (!newResponseSent_ || responseEndSent_)
        return;
    responseEndSent_ = true;
    auto* cb = callbacks();
    if (enabled_ && cb && cb->on_response_end) {
        cb->on_response_end(toFfi(flow_->id()));
        reported(*cb);
    }
}

void FlowReporter::tunnelEnd()
{
    flow_->markTunnelEnd();
    if (!newRequestSent_ || tunnelEndSent_ || !flow_->isUpgradeRequested())
        return;
    tunnelEndSent_ = true;
    auto* cb = callbacks();
    if (enabled_ && cb && cb->on_tunnel_end) {
        cb->on_tunnel_end(toFfi(flow_->id()));
        reported(*cb);
    }
}

void FlowReporter::connectFailExposed()
{
    if (newRequestSent_ || failureSent_)
        return;
    failureSent_ = true;
    flow_->markRequestEnd();
    if (!flow_->response())
        flow_->setResponse(errorResponse(*flow_));
    flow_->markResponseStart();
    flow_->markResponseEnd();
    flow_->markTunnelEnd();
    completeBody(flow_->request());
    completeBody(flow_->response());
    auto* cb = callbacks();
    if (enabled_ && cb && cb->on_connect_fail_exposed) {
        cb->on_connect_fail_exposed(flowHandle(flow_), http::makeMessageHandle(flow_->request()),
                                    http::makeMessageHandle(flow_->response()));
        reported(*cb);
    }
}

void FlowReporter::finish()
{
    if (failureSent_)
        return;
    if (!newRequestSent_) {
        connectFailExposed();
        return;
    }
    requestEnd();
    if (!flow_->response())
        flow_->setResponse(errorResponse(*flow_));
    newResponse();
    responseEnd();
    tunnelEnd();
}

} // namespace ostra::flow
