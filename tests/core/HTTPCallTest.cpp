#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/flows/HAR.h"
#include "core/services/HTTPCall.h"
#include "core/services/ProxiesController.h"
#include "foundation/settings_keys/Keys.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/H2TestOrigin.h"
#include "tests/support/TestSupport.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <mutex>
#include <thread>

namespace vardun {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::engineMessage;
using testing::EngineKind;

// An origin server on 127.0.0.1 that records each request (head and a
// Content-Length body) and answers with a fixed status.
class CallOrigin {
public:
    explicit CallOrigin(int status = 204) : status_(status), acceptor_(io_, {asio::ip::address_v4::loopback(), 0})
    {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~CallOrigin()
    {
        io_.stop();
        thread_.join();
    }

    uint16_t port() const { return acceptor_.local_endpoint().port(); }
    QString url(const char* path = "/") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QLatin1String(path));
    }
    std::vector<std::string> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void accept()
    {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            serve(socket);
            accept();
        });
    }

    void serve(tcp::socket& socket)
    {
        boost::system::error_code ec;
        asio::streambuf buffer;
        const size_t headEnd = asio::read_until(socket, buffer, "\r\n\r\n", ec);
        if (ec)
            return;
        std::string data(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
        const std::string head = data.substr(0, headEnd);
        size_t length = 0;
        for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
            if (auto at = head.find(name); at != std::string::npos)
                length = std::stoul(head.substr(at + std::strlen(name)));
        }
        while (data.size() < headEnd + length) {
            char chunk[4096];
            const size_t n = socket.read_some(asio::buffer(chunk), ec);
            if (ec)
                break;
            data.append(chunk, n);
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(data);
        }
        const std::string answer = "HTTP/1.1 " + std::to_string(status_)
                                   + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        asio::write(socket, asio::buffer(answer), ec);
        socket.shutdown(tcp::socket::shutdown_both, ec);
    }

    int status_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

class HTTPCallTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureRuntimeStarted(); }

    // Sends and waits for the completion.
    HTTPCallResult sendAndWait(const std::shared_ptr<HTTPCall>& call)
    {
        std::optional<HTTPCallResult> result;
        int completions = 0;
        call->send([&](const HTTPCallResult& r) {
            result = r;
            ++completions;
        });
        EXPECT_TRUE(testing::spinUntil([&] { return result.has_value(); }));
        EXPECT_EQ(completions, 1);
        return result.value_or(HTTPCallResult::failure(std::nullopt));
    }
};

TEST(HTTPCallVersion, RawValuesAndEngineValues)
{
    EXPECT_EQ(rawValue(HTTPCallVersion::http2), QStringLiteral("HTTP/2"));
    EXPECT_EQ(fromRawValue<HTTPCallVersion>(QStringLiteral("HTTP/1.0")), HTTPCallVersion::http10);
    EXPECT_EQ(fromRawValue<HTTPCallVersion>(QStringLiteral("http/1.1")), std::nullopt);
    EXPECT_EQ(fromRawValue<HTTPCallVersion>(QStringLiteral("HTTP/3")), std::nullopt);
    EXPECT_EQ(allCases<HTTPCallVersion>().size(), 3u);
    EXPECT_EQ(engineValue(HTTPCallVersion::http11), 1u);
}

TEST_F(HTTPCallTest, ABuiltCallIsSentAsWrittenAndCompletesOnceOnTheMainLoop)
{
    CallOrigin origin(201);
    // Sent on an engine worker, read here.
    std::mutex flowsMutex;
    std::vector<std::shared_ptr<Flow>> flows;
    auto events = ProxiesController::shared().flowEventPublisher().sink([&](const FlowEvent& e) {
        std::lock_guard lock(flowsMutex);
        if (e.kind == FlowEvent::Kind::newRequest)
            flows.push_back(e.flow);
    });

    auto call = HTTPCall::make();
    call->method(QStringLiteral("POST"))
        .url(origin.url("/submit"))
        .urlParams({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("a"), QStringLiteral("2")}})
        .headers({{QStringLiteral("X-One"), QStringLiteral("1")}, {QStringLiteral("X-Two"), QStringLiteral("2")}})
        .textPayload(QStringLiteral("{\"k\":true}"), ResourceType::json)
        .addDefaultUserAgent(false)
        .timeout(30);
    EXPECT_EQ(call->method(), QStringLiteral("POST"));
    EXPECT_EQ(call->callID(), std::nullopt);

    std::optional<HTTPCallResult> result;
    std::thread::id completedOn;
    call->send([&](const HTTPCallResult& r) {
        result = r;
        completedOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(call->callID().has_value());
    const QUuid id = *call->callID();
    EXPECT_TRUE(HTTPCallHub::isPending(id));
    std::weak_ptr<HTTPCall> weak = call;
    call.reset(); // the hub keeps it until the result arrives

    ASSERT_TRUE(testing::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(completedOn, std::this_thread::get_id());
    ASSERT_TRUE(result->isSuccess()) << result->errorDescription().toStdString();
    EXPECT_EQ(result->statusCode(), 201);
    EXPECT_FALSE(HTTPCallHub::isPending(id));
    EXPECT_TRUE(weak.expired()) << "released after its completion";

    // A repeated report for the same id reaches no one.
    HTTPCallHub::deliver(id, HTTPCallResult::success(500));
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(result->statusCode(), 201);

    const auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("POST /submit?a=1&a=2 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_LT(requests[0].find("X-One: 1"), requests[0].find("X-Two: 2"));
    EXPECT_NE(requests[0].find("\r\n\r\n{\"k\":true}"), std::string::npos);
    ASSERT_TRUE(testing::spinUntil([&] {
        std::lock_guard lock(flowsMutex);
        return !flows.empty();
    }));
    std::lock_guard lock(flowsMutex);
    EXPECT_EQ(flows[0]->callID(), id) << "the recorded flow names its call";
}

TEST_F(HTTPCallTest, ACompletionHoldingItsCallDoesNotKeepItAlive)
{
    CallOrigin origin;
    auto call = HTTPCall::make();
    call->method(QStringLiteral("GET")).url(origin.url());
    bool completed = false;
    // The completion holds the call, as a caller's log line naming it might.
    call->send([&completed, call](const HTTPCallResult&) { completed = !call->callID()->isNull(); });
    std::weak_ptr<HTTPCall> weak = call;
    call.reset();
    ASSERT_TRUE(testing::spinUntil([&] { return completed; }));
    EXPECT_TRUE(weak.expired()) << "the call and its engine handle are released once completed";
}

TEST_F(HTTPCallTest, AFailedSendRegistersNothing)
{
    struct Case {
        const char* name;
        std::function<void(HTTPCall&)> build;
    };
    const std::vector<Case> cases {
        {"no URL", [](HTTPCall& c) { c.method(QStringLiteral("GET")); }},
        {"line break in a header",
         [](HTTPCall& c) {
             c.method(QStringLiteral("GET")).url(QStringLiteral("http://127.0.0.1:9/"));
             c.headers({{QStringLiteral("X"), QStringLiteral("a\r\nInjected: 1")}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = HTTPCall::make();
        c.build(*call);
        bool completed = false;
        EXPECT_THROW(call->send([&](const HTTPCallResult&) { completed = true; }), EngineError);
        EXPECT_EQ(call->callID(), std::nullopt);
        testing::spinFor(std::chrono::milliseconds(10));
        EXPECT_FALSE(completed);
    }
    HTTPCall::make()->cancel(); // before a send: nothing
}

// A plain URL leaves nothing to negotiate: a call asking for HTTP/2 goes
// as HTTP/1.1 (servers choosing h2 in TLS get HTTP/2: the engine's tests).
TEST_F(HTTPCallTest, AnHTTP2CallToAPlainURLGoesAsHTTP11)
{
    CallOrigin origin;
    testing::ScopedLogCapture quiet;
    auto call = HTTPCall::make();
    call->method(QStringLiteral("GET")).url(origin.url("/two")).version(HTTPCallVersion::http2);
    ASSERT_TRUE(sendAndWait(call).isSuccess());
    EXPECT_EQ(origin.requests().at(0).rfind("GET /two HTTP/1.1\r\n", 0), 0u) << origin.requests().at(0);

    // Asking for another version afterwards sends that one.
    auto old = HTTPCall::make();
    old->method(QStringLiteral("GET"))
        .url(origin.url("/one"))
        .version(HTTPCallVersion::http2)
        .version(HTTPCallVersion::http10);
    ASSERT_TRUE(sendAndWait(old).isSuccess());
    EXPECT_EQ(origin.requests().at(1).rfind("GET /one HTTP/1.0\r\n", 0), 0u) << origin.requests().at(1);
    EXPECT_EQ(quiet.sink().count(platform::LogLevel::notice), 0u);
}

TEST_F(HTTPCallTest, ACancelledCallCompletesOnceWithItsFailure)
{
    // A server that accepts and never answers.
    asio::io_context io;
    tcp::acceptor silent(io, {asio::ip::address_v4::loopback(), 0});
    auto call = HTTPCall::make();
    call->method(QStringLiteral("GET")).url(QStringLiteral("http://127.0.0.1:%1/").arg(silent.local_endpoint().port()));
    std::vector<HTTPCallResult> results;
    call->send([&](const HTTPCallResult& r) { results.push_back(r); });
    call->cancel();
    ASSERT_TRUE(testing::spinUntil([&] { return !results.empty(); }));
    testing::spinFor(std::chrono::milliseconds(50));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].isSuccess());
    EXPECT_TRUE(results[0].error().has_value());
}

// Repeating a captured request.
class RepeatTest : public HTTPCallTest {
protected:
    std::shared_ptr<Request> captured(const std::string& wire, size_t recordLimit = 0)
    {
        auto message = engineMessage(EngineKind::request, wire, nullptr, recordLimit);
        auto request = std::make_shared<Request>(ostra::http::makeMessageHandle(message));
        request->setCompleted(true);
        return request;
    }

    // A HAR file of one entry, as a browser saves it, imported back.
    auto importedEntry(const QString& entry)
    {
        const QString harPath = har_.filePath("entry.har");
        QFile file(harPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral(
                        R"({"log": {"version": "1.2", "creator": {"name": "browser", "version": "1"}, "entries": [)")
                    + entry + QStringLiteral("]}}"))
                       .toUtf8());
        file.close();
        return HAR::importFile(harPath);
    }

    // One HTTP/2 GET (its pseudo-fields among the headers).
    auto importedH2Get(const QString& url, const QString& authority, const QString& path, const QString& scheme,
                       const QString& queryString)
    {
        return importedEntry(QStringLiteral(R"({"startedDateTime": "2026-12-12T10:00:00.000Z", "time": 1,
    "request": {"method": "GET", "url": "%1", "httpVersion": "h2",
      "headers": [{"name": ":authority", "value": "%2"}, {"name": ":method", "value": "GET"},
                  {"name": ":path", "value": "%3"}, {"name": ":scheme", "value": "%4"},
                  {"name": "accept", "value": "text/plain"}],
      "queryString": %5, "cookies": [], "headersSize": -1, "bodySize": 0},
    "response": {"status": 0, "statusText": "", "httpVersion": "", "headers": [], "cookies": [],
      "content": {"size": 0, "mimeType": "x-unknown"}, "redirectURL": "", "headersSize": -1, "bodySize": -1},
    "timings": {"send": 0, "wait": 0, "receive": 0}})")
                                 .arg(url, authority, path, scheme, queryString));
    }

private:
    QTemporaryDir har_;
};

TEST_F(RepeatTest, FramingHeadersAreLeftToTheEngineAndValuesKeepTheirBytes)
{
    CallOrigin origin;
    const std::string body = "name=value";
    auto request = captured("POST " + origin.url("/form?q=1").toStdString()
                            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive, X-Hop\r\nX-Hop: drop\r\n"
                              "Keep-Alive: timeout=5\r\nProxy-Connection: keep-alive\r\nTE: trailers\r\n"
                              "Proxy-Authorization: Basic dTpw\r\n"
                              "X-Latin: caf\xe9\r\nX-Utf8: Zo\xc3\xab\r\nX-Mixed: Zo\xc3\xab \xe9\r\n"
                              "Transfer-Encoding: chunked\r\nX-Keep: 1\r\n\r\n"
                            + "a\r\n" + body + "\r\n0\r\n\r\n");
    auto call = HTTPCall::make(*request);
    EXPECT_EQ(call->url(), origin.url("/form?q=1"));
    ASSERT_TRUE(sendAndWait(call).isSuccess());

    const auto sent = origin.requests();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& wire = sent[0];
    EXPECT_EQ(wire.rfind("POST /form?q=1 HTTP/1.1\r\n", 0), 0u) << wire;
    for (const char* dropped : {"X-Hop", "Keep-Alive", "Proxy-Connection", "TE:", "Transfer-Encoding", "keep-alive",
                                "Proxy-Authorization", "dTpw"})
        EXPECT_EQ(wire.find(dropped), std::string::npos) << dropped;
    EXPECT_NE(wire.find("X-Latin: caf\xe9\r\n"), std::string::npos) << "the recorded byte, not its UTF-8 form";
    // "Zoë" is shown for both, and each goes as recorded.
    EXPECT_NE(wire.find("X-Utf8: Zo\xc3\xab\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("X-Mixed: Zo\xc3\xab \xe9\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("X-Keep: 1"), std::string::npos);
    EXPECT_NE(wire.find("Content-Length: 10\r\n"), std::string::npos);
    EXPECT_EQ(wire.substr(wire.size() - body.size()), body);
}

TEST_F(RepeatTest, AContentEncodedBodyIsSentDecodedWithoutItsCoding)
{
    // "hello" gzip-compressed.
    const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00"
                         "\x00\x00",
                         25);
    CallOrigin origin;
    auto request = captured("PUT " + origin.url("/up").toStdString()
                            + " HTTP/1.1\r\nHost: h\r\nContent-Encoding: gzip\r\nContent-Length: "
                            + std::to_string(gz.size()) + "\r\n\r\n" + gz);
    ASSERT_TRUE(sendAndWait(HTTPCall::make(*request)).isSuccess());
    const auto wire = origin.requests().at(0);
    EXPECT_EQ(wire.find("Content-Encoding"), std::string::npos) << wire;
    EXPECT_EQ(wire.substr(wire.size() - 5), "hello");
}

// An imported request shows its header text as the file wrote it and goes
// with it (ISO 8859-1's bytes where they show it, else UTF-8), its body as
// the file gave it, decoded, without the coding its head names.
TEST_F(RepeatTest, AnImportedRequestGoesWithTheTextAndBodyTheFileGave)
{
    CallOrigin origin;
    const auto imported = importedEntry(QStringLiteral(R"({"request": {"method": "POST", "url": "%1",
      "headers": [{"name": "X-User", "value": "Zoë Ünïcødé 日本語 😀"}, {"name": "X-Latin", "value": "Zoë"},
                  {"name": "Content-Encoding", "value": "gzip"}, {"name": "Content-Length", "value": "25"}],
      "postData": {"mimeType": "text/plain", "text": "hello"}}})")
                                            .arg(origin.url("/up")));
    ASSERT_EQ(imported.size(), 1u);
    const auto& request = *imported[0]->request();
    EXPECT_EQ(request.firstHeaderValue(QStringLiteral("X-User")), QStringLiteral("Zoë Ünïcødé 日本語 😀"));
    EXPECT_EQ(request.firstHeaderValue(QStringLiteral("X-Latin")), QStringLiteral("Zoë"));

    ASSERT_TRUE(sendAndWait(HTTPCall::make(request)).isSuccess());
    const std::string wire = origin.requests().at(0);
    // The source is UTF-8: the literal is the text's UTF-8.
    EXPECT_NE(wire.find("\r\nX-User: Zoë Ünïcødé 日本語 😀\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\nX-Latin: Zo\xeb\r\n"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("Content-Encoding"), std::string::npos) << wire;
    EXPECT_NE(wire.find("\r\nContent-Length: 5\r\n"), std::string::npos) << wire;
    EXPECT_EQ(wire.substr(wire.size() - 5), "hello");
}

TEST_F(RepeatTest, TheQueryIsSentAsItWasWritten)
{
    CallOrigin origin;
    for (const char* target : {"/p?flag", "/p?a=1&flag&b=", "/p?x=%20y", "/p?q=a+b&&c=%7e", "/p?"}) {
        SCOPED_TRACE(target);
        auto request = captured("GET " + origin.url(target).toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        ASSERT_TRUE(sendAndWait(HTTPCall::make(*request)).isSuccess());
        const std::string wire = origin.requests().back();
        EXPECT_EQ(wire.substr(0, wire.find("\r\n")), std::string("GET ") + target + " HTTP/1.1");
    }
}

// An HTTP/2 request, imported from a HAR file or from stored parts carrying
// its pseudo-fields, is repeated without them (as HTTP/1.1 to a plain URL).
TEST_F(RepeatTest, AnHTTP2RequestIsRepeatedWithoutItsPseudoFields)
{
    CallOrigin origin;
    const QString url = origin.url("/h2?flag");
    const QString authority = QStringLiteral("127.0.0.1:%1").arg(origin.port());
    const auto imported = importedH2Get(url, authority, "/h2?flag", "http", R"([{"name": "flag", "value": ""}])");
    ASSERT_EQ(imported.size(), 1u);

    ostra::http::MessageParts parts;
    parts.version = ostra::http::HttpVersion::http2;
    parts.method = "GET";
    parts.url = url.toStdString();
    parts.headers = {
        {":method", "GET"}, {":authority", authority.toStdString()}, {":path", "/h2?flag"}, {"accept", "text/plain"}};
    auto stored = std::make_shared<Request>(ostra::http::makeMessageHandle(ostra::http::buildMessage(parts)));
    stored->setCompleted(true);

    struct Case {
        const char* name;
        std::shared_ptr<Request> request;
    };
    for (const Case& c : {Case {"HAR import", imported[0]->request()}, Case {"stored parts", stored}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.request->httpVersion(), HTTPVersion::http2);
        auto call = HTTPCall::make(*c.request);
        const HTTPCallResult result = sendAndWait(call);
        ASSERT_TRUE(result.isSuccess()) << result.errorDescription().toStdString();
        const std::string wire = origin.requests().back();
        EXPECT_EQ(wire.rfind("GET /h2?flag HTTP/1.1\r\n", 0), 0u) << wire;
        EXPECT_EQ(wire.find("\r\n:"), std::string::npos) << "no pseudo-field as a header: " << wire;
        EXPECT_NE(wire.find("\r\naccept: text/plain\r\n"), std::string::npos) << wire;
        EXPECT_NE(wire.find("\r\nHost: " + authority.toStdString() + "\r\n"), std::string::npos) << wire;
    }
}

// Repeated to an origin over TLS that speaks only h2, an HTTP/2 request goes
// as HTTP/2: its pseudo-fields are the engine's own, each once, never as
// header fields (the origin would refuse a field after them, or a second).
TEST_F(RepeatTest, AnHTTP2RequestIsRepeatedAsHTTP2OverTLS)
{
    testing::H2TestOrigin origin;
    ASSERT_NE(origin.port(), 0) << "the h2 origin did not start";
    const QString url = origin.url("/seen");
    const QString authority = QStringLiteral("localhost:%1").arg(origin.port());
    const auto imported = importedH2Get(url, authority, "/seen", "https", R"([])");
    ASSERT_EQ(imported.size(), 1u);

    ostra::http::MessageParts parts;
    parts.version = ostra::http::HttpVersion::http2;
    parts.method = "GET";
    parts.url = url.toStdString();
    parts.headers = {{":method", "GET"},
                     {":scheme", "https"},
                     {":authority", authority.toStdString()},
                     {":path", "/seen"},
                     {"accept", "text/plain"}};
    auto stored = std::make_shared<Request>(ostra::http::makeMessageHandle(ostra::http::buildMessage(parts)));
    stored->setCompleted(true);

    testing::RecordedCalls recorded;
    struct Case {
        const char* name;
        std::shared_ptr<Request> request;
    };
    for (const Case& c : {Case {"HAR import", imported[0]->request()}, Case {"stored parts", stored}}) {
        SCOPED_TRACE(c.name);
        auto call = HTTPCall::make(*c.request);
        const HTTPCallResult result = sendAndWait(call);
        ASSERT_TRUE(result.isSuccess()) << result.errorDescription().toStdString();
        EXPECT_EQ(result.statusCode(), 200);
        ASSERT_TRUE(call->callID());
        const std::shared_ptr<Flow> flow = recorded.flow(*call->callID());
        ASSERT_TRUE(flow);
        EXPECT_EQ(rawValue(flow->request()->httpVersion()), QStringLiteral("HTTP/2"));
        EXPECT_EQ(rawValue(flow->response()->httpVersion()), QStringLiteral("HTTP/2"));

        // What the origin received, as [name, value] pairs.
        const QString text = flow->response()->body().utf8String().value_or(QString());
        const QJsonArray seen = QJsonDocument::fromJson(text.toUtf8()).array();
        ASSERT_FALSE(seen.isEmpty()) << text.toStdString();
        std::map<QString, QStringList> fields;
        for (const auto& field : seen)
            fields[field.toArray().at(0).toString()].append(field.toArray().at(1).toString());
        EXPECT_EQ(fields[":method"], QStringList {"GET"});
        EXPECT_EQ(fields[":path"], QStringList {"/seen"});
        EXPECT_EQ(fields[":scheme"], QStringList {"https"});
        EXPECT_EQ(fields[":authority"], QStringList {authority});
        EXPECT_EQ(fields["accept"], QStringList {"text/plain"});
        EXPECT_EQ(fields.count("host"), 0u) << "the authority says it";
    }
}

TEST_F(RepeatTest, ABodyCutByTheRecordLimitIsRefused)
{
    const size_t limit = ostra_msg_body_record_limit_min_bytes();
    const std::string body(limit + 100, 'x');
    std::string chunked;
    for (size_t at = 0; at < body.size(); at += 4096) {
        const std::string piece = body.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx", piece.size());
        chunked += std::string(size) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    // The limit was lifted since: what counts is what the recording lost.
    Keys::maximumRecordedMessageBodyBytes().set(0);
    struct Case {
        const char* name;
        std::string wire;
    };
    for (const Case& c :
         {Case {"declared length", "POST http://127.0.0.1:9/ HTTP/1.1\r\nHost: h\r\nContent-Length: "
                                       + std::to_string(body.size()) + "\r\n\r\n" + body},
          Case {"chunked",
                "POST http://127.0.0.1:9/ HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked}}) {
        SCOPED_TRACE(c.name);
        auto request = captured(c.wire, limit);
        ASSERT_EQ(request->body().length(), static_cast<qint64>(limit)) << "the record limit cut it";
        auto call = HTTPCall::make(*request);
        bool completed = false;
        try {
            call->send([&](const HTTPCallResult&) { completed = true; });
            ADD_FAILURE() << "a damaged body was sent";
        } catch (const CoreError& e) {
            EXPECT_TRUE(e.errorDescription().contains(QStringLiteral("not recorded in full")));
        }
        EXPECT_EQ(call->callID(), std::nullopt);
        testing::spinFor(std::chrono::milliseconds(10));
        EXPECT_FALSE(completed);
    }
    Keys::maximumRecordedMessageBodyBytes().reset();

    // A request still arriving is refused too.
    auto partial = engineMessage(EngineKind::request,
                                 "POST http://127.0.0.1:9/ HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nabc");
    Request running(ostra::http::makeMessageHandle(partial));
    EXPECT_THROW(HTTPCall::make(running)->send({}), CoreError);
}

// Repeat and Copy as cURL of an imported request tell a body the file left
// out, or held only part of, apart from one the record limit cut when it was
// captured.
TEST_F(RepeatTest, ABodyTheFileLeftOutIsRefusedForThatReason)
{
    const size_t limit = ostra_msg_body_record_limit_min_bytes();
    const std::string post = "POST http://127.0.0.1:9/up HTTP/1.1\r\nHost: 127.0.0.1:9\r\nContent-Length: ";
    QTemporaryDir dir;
    // Captured, saved to our own file and read back.
    auto exported = [&](const std::string& wire, size_t recordLimit, std::optional<int64_t> maximumBodyBytes) {
        auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
        auto message = engineMessage(EngineKind::request, wire, nullptr, recordLimit);
        engine->setRequest(message);
        auto flow = std::make_shared<Flow>(new ostra_flow {engine});
        flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(message)));
        flow->request()->setCompleted(true);
        const QString path = dir.filePath(QStringLiteral("saved.har"));
        HAR::exportFile(path, {flow}, {.maximumBodyBytes = maximumBodyBytes});
        return HAR::importFile(path);
    };
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Flow>> flows;
        QString repeat; // in Repeat's refusal
        QString curl;   // in Copy as cURL's
    };
    const QString leftOut = QStringLiteral("not in the file this request came from");
    const QString partlyIn = QStringLiteral("Only part of the request body is in the file this request came from");
    // A browser's file whose text of the body is as long as `text`.
    auto browsers = [&](const char* text) {
        return importedEntry(QStringLiteral(R"({"startedDateTime": "2026-12-12T10:00:00.000Z", "time": 1,
    "request": {"method": "POST", "url": "http://127.0.0.1:9/up", "httpVersion": "HTTP/1.1",
      "headers": [{"name": "Content-Type", "value": "text/plain"}, {"name": "Content-Length", "value": "10"}],
      "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 10,
      "postData": {"mimeType": "text/plain", "text": "%1"}},
    "response": {"status": 0, "statusText": "", "httpVersion": "", "headers": [], "cookies": [],
      "content": {"size": 0, "mimeType": "x-unknown"}, "redirectURL": "", "headersSize": -1, "bodySize": -1},
    "timings": {"send": 0, "wait": 0, "receive": 0}})")
                                 .arg(QString::fromLatin1(text)));
    };
    const std::vector<Case> cases = {
        {"a browser's file without the body",
         importedEntry(QStringLiteral(R"({"startedDateTime": "2026-12-12T10:00:00.000Z", "time": 1,
    "request": {"method": "POST", "url": "http://127.0.0.1:9/up", "httpVersion": "HTTP/1.1",
      "headers": [{"name": "Content-Type", "value": "text/plain"}, {"name": "Content-Length", "value": "10"}],
      "queryString": [], "cookies": [], "headersSize": -1, "bodySize": 10},
    "response": {"status": 0, "statusText": "", "httpVersion": "", "headers": [], "cookies": [],
      "content": {"size": 0, "mimeType": "x-unknown"}, "redirectURL": "", "headersSize": -1, "bodySize": -1},
    "timings": {"send": 0, "wait": 0, "receive": 0}})")),
         leftOut, leftOut},
        {"a browser's file with part of the body", browsers("0123"), partlyIn, partlyIn},
        {"our file, the body skipped for its size", exported(post + "10\r\n\r\n0123456789", 0, 4), leftOut, leftOut},
        {"our file, the body cut by the record limit",
         exported(post + std::to_string(limit + 100) + "\r\n\r\n" + std::string(limit + 100, 'x'), limit, std::nullopt),
         QStringLiteral("not recorded in full"), QStringLiteral("larger than the body record limit")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.flows.size(), 1u);
        const auto& request = *c.flows[0]->request();
        try {
            HTTPCall::make(request)->send({});
            ADD_FAILURE() << "sent";
        } catch (const CoreError& e) {
            EXPECT_TRUE(e.errorDescription().contains(c.repeat)) << e.errorDescription().toStdString();
        }
        try {
            request.toCurlCommand(CurlCommandRenderOptions());
            ADD_FAILURE() << "copied";
        } catch (const EngineError& e) {
            EXPECT_TRUE(e.errorDescription().contains(c.curl)) << e.errorDescription().toStdString();
        }
    }
}

} // namespace
} // namespace vardun
