#pragma once

// Recorded flows for the session search tests, made as a capture would
// leave them, and a listener that keeps every publication in order.

#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "flow/Flow.h"
#include "foundation/utils/Scheduler.h"
#include "http/MessageFactory.h"
#include "session_search/model/SessionSearchManager.h"

#include <zlib.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vardun::testing {

struct RecordedExchange {
    std::string method = "GET";
    std::string url = "http://example.test/";
    std::vector<ostra::http::HeaderField> requestHeaders;
    std::string requestBody;
    std::optional<std::vector<ostra::http::HeaderField>> responseHeaders; // none: no response
    std::string responseBody;
    // WebSocket messages: (binary, payload); control frames as pings.
    std::vector<std::pair<ostra::flow::WebSocketFrameType, std::string>> webSocket;
};

inline std::shared_ptr<Flow> recordedFlow(const RecordedExchange& exchange)
{
    ostra::flow::FlowRecord record;
    record.id = ostra::flow::makeUuid(); // as a capture gives each flow
    ostra::http::MessageParts request;
    request.method = exchange.method;
    request.url = exchange.url;
    request.headers = exchange.requestHeaders;
    request.body = exchange.requestBody;
    record.request = ostra::http::buildMessage(request);
    if (exchange.responseHeaders) {
        ostra::http::MessageParts response;
        response.kind = ostra::http::Message::Kind::response;
        response.status = 200;
        response.headers = *exchange.responseHeaders;
        response.body = exchange.responseBody;
        record.response = ostra::http::buildMessage(response);
    }
    if (!exchange.webSocket.empty()) {
        record.hasWebSocket = true;
        for (const auto& [type, payload] : exchange.webSocket) {
            ostra::flow::WebSocketFrame frame;
            frame.type = type;
            frame.payload = std::make_shared<const std::string>(payload);
            record.webSocketFrames.push_back(frame);
        }
    }
    auto requestMessage = record.request;
    auto flow = std::make_shared<Flow>(new ostra_flow {ostra::flow::Flow::restore(std::move(record))});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(requestMessage)));
    return flow;
}

inline std::string gzipped(const std::string& plain)
{
    std::string out(plain.size() + 64, '\0');
    z_stream z {};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Every state and result a manager publishes, as the main loop receives
// them; "R" entries are results, the others states.
class SearchRecorder {
public:
    struct Entry {
        bool isResults = false;
        SessionSearchState state;
        SessionSearchResults results;
    };

    explicit SearchRecorder(SessionSearchManager& manager)
    {
        auto& main = CustomScheduler::main();
        states_ = manager.stateSubject().publisher().receiveOn(main).sink([this](const SessionSearchState& s) {
            entries.push_back({false, s, {}});
        });
        results_ = manager.resultsSubject().publisher().receiveOn(main).sink([this](const SessionSearchResults& r) {
            entries.push_back({true, {}, r});
        });
    }

    std::vector<Entry> entries;

    std::optional<SessionSearchState> lastState() const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (!it->isResults)
                return it->state;
        return std::nullopt;
    }
    std::optional<SessionSearchResults> lastResults() const
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            if (it->isResults)
                return it->results;
        return std::nullopt;
    }
    bool hasFinalState() const
    {
        auto s = lastState();
        return s && !s->isSearching() && s->generation > 0;
    }

private:
    AnyCancellable states_;
    AnyCancellable results_;
};

} // namespace vardun::testing
