#include "flow/Flow.h"
#include "flow/FlowReporter.h"
#include "http/MessageFactory.h"
#include "runtime/Runtime.h"
#include "support/EngineRuntime.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>
#include <vector>

using namespace ostra;
using Kind = test::EngineEvent::Kind;

namespace {

std::shared_ptr<flow::Flow> makeFlow(bool upgrade = false)
{
    flow::ClientInfo client;
    client.sourceAddr = "127.0.0.1:50000";
    client.sourceIp = "127.0.0.1";
    client.pid = 42;
    client.processName = "curl";
    client.processPath = "/usr/bin/curl";
    auto flow = std::make_shared<flow::Flow>(client);
    auto request = http::parseMessage(http::Message::Kind::request,
                                      "GET http://example.test/a HTTP/1.1\r\nHost: example.test\r\n\r\n");
    flow->setRequest(request.message);
    flow->setUpgradeRequested(upgrade);
    return flow;
}

std::shared_ptr<http::Message> okResponseFor(const flow::Flow& flow)
{
    auto request = flow.request();
    return http::parseMessage(http::Message::Kind::response, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                              request.get())
        .message;
}

std::vector<Kind> kindsOf(const std::vector<test::EngineEvent>& events)
{
    std::vector<Kind> kinds;
    for (auto& e : events)
        kinds.push_back(e.kind);
    return kinds;
}

class FlowReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::startEngineRuntime();
        ostra_set_recording_enabled(true);
    }
};

} // namespace

TEST_F(FlowReporterTest, ReportsEachStepOnceInOrderAndTunnelEndOnlyForTunnels)
{
    for (bool upgrade : {false, true}) {
        auto flow = makeFlow(upgrade);
        flow::FlowReporter reporter(flow);
        reporter.requestEnd(); // before the flow is known: not reported
        reporter.newRequest();
        reporter.newRequest();
        reporter.requestEnd();
        flow->setResponse(okResponseFor(*flow));
        reporter.newResponse();
        reporter.responseEnd();
        reporter.responseEnd();
        reporter.tunnelEnd();
        reporter.finish(); // everything was reported: nothing more

        std::vector<Kind> expected {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd};
        if (upgrade)
            expected.push_back(Kind::tunnelEnd);
        EXPECT_EQ(kindsOf(test::EngineEvents::shared().forFlow(flow->id())), expected) << "upgrade " << upgrade;
        EXPECT_TRUE(flow->request()->body->isComplete());
        EXPECT_TRUE(flow->response()->body->isComplete());
    }
}

TEST_F(FlowReporterTest, FinishCompletesAFlowThatBrokeOffWithTheProxysErrorResponse)
{
    auto flow = makeFlow(true);
    flow::FlowReporter reporter(flow);
    reporter.newRequest();
    flow->setError("the server closed the connection");
    reporter.finish();

    auto events = test::EngineEvents::shared().forFlow(flow->id());
    EXPECT_EQ(kindsOf(events), (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse,
                                                   Kind::responseEnd, Kind::tunnelEnd}));
    ASSERT_TRUE(events[2].response);
    EXPECT_EQ(events[2].response->status, 502);
    auto body = events[2].response->body->decoded();
    EXPECT_EQ(body.bytes, "the server closed the connection");
}

TEST_F(FlowReporterTest, AFlowNeverReportedEndsAsOneCompleteConnectionFailure)
{
    auto flow = makeFlow();
    flow::FlowReporter reporter(flow);
    flow->setError("connection refused by 127.0.0.1:9");
    reporter.connectFailExposed();
    reporter.newRequest(); // too late: the flow was reported whole
    reporter.finish();

    auto events = test::EngineEvents::shared().forFlow(flow->id());
    ASSERT_EQ(kindsOf(events), std::vector<Kind> {Kind::connectFailExposed});
    EXPECT_EQ(events[0].response->status, 502);
    EXPECT_TRUE(events[0].request->body->isComplete());
    EXPECT_TRUE(events[0].response->body->isComplete());
    EXPECT_GE(flow->durationNanos(), 0);
    EXPECT_EQ(flow->durationNanos(), flow->durationNanos()); // fixed once complete
}

TEST_F(FlowReporterTest, NothingIsReportedForAFlowThatBeganWhileRecordingWasOff)
{
    ostra_set_recording_enabled(false);
    auto flow = makeFlow();
    flow::FlowReporter reporter(flow);
    ostra_set_recording_enabled(true); // a flow is reported whole or not at all
    reporter.newRequest();
    flow->setResponse(okResponseFor(*flow));
    reporter.finish();
    EXPECT_TRUE(test::EngineEvents::shared().forFlow(flow->id()).empty());
    EXPECT_TRUE(flow->response()->body->isComplete());
}

// The application may hold a thread's events until the flush: every event
// must be followed by one on its own thread, on a worker as elsewhere, and
// before the worker turns to anything else.
TEST_F(FlowReporterTest, EveryEventIsFlushedOnItsOwnThreadAtOnce)
{
    auto& events = test::EngineEvents::shared();
    const auto self = std::this_thread::get_id();
    const size_t before = events.flushesOn(self).size();
    auto offWorker = makeFlow();
    flow::FlowReporter direct(offWorker);
    direct.newRequest();
    direct.requestEnd();
    EXPECT_EQ(events.unflushedOn(self), 0u);
    const auto selfFlushes = events.flushesOn(self);
    ASSERT_EQ(selfFlushes.size(), before + 2);
    EXPECT_EQ(selfFlushes.back().events, 1u);

    auto onWorker = makeFlow();
    struct Turn {
        size_t flushes = 0;
        size_t unflushed = 0;
    };
    std::promise<Turn> turn;
    boost::asio::post(runtime::require().nextIo(), [&] {
        const auto worker = std::this_thread::get_id();
        const size_t start = events.flushesOn(worker).size();
        flow::FlowReporter reporter(onWorker);
        reporter.newRequest();
        reporter.requestEnd();
        onWorker->setResponse(okResponseFor(*onWorker));
        reporter.newResponse();
        reporter.responseEnd();
        // Still in the turn: everything handed on already.
        turn.set_value({events.flushesOn(worker).size() - start, events.unflushedOn(worker)});
    });
    const Turn seen = turn.get_future().get();
    EXPECT_EQ(seen.flushes, 4u);
    EXPECT_EQ(seen.unflushed, 0u);
}

TEST(FlowTest, TimesAndDurationsGrowUntilTheirPartEnds)
{
    auto flow = makeFlow();
    EXPECT_EQ(flow->responseTimeNanos(), 0u);
    EXPECT_EQ(flow->responseDurationNanos(), 0);
    int64_t running = flow->requestDurationNanos();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(flow->requestDurationNanos(), running);
    flow->markRequestEnd();
    int64_t requestDuration = flow->requestDurationNanos();
    flow->markResponseStart();
    flow->markResponseEnd();
    flow->markResponseEnd(); // a mark is taken once
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(flow->requestDurationNanos(), requestDuration);
    EXPECT_EQ(flow->transactionDurationNanos(), flow->durationNanos());
    EXPECT_GE(flow->responseTimeNanos(), flow->requestTimeNanos());
    EXPECT_GE(flow->transactionDurationNanos(), requestDuration + flow->responseDurationNanos());
}

TEST(FlowTest, HandlesAnswerTheFlowsValues)
{
    auto flow = makeFlow();
    flow->setError("boom");
    flow->setError("later errors are not kept");
    flow->addUploaded(10);
    flow->addDownloaded(32);
    flow->setDestination("127.0.0.1:8080", "127.0.0.1");
    ostra_flow handle {flow};

    ostra_optional_bytes error = ostra_flow_get_error(&handle);
    ASSERT_TRUE(error.present);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(error.bytes.start), error.bytes.len), "boom");
    ostra_bytes_free(&error.bytes);
    EXPECT_FALSE(ostra_flow_get_notes(&handle).present);

    EXPECT_FALSE(ostra_flow_get_number(&handle).present);
    ostra_flow_set_number(&handle, 7);
    EXPECT_EQ(ostra_flow_get_number(&handle).value, 7);
    EXPECT_FALSE(ostra_flow_get_call_id(&handle).present);

    EXPECT_EQ(ostra_flow_get_total_transferred_size(&handle), 42);
    EXPECT_EQ(ostra_flow_get_client_type(&handle), 0u);

    struct Case {
        uint32_t kind;
        int32_t number;
        const char* text;
    } cases[] = {{0, 42, nullptr}, {1, -1, "curl"},  {2, -1, "/usr/bin/curl"},
                 {3, -1, nullptr}, {4, -1, nullptr}, {9, -1, nullptr}};
    for (const auto& c : cases) {
        ostra_process_property p = ostra_flow_get_process_info(&handle, c.kind);
        EXPECT_EQ(p.number, c.number) << c.kind;
        if (c.text) {
            ASSERT_NE(p.ptr, nullptr) << c.kind;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.ptr), p.len), c.text);
        } else {
            EXPECT_EQ(p.ptr, nullptr) << c.kind;
        }
        ostra_process_property_free(&p);
    }

    ostra_boxed_str destination = ostra_flow_get_destination_addr(&handle);
    EXPECT_EQ(std::string(destination.ptr, destination.len), "127.0.0.1:8080");
    ostra_boxed_str_free(destination.ptr, destination.len);
    EXPECT_EQ(ostra_flow_get_original_alt_svc(&handle).ptr, nullptr);
}

TEST(FlowTest, DecompressedSizeIsTheDecodedBodyOnlyForCodedBodies)
{
    std::string plain(10000, 'a');
    uLongf size = compressBound(plain.size());
    std::string deflated(size, '\0');
    compress(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
             plain.size());
    deflated.resize(size);

    auto flow = makeFlow();
    auto request = flow->request();
    flow->setResponse(http::parseMessage(http::Message::Kind::response,
                                         "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: "
                                             + std::to_string(deflated.size()) + "\r\n\r\n" + deflated,
                                         request.get())
                          .message);
    EXPECT_EQ(flow->responseDecompressedSize(), 10000);
    EXPECT_EQ(flow->requestDecompressedSize(), 0);
}

// Identifiers come from a generator per thread: threads must not repeat
// each other, every one is a version 4 UUID, and a forked child must not
// hand out its parent's next identifiers.
TEST(FlowTest, IdentifiersAreUniqueAcrossThreadsAndForksAndVersion4)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 20000;
    std::vector<std::vector<flow::Uuid>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i)
                drawn[t].push_back(flow::makeUuid());
        });
    for (auto& thread : threads)
        thread.join();
    std::set<flow::Uuid> all;
    for (const auto& ids : drawn)
        for (const auto& id : ids) {
            EXPECT_EQ(id[6] & 0xF0, 0x40);
            EXPECT_EQ(id[8] & 0xC0, 0x80);
            all.insert(id);
        }
    EXPECT_EQ(all.size(), size_t {kThreads * kEach});

    (void)flow::makeUuid(); // this thread's generator is seeded before the fork
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const flow::Uuid id = flow::makeUuid();
        const bool written = ::write(fds[1], id.data(), id.size()) == static_cast<ssize_t>(id.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    const flow::Uuid parentNext = flow::makeUuid();
    flow::Uuid childNext {};
    EXPECT_EQ(::read(fds[0], childNext.data(), childNext.size()), static_cast<ssize_t>(childNext.size()));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(parentNext, childNext);
}
