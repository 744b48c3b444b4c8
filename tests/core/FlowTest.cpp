#include "core/flows/Flow.h"
#include "core/flows/HAR.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimeZone>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vardun {
namespace {

using testing::makeTestFlow;

const std::string kGetRequest = "GET /p HTTP/1.1\r\nHost: example.test\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

// Counts the values and completions a publisher delivers.
struct Recorder {
    int values = 0;
    int completions = 0;
    AnyCancellable subscription;

    explicit Recorder(const Publisher<std::monostate>& publisher)
    {
        subscription = publisher.sink([this](std::monostate) { ++values; },
                                      [this](const Completion&) { ++completions; });
    }
};

TEST(Flow, IdentityNumberAndEquality)
{
    auto t = makeTestFlow();
    EXPECT_EQ(t.flow->number(), 0) << "no engine number";
    EXPECT_EQ(t.flow->flowID().toRfc4122(), QByteArray(reinterpret_cast<const char*>(t.engine->id().data()), 16));

    t.engine->setNumber(-4);
    EXPECT_EQ(Flow(new ostra_flow {t.engine}).number(), 0) << "a negative engine number reads 0";
    t.engine->setNumber(12);
    Flow again(new ostra_flow {t.engine});
    EXPECT_EQ(again.number(), 12);
    EXPECT_TRUE(again == *t.flow) << "the same engine flow through another handle";
    EXPECT_FALSE(*makeTestFlow().flow == *t.flow);

    for (qint64 n : {0, -3}) {
        t.flow->setNumber(n);
        EXPECT_EQ(t.flow->number(), n);
        EXPECT_EQ(t.engine->number(), 12) << "the engine is told only numbers above 0";
    }
    t.flow->setNumber(7);
    EXPECT_EQ(t.engine->number(), 7);

    // Past 32 bits a number is held at the largest (smallest) that fits,
    // not wrapped into another flow's.
    constexpr qint64 kFar = qint64 {1} << 40;
    for (const auto& [given, held] : {std::pair<qint64, qint64> {kFar, INT32_MAX}, {-kFar, INT32_MIN}}) {
        t.flow->setNumber(given);
        EXPECT_EQ(t.flow->number(), held) << given;
    }
    t.engine->setNumber(kFar);
    EXPECT_EQ(Flow(new ostra_flow {t.engine}).number(), INT32_MAX) << "an engine number past 32 bits";
}

TEST(Flow, MarksAreAskedOnEveryRead)
{
    auto t = makeTestFlow();
    EXPECT_FALSE(t.flow->isStarred());
    EXPECT_EQ(t.flow->notes(), std::nullopt);
    EXPECT_EQ(t.flow->callID(), std::nullopt);
    EXPECT_EQ(t.flow->originalAltSvc(), std::nullopt);
    t.flow->setStarred(true);
    EXPECT_TRUE(t.engine->isStarred());
    t.engine->setNotes(std::string());
    EXPECT_EQ(t.flow->notes(), QString()) << "empty notes are an empty text";
    t.engine->setNotes("n\xc3\xa9");
    EXPECT_EQ(t.flow->notes(), QStringLiteral("n\u00e9"));
    t.engine->setNotes("\xff");
    EXPECT_EQ(t.flow->notes(), std::nullopt) << "not UTF-8";
    const auto callID = ostra::flow::makeUuid();
    t.engine->setCallId(callID);
    EXPECT_EQ(t.flow->callID()->toRfc4122(), QByteArray(reinterpret_cast<const char*>(callID.data()), 16));
    t.engine->setOriginalAltSvc("h3=\":443\"");
    EXPECT_EQ(t.flow->originalAltSvc(), QStringLiteral("h3=\":443\""));
}

TEST(Flow, ResponsesAreSentEachTimeTheyAreAttached)
{
    auto t = makeTestFlow();
    std::vector<std::shared_ptr<Response>> seen;
    auto sub = t.flow->responsePublisher().sink([&](const std::shared_ptr<Response>& r) { seen.push_back(r); });
    EXPECT_FALSE(t.flow->hasResponse());
    t.flow->setResponse(nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(t.flow->hasResponse());

    auto response = t.respond(kOk);
    t.flow->setResponse(response);
    ASSERT_EQ(seen.size(), 2u) << "the same response written twice is sent twice";
    EXPECT_EQ(seen[0], response);
    EXPECT_EQ(response->flow(), t.flow) << "the response points back";
    EXPECT_EQ(t.flow->request()->flow(), t.flow);
}

TEST(Flow, StatusFollowsCompletionAndTheErrorIsReadOnlyOnceComplete)
{
    auto t = makeTestFlow();
    t.engine->setError("connection reset");
    EXPECT_EQ(t.flow->status(), FlowStatus::active);
    t.flow->request()->setCompleted(true);
    EXPECT_EQ(t.flow->status(), FlowStatus::active) << "finalized request, no response";
    EXPECT_EQ(t.flow->error(), std::nullopt) << "not asked while running";
    t.respond(kOk)->setCompleted(true);
    EXPECT_EQ(t.flow->error(), QStringLiteral("connection reset"));
    EXPECT_EQ(t.flow->status(), FlowStatus::failed);

    // An empty error text is no error, and the answer is kept.
    auto e = makeTestFlow();
    e.engine->setError("");
    e.flow->request()->setCompleted(true);
    e.respond(kOk)->setCompleted(true);
    EXPECT_EQ(e.flow->status(), FlowStatus::complete);
}

TEST(Flow, AFailedFlowsStatusAndErrorKeepNoDetails)
{
    // A sort by status reads every flow's status: a failed flow's error must
    // not make the client and server details (a few hundred bytes each).
    constexpr int kFlows = 200;
    std::vector<testing::TestFlow> flows;
    for (int i = 0; i < kFlows; ++i) {
        flows.push_back(makeTestFlow());
        flows.back().engine->setError("connection reset");
        flows.back().flow->request()->setCompleted(true);
        flows.back().respond(kOk)->setCompleted(true);
    }
    const size_t before = mallinfo2().uordblks;
    for (const auto& t : flows) {
        EXPECT_EQ(t.flow->status(), FlowStatus::failed);
        EXPECT_EQ(t.flow->error(), QStringLiteral("connection reset"));
    }
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after > before ? after - before : 0, kFlows * 32u) << "bytes kept by reading the errors";
}

TEST(Flow, TunnelsCompleteOnceWithTheirTunnel)
{
    EXPECT_FALSE(makeTestFlow().flow->isTunneled());
    // The engine marks the tunnel before it reports the flow.
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    auto request = testing::engineMessage(testing::EngineKind::request,
                                          "CONNECT example.test:443 HTTP/1.1\r\nHost: example.test:443\r\n\r\n");
    engine->setRequest(request);
    engine->setUpgradeRequested(true);
    testing::TestFlow t {engine, std::make_shared<Flow>(new ostra_flow {engine})};
    t.flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    ASSERT_TRUE(t.flow->isTunneled());

    Recorder before(t.flow->flowCompletionPublisher());
    t.engine->setError("late failure");
    t.flow->setTunnelCompleted(false);
    EXPECT_EQ(before.values, 0);
    t.flow->setTunnelCompleted(true);
    t.flow->setTunnelCompleted(true);
    EXPECT_EQ(before.values, 1) << "one completion for two writes";
    EXPECT_TRUE(t.flow->isFlowCompleted());
    // The bodies are not finalized: the error is not read yet.
    EXPECT_EQ(t.flow->status(), FlowStatus::complete);

    Recorder after(t.flow->flowCompletionPublisher());
    EXPECT_EQ(after.values, 1);
    EXPECT_EQ(after.completions, 1) << "a completed tunnel answers at once and finishes";
}

TEST(Flow, TransactionCompletionArrivesOnceWhateverTheOrder)
{
    struct Case {
        const char* name;
        bool requestDoneFirst;
        bool responseDoneBeforeAttach;
    };
    for (const Case& c : {Case {"request first, response body done when attached", true, true},
                          Case {"request first, response completes later", true, false},
                          Case {"response completes, then the request", false, false}}) {
        SCOPED_TRACE(c.name);
        auto t = makeTestFlow();
        if (c.requestDoneFirst)
            t.flow->request()->setCompleted(true);
        Recorder r(t.flow->transactionCompletionPublisher());

        auto message = testing::engineMessage(testing::EngineKind::response, kOk, t.engine->request().get());
        auto response = std::make_shared<Response>(ostra::http::makeMessageHandle(message));
        if (c.responseDoneBeforeAttach)
            response->setCompleted(true);
        t.flow->setResponse(response);
        EXPECT_EQ(r.values, c.requestDoneFirst && c.responseDoneBeforeAttach ? 1 : 0);
        response->setCompleted(true);
        t.flow->request()->setCompleted(true);
        EXPECT_EQ(r.values, 1);
        EXPECT_EQ(r.completions, 1);
        EXPECT_TRUE(t.flow->isTransactionCompleted());
    }

    // Read once complete: one value at once.
    auto done = makeTestFlow();
    done.flow->request()->setCompleted(true);
    done.respond(kOk)->setCompleted(true);
    Recorder r(done.flow->transactionCompletionPublisher());
    EXPECT_EQ(r.values, 1);
    EXPECT_EQ(r.completions, 1);
}

TEST(Flow, AFlowThatIsGoneCompletesNothing)
{
    auto t = makeTestFlow();
    auto request = t.flow->request();
    Recorder r(t.flow->transactionCompletionPublisher());
    t.flow.reset();
    request->setCompleted(true);
    EXPECT_EQ(r.values, 0);
}

TEST(Flow, SizesAndDurationAreKeptOnceFinal)
{
    auto t = makeTestFlow();
    t.engine->addUploaded(100);
    EXPECT_EQ(t.flow->uploadSize(), 100);
    t.engine->addUploaded(10);
    EXPECT_EQ(t.flow->uploadSize(), 110) << "asked again while the request runs";
    EXPECT_EQ(t.flow->requestDuration(), std::nullopt);
    EXPECT_GE(t.flow->transactionDuration(), Duration::zero());

    t.flow->request()->setCompleted(true);
    EXPECT_EQ(t.flow->uploadSize(), 110);
    t.engine->addUploaded(5);
    EXPECT_EQ(t.flow->uploadSize(), 110) << "kept once the request is finalized";

    t.engine->addDownloaded(40);
    t.respond(kOk);
    EXPECT_EQ(t.flow->downloadSize(), 40);
    t.flow->response()->setCompleted(true);
    t.engine->markResponseEnd();
    EXPECT_EQ(t.flow->downloadSize(), 40);
    t.engine->addDownloaded(1);
    EXPECT_EQ(t.flow->downloadSize(), 40);
    EXPECT_EQ(t.flow->totalPayloadSize(), 115 + 41);
    t.engine->addDownloaded(1);
    EXPECT_EQ(t.flow->totalPayloadSize(), 115 + 41);

    const Duration d = t.flow->duration();
    EXPECT_EQ(t.flow->duration(), d) << "kept once complete";
    EXPECT_TRUE(t.flow->requestDuration().has_value());
    EXPECT_EQ(t.flow->uploadSizeDecompressed(), std::nullopt) << "not content-encoded";
    EXPECT_EQ(t.flow->downloadSizeDecompressed(), std::nullopt);
    EXPECT_EQ(t.flow->responseStartTime(), std::nullopt);
    t.engine->markResponseStart();
    EXPECT_TRUE(t.flow->responseStartTime().has_value());
    const qint64 startMs = static_cast<qint64>(t.engine->requestTimeNanos() / 1'000'000);
    EXPECT_EQ(t.flow->requestStartTime(), QDateTime::fromMSecsSinceEpoch(startMs, QTimeZone::utc()));
}

// Flows started within one millisecond: the dates show the same time, the
// nanoseconds keep the order, also after a HAR file carried them.
TEST(Flow, StartsWithinOneMillisecondKeepTheirOrder)
{
    const uint64_t millisecond = 1'765'540'800'123ULL * 1'000'000;
    auto restored = [](uint64_t wallNanos, int64_t responseStart) {
        ostra::flow::FlowRecord record;
        record.id = ostra::flow::makeUuid();
        record.requestWallNanos = wallNanos;
        record.requestEnd = 100;
        record.responseStart = responseStart;
        record.responseEnd = responseStart + 100;
        record.request = testing::engineMessage(testing::EngineKind::request, kGetRequest);
        record.response = testing::engineMessage(testing::EngineKind::response, kOk, record.request.get());
        auto flow = std::make_shared<Flow>(new ostra_flow {ostra::flow::Flow::restore(record)});
        flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(record.request)));
        return flow;
    };
    const auto earlier = restored(millisecond + 200, 300);
    const auto later = restored(millisecond + 700, 100);

    EXPECT_EQ(earlier->requestStartTime(), later->requestStartTime()) << "the same millisecond on display";
    EXPECT_EQ(earlier->requestStartNanoseconds(), millisecond + 200);
    EXPECT_TRUE(earlier->startedBefore(*later));
    EXPECT_FALSE(later->startedBefore(*earlier));
    EXPECT_FALSE(earlier->startedBefore(*earlier));
    EXPECT_EQ(earlier->responseStartNanoseconds(), millisecond + 500);
    EXPECT_EQ(later->responseStartNanoseconds(), millisecond + 800);
    EXPECT_EQ(earlier->responseStartTime(), later->responseStartTime());

    // Listed late-first in a file, read back: the order by start is still known.
    QTemporaryDir dir;
    const QString path = dir.filePath("same-millisecond.har");
    HAR::exportFile(path, {later, earlier}, {});
    auto flows = HAR::importFile(path);
    ASSERT_EQ(flows.size(), 2u);
    std::ranges::sort(flows, [](const auto& a, const auto& b) { return a->startedBefore(*b); });
    EXPECT_EQ(flows[0]->flowID(), earlier->flowID());
    EXPECT_EQ(flows[0]->requestStartNanoseconds(), millisecond + 200);
    EXPECT_EQ(flows[1]->requestStartNanoseconds(), millisecond + 700);
    EXPECT_EQ(flows[1]->responseStartNanoseconds(), millisecond + 800);
}

TEST(Flow, ClientsAndServers)
{
    struct Case {
        const char* name;
        ostra::flow::ClientInfo client;
        QString client_;
        std::optional<QString> localName;
    };
    ostra::flow::ClientInfo remote;
    remote.isLocal = false;
    remote.sourceIp = "192.0.2.7";
    remote.sourceAddr = "192.0.2.7:5000";
    ostra::flow::ClientInfo process;
    process.processName = "curl";
    process.processPath = "/usr/bin/curl";
    ostra::flow::ClientInfo rooted = process;
    rooted.rootProcessName = "bash";
    rooted.rootProcessPath = "/usr/bin/bash";
    ostra::flow::ClientInfo rootOnly;
    rootOnly.rootProcessName = "firefox";
    for (const Case& c : {Case {"remote", remote, QStringLiteral("192.0.2.7"), std::nullopt},
                          Case {"process", process, QStringLiteral("curl"), QStringLiteral("curl")},
                          Case {"root process", rooted, QStringLiteral("bash"), QStringLiteral("bash")},
                          Case {"root name only", rootOnly, QStringLiteral("firefox"), QStringLiteral("firefox")},
                          Case {"nameless", {}, QStringLiteral("Unknown"), std::nullopt}}) {
        SCOPED_TRACE(c.name);
        auto t = makeTestFlow(kGetRequest, c.client);
        EXPECT_EQ(t.flow->isLocalClient(), c.client.isLocal);
        EXPECT_EQ(t.flow->client(), c.client_);
        EXPECT_EQ(t.flow->localClientName(), c.localName);
        EXPECT_EQ(t.flow->clientIP(), QString::fromStdString(c.client.sourceIp));
        EXPECT_EQ(t.flow->clientAddress(), QString::fromStdString(c.client.sourceAddr));
        // The engine's bytes, read without making the values, are theirs.
        const auto text = [](std::string_view bytes) {
            return bytes.data() ? std::optional<QString>(QString::fromUtf8(bytes.data(), bytes.size())) : std::nullopt;
        };
        const Flow::ClientAndHostBytes bytes = t.flow->clientAndHostBytes();
        EXPECT_EQ(bytes.isLocalClient, c.client.isLocal);
        EXPECT_EQ(text(bytes.clientIP), t.flow->clientIP());
        EXPECT_EQ(text(bytes.processName), t.flow->processName());
        EXPECT_EQ(text(bytes.processPath), t.flow->processPath());
        EXPECT_EQ(text(bytes.rootProcessName), t.flow->rootProcessName());
        EXPECT_EQ(text(bytes.rootProcessPath), t.flow->rootProcessPath());
        EXPECT_TRUE(bytes.host.hasURL);
        EXPECT_EQ(text(bytes.host.hostPort), QStringLiteral("example.test"));
        if (c.client.isLocal) {
            ASSERT_TRUE(t.flow->application().has_value());
            EXPECT_EQ(t.flow->application()->name(), c.client_);
            EXPECT_EQ(t.flow->application()->path(), t.flow->localClientPath());
            EXPECT_TRUE(t.flow->clientDetail().local());
        } else {
            EXPECT_EQ(t.flow->application(), std::nullopt);
            EXPECT_EQ(t.flow->clientIcon(), RemoteClient::deviceIcon());
            EXPECT_TRUE(t.flow->clientDetail().remote());
        }
    }
    EXPECT_EQ(makeTestFlow(kGetRequest, {}).flow->clientIcon(), ApplicationIconCache::executableBinaryIcon())
        << "a local client without a path";
    auto t = makeTestFlow(kGetRequest, rooted);
    EXPECT_EQ(t.flow->localClientPath(), QStringLiteral("/usr/bin/bash"));
    EXPECT_EQ(t.flow->processPath(), QStringLiteral("/usr/bin/curl"));

    EXPECT_EQ(t.flow->remoteIP(), std::nullopt) << "not connected yet";
    t.engine->setDestination("198.51.100.1:443", "198.51.100.1");
    EXPECT_EQ(t.flow->remoteIP(), QStringLiteral("198.51.100.1")) << "asked again until known";
    EXPECT_EQ(t.flow->remoteAddress(), QStringLiteral("198.51.100.1:443"));
    t.engine->setDestination("203.0.113.9:443", "203.0.113.9");
    EXPECT_EQ(t.flow->remoteIP(), QStringLiteral("198.51.100.1")) << "kept once known";
}

TEST(Flow, ProtocolAndDescription)
{
    EXPECT_EQ(makeTestFlow().flow->protocolType(), FlowProtocol::http);
    EXPECT_EQ(makeTestFlow("GET /chat HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
                  .flow->protocolType(),
              FlowProtocol::webSocket);
    EXPECT_EQ(makeTestFlow("POST /svc/M HTTP/1.1\r\nHost: h\r\nContent-Type: application/grpc\r\n"
                           "Content-Length: 0\r\n\r\n")
                  .flow->protocolType(),
              FlowProtocol::gRPC);
    EXPECT_EQ(makeTestFlow().flow->debugDescription(), QStringLiteral("GET http://example.test/p"));
}

// The message members that need the flow.
TEST(FlowMessages, ResponseBodyPossibilityFollowsTheRequestMethod)
{
    struct Case {
        const char* method;
        const char* status;
        bool canHaveBody;
    };
    for (const Case& c : {Case {"CONNECT", "200 Connection Established", false}, Case {"CONNECT", "407 Auth", true},
                          Case {"HEAD", "200 OK", false}, Case {"GET", "200 OK", true},
                          Case {"GET", "204 No Content", false}, Case {"GET", "101 Switching", false}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.status);
        const std::string target = std::string(c.method) == "CONNECT" ? "h:443" : "/";
        auto t = makeTestFlow(std::string(c.method) + " " + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
        auto response = t.respond(std::string("HTTP/1.1 ") + c.status + "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(response->canHaveBody(), c.canHaveBody);
    }
    // Without its flow a 200 answer can have a body, a 304 cannot.
    std::shared_ptr<Response> orphan;
    std::shared_ptr<Response> notModified;
    {
        auto t = makeTestFlow("HEAD / HTTP/1.1\r\nHost: h\r\n\r\n");
        orphan = t.respond("HTTP/1.1 200 OK\r\n\r\n");
        notModified = makeTestFlow().respond("HTTP/1.1 304 Not Modified\r\n\r\n");
    }
    EXPECT_TRUE(orphan->canHaveBody());
    EXPECT_FALSE(notModified->canHaveBody());
}

TEST(FlowMessages, TlsVersionAndIndicatorColour)
{
    auto t = makeTestFlow();
    auto response = t.respond("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(response->tlsVersion(), std::nullopt);
    t.engine->setServerTlsVersion(3);
    EXPECT_EQ(response->tlsVersion(), TlsVersion::tlsv13);
    t.engine->setServerTlsVersion(7);
    EXPECT_EQ(response->tlsVersion(), std::nullopt);

    EXPECT_EQ(response->indicatorColor(), SystemColor::orange) << "running";
    t.flow->request()->setCompleted(true);
    response->setCompleted(true);
    EXPECT_EQ(response->indicatorColor(), SystemColor::red);

    struct Case {
        quint16 status;
        SystemColor color;
    };
    for (const Case& c : {Case {100, SystemColor::green}, Case {299, SystemColor::green}, Case {304, SystemColor::mint},
                          Case {400, SystemColor::red}, Case {599, SystemColor::purple}, Case {600, SystemColor::gray},
                          Case {0, SystemColor::gray}})
        EXPECT_EQ(Response::indicatorColor(c.status), c.color) << c.status;
}

} // namespace
} // namespace vardun
