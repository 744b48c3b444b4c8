// The session intake under load: 100,000 captured exchanges (new request,
// request end, response, response end) applied in batches of 500 flows, as a
// busy proxy fills the 200 ms batches. Reports the time per batch and the
// heap held per flow once the flows sit in the session.
#include "sessions/SessionManager.h"
#include "core/flows/Flow.h"
#include "core/flows/FlowEvent.h"
#include "core/flows/Message.h"
#include "flow/Flow.h"
#include "foundation/utils/Scheduler.h"
#include "http/MessageFactory.h"

#include <QCoreApplication>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace vardun;
using Kind = ostra::http::Message::Kind;

constexpr int kFlows = 100'000;
constexpr int kFlowsPerBatch = 500;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// One exchange as the engine's workers report it.
std::vector<FlowEvent> exchange(int n)
{
    const std::string request = "GET /api/items/" + std::to_string(n)
                                + "?expand=owner HTTP/1.1\r\nHost: api.example.test\r\nUser-Agent: bench/1.0\r\n"
                                  "Accept: application/json\r\n\r\n";
    auto engineFlow = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PassthroughSubject<FlowEvent> silent;
    SessionManager manager(silent.publisher(), CustomScheduler::main());
    auto session = manager.newSession();

    const size_t heapBefore = heapInUse();
    std::vector<std::vector<FlowEvent>> batches;
    for (int first = 0; first < kFlows; first += kFlowsPerBatch) {
        std::vector<FlowEvent> batch;
        batch.reserve(kFlowsPerBatch * 4);
        for (int n = first; n < first + kFlowsPerBatch; ++n) {
            auto events = exchange(n);
            batch.insert(batch.end(), events.begin(), events.end());
        }
        batches.push_back(std::move(batch));
    }

    malloc_trim(0);
    const size_t heapMade = heapInUse();

    std::vector<double> micros;
    for (const auto& batch : batches) {
        const auto start = std::chrono::steady_clock::now();
        manager.applyFlowEvents(batch);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // What the intake added while the events (holding the flows) lived on:
    // the session's and the index's entries and what the flows made on use.
    const size_t heapBookkeeping = heapInUse() - heapMade;
    batches.clear();
    batches.shrink_to_fit();
    malloc_trim(0);
    const size_t heapHeld = heapInUse();

    std::vector<double> sorted = micros;
    std::ranges::sort(sorted);
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    std::printf("flows admitted: %zu in %zu batches of %d flows (4 events each)\n", session->allFlows().size(),
                micros.size(), kFlowsPerBatch);
    std::printf("time per batch: mean %.0f us, median %.0f us, p95 %.0f us, max %.0f us (%.2f us per flow)\n", mean,
                sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], sorted.back(), mean / kFlowsPerBatch);
    std::printf("heap per flow: %.0f bytes held after intake (flow, request, response, session and index), "
                "%.0f bytes of that added by the intake\n",
                static_cast<double>(heapHeld - heapBefore) / kFlows, static_cast<double>(heapBookkeeping) / kFlows);
    return session->allFlows().size() == static_cast<size_t>(kFlows) ? 0 : 1;
}
