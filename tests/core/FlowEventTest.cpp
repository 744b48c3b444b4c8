#include "core/flows/FlowEvent.h"
#include "core/services/ProxiesController.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace vardun {
namespace {

using testing::engineMessage;
using testing::EngineKind;
using testing::makeTestFlow;

QUuid uuid(int n)
{
    return QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

template <class Range>
std::vector<QUuid> ids(Range&& range)
{
    std::vector<QUuid> out;
    for (const QUuid& id : range)
        out.push_back(id);
    return out;
}

TEST(FlowEventBatch, AccessorsKeepBatchOrderAndSkipOtherKinds)
{
    auto first = makeTestFlow().flow;
    auto failed = makeTestFlow().flow;
    auto response = makeTestFlow().respond("HTTP/1.1 200 OK\r\n\r\n");
    const std::vector<FlowEvent> batch {
        FlowEvent::requestEnd(uuid(1)),        FlowEvent::newRequest(first),
        FlowEvent::responseEnd(uuid(2)),       FlowEvent::newResponse(uuid(3), response),
        FlowEvent::tunnelEnd(uuid(4)),         FlowEvent::requestEnd(uuid(5)),
        FlowEvent::connectFailExposed(failed), FlowEvent::tunnelEnd(uuid(6)),
    };
    EXPECT_EQ(allNewlyVisibleFlows(batch), (std::vector<std::shared_ptr<Flow>> {first, failed}));
    auto completed = allCompletedRequests(batch);
    EXPECT_EQ(ids(completed), (std::vector<QUuid> {uuid(1), uuid(5)}));
    EXPECT_EQ(ids(completed), (std::vector<QUuid> {uuid(1), uuid(5)})) << "a second walk sees the same";
    EXPECT_EQ(ids(allCompletedResponses(batch)), std::vector<QUuid> {uuid(2)});
    EXPECT_EQ(ids(allCompletedTunnels(batch)), (std::vector<QUuid> {uuid(4), uuid(6)}));
    std::vector<std::pair<QUuid, std::shared_ptr<Response>>> responses;
    for (const auto& pair : allNewResponses(batch))
        responses.push_back(pair);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].first, uuid(3));
    EXPECT_EQ(responses[0].second, response);

    const std::vector<FlowEvent> endsOnly {FlowEvent::requestEnd(uuid(1)), FlowEvent::responseEnd(uuid(1)),
                                           FlowEvent::tunnelEnd(uuid(1))};
    EXPECT_TRUE(allNewlyVisibleFlows(endsOnly).empty());
}

// The callbacks as the engine calls them, on a worker thread.
class TransferCallbacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        subscription = ProxiesController::shared().flowEventPublisher().sink([this](const FlowEvent& e) {
            events.push_back(e);
            threads.push_back(std::this_thread::get_id());
        });
    }

    template <class F>
    void onWorker(F call)
    {
        std::thread worker(call);
        worker.join();
    }

    const ostra_transfer_callbacks callbacks = makeTransferCallbacks();
    std::vector<FlowEvent> events;
    std::vector<std::thread::id> threads;
    AnyCancellable subscription;
};

TEST_F(TransferCallbacks, EachStepBecomesOneEventOnTheCallingThread)
{
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    auto request = engineMessage(EngineKind::request, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    engine->setRequest(request);
    auto response = engineMessage(EngineKind::response, "HTTP/1.1 200 OK\r\n\r\n", request.get());
    const ostra_uuid id = ostra::flow::toFfi(engine->id());
    std::thread::id worker;
    onWorker([&] {
        worker = std::this_thread::get_id();
        callbacks.on_new_request(new ostra_flow {engine}, ostra::http::makeMessageHandle(request));
        callbacks.on_request_end(id);
        callbacks.on_new_response(id, ostra::http::makeMessageHandle(response));
        callbacks.on_response_end(id);
    });
    ASSERT_EQ(events.size(), 4u);
    for (const auto& t : threads)
        EXPECT_EQ(t, worker);
    const QUuid flowID = events[0].flow->flowID();
    EXPECT_EQ(events[0].kind, FlowEvent::Kind::newRequest);
    EXPECT_FALSE(events[0].flow->hasResponse()) << "a new request has no response";
    EXPECT_FALSE(events[0].flow->isTunneled());
    EXPECT_EQ(events[0].flow->request()->flow(), events[0].flow);
    EXPECT_EQ(events[1].kind, FlowEvent::Kind::requestEnd);
    EXPECT_EQ(events[2].kind, FlowEvent::Kind::newResponse);
    EXPECT_EQ(events[2].response->statusCode(), 200);
    EXPECT_EQ(events[2].response->flow(), nullptr) << "attached later, by the session";
    EXPECT_EQ(events[3].kind, FlowEvent::Kind::responseEnd);
    for (const auto& e : events)
        EXPECT_EQ(e.flowID, flowID);
}

TEST_F(TransferCallbacks, AFailedConnectionArrivesComplete)
{
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    auto request = engineMessage(EngineKind::request, "CONNECT h:443 HTTP/1.1\r\nHost: h:443\r\n\r\n");
    engine->setRequest(request);
    engine->setUpgradeRequested(true);
    auto response = engineMessage(EngineKind::response, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n",
                                  request.get());
    onWorker([&] {
        callbacks.on_connect_fail_exposed(new ostra_flow {engine}, ostra::http::makeMessageHandle(request),
                                          ostra::http::makeMessageHandle(response));
    });
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].kind, FlowEvent::Kind::connectFailExposed);
    const auto& flow = events[0].flow;
    EXPECT_TRUE(flow->isTunneled());
    EXPECT_TRUE(flow->request()->isCompleted());
    ASSERT_TRUE(flow->hasResponse());
    EXPECT_EQ(flow->response()->flow(), flow);
    EXPECT_TRUE(flow->response()->isCompleted());
    EXPECT_TRUE(flow->isTunnelCompleted());
    EXPECT_TRUE(flow->isFlowCompleted());
}

TEST_F(TransferCallbacks, MissingHandlesDropTheEvent)
{
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    onWorker([&] {
        callbacks.on_new_request(new ostra_flow {engine}, nullptr);
        callbacks.on_new_response(ostra::flow::toFfi(engine->id()), nullptr);
        callbacks.on_connect_fail_exposed(nullptr, nullptr, nullptr);
    });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(engine.use_count(), 1) << "the handle handed over was freed";
}

// The session takes the queue: each callback's event is queued at once on
// its own thread, while the queue is open, in order, whatever the engine's
// flush callback (which the transfer callbacks no longer ask for).
TEST_F(TransferCallbacks, EventsReachTheOpenQueueAtOnceAndInOrder)
{
    EXPECT_EQ(callbacks.on_events_flushed, nullptr);
    const auto& queue = ProxiesController::shared().flowEventQueue();
    const ostra_uuid a = ostra::flow::toFfi(ostra::flow::Uuid {1});
    const ostra_uuid b = ostra::flow::toFfi(ostra::flow::Uuid {2});
    onWorker([&] { callbacks.on_request_end(a); });
    EXPECT_TRUE(queue->take().empty()) << "a closed queue keeps nothing";

    queue->open();
    onWorker([&] {
        callbacks.on_request_end(a);
        onWorker([&] { callbacks.on_tunnel_end(b); });
        callbacks.on_response_end(a);
    });
    const auto batch = queue->take();
    queue->close();
    EXPECT_EQ(events.size(), 4u) << "the single events go out as before";
    std::vector<std::pair<FlowEvent::Kind, QUuid>> seen;
    for (const auto& e : batch)
        seen.emplace_back(e.kind, e.flowID);
    const QUuid idA = events[1].flowID;
    const QUuid idB = events[2].flowID;
    EXPECT_NE(idA, idB);
    // Each thread's events in its order; which thread's come first is open.
    std::vector<std::pair<FlowEvent::Kind, QUuid>> ofA;
    for (const auto& e : seen) {
        if (e.second == idA)
            ofA.push_back(e);
    }
    EXPECT_EQ(ofA, (std::vector<std::pair<FlowEvent::Kind, QUuid>> {{FlowEvent::Kind::requestEnd, idA},
                                                                    {FlowEvent::Kind::responseEnd, idA}}));
    EXPECT_EQ(std::ranges::count(seen, std::make_pair(FlowEvent::Kind::tunnelEnd, idB)), 1);
    EXPECT_EQ(seen.size(), 3u);
}

} // namespace
} // namespace vardun
