// HAR files: flows of every kind captured through the proxy and restored
// records written as HAR 1.2 (checked against the format's schema, whose
// check is tested too) and read back; files in the styles of browsers' tools
// and other writers; refusals; the atomic write.

#include "tests/support/TestSupport.h"
#include "ProxyTestSupport.h"
#include "support/HarSchema.h"
#include "support/WebSocketOrigin.h"

#include "ffi/Boundary.h"
#include "har/HarFormat.h"
#include "har/HarReader.h"
#include "har/HarWriter.h"
#include "http/MessageFactory.h"
#include "tests/engine/support/Gzip.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <functional>
#include <limits>

namespace {

using namespace proxytest;
using ostra::flow::FlowRecord;
using ostra::flow::WebSocketDirection;
using ostra::flow::WebSocketFrame;
using ostra::flow::WebSocketFrameType;
using ostra::http::HeaderField;
using ostra::http::Message;
using FlowPtr = std::shared_ptr<ostra::flow::Flow>;

std::filesystem::path scratch()
{
    return scratchDirectory("vardun-har-test");
}

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The flows through the C entry points, as the application uses them.
bool exportThroughFfi(const std::filesystem::path& path, const std::vector<FlowPtr>& flows,
                      std::optional<uint64_t> limit, std::string* error = nullptr)
{
    std::vector<ostra_flow> handles;
    handles.reserve(flows.size());
    for (const auto& f : flows)
        handles.push_back(ostra_flow {f});
    std::vector<ostra_flow*> pointers;
    for (auto& h : handles)
        pointers.push_back(h.flow ? &h : nullptr);
    ostra_error* err = nullptr;
    const bool ok = ostra_har_export_file(path.c_str(), pointers.data(), pointers.size(), limit.has_value(),
                                          limit.value_or(0), &err);
    if (err) {
        ostra_boxed_str message = ostra_error_msg_chain(err);
        if (error)
            error->assign(message.ptr, message.len);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
    }
    return ok;
}

std::vector<FlowPtr> importThroughFfi(const std::filesystem::path& path, std::string* error = nullptr)
{
    ostra_error* err = nullptr;
    ostra_imported_flow_vec vec = ostra_har_import_file(path.c_str(), &err);
    std::vector<FlowPtr> flows;
    for (size_t i = 0; i < vec.len; ++i)
        flows.push_back(vec.ptr[i]->flow);
    ostra_archive_imported_flow_vec_free(&vec);
    if (err) {
        ostra_boxed_str message = ostra_error_msg_chain(err);
        if (error)
            error->assign(message.ptr, message.len);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
    }
    return flows;
}

std::string decodedBody(const std::shared_ptr<Message>& m)
{
    if (!m || !m->body)
        return {};
    return std::string(m->body->decoded().bytes);
}

uint64_t unrecorded(const std::shared_ptr<Message>& m)
{
    return m->body->raw().receivedLength() - m->body->raw().length();
}

void expectSameMessage(const std::shared_ptr<Message>& original, const std::shared_ptr<Message>& imported)
{
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->version, original->version);
    // A coded body comes back decoded, under its head's coding.
    EXPECT_EQ(imported->headers, original->headers);
    EXPECT_EQ(decodedBody(imported), decodedBody(original));
    EXPECT_EQ(imported->body->contentEncoding(), "");
    EXPECT_EQ(imported->body->isComplete(), original->body->isComplete());
    EXPECT_EQ(imported->isWebSocketHandshake(), original->isWebSocketHandshake());
    const auto trailersOf = [](const Message& m) {
        return m.trailers() ? m.trailers()->toVector() : std::vector<ostra::http::HeaderField> {};
    };
    EXPECT_EQ(trailersOf(*imported), trailersOf(*original));
    if (original->kind == Message::Kind::request) {
        EXPECT_EQ(imported->method, original->method);
        EXPECT_EQ(imported->uri->string(), original->uri->string());
    } else {
        EXPECT_EQ(imported->status, original->status);
        EXPECT_EQ(imported->reason(), original->reason());
    }
}

// Everything a flow carries comes back from our own file.
void expectSameFlow(const FlowRecord& a, const FlowRecord& b)
{
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.number, a.number);
    EXPECT_EQ(b.callId, a.callId);
    EXPECT_EQ(b.starred, a.starred);
    EXPECT_EQ(b.notes, a.notes);
    EXPECT_EQ(b.rulesModified, a.rulesModified);
    EXPECT_EQ(b.originalAltSvc, a.originalAltSvc);
    EXPECT_EQ(b.upgradeRequested, a.upgradeRequested);
    EXPECT_EQ(b.serverTlsVersion, a.serverTlsVersion);
    EXPECT_EQ(b.error, a.error);
    EXPECT_EQ(b.destinationAddr, a.destinationAddr);
    EXPECT_EQ(b.destinationIp, a.destinationIp);
    EXPECT_EQ(b.uploaded, a.uploaded);
    EXPECT_EQ(b.downloaded, a.downloaded);
    EXPECT_EQ(b.requestWallNanos, a.requestWallNanos);
    EXPECT_EQ(b.requestEnd, a.requestEnd);
    EXPECT_EQ(b.responseStart, a.responseStart);
    EXPECT_EQ(b.responseEnd, a.responseEnd);
    EXPECT_EQ(b.tunnelEnd, a.tunnelEnd);
    EXPECT_EQ(b.client.isLocal, a.client.isLocal);
    EXPECT_EQ(b.client.sourceAddr, a.client.sourceAddr);
    EXPECT_EQ(b.client.sourceIp, a.client.sourceIp);
    EXPECT_EQ(b.client.pid, a.client.pid);
    EXPECT_EQ(b.client.processName, a.client.processName);
    EXPECT_EQ(b.client.processPath, a.client.processPath);
    EXPECT_EQ(b.client.rootPid, a.client.rootPid);
    EXPECT_EQ(b.client.rootProcessName, a.client.rootProcessName);
    EXPECT_EQ(b.client.rootProcessPath, a.client.rootProcessPath);
    expectSameMessage(a.request, b.request);
    ASSERT_EQ(bool(b.response), bool(a.response));
    if (a.response)
        expectSameMessage(a.response, b.response);
    EXPECT_EQ(b.hasWebSocket, a.hasWebSocket);
    ASSERT_EQ(b.webSocketFrames.size(), a.webSocketFrames.size());
    for (size_t i = 0; i < a.webSocketFrames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& x = a.webSocketFrames[i];
        const auto& y = b.webSocketFrames[i];
        EXPECT_EQ(y.type, x.type);
        EXPECT_EQ(y.direction, x.direction);
        EXPECT_EQ(y.timeMillis, x.timeMillis);
        EXPECT_EQ(*y.payload, *x.payload);
        EXPECT_EQ(y.payloadTruncated, x.payloadTruncated);
    }
}

using ostra::test::gzip;

const std::string kGzipText = std::string(2000, 'z') + " and a gzip body";

// The standard routes, plus a gzip-coded answer and a binary one.
asio::awaitable<bool> harHandler(OriginConnection& c)
{
    const std::string& path = c.request().head.target;
    if (path == "/gzip") {
        const std::string body = gzip(kGzipText);
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Encoding: gzip\r\n"
                        "Set-Cookie: sid=42; Path=/; HttpOnly\r\nContent-Length: "
                        + std::to_string(body.size()) + "\r\n\r\n" + body);
        co_return true;
    }
    if (path == "/events") {
        const std::string body = "id: 1\nevent: tick\ndata: one\n\ndata: two\n\n";
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: "
                        + std::to_string(body.size()) + "\r\n\r\n" + body);
        co_return true;
    }
    if (path == "/text-trailers") {
        // An app's own header and trailers: UTF-8 bytes and ISO 8859-1 ones.
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; "
                        "filename=\"caf\xc3\xa9.txt\"\r\nX-Latin: caf\xe9\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "3\r\nabc\r\n0\r\nX-Sum: caf\xc3\xa9\r\nX-Old: caf\xe9\r\n\r\n");
        co_return true;
    }
    if (path == "/binary") {
        const std::string body("\x89PNG\r\n\x1a\n\0\xff", 10);
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 10\r\n\r\n" + body);
        co_return true;
    }
    const bool keep = co_await standardHandler(c);
    co_return keep;
}

class HarProxyTest : public ProxyTestBase {};

std::filesystem::path uploadFile()
{
    const auto path = scratch() / "upload.bin";
    writeFile(path, std::string("\0\1binary\xff", 9));
    return path;
}

TEST_F(HarProxyTest, CapturedFlowsFollowTheFormatAndImportBackWhole)
{
    Origin plain(harHandler);
    OriginTls tls(authorities().origin);
    Origin secure(harHandler, tls.context);
    const std::string base = "http://127.0.0.1:" + std::to_string(plain.port());
    const std::string secureBase = "https://localhost:" + std::to_string(secure.port());
    struct Capture {
        std::vector<std::string> curlArgs;
        std::string url;
        Kind last;
    };
    const std::vector<Capture> captures = {
        {{"-H", "Cookie: a=1; b=2", base + "/hello?x=1&y=%C3%A9"}, base + "/hello?x=1&y=%C3%A9", Kind::responseEnd},
        {{"-d", "name=J%C3%BCrgen&x=1", base + "/echo"}, base + "/echo", Kind::responseEnd},
        {{"-F", "field=value", "-F", "upload=@" + uploadFile().string() + ";type=application/octet-stream",
          base + "/echo?multipart"},
         base + "/echo?multipart",
         Kind::responseEnd},
        {{"--compressed", base + "/gzip"}, base + "/gzip", Kind::responseEnd},
        {{base + "/binary"}, base + "/binary", Kind::responseEnd},
        {{"--cacert", authorities().proxyPemPath, secureBase + "/hello"}, secureBase + "/hello", Kind::responseEnd},
        // Nothing listens there: a failed flow with the proxy's 502.
        {{"http://127.0.0.1:9/gone"}, "http://127.0.0.1:9/gone", Kind::connectFailExposed},
        // A chunked answer with a trailer, kept in our extension.
        {{base + "/chunked"}, base + "/chunked", Kind::responseEnd},
        // Header and trailer values beyond ASCII, UTF-8 and not.
        {{"-H", "X-Utf8: caf\xc3\xa9", "-H", "X-Latin: caf\xe9", base + "/text-trailers"},
         base + "/text-trailers",
         Kind::responseEnd},
    };
    std::vector<FlowPtr> flows;
    for (const auto& capture : captures) {
        SCOPED_TRACE(capture.url);
        std::vector<std::string> args = {"-x", proxyUrl()};
        args.insert(args.end(), capture.curlArgs.begin(), capture.curlArgs.end());
        runCurl(args);
        const auto events = waitForFlow(capture.url, capture.last);
        ASSERT_FALSE(events.empty());
        events[0].flow->setNumber(static_cast<int64_t>(flows.size() + 1));
        flows.push_back(events[0].flow);
    }
    flows[1]->setStarred(true);
    flows[1]->setNotes("looked at this one");

    const auto file = scratch() / "captured.har";
    std::string error;
    ASSERT_TRUE(exportThroughFfi(file, flows, std::nullopt, &error)) << error;
    EXPECT_EQ(schemaViolations(file), "");

    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"creator\": {\"name\":\"Vardun\""), std::string::npos);
    EXPECT_NE(text.find("\"mimeType\": \"application/x-www-form-urlencoded\""), std::string::npos);
    EXPECT_NE(text.find("\"value\": \"Jürgen\""), std::string::npos) << "form parameters, decoded";
    EXPECT_NE(text.find("\"encoding\": \"base64\""), std::string::npos) << "the binary body";
    EXPECT_NE(text.find("\"fileName\": \"upload.bin\""), std::string::npos) << "multipart parameters";

    const auto imported = importThroughFfi(file, &error);
    ASSERT_EQ(imported.size(), flows.size()) << error;
    for (size_t i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE(captures[i].url);
        expectSameFlow(flows[i]->record(), imported[i]->record());
    }
    // The gzip answer reads as the text it carried.
    EXPECT_EQ(decodedBody(imported[3]->response()), kGzipText);
    EXPECT_EQ(headerValue(imported[3]->response()->headers, "Set-Cookie"), "sid=42; Path=/; HttpOnly");
    EXPECT_TRUE(imported[5]->serverTlsVersion() == 2 || imported[5]->serverTlsVersion() == 3);
    EXPECT_TRUE(imported[6]->error().has_value());
    ASSERT_NE(imported[7]->response()->trailers(), nullptr);

    // Values beyond ASCII are written as a browser shows them, both "café";
    // those from UTF-8 bytes are marked, and come back as those bytes.
    const auto entry = nlohmann::json::parse(text)["log"]["entries"][8];
    for (const char* part : {"request", "response"}) {
        SCOPED_TRACE(part);
        std::vector<std::string> cafes;
        std::vector<size_t> fromUtf8;
        const auto& headers = entry[part]["headers"];
        for (size_t i = 0; i < headers.size(); ++i) {
            if (headers[i]["value"].get<std::string>().find("caf\xc3\xa9") == std::string::npos)
                continue;
            cafes.push_back(headers[i]["name"].get<std::string>());
            for (const auto& index : entry["_vardun"][part]["utf8Headers"])
                if (index == i)
                    fromUtf8.push_back(i);
        }
        EXPECT_EQ(cafes.size(), 2u) << entry[part]["headers"].dump();
        EXPECT_EQ(fromUtf8.size(), 1u) << entry["_vardun"][part].dump();
    }
    EXPECT_EQ(entry["_vardun"]["response"]["trailers"][0]["value"], "caf\xc3\xa9");
    EXPECT_EQ(entry["_vardun"]["response"]["trailers"][1]["value"], "caf\xc3\xa9");
    EXPECT_EQ(entry["_vardun"]["response"]["utf8Trailers"], nlohmann::json::array({0}));
    // They show as they did when captured: the UTF-8 bytes as their text,
    // the others a character a byte.
    for (const auto& message : {imported[8]->request(), imported[8]->response()}) {
        ostra_message* handle = ostra::http::makeMessageHandle(message);
        for (size_t i = 0; i < message->headers.size(); ++i) {
            const auto value = message->headers[i].value;
            EXPECT_EQ(ostra_message_header_value_is_utf8(handle, i), value.find("caf\xc3\xa9") != value.npos) << i;
        }
        ostra_message_free(handle);
    }

    // Written again from what was read, the file is the same.
    const auto again = scratch() / "captured-again.har";
    ASSERT_TRUE(exportThroughFfi(again, imported, std::nullopt, &error)) << error;
    EXPECT_EQ(readFile(again), text);
}

// A record with everything HAR cannot say by itself.
FlowRecord richRecord()
{
    FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.client.isLocal = false;
    r.client.sourceAddr = "[::1]:50123";
    r.client.sourceIp = "::1";
    r.client.pid = 4242;
    r.client.processName = "curl";
    r.client.processPath = "/usr/bin/curl";
    r.client.rootPid = 1;
    r.client.rootProcessName = "systemd";
    r.client.rootProcessPath = "/usr/lib/systemd/systemd";
    r.requestWallNanos = 1'765'526'400'123'456'789ull;
    r.requestEnd = 1'500'000;
    r.responseStart = 9'000'123;
    r.responseEnd = 12'345'678;
    r.tunnelEnd = 60'000'000'000;
    r.number = 17;
    r.callId = ostra::flow::makeUuid();
    r.starred = true;
    r.notes = "notes with \"quotes\" and ünïcödé";
    r.rulesModified = true;
    r.originalAltSvc = "h3=\":443\"";
    r.upgradeRequested = true;
    r.serverTlsVersion = 3;
    r.error = "the server went away";
    r.destinationAddr = "127.0.0.1:8443";
    r.destinationIp = "127.0.0.1";
    r.uploaded = 321;
    r.downloaded = 654;
    r.request = ostra::http::parseMessage(Message::Kind::request,
                                          "GET https://chat.example/socket HTTP/1.1\r\nHost: chat.example\r\n"
                                          "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                                          "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
                    .message;
    r.request->body->markComplete();
    r.response = ostra::http::parseMessage(Message::Kind::response,
                                           "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                           "Connection: Upgrade\r\nSec-WebSocket-Accept: "
                                           "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
                                           r.request.get())
                     .message;
    r.hasWebSocket = true;
    auto frame = [](WebSocketFrameType type, WebSocketDirection direction, std::string payload, bool truncated,
                    std::optional<uint64_t> time) {
        WebSocketFrame f;
        f.type = type;
        f.direction = direction;
        f.payload = std::make_shared<const std::string>(std::move(payload));
        f.payloadTruncated = truncated;
        f.timeMillis = time;
        return f;
    };
    r.webSocketFrames = {
        frame(WebSocketFrameType::text, WebSocketDirection::outbound, "hello ✓", false, 1'765'526'400'200ull),
        frame(WebSocketFrameType::binary, WebSocketDirection::inbound, std::string("\0\1\xff", 3), false,
              1'765'526'400'300ull),
        frame(WebSocketFrameType::ping, WebSocketDirection::outbound, "", false, 1'765'526'400'400ull),
        frame(WebSocketFrameType::pong, WebSocketDirection::inbound, "", false, 1'765'526'400'401ull),
        // Cut inside a character at the record limit.
        frame(WebSocketFrameType::text, WebSocketDirection::inbound, "abc\xe2\x9c", true, 1'765'526'400'500ull),
        frame(WebSocketFrameType::close, WebSocketDirection::inbound,
              std::string("\x03\xe8"
                          "bye",
                          5),
              false, 1'765'526'400'600ull),
    };
    return r;
}

FlowRecord recordOf(const std::string& requestWire, const std::optional<std::string>& responseWire, uint64_t wallNanos)
{
    FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.requestWallNanos = wallNanos;
    r.requestEnd = 1000;
    auto parsed = ostra::http::parseMessage(Message::Kind::request, requestWire);
    r.request = parsed.message;
    if (responseWire) {
        r.responseStart = 2000;
        r.responseEnd = 3000;
        r.response = ostra::http::parseMessage(Message::Kind::response, *responseWire, r.request.get()).message;
    }
    return r;
}

TEST(HarRecordTest, RestoredFlowsRoundTripThroughOurOwnFiles)
{
    std::vector<FlowRecord> records;
    records.push_back(richRecord());
    // Server-sent events with their times.
    {
        FlowRecord r = recordOf("GET http://events.example/stream HTTP/1.1\r\nHost: events.example\r\n\r\n",
                                "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 29\r\n\r\n"
                                "id: 7\nevent: tick\ndata: one\n\n\n",
                                1'765'526'401'000'000'000ull);
        ostra::http::MessageParts parts;
        parts.kind = Message::Kind::response;
        parts.status = 200;
        parts.reason = "OK";
        parts.headers = r.response->headers.toVector();
        parts.body = "id: 7\nevent: tick\ndata: one\n\n\n";
        parts.hasEvents = true;
        parts.events.push_back(std::make_shared<ostra::http::ServerSentEvent>(
            ostra::http::ServerSentEvent {"7", "tick", "one", 1'765'526'401'002ull}));
        r.response = ostra::http::buildMessage(std::move(parts), r.request.get());
        records.push_back(std::move(r));
    }
    // No response at all; a body in windows-1252 that must stay bytes; a
    // body cut at the record limit.
    records.push_back(recordOf("POST http://quiet.example/ HTTP/1.1\r\nHost: quiet.example\r\n"
                               "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Length: 4\r\n\r\ncaf\xe9",
                               std::nullopt, 1'765'526'402'000'000'000ull));
    {
        FlowRecord r = recordOf("GET http://big.example/ HTTP/1.1\r\nHost: big.example\r\n\r\n",
                                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 200000\r\n\r\n"
                                    + std::string(200000, 'b'),
                                1'765'526'403'000'000'000ull);
        r.response = ostra::http::parseMessage(Message::Kind::response,
                                               "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 200000"
                                               "\r\n\r\n"
                                                   + std::string(200000, 'b'),
                                               r.request.get(), 65536)
                         .message;
        records.push_back(std::move(r));
    }
    std::vector<FlowPtr> flows;
    for (const auto& r : records)
        flows.push_back(ostra::flow::Flow::restore(r));

    const auto file = scratch() / "restored.har";
    ostra::har::exportFile(file, flows, {});
    EXPECT_EQ(schemaViolations(file), "");
    const auto imported = ostra::har::importFile(file);
    ASSERT_EQ(imported.size(), flows.size());
    for (size_t i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE("flow " + std::to_string(i));
        expectSameFlow(flows[i]->record(), imported[i]->record());
    }
    const auto events = imported[1]->response()->events()->from(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->id, "7");
    EXPECT_EQ(events[0]->name, "tick");
    EXPECT_EQ(events[0]->data, "one");
    EXPECT_EQ(events[0]->timeMillis, 1'765'526'401'002ull);
    EXPECT_EQ(decodedBody(imported[2]->request()), "caf\xe9");
    EXPECT_FALSE(imported[2]->response());
    EXPECT_EQ(unrecorded(imported[3]->response()), 200000u - 65536u);

    // The browsers' own reading of the WebSocket messages.
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"status\": 0"), std::string::npos) << "no response, as browsers write it";
    EXPECT_NE(text.find("\"type\": \"send\""), std::string::npos);
    EXPECT_NE(text.find("\"opcode\": 2"), std::string::npos);
    EXPECT_NE(text.find("\"data\": \"AAH/\""), std::string::npos);
    EXPECT_NE(text.find("\"time\": 1765526400.2"), std::string::npos);
}

TEST(HarRecordTest, BodiesOverTheLimitAreLeftOutWithTheirSizes)
{
    const std::string big(5000, 'q');
    auto r = recordOf("POST http://limit.example/ HTTP/1.1\r\nHost: limit.example\r\nContent-Length: 5000\r\n\r\n"
                          + big,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nok!", 1'000'000'000ull);
    const auto file = scratch() / "limited.har";
    ostra::har::exportFile(file, {ostra::flow::Flow::restore(r)}, {.maximumBodyBytes = 4096});
    EXPECT_EQ(schemaViolations(file), "");
    const std::string text = readFile(file);
    EXPECT_EQ(text.find(big), std::string::npos);
    EXPECT_NE(text.find("\"bodySize\": 5000"), std::string::npos);

    const auto imported = ostra::har::importFile(file);
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(decodedBody(imported[0]->request()), "");
    EXPECT_EQ(imported[0]->request()->body->raw().receivedLength(), 5000u) << "read back as not recorded";
    EXPECT_EQ(decodedBody(imported[0]->response()), "ok!");
}

// A body the record limit cut: `content.size` is the length of what the
// server returned, which other tools read as the whole body, where it is
// known (a body without a coding); a coded body cut before its end gives
// what decoded of it. Our own mark of the cut comes back, and so does the
// file.
TEST(HarRecordTest, ACutBodysContentSizeIsWhatTheServerReturned)
{
    constexpr size_t kLimit = 64 * 1024;
    // Bytes that gzip cannot make smaller, so the coded body passes the limit.
    std::string noise(100000, '\0');
    uint32_t seed = 12345;
    for (char& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 24);
    }
    const std::string coded = gzip(noise);
    ASSERT_GT(coded.size(), kLimit);
    struct Case {
        const char* name;
        std::string response;
        bool sizeIsReceived; // else what decoded of the recorded bytes
    };
    const std::vector<Case> cases = {
        {"text without a coding",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 't'),
         true},
        {"binary without a coding",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n" + noise, true},
        {"gzip, cut before its end",
         "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\nContent-Length: "
             + std::to_string(coded.size()) + "\r\n\r\n" + coded,
         false},
    };
    std::vector<FlowPtr> flows;
    for (const auto& c : cases) {
        FlowRecord r = recordOf("GET http://cut.example/ HTTP/1.1\r\nHost: cut.example\r\n\r\n", std::nullopt,
                                1'000'000'000ull * (flows.size() + 1));
        r.responseStart = 2000;
        r.responseEnd = 3000;
        r.response = ostra::http::parseMessage(Message::Kind::response, c.response, r.request.get(), kLimit).message;
        ASSERT_TRUE(r.response->body->raw().isTruncated()) << c.name;
        flows.push_back(ostra::flow::Flow::restore(r));
    }
    const auto file = scratch() / "cut.har";
    ostra::har::exportFile(file, flows, {});
    EXPECT_EQ(schemaViolations(file), "");
    const std::string text = readFile(file);
    const auto entries = nlohmann::json::parse(text)["log"]["entries"];
    const auto imported = ostra::har::importFile(file);
    ASSERT_EQ(imported.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& original = flows[i]->response();
        const uint64_t received = original->body->raw().receivedLength();
        const uint64_t recorded = original->body->raw().length();
        const auto& response = entries[i]["response"];
        EXPECT_EQ(response["bodySize"], received);
        EXPECT_EQ(response["content"]["size"], cases[i].sizeIsReceived ? received : decodedBody(original).size());
        EXPECT_EQ(entries[i]["_vardun"]["response"]["unrecordedBytes"], received - recorded);
        EXPECT_EQ(unrecorded(imported[i]->response()), received - recorded);
        EXPECT_TRUE(imported[i]->response()->body->raw().isTruncated());
    }
    const auto again = scratch() / "cut-again.har";
    ostra::har::exportFile(again, imported, {});
    EXPECT_TRUE(readFile(again) == text) << "written again from what was read, the file is the same";
}

// The decoder's limit lowered for one test, so that a small body passes it
// the way a bomb passes the real one.
struct DecodedLimit {
    explicit DecodedLimit(size_t bytes) { ostra::http::MessageBody::setDecodedLimitBytesForTesting(bytes); }
    ~DecodedLimit()
    {
        ostra::http::MessageBody::setDecodedLimitBytesForTesting(ostra::http::MessageBody::kDecodedLimitBytes);
    }
};

// Binary bodies go as base64; a coded body that decodes past the decoder's
// limit goes as received, coding and all, and says so; sizes are never the
// limit; our import gives the same bytes back and a second export the same
// bodies.
TEST(HarRecordTest, BinaryAndUndecodedBodiesRoundTripAsBase64)
{
    constexpr size_t kLimit = 64 * 1024;
    const DecodedLimit limit(kLimit);
    const std::string zeros(100000, '\0');
    const std::string bomb = gzip(std::string(4 * kLimit, '\0'));
    const std::string smallJson = gzip(R"({"ok": true})");
    // Not coded, so written whole whatever the limit; every escape JSON has,
    // across the writer's 64 KiB pieces.
    std::string text;
    while (text.size() < 3 * kLimit)
        text += "line \"quoted\" \\ back\tslash caf\xc3\xa9 \x01 and more words to pass 64 bytes\r\n";
    std::vector<FlowPtr> flows;
    for (const auto& r : {
             recordOf("POST http://bin.example/ HTTP/1.1\r\nHost: bin.example\r\nContent-Type: "
                      "application/octet-stream\r\nContent-Length: 100000\r\n\r\n"
                          + zeros,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n"
                          + zeros,
                      1'000'000'000ull),
             recordOf("POST http://bomb.example/ HTTP/1.1\r\nHost: bomb.example\r\nContent-Encoding: gzip\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                          + std::to_string(bomb.size()) + "\r\n\r\n" + bomb,
                      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: "
                          + std::to_string(bomb.size()) + "\r\n\r\n" + bomb,
                      2'000'000'000ull),
             recordOf("GET http://fine.example/ HTTP/1.1\r\nHost: fine.example\r\n\r\n",
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: "
                          + std::to_string(smallJson.size()) + "\r\n\r\n" + smallJson,
                      3'000'000'000ull),
             recordOf("GET http://long.example/ HTTP/1.1\r\nHost: long.example\r\n\r\n",
                      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size())
                          + "\r\n\r\n" + text,
                      4'000'000'000ull),
         })
        flows.push_back(ostra::flow::Flow::restore(r));

    const auto file = scratch() / "binary.har";
    ostra::har::exportFile(file, flows, {});
    EXPECT_EQ(schemaViolations(file), "");
    const std::string written = readFile(file);
    EXPECT_EQ(written.find("\\u0000"), std::string::npos) << "binary bytes are never escaped one by one";
    auto json = nlohmann::json::parse(written);
    auto& entries = json["log"]["entries"];
    ASSERT_EQ(entries.size(), 4u);

    const auto& binary = entries[0];
    EXPECT_EQ(binary["request"]["postData"]["encoding"], "base64");
    EXPECT_EQ(binary["response"]["content"]["encoding"], "base64");
    EXPECT_EQ(binary["response"]["content"]["size"], zeros.size());
    EXPECT_TRUE(ostra::har::base64Decode(binary["response"]["content"].value("text", "")) == zeros);

    for (const auto& [name, body] : {std::pair {"request", entries[1]["request"]["postData"]},
                                     std::pair {"response", entries[1]["response"]["content"]}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(body["encoding"], "base64");
        EXPECT_TRUE(ostra::har::base64Decode(body.value("text", "")) == bomb) << "as received";
        EXPECT_NE(body.value("comment", "").find("Not decoded"), std::string::npos);
        EXPECT_FALSE(body.contains("params")) << "a form that was not decoded has no fields to give";
        EXPECT_EQ(entries[1]["_vardun"][name]["contentEncoded"], true);
    }
    const auto& bombContent = entries[1]["response"]["content"];
    EXPECT_EQ(bombContent["size"], bomb.size()) << "the size of what the text holds, never the limit";
    EXPECT_FALSE(bombContent.contains("compression"));
    EXPECT_EQ(entries[1]["response"]["bodySize"], bomb.size());

    const auto& fine = entries[2]["response"]["content"];
    EXPECT_EQ(fine["text"], R"({"ok": true})");
    EXPECT_FALSE(fine.contains("encoding"));
    EXPECT_FALSE(fine.contains("comment"));
    EXPECT_TRUE(entries[3]["response"]["content"]["text"] == text);

    const auto imported = ostra::har::importFile(file);
    ASSERT_EQ(imported.size(), flows.size());
    EXPECT_TRUE(decodedBody(imported[0]->request()) == zeros);
    EXPECT_TRUE(decodedBody(imported[0]->response()) == zeros);
    for (const auto& m : {imported[1]->request(), imported[1]->response()}) {
        EXPECT_EQ(m->body->contentEncoding(), "gzip");
        const auto raw = m->body->raw().snapshot();
        EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(raw.storage.get()), raw.length) == bomb);
        EXPECT_TRUE(m->body->decoded().capped);
    }
    EXPECT_EQ(decodedBody(imported[2]->response()), R"({"ok": true})");
    EXPECT_TRUE(decodedBody(imported[3]->response()) == text);

    const auto again = scratch() / "binary-again.har";
    ostra::har::exportFile(again, imported, {});
    auto second = nlohmann::json::parse(readFile(again));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_TRUE(second["log"]["entries"][i]["response"]["content"] == entries[i]["response"]["content"]);
        EXPECT_TRUE(second["log"]["entries"][i]["request"].value("postData", nlohmann::json())
                    == entries[i]["request"].value("postData", nlohmann::json()));
    }
}

// Request targets of every form: each URL written is an absolute URI that
// browsers read, and our import gives the flow's own URL back.
TEST(HarRecordTest, EveryRequestTargetIsWrittenAsAUriAndReadBackAsItWas)
{
    struct Case {
        const char* method;
        std::string target;
        std::optional<std::string> host;
        std::optional<std::string> destination;
        std::string url; // as written
    };
    const Case cases[] = {
        {"GET", "http://a.example/p?q=%C3%A9&x=1", {}, {}, "http://a.example/p?q=%C3%A9&x=1"},
        {"GET", "http://a.example/p[1]?q={x}|y^z#top", {}, {}, "http://a.example/p%5B1%5D?q=%7Bx%7D%7Cy%5Ez"},
        {"GET", "http://a.example/caf\xc3\xa9/100%", {}, {}, "http://a.example/caf%C3%A9/100%25"},
        {"GET", "http://[::1]:8080/v6", {}, {}, "http://[::1]:8080/v6"},
        {"GET", "/no-host", {}, "127.0.0.1:8080", "http://127.0.0.1:8080/no-host"},
        {"GET", "/no-host", {}, {}, "http://invalid/no-host"},
        {"GET", "relative", "a.example", {}, "http://a.example/relative"},
        {"OPTIONS", "*", "a.example", {}, "http://a.example"},
        {"CONNECT", "a.example:443", {}, {}, "https://a.example:443"},
        {"CONNECT", "[::1]:8443", {}, {}, "https://[::1]:8443"},
        {"CONNECT", "no-port.example", {}, {}, "https://no-port.example"},
        {"CONNECT", "bad|target:1", {}, {}, "https://bad%7Ctarget:1"},
        // sub-delimiters stay, and so do escapes; a lone "%" does not
        {"GET",
         "http://a.example/p;a=1,b!$&'()*+=~-._:@/x?y=z/?:@",
         {},
         {},
         "http://a.example/p;a=1,b!$&'()*+=~-._:@/x?y=z/?:@"},
        {"GET", "http://a.example/%41%zz%4?%4a%", {}, {}, "http://a.example/%41%25zz%254?%4a%25"},
    };
    std::vector<FlowPtr> flows;
    for (const Case& c : cases) {
        FlowRecord r;
        r.id = ostra::flow::makeUuid();
        r.requestWallNanos = 1'765'526'400'000'000'000ull;
        r.destinationAddr = c.destination;
        ostra::http::MessageParts parts;
        parts.kind = Message::Kind::request;
        parts.method = c.method;
        parts.url = c.target;
        if (c.host)
            parts.headers.push_back({"Host", *c.host});
        parts.bodyComplete = true;
        r.request = ostra::http::buildMessage(std::move(parts));
        flows.push_back(ostra::flow::Flow::restore(std::move(r)));
    }
    const auto file = scratch() / "targets.har";
    ostra::har::exportFile(file, flows, {});
    EXPECT_EQ(schemaViolations(file), "");
    const std::string text = readFile(file);
    const auto imported = ostra::har::importFile(file);
    ASSERT_EQ(imported.size(), flows.size());
    for (size_t i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE(cases[i].target);
        EXPECT_NE(text.find("\"url\": \"" + cases[i].url + "\""), std::string::npos);
        const auto& original = *flows[i]->request()->uri;
        const auto& back = *imported[i]->request()->uri;
        EXPECT_EQ(back.string(), original.string());
        EXPECT_EQ(back.form(), original.form());
        EXPECT_EQ(back.path(), original.path());
    }
}

// What kind of flow a flow is, as our own import must give it back.
struct FlowKind {
    std::string method;
    std::string url; // as the flow shows it: a CONNECT's "host:port"
    bool authorityForm = false;
    bool upgradeRequested = false; // a tunnel, or a protocol switch asked for
    bool answered = false;
    std::optional<std::string> error;
    size_t webSocketMessages = 0;
    size_t events = 0;
    bool operator==(const FlowKind&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FlowKind& k)
{
    return out << k.method << " " << k.url << (k.authorityForm ? " (authority)" : "")
               << (k.upgradeRequested ? " upgrade" : "") << (k.answered ? " answered" : " unanswered")
               << " error=" << k.error.value_or("-") << " ws=" << k.webSocketMessages << " events=" << k.events;
}

FlowKind kindOf(const FlowPtr& f)
{
    const FlowRecord r = f->record();
    FlowKind k;
    k.method = r.request->method;
    k.url = r.request->uri->string();
    k.authorityForm = r.request->uri->form() == ostra::Uri::Form::authority;
    k.upgradeRequested = r.upgradeRequested;
    k.answered = r.response != nullptr;
    k.error = r.error;
    k.webSocketMessages = r.webSocketFrames.size();
    if (r.response && r.response->events())
        k.events = r.response->events()->from(0).size();
    return k;
}

// The flow of `url` once it ended with an error, whatever answer the client
// got (the tunnel's "established", a refusal, or none).
FlowPtr failedFlow(const std::string& url)
{
    FlowPtr found;
    ostra::flow::Uuid id {};
    EngineEvents::shared().waitUntil([&](const std::vector<EngineEvent>& events) {
        for (const auto& e : events) {
            if (!found && e.flow && e.request && e.request->uri && e.request->uri->string() == url) {
                found = e.flow;
                id = e.id;
            }
        }
        if (!found || !found->error())
            return false;
        for (const auto& e : events) {
            if (e.id == id
                && (e.kind == Kind::connectFailExposed || e.kind == Kind::responseEnd || e.kind == Kind::tunnelEnd))
                return true;
        }
        return false;
    });
    return found && found->error() ? found : nullptr;
}

// Every kind of flow in one file: each entry follows the format (a tunnel's
// URL too), and the import gives each flow back as the kind it was.
TEST_F(HarProxyTest, EveryKindOfFlowFollowsTheFormatAndComesBackAsItsKind)
{
    Origin plain(harHandler);
    OriginTls tls(authorities().origin);
    Origin secure(harHandler, tls.context);
    EchoWebSocketOrigin webSocketOrigin(EchoOptions {});
    const std::string plainAuthority = "127.0.0.1:" + std::to_string(plain.port());
    const std::string base = "http://" + plainAuthority;
    const std::string secureUrl = "https://localhost:" + std::to_string(secure.port()) + "/hello";
    const std::string webSocketUrl = "http://127.0.0.1:" + std::to_string(webSocketOrigin.port()) + "/ws";

    struct Case {
        const char* name;
        std::function<FlowPtr()> capture;
        FlowKind expected;
        // A refused tunnel is answered "established" or refused, as the
        // proxy chooses; what its capture says of that stands.
        bool answerVaries = false;
    };
    const std::vector<Case> cases = {
        {"a relayed tunnel",
         [&]() -> FlowPtr {
             {
                 RawClient client(port_);
                 const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
                 EXPECT_TRUE(
                     client.send("CONNECT " + plainAuthority + " HTTP/1.1\r\nHost: " + plainAuthority + "\r\n\r\n"));
                 EXPECT_EQ(client.receiveExactly(established.size()), established);
                 // Not TLS: the proxy relays the bytes as they are.
                 EXPECT_TRUE(
                     client.send("GET /hello HTTP/1.1\r\nHost: " + plainAuthority + "\r\nConnection: close\r\n\r\n"));
                 const auto response = client.readResponse();
                 EXPECT_TRUE(response && response->body == "hello, world");
                 client.shutdownSend();
                 EXPECT_TRUE(client.closedByPeer());
             }
             const auto events = waitForFlow(plainAuthority, Kind::tunnelEnd);
             return events.empty() ? nullptr : events[0].flow;
         },
         {"CONNECT", plainAuthority, true, true, true, std::nullopt, 0, 0}},
        {"a tunnel to a closed port",
         [&]() -> FlowPtr {
             {
                 RawClient client(port_);
                 // The first bytes are not TLS: the proxy must reach the server.
                 EXPECT_TRUE(client.send("CONNECT 127.0.0.1:9 HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\nping"));
                 client.closedByPeer();
             }
             return failedFlow("127.0.0.1:9");
         },
         {"CONNECT", "127.0.0.1:9", true, true, false, "", 0, 0},
         true},
        {"a WebSocket",
         [&]() -> FlowPtr {
             {
                 asio::io_context io;
                 tcp::socket socket(io);
                 socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
                 websocket::stream<tcp::socket> ws(std::move(socket));
                 ws.handshake("127.0.0.1:" + std::to_string(webSocketOrigin.port()), webSocketUrl);
                 ws.text(true);
                 ws.write(asio::buffer(std::string("hello, server")));
                 beast::flat_buffer buffer;
                 ws.read(buffer);
                 EXPECT_EQ(beast::buffers_to_string(buffer.data()), "hello, server");
                 ws.close(websocket::close_code::normal);
             }
             const auto events = waitForFlow(webSocketUrl, Kind::tunnelEnd);
             return events.empty() ? nullptr : events[0].flow;
         },
         // A message and a close each way.
         {"GET", webSocketUrl, false, true, true, std::nullopt, 4, 0}},
        {"an event stream",
         [&]() -> FlowPtr {
             runCurl({"-x", proxyUrl(), base + "/events"});
             const auto events = waitForFlow(base + "/events", Kind::responseEnd);
             return events.empty() ? nullptr : events[0].flow;
         },
         {"GET", base + "/events", false, false, true, std::nullopt, 0, 2}},
        {"intercepted HTTPS",
         [&]() -> FlowPtr {
             runCurl({"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, secureUrl});
             const auto events = waitForFlow(secureUrl, Kind::responseEnd);
             return events.empty() ? nullptr : events[0].flow;
         },
         {"GET", secureUrl, false, false, true, std::nullopt, 0, 0}},
        {"plain HTTP",
         [&]() -> FlowPtr {
             runCurl({"-x", proxyUrl(), base + "/hello?x=1"});
             const auto events = waitForFlow(base + "/hello?x=1", Kind::responseEnd);
             return events.empty() ? nullptr : events[0].flow;
         },
         {"GET", base + "/hello?x=1", false, false, true, std::nullopt, 0, 0}},
        {"a refused connection, answered by the proxy",
         [&]() -> FlowPtr {
             runCurl({"-x", proxyUrl(), "http://127.0.0.1:9/gone"});
             return failedFlow("http://127.0.0.1:9/gone");
         },
         {"GET", "http://127.0.0.1:9/gone", false, false, true, "", 0, 0}},
        {"a failure without any answer",
         [&]() -> FlowPtr {
             FlowRecord r = recordOf("GET http://quiet.example/ HTTP/1.1\r\nHost: quiet.example\r\n\r\n", std::nullopt,
                                     1'765'526'402'000'000'000ull);
             r.error = "the connection to the server failed";
             return ostra::flow::Flow::restore(std::move(r));
         },
         {"GET", "http://quiet.example/", false, false, false, "the connection to the server failed", 0, 0}},
    };
    // Flows imported from another tool's file: its tunnel and its failure.
    const auto foreign = ostra::har::importBytes(R"({"log": {"version": "1.2", "entries": [
  {"startedDateTime": "2025-12-12T08:00:00Z", "time": 5,
   "request": {"method": "CONNECT", "url": "https://tunnel.example:8443/", "headers": []},
   "response": {"status": 200, "statusText": "Connection established", "headers": []}},
  {"startedDateTime": "2025-12-12T08:00:01Z", "time": -1,
   "request": {"method": "GET", "url": "https://down.example/", "headers": []},
   "response": {"status": 0, "headers": [], "_error": "net::ERR_CONNECTION_REFUSED"}}]}})");
    ASSERT_EQ(foreign.size(), 2u);

    std::vector<FlowPtr> flows;
    std::vector<FlowKind> expected;
    std::vector<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const FlowPtr flow = c.capture();
        ASSERT_TRUE(flow);
        FlowKind want = c.expected;
        if (want.error && want.error->empty())
            want.error = flow->error(); // the system's words
        if (c.answerVaries) {
            want.answered = flow->response() != nullptr;
            want.upgradeRequested = flow->isUpgradeRequested();
        }
        EXPECT_EQ(kindOf(flow), want);
        flows.push_back(flow);
        expected.push_back(want);
        names.push_back(c.name);
    }
    flows.insert(flows.end(), foreign.begin(), foreign.end());
    expected.push_back({"CONNECT", "tunnel.example:8443", true, true, true, std::nullopt, 0, 0});
    expected.push_back({"GET", "https://down.example/", false, false, false, "net::ERR_CONNECTION_REFUSED", 0, 0});
    names.insert(names.end(), {"another tool's tunnel", "another tool's failure"});

    const auto file = scratch() / "kinds.har";
    std::string error;
    ASSERT_TRUE(exportThroughFfi(file, flows, std::nullopt, &error)) << error;
    EXPECT_EQ(schemaViolations(file), "");
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\"url\": \"https://" + plainAuthority + "\""), std::string::npos) << "the tunnel's URL";

    const auto imported = importThroughFfi(file, &error);
    ASSERT_EQ(imported.size(), flows.size()) << error;
    for (size_t i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(kindOf(flows[i]), expected[i]);
        EXPECT_EQ(kindOf(imported[i]), expected[i]);
        expectSameFlow(flows[i]->record(), imported[i]->record());
    }
}

// The check our exports go through must itself catch what the format
// forbids, a CONNECT's authority as its URL first.
TEST(HarSchemaTest, TheCheckCatchesWhatTheFormatForbids)
{
    struct Case {
        const char* name;
        std::string method = "GET";
        std::string url = "http://a.example/p?q=1";
        std::string time = "3.5";
        std::string send = "1";
        std::string content = R"("size": 0, "mimeType": "text/plain")";
        std::string status = "200";
        const char* violation = nullptr; // nothing: valid
    };
    const Case cases[] = {
        {"valid"},
        {"a tunnel's URL", "CONNECT", "https://127.0.0.1:43455"},
        {"data URLs are URIs", "GET", "data:text/plain,hi"},
        {"an authority for a URL", "CONNECT", "127.0.0.1:43455", "3.5", "1", {}, "200", "is not a 'uri'"},
        {"a host name and port for a URL", "CONNECT", "localhost:8443", "3.5", "1", {}, "200", "does not match"},
        {"a path for a URL", "GET", "/p?q=1", "3.5", "1", {}, "200", "is not a 'uri'"},
        {"a space in a URL", "GET", "http://a.example/a b", "3.5", "1", {}, "200", "is not a 'uri'"},
        {"a fragment", "GET", "http://a.example/#top", "3.5", "1", {}, "200", "does not match"},
        {"text that is not ASCII", "GET", "http://a.example/\u00e9", "3.5", "1", {}, "200", "is not a 'uri'"},
        {"a negative time", "GET", "http://a.example/", "-1", "1", {}, "200", "less than the minimum"},
        {"a negative part", "GET", "http://a.example/", "2.5", "-1", {}, "200", "less than the minimum"},
        {"a time that is not the sum", "GET", "http://a.example/", "4", "1", {}, "200", "not the sum"},
        {"content without its type", "GET", "http://a.example/", "3.5", "1", R"("size": 0)", "200",
         "'mimeType' is a required property"},
        {"a negative status", "GET", "http://a.example/", "3.5", "1", {}, "-1", "less than the minimum"},
    };
    // One file, an entry a case: one run of the validator.
    std::string document = R"({"log": {"version": "1.2", "creator": {"name": "t", "version": "1"}, "entries": [)";
    for (const Case& c : cases) {
        const std::string content = c.content.empty() ? R"("size": 0, "mimeType": "text/plain")" : c.content;
        document += std::string(&c == cases ? "" : ",") + R"({"startedDateTime": "2026-12-12T08:00:00.000Z",
  "time": )" + c.time
                    + R"(,
  "request": {"method": ")"
                    + c.method + R"(", "url": ")" + c.url + R"(", "httpVersion": "HTTP/1.1",
              "cookies": [], "headers": [], "queryString": [], "headersSize": -1, "bodySize": 0},
  "response": {"status": )"
                    + c.status + R"(, "statusText": "", "httpVersion": "HTTP/1.1", "cookies": [],
               "headers": [], "content": {)"
                    + content + R"(}, "redirectURL": "", "headersSize": -1,
               "bodySize": 0},
  "cache": {}, "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, "send": )"
                    + c.send + R"(,
                           "wait": 2, "receive": 0.5}})";
    }
    const auto file = scratch() / "schema-cases.har";
    writeFile(file, document + "]}}");
    std::map<size_t, std::string> violations; // by entry
    std::istringstream lines(schemaViolations(file, 1000));
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.rfind(" at log/entries/");
        ASSERT_NE(at, std::string::npos) << line;
        violations[std::stoul(line.substr(at + 16))] += line + "\n";
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (!cases[i].violation)
            EXPECT_EQ(violations[i], "");
        else
            EXPECT_NE(violations[i].find(cases[i].violation), std::string::npos) << violations[i];
    }
}

// ---- Files of other tools ------------------------------------------------------

struct ImportCase {
    const char* name;
    std::string document;
    std::function<void(const std::vector<FlowPtr>&)> check;
};

std::string header(const std::shared_ptr<Message>& m, std::string_view name)
{
    const auto value = m ? m->header(name) : std::nullopt;
    return value ? std::string(*value) : std::string("<none>");
}

std::vector<ImportCase> importCases()
{
    std::vector<ImportCase> cases;
    cases.push_back({"Chrome with WebSocket messages, base64 content and an offset date",
                     R"({"log": {"version": "1.2", "creator": {"name": "WebInspector", "version": "537.36"},
  "pages": [{"startedDateTime": "2025-12-12T08:00:00.000Z", "id": "page_1", "title": "https://app.example/",
             "pageTimings": {"onContentLoad": 120.5, "onLoad": 300.1}}],
  "entries": [
   {"_initiator": {"type": "other"}, "_priority": "VeryHigh", "_resourceType": "document", "cache": {},
    "connection": "443", "pageref": "page_1",
    "request": {"method": "GET", "url": "https://app.example/index.html?q=1", "httpVersion": "http/2.0",
      "headers": [{"name": ":method", "value": "GET"}, {"name": ":authority", "value": "app.example"},
                  {"name": "accept", "value": "text/html"}, {"name": "cookie", "value": "sid=abc"}],
      "queryString": [{"name": "q", "value": "1"}],
      "cookies": [{"name": "sid", "value": "abc", "path": "/", "domain": "app.example",
                   "expires": "2027-01-01T00:00:00.000Z", "httpOnly": false, "secure": true}],
      "headersSize": -1, "bodySize": 0},
    "response": {"status": 200, "statusText": "", "httpVersion": "http/2.0",
      "headers": [{"name": "content-type", "value": "text/html; charset=utf-8"},
                  {"name": "content-encoding", "value": "br"}, {"name": "content-length", "value": "9"}],
      "cookies": [], "content": {"size": 12, "mimeType": "text/html", "compression": 3,
                                 "text": "PGgxPkjDqTwvaDE+", "encoding": "base64"},
      "redirectURL": "", "headersSize": -1, "bodySize": 9, "_transferSize": 120, "_error": null},
    "serverIPAddress": "[2001:db8::1]", "startedDateTime": "2025-12-12T09:00:00.250+01:00", "time": 18.25,
    "timings": {"blocked": 1.5, "dns": -1, "ssl": 2, "connect": 4, "send": 0.5, "wait": 10, "receive": 2.25,
                "_blocked_queueing": 1}},
   {"startedDateTime": "2025-12-12T08:00:01.000Z", "time": 5, "cache": {},
    "request": {"method": "GET", "url": "wss://app.example/live", "httpVersion": "HTTP/1.1",
      "headers": [{"name": "Upgrade", "value": "websocket"}, {"name": "Connection", "value": "Upgrade"},
                  {"name": ":path", "value": "/not-in-http1"},
                  {"name": "Sec-WebSocket-Key", "value": "dGhlIHNhbXBsZSBub25jZQ=="},
                  {"name": "Sec-WebSocket-Version", "value": "13"}],
      "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 0},
    "response": {"status": 101, "statusText": "Switching Protocols", "httpVersion": "HTTP/1.1",
      "headers": [{"name": "Upgrade", "value": "websocket"}, {"name": "Connection", "value": "Upgrade"}],
      "cookies": [], "content": {"size": 0, "mimeType": "x-unknown"}, "redirectURL": "",
      "headersSize": -1, "bodySize": 0},
    "timings": {"blocked": -1, "dns": -1, "connect": -1, "send": 0, "wait": 5, "receive": 0, "ssl": -1},
    "_resourceType": "websocket",
    "_webSocketMessages": [
      {"type": "send", "time": 1765526401.5, "opcode": 1, "data": "hello"},
      {"type": "receive", "time": 1765526401.625, "opcode": 2, "data": "AAH/"},
      {"type": "receive", "time": 1765526401.75, "opcode": 9, "data": ""},
      {"type": "receive", "time": 1765526401.8, "opcode": 8, "data": ""},
      {"type": "response", "time": 1765526401.9, "opcode": 1, "data": "not a direction"}]}
  ]}})",
                     [](const std::vector<FlowPtr>& flows) {
                         ASSERT_EQ(flows.size(), 2u);
                         const auto& page = flows[0];
                         EXPECT_EQ(page->requestTimeNanos(), 1'765'526'400'250'000'000ull);
                         EXPECT_EQ(page->request()->version, ostra::http::HttpVersion::http2);
                         EXPECT_EQ(page->request()->uri->string(), "https://app.example/index.html?q=1");
                         // An HTTP/2 head keeps its pseudo-fields, as a captured one does.
                         EXPECT_EQ(page->request()->headers, (std::vector<HeaderField> {{":method", "GET"},
                                                                                        {":authority", "app.example"},
                                                                                        {"accept", "text/html"},
                                                                                        {"cookie", "sid=abc"}}));
                         EXPECT_EQ(decodedBody(page->response()), "<h1>Hé</h1>");
                         EXPECT_EQ(header(page->response(), "content-encoding"), "br");
                         EXPECT_EQ(page->response()->body->contentEncoding(), "") << "held decoded";
                         EXPECT_EQ(page->destinationIp(), "2001:db8::1");
                         EXPECT_EQ(page->destinationAddr(), "[2001:db8::1]:443");
                         const auto r = page->record();
                         EXPECT_EQ(r.requestEnd, 6'000'000);
                         EXPECT_EQ(r.responseStart, 16'000'000);
                         EXPECT_EQ(r.responseEnd, 18'250'000);
                         EXPECT_FALSE(page->error().has_value()) << "a null _error is no error";

                         const auto& socket = flows[1];
                         EXPECT_TRUE(socket->isUpgradeRequested());
                         EXPECT_TRUE(socket->request()->isWebSocketHandshake());
                         EXPECT_EQ(header(socket->request(), ":path"), "<none>") << "no pseudo-field in HTTP/1.1";
                         ASSERT_TRUE(socket->webSocket());
                         const auto frames = socket->webSocket()->from(0);
                         ASSERT_EQ(frames.size(), 4u);
                         EXPECT_EQ(frames[0].direction, WebSocketDirection::outbound);
                         EXPECT_EQ(*frames[0].payload, "hello");
                         EXPECT_EQ(frames[0].timeMillis, 1'765'526'401'500ull);
                         EXPECT_EQ(frames[1].type, WebSocketFrameType::binary);
                         EXPECT_EQ(*frames[1].payload, std::string("\0\1\xff", 3));
                         EXPECT_EQ(frames[2].type, WebSocketFrameType::ping);
                         EXPECT_EQ(frames[3].type, WebSocketFrameType::close);
                     }});
    cases.push_back({"Firefox with missing optional fields, -1 timings and a form without text",
                     R"({"log": {"version": "1.2", "creator": {"name": "Firefox", "version": "133.0"},
  "browser": {"name": "Firefox", "version": "133.0"},
  "entries": [
   {"startedDateTime": "2025-12-12T08:00:00.123+00:00", "time": 42, "comment": "my note",
    "request": {"bodySize": 7, "method": "POST", "url": "http://forms.example/submit",
      "httpVersion": "HTTP/1.1", "headers": [{"name": "Host", "value": "forms.example"}],
      "cookies": [{"name": "a", "value": "1"}, {"name": "b", "value": "2"}],
      "queryString": [], "headersSize": 120,
      "postData": {"mimeType": "application/x-www-form-urlencoded",
                   "params": [{"name": "who", "value": "J r"}, {"name": "x", "value": "1&2"}]}},
    "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1",
      "headers": [{"name": "Set-Cookie", "value": "s=1"}], "cookies": [],
      "content": {"mimeType": "image/png", "size": 1234},
      "redirectURL": "", "headersSize": 80, "bodySize": 1234},
    "cache": {}, "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, "send": 0, "wait": 0,
                             "receive": 0}}]}})",
                     [](const std::vector<FlowPtr>& flows) {
                         ASSERT_EQ(flows.size(), 1u);
                         const auto& f = flows[0];
                         EXPECT_EQ(f->requestTimeNanos(), 1'765'526'400'123'000'000ull);
                         EXPECT_EQ(f->notes(), "my note");
                         EXPECT_EQ(header(f->request(), "Cookie"), "a=1; b=2");
                         EXPECT_EQ(header(f->request(), "Content-Type"), "application/x-www-form-urlencoded");
                         EXPECT_EQ(decodedBody(f->request()), "who=J+r&x=1%262");
                         // The type only the content gave is the body's, not a header.
                         EXPECT_EQ(header(f->response(), "Content-Type"), "<none>");
                         EXPECT_EQ(f->response()->mime->essence(), "image/png");
                         EXPECT_EQ(decodedBody(f->response()), "");
                         EXPECT_EQ(f->response()->body->raw().receivedLength(), 1234u) << "not recorded";
                         const auto r = f->record();
                         EXPECT_EQ(r.responseEnd, 42'000'000) << "only the total is known";
                         EXPECT_EQ(r.uploaded, 127);
                         EXPECT_EQ(r.downloaded, 80 + 1234);
                     }});
    cases.push_back({"form fields of any text",
                     R"({"log": {"entries": [{"request": {"method": "POST", "url": "http://forms.example/",
      "postData": {"mimeType": "application/x-www-form-urlencoded",
                   "params": [{"name": "AZaz09-._*~", "value": "\u00e9 !'()+&=%/?#\u0001\u007f"},
                              {"name": "", "value": ""}]}}}]}})",
                     [](const std::vector<FlowPtr>& flows) {
                         ASSERT_EQ(flows.size(), 1u);
                         EXPECT_EQ(decodedBody(flows[0]->request()),
                                   "AZaz09-._*%7E=%C3%A9+%21%27%28%29%2B%26%3D%25%2F%3F%23%01%7F&=");
                     }});
    cases.push_back({"fields a parser would not let through",
                     R"({"log": {"entries": [{"request": {"url": "http://a.example/a b", "headers": [
      {"name": "X-Ok", "value": "one\r\nX-Smuggled: two"}, {"name": "Bad Name", "value": "1"},
      {"name": "", "value": "1"}, {"name": "X-Number", "value": 42}]}}]}})",
                     [](const std::vector<FlowPtr>& flows) {
                         ASSERT_EQ(flows.size(), 1u);
                         EXPECT_EQ(flows[0]->request()->headers,
                                   (std::vector<HeaderField> {{"X-Ok", "one  X-Smuggled: two"}, {"X-Number", "42"}}));
                         EXPECT_EQ(flows[0]->request()->uri->string(), "http://a.example/a%20b");
                         EXPECT_FALSE(flows[0]->response());
                     }});
    cases.push_back(
        {"the least a file can hold",
         R"({"log": {"entries": [{"request": {"url": "http://example.test/"}, "response": {"status": 204}}]}})",
         [](const std::vector<FlowPtr>& flows) {
             ASSERT_EQ(flows.size(), 1u);
             EXPECT_EQ(flows[0]->request()->method, "GET");
             EXPECT_EQ(flows[0]->response()->status, 204);
             EXPECT_EQ(flows[0]->requestTimeNanos(), 0u);
             EXPECT_TRUE(flows[0]->response()->body->isComplete());
         }});
    cases.push_back(
        {"text that is not UTF-8, lone surrogates and raw control characters",
         "{\"log\": {\"entries\": [{\"startedDateTime\": \"2025-12-12 08:00:00\", "
         "\"request\": {\"method\": \"GET\", \"url\": \"http://legacy.example/\", "
         "\"headers\": [{\"name\": \"X-Name\", \"value\": \"caf\xe9\"}]}, "
         "\"response\": {\"status\": 200, \"statusText\": \"OK\", \"headers\": [], "
         "\"content\": {\"mimeType\": \"text/plain\", \"text\": \"a\\ud800b\\udc00c\\ud83d\\ude00\td\n\"}}}]}}",
         [](const std::vector<FlowPtr>& flows) {
             ASSERT_EQ(flows.size(), 1u);
             EXPECT_EQ(header(flows[0]->request(), "X-Name"), "caf\xef\xbf\xbd");
             EXPECT_EQ(decodedBody(flows[0]->response()), "a\xef\xbf\xbd"
                                                          "b\xef\xbf\xbd"
                                                          "c\xf0\x9f\x98\x80\td\n");
             EXPECT_EQ(flows[0]->requestTimeNanos(), 1'765'526'400'000'000'000ull);
         }});
    cases.push_back({"a failed request with negative timings",
                     R"({"log": {"entries": [{"startedDateTime": "2025-12-12T08:00:00Z", "time": -1,
    "request": {"method": "GET", "url": "https://down.example/", "headers": []},
    "response": {"status": 0, "statusText": "", "headers": [], "content": {"size": 0, "mimeType": "x-unknown"},
                 "_error": "net::ERR_CONNECTION_REFUSED"},
    "timings": {"blocked": -5, "dns": -1, "connect": -1, "send": -1, "wait": -3, "receive": -1}}]}})",
                     [](const std::vector<FlowPtr>& flows) {
                         ASSERT_EQ(flows.size(), 1u);
                         EXPECT_FALSE(flows[0]->response());
                         EXPECT_EQ(flows[0]->error(), "net::ERR_CONNECTION_REFUSED");
                         const auto r = flows[0]->record();
                         EXPECT_EQ(r.requestEnd, 0);
                         EXPECT_EQ(r.responseStart, -1);
                         EXPECT_EQ(r.responseEnd, -1);
                     }});
    cases.push_back({"text of a single-byte charset, an event stream and relative WebSocket times",
                     R"({"log": {"entries": [
   {"startedDateTime": "2025-12-12T08:00:00Z", "request": {"method": "GET", "url": "http://latin.example/"},
    "response": {"status": 200, "headers": [{"name": "Content-Type", "value": "text/plain; charset=ISO-8859-1"}],
                 "content": {"mimeType": "text/plain", "text": "café €"}}},
   {"startedDateTime": "2025-12-12T08:00:00Z", "request": {"method": "GET", "url": "http://win.example/"},
    "response": {"status": 200, "headers": [{"name": "Content-Type", "value": "text/plain; charset=windows-1252"}],
                 "content": {"mimeType": "text/plain", "text": "5 € ✓"}}},
   {"startedDateTime": "2025-12-12T08:00:00Z", "request": {"method": "GET", "url": "http://events.example/"},
    "response": {"status": 200, "headers": [],
                 "content": {"mimeType": "text/event-stream", "text": "data: one\n\nevent: tick\ndata: two\n\n"}},
    "_webSocketMessages": [{"type": "send", "time": 0.5, "opcode": 1, "data": "early"}]}]}})",
                     [](const std::vector<FlowPtr>& flows) {
                         ASSERT_EQ(flows.size(), 3u);
                         // The web reads ISO 8859-1 as windows-1252, "€" included.
                         EXPECT_EQ(decodedBody(flows[0]->response()), "caf\xe9 \x80");
                         // "✓" has no byte there: the text stays UTF-8.
                         EXPECT_EQ(decodedBody(flows[1]->response()), "5 € ✓");
                         const auto& stream = flows[2]->response();
                         EXPECT_EQ(header(stream, "Content-Type"), "<none>");
                         EXPECT_EQ(stream->mime->essence(), "text/event-stream");
                         ASSERT_TRUE(stream->events());
                         const auto events = stream->events()->from(0);
                         ASSERT_EQ(events.size(), 2u);
                         EXPECT_EQ(events[1]->name, "tick");
                         EXPECT_EQ(events[1]->data, "two");
                         const auto frames = flows[2]->webSocket()->from(0);
                         ASSERT_EQ(frames.size(), 1u);
                         EXPECT_EQ(frames[0].timeMillis, 1'765'526'400'500ull);
                     }});
    return cases;
}

TEST(HarImportTest, ReadsTheFilesOfOtherTools)
{
    for (const auto& c : importCases()) {
        SCOPED_TRACE(c.name);
        const auto file = scratch() / "other.har";
        writeFile(file, c.document);
        std::string error;
        const auto flows = importThroughFfi(file, &error);
        EXPECT_EQ(error, "");
        c.check(flows);
        // The same from memory (what the fuzz target drives).
        EXPECT_EQ(ostra::har::importBytes(c.document).size(), flows.size());
    }
}

// The shown sizes (uploaded, downloaded) of entries that know their sizes,
// say -1 ("unknown"), leave them out, or give a compressed content's size
// with what compression saved.
TEST(HarImportTest, SizesTheFileDoesNotKnowComeFromWhatItHolds)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    while (png.size() < 1796)
        png += static_cast<char>(png.size() * 7);
    const std::string image = R"("text": ")" + ostra::har::base64Encode(png) + R"(", "encoding": "base64")";
    // The heads as written: start line, fields, blank line (a type only the
    // content gives is not in the head).
    const int64_t getHead = std::string("GET /a HTTP/1.1\r\nHost: sizes.test\r\n\r\n").size();
    const int64_t postHead = std::string("POST /a HTTP/1.1\r\nHost: sizes.test\r\n"
                                         "Content-Type: application/x-www-form-urlencoded\r\n\r\n")
                                 .size();
    const int64_t bareHead = std::string("HTTP/1.1 200 OK\r\n\r\n").size();
    const int64_t codedTextHead =
        std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\n\r\n").size();
    struct Case {
        const char* name;
        std::string request;  // members after method, url, httpVersion and headers
        std::string response; // members after status, statusText, httpVersion
        int64_t uploaded;
        int64_t downloaded;
    };
    const std::vector<Case> cases = {
        {"every size given: the file's own figures", R"("headersSize": 300, "bodySize": 0)",
         R"("headers": [{"name": "Content-Type", "value": "image/png"}], "headersSize": 150, "bodySize": 1000,
            "content": {"size": 1796, "mimeType": "image/png", )"
             + image + "}",
         300, 1150},
        {"every size -1: the heads as written, the content's size", R"("headersSize": -1, "bodySize": -1)",
         R"("headers": [], "headersSize": -1, "bodySize": -1,
            "content": {"size": 1796, "mimeType": "image/png", )"
             + image + "}",
         getHead, bareHead + 1796},
        {"no sizes at all: the bodies the file holds",
         R"("method": "POST", "postData": {"mimeType": "application/x-www-form-urlencoded", "text": "a=1&b=2"})",
         R"("headers": [], "content": {"mimeType": "image/png", )" + image + "}", postHead + 7, bareHead + 1796},
        {"compressed content: its size less what compression saved", R"("headersSize": -1, "bodySize": -1)",
         R"("headers": [{"name": "Content-Type", "value": "text/plain"}, {"name": "Content-Encoding", "value": "gzip"}],
            "headersSize": -1, "bodySize": -1,
            "content": {"size": 5000, "compression": 4200, "mimeType": "text/plain", "text": ")"
             + std::string(5000, 'a') + R"("})",
         getHead, codedTextHead + 800},
        {"a content the file left out counts its size", R"("headersSize": -1, "bodySize": -1)",
         R"("headers": [], "headersSize": -1, "bodySize": -1, "content": {"size": 1234, "mimeType": "text/plain"})",
         getHead, bareHead + 1234},
        {"compression larger than the content is not believed", R"("headersSize": -1)",
         R"("headers": [], "headersSize": -1, "bodySize": -1,
            "content": {"size": 100, "compression": 500, "mimeType": "text/plain", "text": ")"
             + std::string(100, 'b') + R"("})",
         getHead, bareHead + 100},
        {"a head size given, the body's unknown",
         R"("headersSize": 77, "bodySize": -1, "method": "POST",
            "postData": {"mimeType": "application/x-www-form-urlencoded", "text": "x=1"})",
         R"("headers": [], "headersSize": 66,
            "content": {"mimeType": "text/plain", "text": "0123456789"})",
         77 + 3, 66 + 10},
    };
    std::string document = R"({"log": {"version": "1.2", "creator": {"name": "other", "version": "1"}, "entries": [)";
    for (const auto& c : cases) {
        document += std::string(&c == &cases.front() ? "" : ",") + R"(
  {"startedDateTime": "2025-12-12T08:00:00.000Z", "time": 1, "cache": {}, "timings": {"send": 0, "wait": 1, "receive": 0},
   "request": {"url": "http://sizes.test/a", "httpVersion": "HTTP/1.1",
               "headers": [{"name": "Host", "value": "sizes.test"}], )"
                    + c.request + R"(},
   "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1", )"
                    + c.response + "}}";
    }
    const auto file = scratch() / "sizes.har";
    writeFile(file, document + "]}}");
    std::string error;
    const auto flows = importThroughFfi(file, &error);
    ASSERT_EQ(flows.size(), cases.size()) << error;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(flows[i]->uploaded(), cases[i].uploaded);
        EXPECT_EQ(flows[i]->downloaded(), cases[i].downloaded);
    }
    EXPECT_EQ(decodedBody(flows[1]->response()), png);
}

// How much of a message's body the file it was read from held, as the
// application asks it: "whole", "part" (the file's text is shorter than the
// body), "none", or "cut" by the record limit.
std::string heldByFile(const std::shared_ptr<Message>& m)
{
    ostra_message* handle = ostra::http::makeMessageHandle(m);
    const bool part = ostra_message_body_partly_in_file(handle);
    const bool none = ostra_message_body_left_out_by_file(handle);
    ostra_message_free(handle);
    if (part && none)
        return "part and none";
    return part ? "part" : none ? "none" : m->body->raw().isTruncated() ? "cut" : "whole";
}

// Another tool's text shorter than the size it gives for the body (a
// browser that keeps only the start of a large answer, an upload whose file
// it left out) holds only part of the body: the rest counts as received,
// not recorded, and as left out by the file, not cut by the record limit.
// Only what the text's bytes can be measured by counts. Written to our own
// file and read again, each body is told as before and the file is the same.
TEST(HarImportTest, ATextShorterThanTheBodysSizeHoldsOnlyPartOfIt)
{
    struct Case {
        const char* name;
        std::string request;  // members after url and httpVersion
        std::string response; // members after status
        std::string requestHeld;
        std::string responseHeld;
        uint64_t missing; // of the body not whole
    };
    const std::string plain = R"("headers": [{"name": "Content-Type", "value": "text/plain"}])";
    const std::string getRequest = R"("method": "GET", "headers": [], "bodySize": 0)";
    auto post = [](const std::string& headers, int64_t bodySize, const std::string& text) {
        return R"("method": "POST", "headers": [)" + headers + R"(], "bodySize": )" + std::to_string(bodySize)
               + R"(, "postData": {"mimeType": "text/plain", "text": ")" + text + R"("})";
    };
    auto content = [](const std::string& headers, int64_t size, const std::string& more) {
        return headers + R"(, "content": {"size": )" + std::to_string(size) + R"(, "mimeType": "text/plain")" + more
               + "}";
    };
    const std::vector<Case> cases = {
        {"a response's text shorter than its size", getRequest, content(plain, 25, R"(, "text": "0123456789")"),
         "whole", "part", 15},
        {"base64 measured by its bytes, not its text", getRequest,
         content(plain, 10, R"(, "text": "AAECAwQFBgcI", "encoding": "base64")"), "whole", "part", 1},
        {"windows-1252 text measured by its bytes", getRequest,
         content(R"("headers": [{"name": "Content-Type", "value": "text/plain; charset=iso-8859-1"}])", 5,
                 R"(, "text": "café")"),
         "whole", "part", 1},
        {"a text as long as its size", getRequest, content(plain, 10, R"(, "text": "0123456789")"), "whole", "whole",
         0},
        {"a text longer than its size", getRequest, content(plain, 4, R"(, "text": "0123456789")"), "whole", "whole",
         0},
        {"UTF-16 text tells nothing of the body's length", getRequest,
         content(R"("headers": [{"name": "Content-Type", "value": "text/plain; charset=utf-16"}])", 20,
                 R"(, "text": "0123456789")"),
         "whole", "whole", 0},
        {"a size the file does not know", getRequest, content(plain, -1, R"(, "text": "0123456789")"), "whole", "whole",
         0},
        {"an empty text of a size holds none of it", getRequest, content(plain, 10, R"(, "text": "")"), "whole", "none",
         10},
        {"a browser's text without the byte-order mark its size counts", getRequest,
         content(plain, 13, R"(, "text": "0123456789")"), "whole", "whole", 0},
        {"a text that keeps its mark, three bytes short", getRequest,
         content(plain, 13, R"(, "text": "\ufeff0123456")"), "whole", "part", 3},
        {"base64 three bytes short", getRequest,
         content(plain, 12, R"(, "text": "AAECAwQFBgcI", "encoding": "base64")"), "whole", "part", 3},
        {"an upload's text shorter than its size", post("", 10, "0123"), content(plain, 0, R"(, "text": "")"), "part",
         "whole", 6},
        {"a coded upload's size is the coded body's",
         post(R"({"name": "Content-Encoding", "value": "gzip"})", 10, "0123"), content(plain, 0, R"(, "text": "")"),
         "whole", "whole", 0},
    };
    std::string document = R"({"log": {"version": "1.2", "creator": {"name": "other", "version": "1"}, "entries": [)";
    for (const auto& c : cases) {
        document += std::string(&c == &cases.front() ? "" : ",") + R"(
  {"startedDateTime": "2025-12-12T08:00:00.000Z", "time": 1, "cache": {}, "timings": {"send": 0, "wait": 1, "receive": 0},
   "request": {"url": "http://part.test/a", "httpVersion": "HTTP/1.1", "cookies": [], "queryString": [],
               "headersSize": -1, )"
                    + c.request + R"(},
   "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1", "cookies": [], "redirectURL": "",
                "headersSize": -1, "bodySize": -1, )"
                    + c.response + "}}";
    }
    const auto file = scratch() / "part.har";
    writeFile(file, document + "]}}");
    std::string error;
    const auto flows = importThroughFfi(file, &error);
    ASSERT_EQ(flows.size(), cases.size()) << error;
    const auto ours = scratch() / "part-ours.har";
    ASSERT_TRUE(exportThroughFfi(ours, flows, std::nullopt, &error)) << error;
    EXPECT_EQ(schemaViolations(ours), "");
    const auto back = importThroughFfi(ours, &error);
    ASSERT_EQ(back.size(), cases.size()) << error;
    for (const auto& [read, from] : {std::pair {&flows, "the other tool's file"}, std::pair {&back, "our own file"}}) {
        SCOPED_TRACE(from);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const auto& flow = (*read)[i];
            EXPECT_EQ(heldByFile(flow->request()), cases[i].requestHeld);
            EXPECT_EQ(heldByFile(flow->response()), cases[i].responseHeld);
            EXPECT_EQ(unrecorded(flow->request()) + unrecorded(flow->response()), cases[i].missing);
        }
    }
    EXPECT_EQ(decodedBody(back[0]->response()), "0123456789");
    // Exported skipping the bodies over 3 bytes, the part held goes too:
    // none of such a body is in that file, all of it was received.
    const auto skipped = scratch() / "part-skipped.har";
    ASSERT_TRUE(exportThroughFfi(skipped, flows, 3, &error)) << error;
    const auto withoutBodies = importThroughFfi(skipped, &error);
    ASSERT_EQ(withoutBodies.size(), cases.size()) << error;
    for (size_t i = 0; i < cases.size(); ++i) {
        for (const auto& [was, is] : {std::pair {flows[i]->request(), withoutBodies[i]->request()},
                                      std::pair {flows[i]->response(), withoutBodies[i]->response()}}) {
            if (heldByFile(was) != "part")
                continue;
            SCOPED_TRACE(cases[i].name);
            EXPECT_EQ(heldByFile(is), "none");
            EXPECT_EQ(is->body->raw().receivedLength(), was->body->raw().receivedLength());
        }
    }
    const auto again = scratch() / "part-again.har";
    ASSERT_TRUE(exportThroughFfi(again, back, std::nullopt, &error)) << error;
    EXPECT_TRUE(readFile(again) == readFile(ours)) << "written again from what was read, the file is the same";
}

// A browser's entries (in tests/engine/data/har): header text beyond what
// bytes of the wire show, a coded body given decoded with its figures, a
// cached answer whose body the file does not hold, sizes too large to add.
std::filesystem::path browserEntries()
{
    return vardun::testing::sourceRoot() / "tests/engine/data/har/browser-entries.har";
}

// Every field of the file's `original` object, tools' own ("_...") aside,
// as `written` has it; and no body text or figure the file did not give.
void expectWrittenAsTheFileHadIt(const nlohmann::json& original, const nlohmann::json& written,
                                 const std::string& where)
{
    for (const auto& [key, value] : original.items()) {
        if (key.starts_with("_"))
            continue;
        SCOPED_TRACE(where + "." + key);
        ASSERT_TRUE(written.contains(key)) << written.dump().substr(0, 400);
        if (value.is_object())
            expectWrittenAsTheFileHadIt(value, written[key], where + "." + key);
        else
            EXPECT_EQ(written[key], value);
    }
    for (const char* key : {"text", "compression", "encoding"}) {
        if (where.ends_with(".content") && !original.contains(key)) {
            EXPECT_FALSE(written.contains(key)) << where << " has " << key;
        }
    }
}

TEST(HarImportTest, ABrowsersEntriesAreShownAndWrittenBackAsTheFileHadThem)
{
    std::string error;
    const auto flows = importThroughFfi(browserEntries(), &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(flows.size(), 3u);

    // Text up to U+00FF is held as the ISO 8859-1 bytes that show it; text
    // beyond it as UTF-8, which the application is told to read as such.
    const auto& request = flows[0]->request();
    EXPECT_EQ(headerValue(request->headers, "X-Latin"), "Zo\xeb \xdcn\xef"
                                                        "c\xf8"
                                                        "d\xe9");
    EXPECT_EQ(headerValue(request->headers, "X-Mojibake"), "Zo\xc3\xab") << "its own text, not what its bytes spell";
    EXPECT_EQ(headerValue(request->headers, "X-User"), "Zoë Ünïcødé 日本語 😀");
    ostra_message* handle = ostra::http::makeMessageHandle(request);
    const std::vector<bool> utf8 = {false, true, false, false, false, false};
    for (size_t i = 0; i < utf8.size(); ++i)
        EXPECT_EQ(ostra_message_header_value_is_utf8(handle, i), utf8[i]) << i;
    ostra_message_free(handle);

    // A coded body is held decoded under its head's coding and length.
    const auto& page = flows[0]->response();
    EXPECT_EQ(headerValue(page->headers, "Content-Encoding"), "br");
    EXPECT_EQ(headerValue(page->headers, "Content-Length"), "1234");
    EXPECT_EQ(page->body->contentEncoding(), "");
    EXPECT_EQ(decodedBody(page).size(), 5880u);
    EXPECT_EQ(flows[0]->downloaded(), 187 + 1234);
    // A cached answer's body was not recorded; its size was received.
    EXPECT_EQ(flows[1]->response()->body->raw().length(), 0u);
    EXPECT_EQ(flows[1]->response()->body->raw().receivedLength(), 9000u);
    // Sizes too large to add saturate; negative ones are unknown.
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(flows[2]->uploaded(), kLargest);
    EXPECT_EQ(flows[2]->downloaded(), kLargest);

    const auto file = scratch() / "browser-entries-again.har";
    ASSERT_TRUE(exportThroughFfi(file, flows, std::nullopt, &error)) << error;
    EXPECT_EQ(schemaViolations(file), "");
    const auto original = nlohmann::json::parse(readFile(browserEntries()))["log"]["entries"];
    const auto written = nlohmann::json::parse(readFile(file))["log"]["entries"];
    ASSERT_EQ(written.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        for (const char* part : {"request", "response"})
            expectWrittenAsTheFileHadIt(original[i][part], written[i][part], "entry " + std::to_string(i) + "." + part);
    }
}

// A header or trailer value "café" as each kind of file gives it: another
// tool's text is held as the ISO 8859-1 bytes that show it; our files mark
// the values captured as UTF-8 bytes, which keep them (and show as their
// text, as captured ones do); an entry of ours from the builds before the
// marks keeps its bytes as they were read then. Each is written back as it
// was, marked as it was. A mark names a field by its place in the file's
// list, also where a field before it is dropped (a name that is not a
// token, a pseudo-field in HTTP/1).
TEST(HarImportTest, HeaderTextOfOurFilesAndOfOthers)
{
    const std::string cafe = "caf\xc3\xa9";
    struct Case {
        const char* name;
        const char* vardun; // the entry's "_vardun" object; none for another tool's
        const char* text;   // the X-Word value in the file
        std::string header; // as held
        std::string trailer;
        bool utf8Text = false;   // the header shows as UTF-8 text
        const char* before = ""; // fields between Host and X-Word, which the import drops
    };
    const Case cases[] = {
        {"another tool's text", nullptr, "café", "caf\xe9", ""},
        {"ours, captured as UTF-8",
         R"({"request": {"utf8Headers": [1], "trailers": [{"name": "X-Sum", "value": "café"}],
          "utf8Trailers": [0]}})",
         "café", cafe, cafe, true},
        {"ours, captured as ISO 8859-1", R"({"request": {"utf8Headers": [],
          "trailers": [{"name": "X-Sum", "value": "café"}], "utf8Trailers": []}})",
         "café", "caf\xe9", "caf\xe9"},
        {"ours, another tool's text beyond U+00FF", R"({"request": {"utf8Headers": []}})", "café ☕", "café ☕", "",
         true},
        {"ours from before the marks", R"({"request": {"trailers": [{"name": "X-Sum", "value": "café"}]}})", "café",
         cafe, cafe, true},
        {"ours, captured as UTF-8, after a name that is not a token", R"({"request": {"utf8Headers": [2]}})", "café",
         cafe, "", true, R"({"name": "X Bad", "value": "café"},)"},
        {"ours, captured as UTF-8, after pseudo-fields in HTTP/1", R"({"request": {"utf8Headers": [3]}})", "café", cafe,
         "", true, R"({"name": ":path", "value": "/é"}, {"name": "", "value": "é"},)"},
    };
    // Every entry ends with a field of text "café" no mark names: held as
    // the ISO 8859-1 bytes that show it, whatever the marks before it (but
    // where the entry has no marks).
    std::string entries;
    for (const auto& c : cases) {
        entries += std::string(entries.empty() ? "" : ",") + R"({"startedDateTime": "2026-12-12T08:00:00.000Z",
            "request": {"method": "GET", "url": "http://words.test/", "httpVersion": "HTTP/1.1",
            "headers": [{"name": "Host", "value": "words.test"}, )"
                   + c.before + R"({"name": "X-Word", "value": ")" + c.text
                   + R"("}, {"name": "X-After", "value": "café"}]}, "response": {"status": 0})"
                   + (c.vardun ? std::string(", \"_vardun\": ") + c.vardun : std::string()) + "}";
    }
    const auto file = scratch() / "words.har";
    writeFile(file, R"({"log": {"version": "1.2", "entries": [)" + entries + "]}}");
    std::string error;
    const auto flows = importThroughFfi(file, &error);
    ASSERT_EQ(flows.size(), std::size(cases)) << error;
    const auto again = scratch() / "words-again.har";
    ASSERT_TRUE(exportThroughFfi(again, flows, std::nullopt, &error)) << error;
    const auto written = nlohmann::json::parse(readFile(again))["log"]["entries"];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& request = flows[i]->request();
        EXPECT_EQ(headerValue(request->headers, "X-Word"), c.header);
        const bool bytesAsRead = c.vardun && std::string_view(c.vardun).find("utf8Headers") == std::string_view::npos;
        const std::string after = bytesAsRead ? cafe : "caf\xe9";
        EXPECT_EQ(headerValue(request->headers, "X-After"), after);
        ostra_message* handle = ostra::http::makeMessageHandle(request);
        EXPECT_EQ(ostra_message_header_value_is_utf8(handle, 1), c.utf8Text);
        ostra_message_free(handle);
        const auto* trailers = request->trailers();
        EXPECT_EQ(trailers ? std::string(trailers->toVector().at(0).value) : std::string(), c.trailer);

        // Written back as the file had it, marked where the bytes are UTF-8.
        const auto& entry = written[i];
        ASSERT_EQ(entry["request"]["headers"].size(), 3u);
        EXPECT_EQ(entry["request"]["headers"][1]["value"], c.text);
        EXPECT_EQ(entry["request"]["headers"][2]["value"], "café");
        nlohmann::json marks = nlohmann::json::array();
        if (c.header == cafe)
            marks.push_back(1);
        if (after == cafe)
            marks.push_back(2);
        EXPECT_EQ(entry["_vardun"]["request"]["utf8Headers"], marks);
        if (!c.trailer.empty()) {
            EXPECT_EQ(entry["_vardun"]["request"]["trailers"][0]["value"], "café");
            EXPECT_EQ(entry["_vardun"]["request"]["utf8Trailers"],
                      c.trailer == cafe ? nlohmann::json::array({0}) : nlohmann::json::array());
        }
    }
}

// An answer's content type is the body's where the head names none, and
// never a header: the head and the type are written back as the file had
// them, also where both give a type and they differ.
TEST(HarImportTest, TheContentTypeIsTheBodysAndTheHeadStaysAsTheFileHadIt)
{
    struct Case {
        const char* name;
        const char* headers;  // the response's
        const char* mimeType; // JSON text, or nothing for none
        const char* text;
        std::string essence; // of the body's type; empty: none
        std::string body;    // as held
    };
    const Case cases[] = {
        {"a type only the content gives", R"([{"name": "X-Served-By", "value": "a"}])", R"("application/json")",
         R"({\"a\": 1})", "application/json", R"({"a": 1})"},
        {"a charset only the content gives", "[]", R"("text/plain; charset=windows-1252")", "café", "text/plain",
         "caf\xe9"},
        {"the head's type and another the content gives", R"([{"name": "Content-Type", "value": "text/plain"}])",
         R"("text/plain; charset=utf-8")", "café", "text/plain", "café"},
        {"no type known", "[]", R"("x-unknown")", "abc", "", "abc"},
        {"no content type at all", "[]", nullptr, "abc", "", "abc"},
    };
    std::string entries;
    for (const Case& c : cases) {
        const std::string type = c.mimeType ? std::string(R"(, "mimeType": )") + c.mimeType : std::string();
        entries += std::string(entries.empty() ? "" : ",") + R"({"startedDateTime": "2026-12-12T08:00:00.000Z",
            "request": {"method": "GET", "url": "http://types.test/", "headers": []},
            "response": {"status": 200, "headers": )"
                   + c.headers + R"(, "content": {"size": 3)" + type + R"(, "text": ")" + c.text + R"("}}})";
    }
    const auto file = scratch() / "types.har";
    writeFile(file, R"({"log": {"version": "1.2", "entries": [)" + entries + "]}}");
    std::string error;
    const auto flows = importThroughFfi(file, &error);
    ASSERT_EQ(flows.size(), std::size(cases)) << error;
    const auto again = scratch() / "types-again.har";
    ASSERT_TRUE(exportThroughFfi(again, flows, std::nullopt, &error)) << error;
    const auto original = nlohmann::json::parse(readFile(file))["log"]["entries"];
    const auto written = nlohmann::json::parse(readFile(again))["log"]["entries"];
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto& response = flows[i]->response();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->headers, ostra::http::HeaderList(original[i]["response"]["headers"].size() == 0
                                                                 ? std::vector<HeaderField> {}
                                                                 : std::vector<HeaderField> {{
                                                                     original[i]["response"]["headers"][0]["name"],
                                                                     original[i]["response"]["headers"][0]["value"],
                                                                 }}));
        EXPECT_EQ(response->mime ? std::string(response->mime->essence()) : std::string(), c.essence);
        EXPECT_EQ(decodedBody(response), c.body);
        EXPECT_EQ(written[i]["response"]["headers"], original[i]["response"]["headers"]);
        EXPECT_EQ(written[i]["response"]["content"]["mimeType"],
                  c.mimeType ? original[i]["response"]["content"]["mimeType"] : nlohmann::json("x-unknown"));
    }
}

// Another tool's entry keeps its time when written back, answered or not,
// timed as a whole or in parts, and the parts written add up to it.
TEST(HarImportTest, AnEntryKeepsTheTimeTheFileGaveIt)
{
    struct Case {
        const char* name;
        const char* time;
        const char* timings; // after blocked, dns, connect and ssl
        int status;          // 0: no answer
        double written;
    };
    const Case cases[] = {
        {"a failed entry timed as a whole", "12.5", R"("send": 0, "wait": -1, "receive": -1)", 0, 12.5},
        {"a failed entry that waited", "30.5", R"("send": 0.5, "wait": 30, "receive": -1)", 0, 30.5},
        {"a failed entry timed in parts only", "0", R"("send": 0.25, "wait": 4, "receive": -1)", 0, 4.25},
        {"a failed entry never timed", "-1", R"("send": -1, "wait": -1, "receive": -1)", 0, 0},
        {"an answer timed as a whole", "7.25", R"("send": 0, "wait": 0, "receive": 0)", 200, 7.25},
        {"an answer timed in parts", "12.75", R"("send": 0.5, "wait": 10, "receive": 2.25)", 200, 12.75},
    };
    std::string entries;
    for (const Case& c : cases) {
        entries += std::string(entries.empty() ? "" : ",") + R"({"startedDateTime": "2026-12-12T08:00:00.000Z",
            "time": )"
                   + c.time + R"(, "request": {"method": "GET", "url": "http://time.test/", "headers": []},
            "response": {"status": )"
                   + std::to_string(c.status) + R"(, "headers": [], "content": {"size": 0, "mimeType": "x-unknown"}},
            "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, )"
                   + c.timings + "}}";
    }
    const auto file = scratch() / "times.har";
    writeFile(file, R"({"log": {"version": "1.2", "entries": [)" + entries + "]}}");
    std::string error;
    const auto flows = importThroughFfi(file, &error);
    ASSERT_EQ(flows.size(), std::size(cases)) << error;
    const auto again = scratch() / "times-again.har";
    ASSERT_TRUE(exportThroughFfi(again, flows, std::nullopt, &error)) << error;
    EXPECT_EQ(schemaViolations(again), "");
    const auto written = nlohmann::json::parse(readFile(again))["log"]["entries"];
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(bool(flows[i]->response()), cases[i].status != 0);
        EXPECT_DOUBLE_EQ(written[i]["time"].get<double>(), cases[i].written);
    }
}

// Figures from a hostile file: each is held to 64 bits, sums saturate, and a
// negative one is unknown (counted from what the file holds).
TEST(HarImportTest, SizesTooLargeOrNegativeNeverOverflow)
{
    constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
    const int64_t head = std::string("GET /s HTTP/1.1\r\nHost: s.test\r\n\r\n").size();
    struct Case {
        const char* name;
        std::string request;   // members of the request after url and headers
        std::string extension; // the _vardun object
        int64_t uploaded;
    };
    const std::vector<Case> cases = {
        {"largest head and a body", R"("headersSize": 9223372036854775807, "bodySize": 1)", "{}", kLargest},
        {"past 64 bits", R"("headersSize": 18446744073709551615, "bodySize": 1e300)", "{}", kLargest},
        {"our own negative figure is unknown", R"("headersSize": 10, "bodySize": 5)", R"({"uploaded": -5})", 15},
        {"our own figure past 64 bits", R"("headersSize": 10, "bodySize": 5)", R"({"uploaded": 1e300})", kLargest},
        {"negative sizes", R"("headersSize": -7, "bodySize": -1e300)", "{}", head},
    };
    std::string document = R"({"log": {"entries": [)";
    for (const auto& c : cases) {
        document += std::string(&c == &cases.front() ? "" : ",") + R"({"request": {"url": "http://s.test/s",
            "headers": [{"name": "Host", "value": "s.test"}], )"
                    + c.request + R"(}, "_vardun": )" + c.extension + "}";
    }
    const auto flows = ostra::har::importBytes(document + "]}}");
    ASSERT_EQ(flows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(flows[i]->uploaded(), cases[i].uploaded);
    }

    // Both ways at the largest: the flow's total is the largest too.
    const auto both = ostra::har::importBytes(R"({"log": {"entries": [{
        "request": {"url": "http://s.test/s", "headersSize": 9223372036854775807, "bodySize": 0},
        "response": {"status": 200, "headersSize": 9223372036854775807, "bodySize": 0, "content": {"size": 0}}}]}})");
    ASSERT_EQ(both.size(), 1u);
    ostra_flow handle {both[0]};
    EXPECT_EQ(ostra_flow_get_upload_transferred_size(&handle), kLargest);
    EXPECT_EQ(ostra_flow_get_download_transferred_size(&handle), kLargest);
    EXPECT_EQ(ostra_flow_get_total_transferred_size(&handle), kLargest);
}

TEST(HarImportTest, LineBreaksFromAnyFieldNeverReachAHead)
{
    // Cookies, MIME types and the status text become head text too; with a
    // line break they would smuggle a field into a repeat and make the saved
    // session unreadable.
    const std::string document = R"({"log": {"entries": [{
        "request": {"method": "POST", "url": "http://a.example/", "cookies": [{"name": "a", "value": "1\nX: y"}],
                    "postData": {"mimeType": "text/plain\r\nX-Evil: 1", "text": "body"}},
        "response": {"status": 200, "statusText": "OK\r\nX: z", "cookies": [{"name": "s", "value": "2\r\nY: w"}],
                     "content": {"mimeType": "text/html\nZ: 1", "text": "hi"}}}]}})";
    const auto file = scratch() / "line-breaks.har";
    writeFile(file, document);
    std::string error;
    const auto flows = importThroughFfi(file, &error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(flows.size(), 1u);
    auto noBreaks = [](std::string_view text) {
        return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    };
    for (const auto& message : {flows[0]->request(), flows[0]->response()}) {
        ASSERT_TRUE(message);
        for (const auto& field : message->headers)
            EXPECT_TRUE(noBreaks(field.value)) << field.name << ": " << field.value;
        if (const auto reason = message->reason()) {
            EXPECT_TRUE(noBreaks(*reason));
        }
    }
    EXPECT_EQ(headerValue(flows[0]->request()->headers, "Cookie"), "a=1 X: y");

    // The imported session saves as an archive that opens again.
    const auto archive = scratch() / "line-breaks.vardun";
    ostra_flow handle {flows[0]};
    ostra_flow* handles[] = {&handle};
    ostra_error* err = nullptr;
    ASSERT_TRUE(ostra_archive_export_file(archive.c_str(), handles, 1, false, 0, &err));
    ostra_imported_flow_vec back = ostra_archive_import_file(archive.c_str(), &err);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(back.len, 1u);
    ostra_archive_imported_flow_vec_free(&back);
    ostra_error_free(err);
}

TEST(HarImportTest, RefusesWhatIsNotAHarFileAndSaysWhy)
{
    const std::string good = R"({"log": {"entries": [{"request": {"url": "http://a.example/"}}]}})";
    struct Case {
        const char* name;
        std::string document;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"empty", "", "The file is not valid JSON (line 1, column 1): unexpected end of input"},
        {"not JSON", "hello", "The file is not valid JSON (line 1, column"},
        {"a syntax error on line 3", "{\n  \"log\": {\n    \"entries\": [}\n}", "(line 3, column 17)"},
        {"truncated", good.substr(0, good.size() - 5), "unexpected end of input"},
        {"trailing bytes", good + " x", "The file is not valid JSON"},
        {"an array", "[1, 2]", "The file is not a HAR file: it has no \"log\" object."},
        {"no log", R"({"version": "1.2", "entries": []})", "it has no \"log\" object."},
        {"log not an object", R"({"log": 5})", "\"log\" is not an object."},
        {"no entries", R"({"log": {"version": "1.2", "pages": []}})", "\"log\" has no \"entries\" list."},
        {"entries not a list", R"({"log": {"entries": {}}})", "\"log.entries\" is not a list."},
        {"an entry not an object", R"({"log": {"entries": [{"request": {"url": "http://a/"}}, 5]}})",
         "Entry 2 is not an object."},
        {"an entry without request", R"({"log": {"entries": [{"request": {"url": "http://a/"}}, {"response": {}}]}})",
         "Entry 2 has no request."},
        {"a request without URL", R"({"log": {"entries": [{"request": {"method": "GET"}}]}})",
         "Entry 1 has a request without a URL."},
        {"a URL with a line break", R"({"log": {"entries": [{"request": {"url": "http://a/\r\nX: 1"}}]}})",
         "Entry 1 has a request URL with control characters."},
        {"a method that is not a word", R"({"log": {"entries": [{"request": {"method": "GET /x HTTP/1.1\r\n",
            "url": "http://a/"}}]}})",
         "Entry 1 has a request method that is not a word."},
        {"broken base64", R"({"log": {"entries": [{"request": {"url": "http://a/"}, "response": {"status": 200,
            "content": {"mimeType": "x", "text": "@@@", "encoding": "base64"}}}]}})",
         "Entry 1 has response text that is not valid base64."},
        {"nested too deep",
         R"({"log": {"entries": [{"request": {"url": "http://a/"}, "_x": )" + std::string(2000, '[')
             + std::string(2000, ']') + "}]}}",
         "The file nests values more than 512 deep."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = scratch() / "refused.har";
        writeFile(file, c.document);
        std::string error;
        const auto flows = importThroughFfi(file, &error);
        EXPECT_TRUE(flows.empty());
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(importThroughFfi(scratch() / "no-such-file.har", &error).empty());
    EXPECT_NE(error.find("Could not open"), std::string::npos) << error;
}

TEST(HarImportTest, ReplaysTheFuzzCorpusWithoutCrashing)
{
    const auto corpus = vardun::testing::sourceRoot() / "engine/fuzz/corpus/har";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        ++files;
        const std::string bytes = readFile(entry.path());
        try {
            ostra::har::importBytes(bytes);
        } catch (const ostra::EngineFailure&) {
            // Refusals are fine; anything else is a fault.
        }
    }
    EXPECT_GT(files, 0u);
}

// ---- The write -------------------------------------------------------------------

TEST(HarExportTest, AFailedExportLeavesTheExistingFileAndNoLeftovers)
{
    const auto dir = scratch() / "atomic";
    std::filesystem::create_directories(dir);
    const auto file = dir / "kept.har";
    writeFile(file, "the previous export");
    ::chmod(file.c_str(), 0640);
    auto good = ostra::flow::Flow::restore(
        recordOf("GET http://a.example/ HTTP/1.1\r\nHost: a.example\r\n\r\n", std::nullopt, 1'000'000'000ull));

    // A missing flow in the middle fails the export after the first entry
    // was written.
    std::string error;
    EXPECT_FALSE(exportThroughFfi(file, {good, nullptr, good}, std::nullopt, &error));
    EXPECT_NE(error.find("flow 2 is missing"), std::string::npos) << error;
    EXPECT_EQ(readFile(file), "the previous export");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    error.clear();
    EXPECT_FALSE(exportThroughFfi(dir / "missing-folder" / "x.har", {good}, std::nullopt, &error));
    EXPECT_NE(error.find("Could not write"), std::string::npos) << error;

    // A successful export replaces the file and keeps its mode.
    ASSERT_TRUE(exportThroughFfi(file, {good}, std::nullopt, &error)) << error;
    EXPECT_EQ(ostra::har::importFile(file).size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // No flows: a valid file with no entries.
    ASSERT_TRUE(exportThroughFfi(file, {}, std::nullopt, &error)) << error;
    EXPECT_EQ(schemaViolations(file), "");
    EXPECT_TRUE(importThroughFfi(file).empty());
}

TEST(HarFormatTest, DatesAndBase64)
{
    using ostra::har::parseIsoDateTime;
    EXPECT_EQ(ostra::har::isoDateTime(1'765'526'400'123'999'999ull), "2025-12-12T08:00:00.123Z");
    EXPECT_EQ(ostra::har::isoDateTime(0), "1970-01-01T00:00:00.000Z");
    struct Case {
        const char* text;
        std::optional<uint64_t> nanos;
    };
    for (const Case c :
         {Case {"2025-12-12T08:00:00.123Z", 1'765'526'400'123'000'000ull},
          Case {"2025-12-12T09:30:00.5+01:30", 1'765'526'400'500'000'000ull},
          Case {"2025-12-12T03:00:00-0500", 1'765'526'400'000'000'000ull},
          Case {"2025-12-12T08:00:00.123456789", 1'765'526'400'123'456'789ull},
          Case {"2024-02-29T00:00:00Z", 1'709'164'800'000'000'000ull}, Case {"2026-13-01T00:00:00Z", std::nullopt},
          Case {"2025-12-12", std::nullopt}, Case {"2025-12-12T08:00:00Zjunk", std::nullopt},
          Case {"1969-12-31T23:59:59Z", std::nullopt}, Case {"", std::nullopt}}) {
        EXPECT_EQ(parseIsoDateTime(c.text), c.nanos) << c.text;
    }
    for (const std::string& bytes :
         {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\0\xff\x10\x80", 4)}) {
        EXPECT_EQ(ostra::har::base64Decode(ostra::har::base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(ostra::har::base64Decode("Zm9v\nYmE="), "fooba");
    EXPECT_EQ(ostra::har::base64Decode("Zm9vYg"), "foob") << "padding left out";
    EXPECT_EQ(ostra::har::base64Decode("-_8"), "\xfb\xff") << "the URL-safe alphabet";
    EXPECT_EQ(ostra::har::base64Decode("Zm9v=Zm9v"), std::nullopt);
    EXPECT_EQ(ostra::har::base64Decode("Z"), std::nullopt);
    EXPECT_EQ(ostra::har::base64Decode("Zm9v!"), std::nullopt);
}

} // namespace
