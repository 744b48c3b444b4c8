// Session archives through the C entry points: flows captured by the real
// proxy and restored records go out to a file and come back equal; failed
// exports leave the previous file; damaged and foreign files are refused.

#include "tests/support/TestSupport.h"
#include "H2Peers.h"
#include "ProxyTestSupport.h"
#include "support/Chunked.h"
#include "support/HarSchema.h"
#include "support/WebSocketOrigin.h"
#include "archive/ArchiveFormat.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "tests/engine/support/Gzip.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include <sys/stat.h>

namespace ostra::http {
// A file's facts as text in failures.
inline void PrintTo(const FileFacts& f, std::ostream* out)
{
    const auto figure = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("none"); };
    *out << "{utf8Values: " << f.utf8Values.size() << ", utf8ByteValues: " << f.utf8ByteValues.size()
         << ", bodyDecoded: " << f.bodyDecoded << ", headersSize: " << figure(f.headersSize)
         << ", bodySize: " << figure(f.bodySize) << ", contentSize: " << figure(f.contentSize)
         << ", compression: " << figure(f.compression) << ", bodyLeftOut: " << f.bodyLeftOut
         << ", mimeType: " << f.mimeType.value_or("none") << "}";
}
} // namespace ostra::http

namespace {

using namespace proxytest;
using ostra::flow::FlowRecord;
using ostra::flow::WebSocketDirection;
using ostra::flow::WebSocketFrame;
using ostra::flow::WebSocketFrameType;
namespace http = ostra::http;
namespace fs = std::filesystem;

using ostra::test::gzip;

std::string allBytes()
{
    std::string out;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            out += static_cast<char>(b);
    return out;
}

std::string readArchiveFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeArchiveFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string takeArchiveError(ostra_error* err)
{
    if (!err)
        return {};
    ostra_boxed_str text = ostra_error_msg_chain(err);
    std::string out(text.ptr ? text.ptr : "", text.len);
    ostra_boxed_str_free(text.ptr, text.len);
    ostra_error_free(err);
    return out;
}

// The export's error text; empty on success.
std::string exportFlows(const fs::path& path, const std::vector<std::shared_ptr<ostra::flow::Flow>>& flows,
                        std::optional<uint64_t> limit = std::nullopt)
{
    std::vector<ostra_flow> handles;
    handles.reserve(flows.size());
    std::vector<ostra_flow*> pointers;
    for (const auto& flow : flows) {
        if (!flow) {
            pointers.push_back(nullptr);
            continue;
        }
        handles.push_back(ostra_flow {flow});
        pointers.push_back(&handles.back());
    }
    ostra_error* err = nullptr;
    const bool ok = ostra_archive_export_file(path.c_str(), pointers.data(), pointers.size(), limit.has_value(),
                                              limit.value_or(0), &err);
    std::string error = takeArchiveError(err);
    EXPECT_EQ(ok, error.empty()) << error;
    return error;
}

struct Imported {
    std::vector<std::shared_ptr<ostra::flow::Flow>> flows;
    std::string error;
};

// An archive's flows, or a HAR file's (`importer`).
Imported importFlows(const fs::path& path,
                     ostra_imported_flow_vec (*importer)(const char*, ostra_error**) = ostra_archive_import_file)
{
    ostra_error* err = nullptr;
    ostra_imported_flow_vec vec = importer(path.c_str(), &err);
    Imported out;
    out.error = takeArchiveError(err);
    for (size_t i = 0; i < vec.len; ++i)
        out.flows.push_back(vec.ptr[i]->flow);
    ostra_archive_imported_flow_vec_free(&vec);
    return out;
}

// The flows as a HAR file; the export's error text, empty on success.
std::string exportHar(const fs::path& path, const std::vector<std::shared_ptr<ostra::flow::Flow>>& flows)
{
    std::vector<ostra_flow> handles;
    for (const auto& flow : flows)
        handles.push_back(ostra_flow {flow});
    std::vector<ostra_flow*> pointers;
    for (auto& handle : handles)
        pointers.push_back(&handle);
    ostra_error* err = nullptr;
    const bool ok = ostra_har_export_file(path.c_str(), pointers.data(), pointers.size(), false, 0, &err);
    std::string error = takeArchiveError(err);
    EXPECT_EQ(ok, error.empty()) << error;
    return error;
}

void expectSameArchivedMessage(const std::shared_ptr<http::Message>& a, const std::shared_ptr<http::Message>& b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_EQ(a->kind, b->kind);
    EXPECT_EQ(a->version, b->version);
    EXPECT_EQ(a->headers, b->headers);
    ASSERT_EQ(a->trailers() == nullptr, b->trailers() == nullptr);
    if (a->trailers()) {
        EXPECT_EQ(*a->trailers(), *b->trailers());
    }
    EXPECT_EQ(a->method, b->method);
    ASSERT_EQ(a->uri.has_value(), b->uri.has_value());
    if (a->uri) {
        EXPECT_EQ(a->uri->string(), b->uri->string());
    }
    EXPECT_EQ(a->status, b->status);
    EXPECT_EQ(a->reason(), b->reason());
    EXPECT_EQ(a->receivedAt(), b->receivedAt());
    EXPECT_EQ(a->userOverride.load(), b->userOverride.load());
    EXPECT_EQ(a->contentMapping.load(), b->contentMapping.load());
    EXPECT_EQ(a->isWebSocketHandshake(), b->isWebSocketHandshake());
    EXPECT_EQ(a->wasSentToHttp2Server(), b->wasSentToHttp2Server());
    ASSERT_EQ(a->mime != nullptr, b->mime != nullptr);
    if (a->mime) {
        EXPECT_EQ(a->mime->string(), b->mime->string());
    }
    EXPECT_EQ(bodyText(a), bodyText(b));
    EXPECT_EQ(a->body->raw().receivedLength(), b->body->raw().receivedLength());
    EXPECT_EQ(a->body->raw().isTruncated(), b->body->raw().isTruncated());
    EXPECT_EQ(a->body->isComplete(), b->body->isComplete());
    EXPECT_EQ(a->body->contentEncoding(), b->body->contentEncoding());
    EXPECT_EQ(a->body->decoded().bytes, b->body->decoded().bytes);
    ASSERT_EQ(a->fileFacts() == nullptr, b->fileFacts() == nullptr);
    if (a->fileFacts()) {
        EXPECT_EQ(*a->fileFacts(), *b->fileFacts());
    }
    ASSERT_EQ(a->events() == nullptr, b->events() == nullptr);
    if (a->events()) {
        const auto ea = a->events()->from(0);
        const auto eb = b->events()->from(0);
        ASSERT_EQ(ea.size(), eb.size());
        for (size_t i = 0; i < ea.size(); ++i) {
            EXPECT_EQ(ea[i]->id, eb[i]->id);
            EXPECT_EQ(ea[i]->name, eb[i]->name);
            EXPECT_EQ(ea[i]->data, eb[i]->data);
            EXPECT_EQ(ea[i]->timeMillis, eb[i]->timeMillis);
            EXPECT_EQ(ea[i]->dataTruncated, eb[i]->dataTruncated);
        }
    }
}

void expectSameFlow(const ostra::flow::Flow& original, const ostra::flow::Flow& imported)
{
    const FlowRecord a = original.record();
    const FlowRecord b = imported.record();
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.client.isLocal, b.client.isLocal);
    EXPECT_EQ(a.client.sourceAddr, b.client.sourceAddr);
    EXPECT_EQ(a.client.sourceIp, b.client.sourceIp);
    EXPECT_EQ(a.client.pid, b.client.pid);
    EXPECT_EQ(a.client.processName, b.client.processName);
    EXPECT_EQ(a.client.processPath, b.client.processPath);
    EXPECT_EQ(a.client.rootPid, b.client.rootPid);
    EXPECT_EQ(a.client.rootProcessName, b.client.rootProcessName);
    EXPECT_EQ(a.client.rootProcessPath, b.client.rootProcessPath);
    EXPECT_EQ(a.requestWallNanos, b.requestWallNanos);
    EXPECT_EQ(a.requestEnd, b.requestEnd);
    EXPECT_EQ(a.responseStart, b.responseStart);
    EXPECT_EQ(a.responseEnd, b.responseEnd);
    EXPECT_EQ(a.tunnelEnd, b.tunnelEnd);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.callId, b.callId);
    EXPECT_EQ(a.starred, b.starred);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.rulesModified, b.rulesModified);
    EXPECT_EQ(a.originalAltSvc, b.originalAltSvc);
    EXPECT_EQ(a.upgradeRequested, b.upgradeRequested);
    EXPECT_EQ(a.serverTlsVersion, b.serverTlsVersion);
    EXPECT_EQ(a.error, b.error);
    EXPECT_EQ(a.destinationAddr, b.destinationAddr);
    EXPECT_EQ(a.destinationIp, b.destinationIp);
    EXPECT_EQ(a.uploaded, b.uploaded);
    EXPECT_EQ(a.downloaded, b.downloaded);
    EXPECT_EQ(a.hasWebSocket, b.hasWebSocket);
    ASSERT_EQ(a.webSocketFrames.size(), b.webSocketFrames.size());
    for (size_t i = 0; i < a.webSocketFrames.size(); ++i) {
        const WebSocketFrame& fa = a.webSocketFrames[i];
        const WebSocketFrame& fb = b.webSocketFrames[i];
        EXPECT_EQ(fa.type, fb.type);
        EXPECT_EQ(fa.direction, fb.direction);
        EXPECT_EQ(fa.timeMillis, fb.timeMillis);
        EXPECT_EQ(*fa.payload, *fb.payload);
        EXPECT_EQ(fa.payloadTruncated, fb.payloadTruncated);
    }
    {
        SCOPED_TRACE("request");
        expectSameArchivedMessage(a.request, b.request);
    }
    {
        SCOPED_TRACE("response");
        expectSameArchivedMessage(a.response, b.response);
    }
    // What the application reads off a flow follows from the stored marks.
    EXPECT_EQ(original.durationNanos(), imported.durationNanos());
    EXPECT_EQ(original.responseTimeNanos(), imported.responseTimeNanos());
    EXPECT_EQ(original.requestDecompressedSize(), imported.requestDecompressedSize());
    EXPECT_EQ(original.responseDecompressedSize(), imported.responseDecompressedSize());
}

// The flows saved to `path` and opened again, each as it was.
Imported savedAndOpened(const fs::path& path, const std::vector<std::shared_ptr<ostra::flow::Flow>>& flows)
{
    EXPECT_EQ(exportFlows(path, flows), "");
    Imported opened = importFlows(path);
    EXPECT_EQ(opened.error, "");
    EXPECT_EQ(opened.flows.size(), flows.size());
    for (size_t i = 0; i < std::min(flows.size(), opened.flows.size()); ++i) {
        SCOPED_TRACE("flow " + std::to_string(i));
        expectSameFlow(*flows[i], *opened.flows[i]);
    }
    return opened;
}

// A flow as only a restored record carries it: a WebSocket conversation,
// an event stream, every mark and user field set.
std::shared_ptr<ostra::flow::Flow> webSocketFlow()
{
    FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.client.isLocal = true;
    r.client.sourceAddr = "127.0.0.1:50123";
    r.client.sourceIp = "127.0.0.1";
    r.client.pid = 4242;
    r.client.processName = "chromium";
    r.client.processPath = "/usr/lib/chromium/chromium";
    r.client.rootPid = 1;
    r.client.rootProcessName = "systemd";
    r.client.rootProcessPath = "/usr/lib/systemd/systemd";
    r.requestWallNanos = 1'700'000'000'123'456'789ULL;
    r.requestEnd = 10;
    r.responseStart = 20;
    r.responseEnd = 30;
    r.tunnelEnd = 9'000;
    r.number = 7;
    r.callId = ostra::flow::makeUuid();
    r.starred = true;
    r.notes = "notes with \"quotes\", commas\nand lines – ünïcödé";
    r.rulesModified = true;
    r.originalAltSvc = "h3=\":443\"";
    r.upgradeRequested = true;
    r.serverTlsVersion = 3;
    r.destinationAddr = "[::1]:443";
    r.destinationIp = "::1";
    r.uploaded = 321;
    r.downloaded = 654;
    http::MessageParts request;
    request.method = "GET";
    request.url = "https://chat.example.test/socket?room=1";
    request.headers = {{"Host", "chat.example.test"},   {"Upgrade", "websocket"},
                       {"Connection", "Upgrade"},       {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                       {"Sec-WebSocket-Version", "13"}, {"X-Latin1", std::string("caf\xE9", 4)}};
    request.userOverride = 5;
    request.contentMapping = 9;
    r.request = http::buildMessage(request);
    http::MessageParts response;
    response.kind = http::Message::Kind::response;
    response.version = http::HttpVersion::http11;
    response.status = 101;
    response.reason = "Switching Protocols";
    response.headers = {
        {"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="}};
    response.receivedAt = 1'700'000'000;
    response.bodyComplete = false;
    r.response = http::buildMessage(response, r.request.get());
    const std::pair<WebSocketFrameType, std::string> frames[] = {
        {WebSocketFrameType::text, "hello ✓"},
        {WebSocketFrameType::binary, allBytes()},
        {WebSocketFrameType::ping, ""},
        {WebSocketFrameType::close, "\x03\xE8"},
    };
    uint64_t time = 1'700'000'000'500ULL;
    for (const auto& [type, payload] : frames) {
        WebSocketFrame frame;
        frame.type = type;
        frame.direction = time % 2 ? WebSocketDirection::outbound : WebSocketDirection::inbound;
        frame.timeMillis = time++;
        frame.payload = std::make_shared<const std::string>(payload);
        frame.payloadTruncated = type == WebSocketFrameType::binary;
        r.webSocketFrames.push_back(frame);
    }
    WebSocketFrame untimed;
    untimed.payload = std::make_shared<const std::string>("no time");
    r.webSocketFrames.push_back(untimed);
    r.hasWebSocket = true;
    return ostra::flow::Flow::restore(std::move(r));
}

std::shared_ptr<ostra::flow::Flow> eventStreamFlow()
{
    FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.client.isLocal = false;
    r.client.sourceAddr = "[::1]:40000";
    r.client.sourceIp = "::1";
    r.requestWallNanos = 1'600'000'000'000'000'000ULL;
    r.responseStart = 5;
    http::MessageParts request;
    request.method = "GET";
    request.url = "http://events.test/stream";
    request.headers = {{"Host", "events.test"}, {"Accept", "text/event-stream"}};
    r.request = http::buildMessage(request);
    http::MessageParts response;
    response.kind = http::Message::Kind::response;
    response.status = 200;
    response.headers = {{"Content-Type", "text/event-stream"}, {"Content-Encoding", "gzip"}};
    response.body = gzip("id: 1\nevent: tick\ndata: a\n\ndata: b\ndata: c\n\n");
    response.unrecordedBodyBytes = 17;
    response.bodyComplete = false;
    auto first = std::make_shared<http::ServerSentEvent>();
    first->id = "1";
    first->name = "tick";
    first->data = "a";
    first->timeMillis = 1'600'000'000'001ULL;
    auto second = std::make_shared<http::ServerSentEvent>();
    second->id = "1";
    second->data = "b\nc";
    second->dataTruncated = true;
    response.events = {first, second};
    r.response = http::buildMessage(response, r.request.get());
    return ostra::flow::Flow::restore(std::move(r));
}

// A flow with a request only, and one whose bodies are the given sizes.
std::shared_ptr<ostra::flow::Flow> bodiesFlow(size_t requestBytes, size_t responseBytes, uint64_t unrecorded = 0)
{
    FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.requestWallNanos = 1;
    http::MessageParts request;
    request.method = "PUT";
    request.url = "http://bodies.test/up";
    request.headers = {{"Host", "bodies.test"}};
    request.body = std::string(requestBytes, 'q');
    r.request = http::buildMessage(request);
    http::MessageParts response;
    response.kind = http::Message::Kind::response;
    response.status = 200;
    response.body = std::string(responseBytes, 'r');
    response.unrecordedBodyBytes = unrecorded;
    r.response = http::buildMessage(response, r.request.get());
    return ostra::flow::Flow::restore(std::move(r));
}

class ArchiveTest : public ProxyTestBase {
protected:
    fs::path dir_ = scratchDirectory("vardun-archive-test");

    fs::path path(const std::string& name) const { return dir_ / name; }
};

asio::awaitable<bool> archiveHandler(OriginConnection& c)
{
    if (c.request().head.target == "/events") {
        co_await c.readBody();
        // An event stream sent in three pieces, so events arrive apart.
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (const std::string piece :
             {"id: 1\nevent: tick\ndata: one\n\n", "data: two\ndata: lines\n\n", ": bye\n\n"}) {
            co_await c.send(ostra::test::chunkOf(piece));
        }
        co_await c.send("0\r\n\r\n");
        co_return true;
    }
    if (c.request().head.target == "/gzip") {
        co_await c.readBody();
        const std::string body = gzip("compressed body, compressed body, compressed body");
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Encoding: gzip\r\n"
                        "Content-Length: "
                        + std::to_string(body.size()) + "\r\nX-Second: 1\r\nx-second: 2\r\n\r\n" + body);
        co_return true;
    }
    co_return co_await standardHandler(c);
}

TEST_F(ArchiveTest, CapturedAndRestoredFlowsComeBackEqualInOrder)
{
    Origin plain(archiveHandler);
    OriginTls tls(authorities().origin);
    Origin secure(archiveHandler, tls.context);
    const std::string base = "http://127.0.0.1:" + std::to_string(plain.port());
    const std::string secureBase = "https://localhost:" + std::to_string(secure.port());
    H2Origin http2({"--h2-only"});
    ASSERT_NE(http2.port(), 0);
    const std::string http2Url = httpsUrlOf("localhost", http2.port(), "/seen");
    const fs::path binary = path("binary.bin");
    writeArchiveFile(binary, allBytes());

    struct Capture {
        std::vector<std::string> curl;
        std::string url;
        Kind last;
    };
    const std::vector<Capture> captures = {
        {{base + "/hello"}, base + "/hello", Kind::responseEnd},
        {{"--data-binary", "@" + binary.string(), base + "/echo"}, base + "/echo", Kind::responseEnd},
        {{base + "/gzip"}, base + "/gzip", Kind::responseEnd},
        {{base + "/chunked"}, base + "/chunked", Kind::responseEnd},
        {{base + "/truncated"}, base + "/truncated", Kind::responseEnd},
        {{"--cacert", authorities().proxyPemPath, secureBase + "/gzip"}, secureBase + "/gzip", Kind::responseEnd},
        {{"--cacert", authorities().proxyPemPath, "-d", "x=1&y=2", secureBase + "/echo"},
         secureBase + "/echo",
         Kind::responseEnd},
        {{"http://127.0.0.1:1/refused"}, "http://127.0.0.1:1/refused", Kind::connectFailExposed},
        {{"-N", base + "/events"}, base + "/events", Kind::responseEnd},
        {{"--cacert", authorities().proxyPemPath, http2Url}, http2Url, Kind::responseEnd},
    };
    std::vector<std::shared_ptr<ostra::flow::Flow>> flows;
    for (const auto& capture : captures) {
        SCOPED_TRACE(capture.url);
        std::vector<std::string> args = {"-x", proxyUrl()};
        args.insert(args.end(), capture.curl.begin(), capture.curl.end());
        runCurl(args);
        const auto events = waitForFlow(capture.url, capture.last);
        ASSERT_FALSE(events.empty());
        flows.push_back(events[0].flow);
    }
    EXPECT_TRUE(flows.back()->request()->wasSentToHttp2Server());
    {
        // A WebSocket conversation through the proxy.
        EchoWebSocketOrigin origin(EchoOptions {});
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/chat";
        {
            asio::io_context io;
            tcp::socket socket(io);
            socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
            websocket::stream<tcp::socket> ws(std::move(socket));
            ws.handshake("127.0.0.1:" + std::to_string(origin.port()), url);
            for (const std::string message : {"hello", "{\"json\": true}"}) {
                ws.write(asio::buffer(message));
                beast::flat_buffer buffer;
                ws.read(buffer);
            }
            ws.binary(true);
            ws.write(asio::buffer(std::string("\x00\xFF", 2)));
            beast::flat_buffer buffer;
            ws.read(buffer);
            ws.close(websocket::close_code::normal);
        }
        const auto events = waitForFlow(url, Kind::tunnelEnd);
        ASSERT_FALSE(events.empty());
        ASSERT_TRUE(events[0].flow->webSocket());
        EXPECT_EQ(events[0].flow->webSocket()->size(), 8u); // three messages and a close each way
        flows.push_back(events[0].flow);
    }
    EXPECT_EQ(bodyText(flows[1]->request()), allBytes());
    EXPECT_EQ(flows[2]->response()->body->contentEncoding(), "gzip");
    EXPECT_TRUE(flows[7]->error().has_value());
    flows[0]->setStarred(true);
    flows[0]->setNotes("a note");
    flows[0]->setNumber(1);
    ASSERT_TRUE(flows[8]->response()->events());
    EXPECT_EQ(flows[8]->response()->events()->size(), 2u);
    flows.push_back(webSocketFlow());
    flows.push_back(eventStreamFlow());
    flows.push_back(bodiesFlow(3 * ostra::archive::kBodyChunkBytes + 5, 0));

    const Imported imported = savedAndOpened(path("captured.vardun"), flows);
    ASSERT_EQ(imported.flows.size(), flows.size());
    // Nothing is left beside the archive.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();

    // The same session as HAR: valid against the schema, and back with its
    // flows, messages, WebSocket messages and events.
    {
        const fs::path har = path("captured.har");
        ASSERT_EQ(exportHar(har, flows), "");
        EXPECT_EQ(schemaViolations(har), "");
        const Imported fromHar = importFlows(har, ostra_har_import_file);
        ASSERT_EQ(fromHar.error, "");
        ASSERT_EQ(fromHar.flows.size(), flows.size());
        for (size_t i = 0; i < flows.size(); ++i) {
            SCOPED_TRACE("HAR flow " + std::to_string(i));
            const auto& back = fromHar.flows[i];
            EXPECT_EQ(back->id(), flows[i]->id());
            EXPECT_EQ(back->request()->method, flows[i]->request()->method);
            EXPECT_EQ(back->request()->uri->string(), flows[i]->request()->uri->string());
            EXPECT_EQ(back->response() == nullptr, flows[i]->response() == nullptr);
            if (back->response()) {
                EXPECT_EQ(back->response()->status, flows[i]->response()->status);
            }
            EXPECT_EQ(back->error(), flows[i]->error());
            const auto frames = [](const auto& f) { return f->webSocket() ? f->webSocket()->size() : 0u; };
            EXPECT_EQ(frames(back), frames(flows[i]));
            const auto events = [](const auto& f) {
                return f->response() && f->response()->events() ? f->response()->events()->size() : 0u;
            };
            EXPECT_EQ(events(back), events(flows[i]));
        }
    }

    // An imported archive saves again to the same content.
    savedAndOpened(path("again.vardun"), imported.flows);
}

TEST(Archive, BodiesOverTheLimitAreLeftOutAndReadAsCut)
{
    const fs::path file = scratchDirectory("vardun-archive-limit") / "limit.vardun";
    struct Case {
        std::optional<uint64_t> limit;
        bool requestKept;
        bool responseKept;
    };
    // Request 100 bytes; response 10 bytes recorded and 5 that were not.
    for (const Case c : {Case {std::nullopt, true, true}, Case {50, false, true}, Case {100, true, true},
                         Case {10, false, true}, Case {9, false, false}, Case {0, false, false}}) {
        SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "none");
        auto flow = bodiesFlow(100, 10, 5);
        ASSERT_EQ(exportFlows(file, {flow}, c.limit), "");
        const Imported imported = importFlows(file);
        ASSERT_EQ(imported.flows.size(), 1u);
        const auto& request = *imported.flows[0]->request()->body;
        const auto& response = *imported.flows[0]->response()->body;
        EXPECT_EQ(request.raw().length(), c.requestKept ? 100u : 0u);
        EXPECT_EQ(request.raw().receivedLength(), 100u);
        EXPECT_EQ(request.raw().isTruncated(), !c.requestKept);
        EXPECT_EQ(response.raw().length(), c.responseKept ? 10u : 0u);
        EXPECT_EQ(response.raw().receivedLength(), 15u);
        EXPECT_TRUE(response.raw().isTruncated());
    }
}

TEST(Archive, AnEmptyListMakesAnArchiveWithNoFlows)
{
    const fs::path file = scratchDirectory("vardun-archive-empty") / "empty.vardun";
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_archive_export_file(file.c_str(), nullptr, 0, false, 0, &err));
    ASSERT_EQ(err, nullptr);
    const Imported imported = importFlows(file);
    EXPECT_EQ(imported.error, "");
    EXPECT_TRUE(imported.flows.empty());
}

TEST(Archive, AFailedExportLeavesThePreviousFileAsItWas)
{
    const fs::path dir = scratchDirectory("vardun-archive-atomic");
    const fs::path file = dir / "kept.vardun";
    ASSERT_EQ(exportFlows(file, {bodiesFlow(10, 10)}), "");
    const std::string before = readArchiveFile(file);
    fs::create_directories(dir / "a-folder.vardun");

    struct Case {
        const char* name;
        fs::path target;
        std::vector<std::shared_ptr<ostra::flow::Flow>> flows;
        const char* error;
    };
    const std::vector<Case> cases = {
        // The second flow fails after the first was written.
        {"a missing flow in the list",
         file,
         {bodiesFlow(1, 1), nullptr, bodiesFlow(1, 1)},
         "Could not save the archive: flow 2 is missing"},
        {"a folder that does not exist",
         dir / "missing" / "x.vardun",
         {bodiesFlow(1, 1)},
         "Could not save the archive: cannot create a file in"},
        {"a folder in the way",
         dir / "a-folder.vardun",
         {bodiesFlow(1, 1)},
         "Could not save the archive: cannot replace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = exportFlows(c.target, c.flows);
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        EXPECT_EQ(readArchiveFile(file), before);
        EXPECT_TRUE(fs::is_directory(dir / "a-folder.vardun"));
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
    const Imported imported = importFlows(file);
    ASSERT_EQ(imported.flows.size(), 1u);
    EXPECT_EQ(bodyText(imported.flows[0]->request()), std::string(10, 'q'));
}

void runSql(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// A count of the archive's rows that `sql` selects.
int64_t queryCount(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const int64_t count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

int64_t formatVersion(const fs::path& file)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    const int64_t version = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}

TEST(Archive, DamagedForeignAndNewerFilesAreRefusedWithTheirReason)
{
    const fs::path dir = scratchDirectory("vardun-archive-refused");
    const fs::path good = dir / "good.vardun";
    // Big enough that cutting it in half loses pages of every table.
    ASSERT_EQ(exportFlows(good, {webSocketFlow(), eventStreamFlow(), bodiesFlow(2'500'000, 300'000)}), "");
    const std::string goodBytes = readArchiveFile(good);

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make; // writes the file to import
        const char* error;                         // the start of the error text
    };
    auto copyThenSql = [&](std::string sql) {
        return [&goodBytes, sql](const fs::path& p) {
            writeArchiveFile(p, goodBytes);
            runSql(p, sql);
        };
    };
    const std::vector<Case> cases = {
        {"missing file", [](const fs::path&) {}, "Could not open the archive: "},
        {"a folder", [](const fs::path& p) { fs::create_directories(p); }, "Could not open the archive: "},
        {"empty file", [](const fs::path& p) { writeArchiveFile(p, ""); }, " is not a Vardun session archive."},
        {"text file", [](const fs::path& p) { writeArchiveFile(p, std::string(5000, 't')); },
         " is not a Vardun session archive."},
        {"another program's database",
         [](const fs::path& p) { runSql(p, "CREATE TABLE flows (x); PRAGMA application_id = 1234;"); },
         " is not a Vardun session archive."},
        {"newer format", copyThenSql("PRAGMA user_version = 4;"), "The archive was made by a newer version of Vardun."},
        {"no format version", copyThenSql("PRAGMA user_version = 0;"),
         "The archive is damaged: it has no format version"},
        {"cut in half",
         [&](const fs::path& p) { writeArchiveFile(p, std::string_view(goodBytes).substr(0, goodBytes.size() / 2)); },
         "The archive is damaged"},
        {"overwritten pages",
         [&](const fs::path& p) {
             std::string bytes = goodBytes;
             for (size_t i = 100 + 16384; i < bytes.size(); i += 97)
                 bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
             writeArchiveFile(p, bytes);
         },
         "The archive is damaged"},
        {"missing table", copyThenSql("DROP TABLE events;"), "The archive is damaged: the table “events” is missing"},
        {"a view in place of a table", copyThenSql("DROP TABLE events; CREATE VIEW events AS SELECT 1 AS flow;"),
         "The archive is damaged: “events” is not a table"},
        {"missing column", copyThenSql("ALTER TABLE flows DROP COLUMN notes;"),
         "The archive is damaged: the column “notes” of “flows” is missing"},
        {"header of a missing flow", copyThenSql("INSERT INTO headers VALUES (99, 0, 0, 'A', 'b', 0);"),
         "The archive is damaged: a row of “headers” belongs to the request of flow 99, which is not in the archive"},
        {"header of a missing response", copyThenSql("DELETE FROM messages WHERE flow = 0 AND kind = 1;"),
         "The archive is damaged: a row of “headers” belongs to the response of flow 0, which is not in the archive"},
        {"frame of a missing flow", copyThenSql("UPDATE websocket_frames SET flow = 5 WHERE position = 0;"),
         "The archive is damaged: a row of “websocket_frames” belongs to flow 5"},
        {"missing body piece", copyThenSql("DELETE FROM body_chunks WHERE flow = 2 AND kind = 0 AND position = 1;"),
         "The archive is damaged: a piece of the body of the request of flow 2 is missing"},
        {"body shorter than stored", copyThenSql("UPDATE messages SET body_length = body_length + 1 WHERE flow = 2;"),
         "The archive is damaged: the body of the request of flow 2 does not have its stored length"},
        {"bad HTTP version", copyThenSql("UPDATE messages SET version = 9 WHERE flow = 1;"),
         "The archive is damaged: request of flow 1: the value of “version” in “messages” is not valid"},
        {"bad message kind", copyThenSql("UPDATE headers SET kind = 2 WHERE flow = 0 AND kind = 0 AND position = 0;"),
         "The archive is damaged: a row: the value of “kind” in “headers” is not valid"},
        {"bad frame type", copyThenSql("UPDATE websocket_frames SET type = 11;"),
         "The archive is damaged: flow 0: the value of “type” in “websocket_frames” is not valid"},
        {"text for a number", copyThenSql("UPDATE flows SET uploaded = 'many' WHERE position = 1;"),
         "The archive is damaged: flow 1: the value of “uploaded” in “flows” is not valid"},
        {"short id", copyThenSql("UPDATE flows SET id = x'0102' WHERE position = 0;"),
         "The archive is damaged: flow 0: the value of “id” in “flows” is not valid"},
        {"line break in a header",
         copyThenSql("UPDATE headers SET value = 'a' || char(13,10) || 'X-Evil: 1' "
                     "WHERE flow = 0 AND kind = 0 AND position = 0;"),
         "The archive is damaged: request of flow 0: the value of “value” in “headers” is not valid"},
        {"space in a method", copyThenSql("UPDATE messages SET method = 'GET / HTTP/1.1' WHERE flow = 0 AND kind = 0;"),
         "The archive is damaged: request of flow 0: the value of “method” in “messages” is not valid"},
        // Found by fuzzing: a record whose sizes make SQLite give up for want of memory.
        {"damaged record sizes",
         [](const fs::path& p) {
             fs::copy_file(vardun::testing::sourceRoot() / "tests/engine/data/archive/damaged-record-sizes.vardun", p);
         },
         "Could not read the archive: out of memory"},
        {"negative mark", copyThenSql("UPDATE flows SET response_end = -5 WHERE position = 0;"),
         "The archive is damaged: flow 0: the value of “response_end” in “flows” is not valid"},
        // Only what a file gave is read as its text (format 3: the archive
        // of captured flows above is written as format 2).
        {"text of a file in a head from the wire",
         copyThenSql("UPDATE headers SET utf8_text = 1 WHERE flow = 0 AND kind = 0 AND position = 0;"
                     "PRAGMA user_version = 3;"),
         "The archive is damaged: request of flow 0: the value of “utf8_text” in “headers” is not valid"},
        {"a file's figure below zero",
         copyThenSql("UPDATE messages SET from_file = 1, file_body_size = -2 WHERE flow = 0 AND kind = 0;"
                     "PRAGMA user_version = 3;"),
         "The archive is damaged: request of flow 0: the value of “file_body_size” in “messages” is not valid"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path file = dir / ("case-" + std::to_string(i) + ".vardun");
        c.make(file);
        const Imported imported = importFlows(file);
        EXPECT_TRUE(imported.flows.empty());
        EXPECT_NE(imported.error.find(c.error), std::string::npos) << imported.error;
    }
    // The file the damaged ones were made from is sound.
    const Imported imported = importFlows(good);
    EXPECT_EQ(imported.error, "");
    EXPECT_EQ(imported.flows.size(), 3u);
}

// A session imported from a HAR file keeps, saved and opened again, what
// the file said: its header text (a browser's, and values our own file
// marks as captured UTF-8 bytes), figures and decoded bodies, written back
// alike; an archive of the format before keeps its flows as stored.
TEST(Archive, WhatAnImportedFileSaidIsKeptAndTheFormatBeforeStillOpens)
{
    const fs::path dir = scratchDirectory("vardun-archive-har");
    Imported har = importFlows(vardun::testing::sourceRoot() / "tests/engine/data/har/browser-entries.har",
                               ostra_har_import_file);
    ASSERT_EQ(har.error, "");
    const fs::path ours = dir / "ours.har";
    writeArchiveFile(ours, R"({"log": {"version": "1.2", "entries": [{"startedDateTime": "2026-12-12T08:00:00.000Z",
        "request": {"method": "GET", "url": "http://words.test/", "httpVersion": "HTTP/1.1", "headers": [
        {"name": "Host", "value": "words.test"}, {"name": "X-Word", "value": "café"}, {"name": "X-Old",
        "value": "café"}]}, "response": {"status": 0}, "_vardun": {"request": {"utf8Headers": [1]}}},
        {"startedDateTime": "2026-12-12T08:00:01.000Z", "request": {"method": "GET", "url": "http://types.test/"},
         "response": {"status": 200, "headers": [], "content": {"size": 8, "mimeType": "application/json",
         "text": "{\"a\": 1}"}}},
        {"startedDateTime": "2026-12-12T08:00:02.000Z", "request": {"method": "POST", "url": "http://part.test/",
         "headers": [{"name": "Content-Type", "value": "text/plain"}], "bodySize": 10,
         "postData": {"mimeType": "text/plain", "text": "0123"}}, "response": {"status": 200,
         "headers": [{"name": "Content-Type", "value": "text/plain"}], "content": {"size": 20, "text": "01234"}}}]}})");
    const Imported marked = importFlows(ours, ostra_har_import_file);
    ASSERT_EQ(marked.error, "");
    ASSERT_EQ(marked.flows.size(), 3u);
    ASSERT_NE(marked.flows[0]->request()->fileFacts(), nullptr);
    ASSERT_EQ(marked.flows[0]->request()->fileFacts()->utf8ByteValues, std::vector<uint32_t> {1});
    // A type only the content gave is the body's, and is kept as such.
    ASSERT_TRUE(marked.flows[1]->response()->mime);
    EXPECT_TRUE(marked.flows[1]->response()->headers.empty());
    har.flows.insert(har.flows.end(), marked.flows.begin(), marked.flows.end());
    const auto& flows = har.flows;
    ASSERT_EQ(flows.size(), 6u);

    const fs::path archive = dir / "imported.vardun";
    const Imported reopened = savedAndOpened(archive, flows);
    ASSERT_EQ(reopened.flows.size(), flows.size());
    EXPECT_EQ(formatVersion(archive), ostra::archive::kFormatVersion);
    EXPECT_EQ(queryCount(archive, "SELECT count(*) FROM file_mime_types"), 4) << "the browser's three and ours";
    // Both write the same HAR file.
    auto harOf = [&](const std::vector<std::shared_ptr<ostra::flow::Flow>>& of, const char* name) {
        EXPECT_EQ(exportHar(dir / name, of), "");
        return readArchiveFile(dir / name);
    };
    EXPECT_EQ(harOf(reopened.flows, "reopened.har"), harOf(flows, "imported.har"));

    // Format 3 as first written, without file_body_left_out: it opens, and
    // a body the file left out, or held only part of, reads as one the
    // record limit cut.
    auto leftOutBodies = [](const std::vector<std::shared_ptr<ostra::flow::Flow>>& of) {
        size_t count = 0;
        for (const auto& flow : of)
            for (const auto& m : {flow->request(), flow->response()})
                count += m && m->bodyLeftOutByFile();
        return count;
    };
    auto partlyHeldBodies = [](const std::vector<std::shared_ptr<ostra::flow::Flow>>& of) {
        size_t count = 0;
        for (const auto& flow : of)
            for (const auto& m : {flow->request(), flow->response()})
                count += m && m->bodyPartlyInFile();
        return count;
    };
    EXPECT_GT(leftOutBodies(flows), 0u);
    EXPECT_EQ(partlyHeldBodies(flows), 2u);
    EXPECT_EQ(leftOutBodies(reopened.flows), leftOutBodies(flows));
    EXPECT_EQ(partlyHeldBodies(reopened.flows), partlyHeldBodies(flows));
    // Our own HAR file says it again.
    ASSERT_EQ(exportHar(dir / "again.har", flows), "");
    const Imported harAgain = importFlows(dir / "again.har", ostra_har_import_file);
    ASSERT_EQ(harAgain.error, "");
    EXPECT_EQ(leftOutBodies(harAgain.flows), leftOutBodies(flows));
    EXPECT_EQ(partlyHeldBodies(harAgain.flows), partlyHeldBodies(flows));
    const fs::path first = dir / "first.vardun";
    fs::copy_file(archive, first, fs::copy_options::overwrite_existing);
    runSql(first, "ALTER TABLE messages DROP COLUMN file_body_left_out;");
    const Imported firstFormat = importFlows(first);
    ASSERT_EQ(firstFormat.error, "");
    ASSERT_EQ(firstFormat.flows.size(), flows.size());
    EXPECT_EQ(leftOutBodies(firstFormat.flows), 0u);
    EXPECT_EQ(partlyHeldBodies(firstFormat.flows), 0u);

    // The format before: no file facts. Its heads are as stored.
    runSql(archive, "ALTER TABLE messages DROP COLUMN from_file; ALTER TABLE messages DROP COLUMN body_decoded;"
                    "ALTER TABLE messages DROP COLUMN file_headers_size; ALTER TABLE messages DROP COLUMN "
                    "file_body_size; ALTER TABLE messages DROP COLUMN file_content_size; ALTER TABLE messages DROP "
                    "COLUMN file_compression; ALTER TABLE headers DROP COLUMN utf8_text; PRAGMA user_version = 2;");
    const Imported older = importFlows(archive);
    ASSERT_EQ(older.error, "");
    ASSERT_EQ(older.flows.size(), flows.size());
    for (size_t i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE("flow " + std::to_string(i));
        EXPECT_EQ(older.flows[i]->request()->headers, flows[i]->request()->headers);
        EXPECT_EQ(older.flows[i]->request()->fileFacts(), nullptr);
    }

    // Flows no file gave are saved in the format before, which the builds
    // before read whole.
    const fs::path captured = dir / "captured.vardun";
    const Imported again = savedAndOpened(captured, older.flows);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.flows.size(), flows.size());
    EXPECT_EQ(formatVersion(captured), 2);
    EXPECT_EQ(queryCount(captured, "SELECT count(*) FROM sqlite_schema WHERE name = 'file_mime_types'"), 0)
        << "an archive of flows no file gave is written as before";
}

TEST(Archive, TheFuzzSeedsAreSoundArchives)
{
    const auto corpus = vardun::testing::sourceRoot() / "engine/fuzz/corpus/archive";
    size_t seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        SCOPED_TRACE(entry.path().filename().string());
        const Imported imported = importFlows(entry.path());
        EXPECT_EQ(imported.error, "");
        ++seeds;
    }
    EXPECT_GE(seeds, 3u);
}

// What a file of flows is, by its first bytes whatever its name: only an
// archive of ours, and only JSON whose top-level object opens with "log".
TEST(Archive, AFileOfFlowsIsToldByWhatItHolds)
{
    const fs::path dir = scratchDirectory("vardun-archive-kind");
    ASSERT_EQ(exportFlows(dir / "saved.vardun", {webSocketFlow()}), "");
    const std::string archive = readArchiveFile(dir / "saved.vardun");
    const std::string sqlite = std::string("SQLite format 3\0", 16) + std::string(84, '\0');
    std::string foreignId = archive;
    foreignId[71] = static_cast<char>(foreignId[71] ^ 1);
    fs::create_directories(dir / "a folder");
    ASSERT_EQ(::mkfifo((dir / "a pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::optional<std::string> bytes; // none: made above, or missing
        uint8_t kind;
        const char* error; // the start of the error, when it cannot be read
    } cases[] = {
        {"archive", archive, OSTRA_FLOW_FILE_ARCHIVE, nullptr},
        {"archive's header alone", archive.substr(0, 100), OSTRA_FLOW_FILE_ARCHIVE, nullptr},
        {"cut before the application id", archive.substr(0, 70), OSTRA_FLOW_FILE_OTHER, nullptr},
        {"another application id", foreignId, OSTRA_FLOW_FILE_OTHER, nullptr},
        {"SQLite without an id", sqlite, OSTRA_FLOW_FILE_OTHER, nullptr},
        {"HAR", R"({"log":{"version":"1.2","entries":[]}})", OSTRA_FLOW_FILE_HAR, nullptr},
        {"HAR as editors write it", "\xEF\xBB\xBF\r\n  {\n\t\"log\" : {", OSTRA_FLOW_FILE_HAR, nullptr},
        {"JSON opening with another member", R"({"version": 1, "log": {}})", OSTRA_FLOW_FILE_OTHER, nullptr},
        {"a member named like it", R"({"logs": {}})", OSTRA_FLOW_FILE_OTHER, nullptr},
        {"\"log\" not a member", R"(["log", 1])", OSTRA_FLOW_FILE_OTHER, nullptr},
        {"empty", "", OSTRA_FLOW_FILE_OTHER, nullptr},
        {"a pipe nobody writes to", std::nullopt, OSTRA_FLOW_FILE_OTHER, nullptr},
        {"a folder", std::nullopt, OSTRA_FLOW_FILE_OTHER, "Could not read the file"},
        {"missing", std::nullopt, OSTRA_FLOW_FILE_OTHER, "Could not read the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / c.name;
        if (std::string_view(c.name) == "a pipe nobody writes to")
            file = dir / "a pipe";
        if (c.bytes)
            writeArchiveFile(file, *c.bytes);
        ostra_error* err = nullptr;
        EXPECT_EQ(ostra_flow_file_kind(file.c_str(), &err), c.kind);
        const std::string error = err ? takeArchiveError(err) : "";
        if (c.error)
            EXPECT_TRUE(error.starts_with(c.error) && error.find(file.string()) != std::string::npos) << error;
        else
            EXPECT_EQ(error, "");
    }
}

TEST(Archive, CsvTextOfFlowsThroughTheCEntryPoint)
{
    auto flow = webSocketFlow();
    ostra_flow handle {flow};
    ostra_flow* handles[] = {&handle};
    ostra_error* err = nullptr;
    ostra_boxed_str text = ostra_flows_export_csv(handles, 1, &err);
    ASSERT_EQ(err, nullptr);
    const std::string csv(text.ptr, text.len);
    ostra_boxed_str_free(text.ptr, text.len);
    const auto header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header, "Number,ID,Method,URL,Status,Request Time,Duration (ms),Request Size,Response Size,Client,"
                      "Client Address,Remote Address,Content Type,Error,Starred,Notes");
    EXPECT_NE(csv.find(",GET,https://chat.example.test/socket?room=1,101,2023-11-14T22:13:20.123Z,0.009,321,654,"
                       "systemd,127.0.0.1:50123,[::1]:443,,,true,\"notes with \"\"quotes\"\", commas\nand lines – "
                       "ünïcödé\"\r\n"),
              std::string::npos)
        << csv;

    ostra_flow* withNull[] = {&handle, nullptr};
    text = ostra_flows_export_csv(withNull, 2, &err);
    EXPECT_EQ(text.ptr, nullptr);
    EXPECT_EQ(takeArchiveError(err), "flow 2 is missing");
}

} // namespace
