#include "core/flows/FlowEventQueue.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <QHash>

#include <atomic>
#include <thread>
#include <vector>

namespace vardun {
namespace {

using testing::makeTestFlow;

// A flow's id made of its sender and its place in that sender's sequence.
QUuid queueEventID(int sender, int n)
{
    return QUuid(static_cast<uint>(n), static_cast<ushort>(sender), 0, 0, 0, 0, 0, 0, 0, 0, 0);
}
int senderOf(const QUuid& id)
{
    return id.data2;
}
int sequenceOf(const QUuid& id)
{
    return static_cast<int>(id.data1);
}

std::vector<FlowEvent> takeAll(FlowEventQueue& queue)
{
    auto batch = queue.take();
    std::vector<FlowEvent> out(batch.begin(), batch.end());
    queue.giveBack(std::move(batch));
    return out;
}

TEST(FlowEventQueue, KeepsEventsOnlyWhileOpenAndReleasesWhatItDrops)
{
    FlowEventQueue queue;
    auto flow = makeTestFlow().flow;
    queue.push(FlowEvent::newRequest(flow));
    EXPECT_TRUE(takeAll(queue).empty()) << "nobody reads a queue not yet opened";
    EXPECT_EQ(flow.use_count(), 1);

    queue.open();
    queue.push(FlowEvent::newRequest(flow));
    queue.push(FlowEvent::requestEnd(flow->flowID()));
    EXPECT_EQ(flow.use_count(), 2) << "held for the reader";
    {
        const auto taken = takeAll(queue);
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].kind, FlowEvent::Kind::newRequest);
        EXPECT_EQ(taken[0].flow, flow);
        EXPECT_EQ(taken[1].kind, FlowEvent::Kind::requestEnd);
    }
    EXPECT_TRUE(takeAll(queue).empty()) << "each event is taken once";
    EXPECT_EQ(flow.use_count(), 1);

    std::thread([&] { queue.push(FlowEvent::newRequest(flow)); }).join();
    queue.close();
    EXPECT_EQ(flow.use_count(), 1) << "what was held, on an ended thread's lane too, goes with the close";
    queue.push(FlowEvent::newRequest(flow));
    queue.open();
    EXPECT_TRUE(takeAll(queue).empty());
}

// Senders hand one turn around a ring, each pushing its flow's events in its
// turn, while the reader takes batches all along: the new flows come out in
// the order of the turns (the order they are numbered in), whoever sent
// them, and no event comes in an earlier batch than one sent before it.
TEST(FlowEventQueue, NewFlowsKeepTheirSendingOrderAcrossThreadsAndBatches)
{
    constexpr int kSenders = 3;
    constexpr int kTurns = 600;
    FlowEventQueue queue;
    queue.open();
    auto flow = makeTestFlow().flow; // the events' payload; the ids tell them apart
    std::atomic<int> turn {0};
    std::atomic<int> finished {0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int t = s; t < kTurns; t += kSenders) {
                while (turn.load(std::memory_order_acquire) != t)
                    std::this_thread::yield();
                const QUuid id = queueEventID(s, t);
                queue.push({FlowEvent::Kind::newRequest, id, flow, nullptr});
                queue.push(FlowEvent::requestEnd(id));
                turn.store(t + 1, std::memory_order_release);
            }
            finished.fetch_add(1);
        });
    }
    std::vector<std::vector<FlowEvent>> batches;
    while (finished.load() < kSenders)
        batches.push_back(takeAll(queue));
    for (auto& sender : senders)
        sender.join();
    batches.push_back(takeAll(queue));

    std::vector<int> turns;
    QHash<QUuid, size_t> openedIn;
    size_t ends = 0;
    for (size_t b = 0; b < batches.size(); ++b) {
        for (const auto& event : batches[b]) {
            if (event.kind == FlowEvent::Kind::newRequest) {
                turns.push_back(sequenceOf(event.flowID));
                EXPECT_EQ(sequenceOf(event.flowID) % kSenders, senderOf(event.flowID));
                openedIn.insert(event.flowID, b);
            } else {
                ++ends;
                ASSERT_TRUE(openedIn.contains(event.flowID))
                    << "an end before its flow, turn " << sequenceOf(event.flowID);
            }
        }
    }
    ASSERT_EQ(turns.size(), static_cast<size_t>(kTurns));
    EXPECT_EQ(ends, static_cast<size_t>(kTurns));
    for (int t = 0; t < kTurns; ++t)
        ASSERT_EQ(turns[t], t) << "flows out of their sending order";
}

// Many senders at once, each its own flows from request to response end,
// with the reader taking all along: every event arrives once, each sender's
// in its order.
TEST(FlowEventQueue, ManySendersEachKeepTheirOrder)
{
    constexpr int kSenders = 8;
    constexpr int kFlows = 2000;
    FlowEventQueue queue;
    queue.open();
    auto flow = makeTestFlow().flow;
    std::atomic<int> finished {0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int n = 0; n < kFlows; ++n) {
                const QUuid id = queueEventID(s, n);
                queue.push({FlowEvent::Kind::newRequest, id, flow, nullptr});
                queue.push(FlowEvent::requestEnd(id));
                queue.push(FlowEvent::newResponse(id, nullptr));
                queue.push(FlowEvent::responseEnd(id));
            }
            finished.fetch_add(1);
        });
    }
    std::vector<FlowEvent> all;
    const auto drain = [&] {
        for (auto& event : takeAll(queue))
            all.push_back(std::move(event));
    };
    while (finished.load() < kSenders)
        drain();
    for (auto& sender : senders)
        sender.join();
    drain();

    ASSERT_EQ(all.size(), static_cast<size_t>(kSenders * kFlows * 4));
    // Per sender: the next expected (flow, kind) in its own order.
    std::vector<int> next(kSenders, 0);
    const FlowEvent::Kind order[] = {FlowEvent::Kind::newRequest, FlowEvent::Kind::requestEnd,
                                     FlowEvent::Kind::newResponse, FlowEvent::Kind::responseEnd};
    for (const auto& event : all) {
        const int s = senderOf(event.flowID);
        ASSERT_LT(next[s], kFlows * 4);
        ASSERT_EQ(sequenceOf(event.flowID), next[s] / 4) << "sender " << s;
        ASSERT_EQ(event.kind, order[next[s] % 4]) << "sender " << s;
        ++next[s];
    }
}

} // namespace
} // namespace vardun
