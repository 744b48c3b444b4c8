#pragma once

// Small exchanges as the engine's workers report them to the session
// intake: a GET with three header fields and a JSON response of about 30
// bytes, four events each (new request, request end, response, response
// end). Shared by the benches that feed the intake without sockets.

#include "core/flows/Flow.h"
#include "core/flows/FlowEvent.h"
#include "core/flows/Message.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"

#include <memory>
#include <string>
#include <vector>

namespace vardun::benchexchanges {

// A proxy's flows share their connection's client: a kept-alive connection
// carries many exchanges (the proxy benchmark's clients, thousands each).
constexpr int kFlowsPerSharedConnection = 100;

inline std::shared_ptr<const ostra::flow::SharedClient> connectionClient(int connection)
{
    ostra::flow::ClientInfo info;
    info.sourceAddr = "127.0.0.1:" + std::to_string(10000 + connection % 50000);
    info.sourceIp = "127.0.0.1";
    return std::make_shared<const ostra::flow::SharedClient>(std::move(info));
}

inline std::vector<FlowEvent> capturedExchange(int n, const std::shared_ptr<const ostra::flow::SharedClient>& client)
{
    using Kind = ostra::http::Message::Kind;
    const std::string request = "GET /api/items/" + std::to_string(n)
                                + "?expand=owner HTTP/1.1\r\nHost: api.example.test\r\nUser-Agent: bench/1.0\r\n"
                                  "Accept: application/json\r\n\r\n";
    auto engineFlow = std::make_shared<ostra::flow::Flow>(client);
    auto engineRequest = ostra::http::parseMessage(Kind::request, request, nullptr, 0).message;
    engineFlow->setRequest(engineRequest);
    auto flow = std::make_shared<Flow>(new ostra_flow {engineFlow});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(engineRequest)));

    const std::string body = "{\"id\":" + std::to_string(n) + ",\"name\":\"item\"}";
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                             + std::to_string(body.size()) + "\r\n\r\n" + body;
    auto engineResponse = ostra::http::parseMessage(Kind::response, wire, engineRequest.get(), 0).message;
    engineFlow->setResponse(engineResponse);
    auto response = std::make_shared<Response>(ostra::http::makeMessageHandle(engineResponse));
    const QUuid id = flow->flowID();
    return {FlowEvent::newRequest(std::move(flow)), FlowEvent::requestEnd(id), FlowEvent::newResponse(id, response),
            FlowEvent::responseEnd(id)};
}

// The events of flows [first, first + count), `flowsPerConnection` to a
// client connection; `client` carries the current connection's record over
// from one call to the next.
inline std::vector<FlowEvent> capturedBatch(int first, int count, int flowsPerConnection,
                                            std::shared_ptr<const ostra::flow::SharedClient>& client)
{
    std::vector<FlowEvent> batch;
    batch.reserve(static_cast<size_t>(count) * 4);
    for (int n = first; n < first + count; ++n) {
        if (n % flowsPerConnection == 0 || !client)
            client = connectionClient(n / flowsPerConnection);
        auto events = capturedExchange(n, client);
        batch.insert(batch.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    }
    return batch;
}

} // namespace vardun::benchexchanges
