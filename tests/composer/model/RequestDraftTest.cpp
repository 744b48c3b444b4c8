// The request draft: made empty or from captured requests of every kind,
// its content test, its options and their settings, and the way back
// through a curl command line.

#include "composer/model/RequestDraft.h"
#include "core/flows/HAR.h"
#include "core/handles/CoreError.h"
#include "core/text/CurlCommand.h"
#include "core/text/CurlCommandRenderOptions.h"
#include "tests/composer/model/ComposerModelTestSupport.h"
#include "tests/composer/model/LoopbackOrigin.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>

namespace vardun {
namespace {

using testing::capturedRequest;
using testing::ComposerSettingsTest;
using testing::bodyText;
using testing::rowsText;
using Kind = RequestBody::Kind;
using Format = RequestBody::TextFormat;

TEST(HTTPMethod, KnownTextsOnlyAsWrittenEverythingElseKeptAsCustom)
{
    struct Case {
        const char* text;
        std::optional<KnownMethod> known;
    };
    const std::vector<Case> cases {
        {"GET", KnownMethod::GET}, {"QUERY", KnownMethod::QUERY}, {"OPTIONS", KnownMethod::OPTIONS},
        {"get", std::nullopt},     {"CONNECT", std::nullopt},     {"PROPFIND", std::nullopt},
        {"", std::nullopt},        {" GET", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const HTTPMethod method = HTTPMethod::fromText(QString::fromLatin1(c.text));
        EXPECT_EQ(method.known(), c.known);
        EXPECT_EQ(method.text(), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(allCases<KnownMethod>().size(), 8u);
    EXPECT_EQ(rawValue(KnownMethod::DELETE), QStringLiteral("DELETE"));
}

// ---- From a captured request -------------------------------------------------------

struct CapturedCase {
    const char* name;
    std::string wire;
    const char* method;
    const char* baseURL;
    QStringList parameters;
    QStringList headers;
    Kind body;
    QString text = {}; // the text, the form rows joined with "&", or the bytes
    Format format = Format::raw;
    RequestHTTPVersion version = RequestHTTPVersion::http11;
};

class DraftFromCaptureTest : public ComposerSettingsTest {};

TEST_F(DraftFromCaptureTest, EveryKindOfRequestAndBody)
{
    const std::vector<CapturedCase> cases {
        {"plain GET with a query, decoded and in order",
         "GET http://h.test/p/a?b=1&a=%20x+y&flag&b=2 HTTP/1.1\r\nHost: h.test\r\nAccept: */*\r\n\r\n",
         "GET",
         "http://h.test/p/a",
         {"b=1", "a= x y", "flag=", "b=2"},
         {"Host=h.test", "Accept=*/*"},
         Kind::none},
        {"HTTPS, in origin form with its Host",
         "DELETE https://secure.test:8443/items/7 HTTP/1.1\r\nHost: secure.test:8443\r\nAuthorization: Bearer t\r\n\r\n",
         "DELETE",
         "https://secure.test:8443/items/7",
         {},
         {"Host=secure.test:8443", "Authorization=Bearer t"},
         Kind::none},
        {"a WebSocket handshake loses its hop-by-hop upgrade",
         "GET http://ws.test/chat HTTP/1.1\r\nHost: ws.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
         "GET",
         "http://ws.test/chat",
         {},
         {"Host=ws.test", "Sec-WebSocket-Key=dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version=13"},
         Kind::none},
        {"lower-case get is a method of its own",
         "get http://h.test/ HTTP/1.1\r\nHost: h.test\r\n\r\n",
         "get",
         "http://h.test/",
         {},
         {"Host=h.test"},
         Kind::none},
        {"a url-encoded form",
         "POST http://h.test/f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 17\r\n\r\nname=J+D&empty=&x",
         "POST",
         "http://h.test/f",
         {},
         {"Content-Type=application/x-www-form-urlencoded"},
         Kind::form,
         "name=J D&empty=&x="},
        {"JSON without its framing and coding headers",
         "PUT http://h.test/j HTTP/1.1\r\nContent-Type: application/json\r\nConnection: keep-alive\r\n"
         "Content-Length: 8\r\nKeep-Alive: 5\r\nTE: trailers\r\n\r\n{\"a\":1}\n",
         "PUT",
         "http://h.test/j",
         {},
         {"Content-Type=application/json"},
         Kind::text,
         "{\"a\":1}\n",
         Format::json},
        {"XML",
         "POST http://h.test/x HTTP/1.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 4\r\n\r\n<a/>",
         "POST",
         "http://h.test/x",
         {},
         {"Content-Type=text/xml; charset=utf-8"},
         Kind::text,
         "<a/>",
         Format::xml},
        {"JSON lines are raw text",
         "POST http://h.test/l HTTP/1.1\r\nContent-Type: application/x-ndjson\r\nContent-Length: 8\r\n\r\n{}\n{}\n{}",
         "POST",
         "http://h.test/l",
         {},
         {"Content-Type=application/x-ndjson"},
         Kind::text,
         "{}\n{}\n{}",
         Format::raw},
        {"text of no text kind, under a text MIME type",
         "POST http://h.test/t HTTP/1.1\r\nContent-Type: text/x-unheard-of\r\nContent-Length: 3\r\n\r\nabc",
         "POST",
         "http://h.test/t",
         {},
         {"Content-Type=text/x-unheard-of"},
         Kind::text,
         "abc",
         Format::raw},
        {"bytes that are no UTF-8, with their coding kept",
         "POST http://h.test/b HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Encoding: x-own\r\n"
         "Content-Length: 3\r\n\r\n\xff\x80\x81",
         "POST",
         "http://h.test/b",
         {},
         {"Content-Type=application/octet-stream", "Content-Encoding=x-own"},
         Kind::binary,
         "ff8081"},
        {"UTF-8 text without a type is raw text",
         "POST http://h.test/n HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
         "POST",
         "http://h.test/n",
         {},
         {},
         Kind::text,
         "hello"},
        {"bytes of no text at all, without a type",
         "POST http://h.test/n HTTP/1.1\r\nContent-Length: 3\r\n\r\n\x80\x81\x82",
         "POST",
         "http://h.test/n",
         {},
         {},
         Kind::binary,
         "808182"},
        {"a HEAD request's body is dropped",
         "HEAD http://h.test/ HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi",
         "HEAD",
         "http://h.test/",
         {},
         {},
         Kind::none},
        {"an empty body is none",
         "POST http://h.test/e HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n",
         "POST",
         "http://h.test/e",
         {},
         {"Content-Type=application/json"},
         Kind::none},
        {"HTTP/1.0",
         "GET http://h.test/old HTTP/1.0\r\n\r\n",
         "GET",
         "http://h.test/old",
         {},
         {},
         Kind::none,
         {},
         Format::raw,
         RequestHTTPVersion::http10},
        {"CONNECT keeps its method",
         "CONNECT h.test:443 HTTP/1.1\r\nHost: h.test:443\r\n\r\n",
         "CONNECT",
         nullptr,
         {},
         {"Host=h.test:443"},
         Kind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = capturedRequest(c.wire);
        ASSERT_TRUE(request);
        const RequestDraft draft(*request);
        EXPECT_EQ(draft.httpMethod.text(), QString::fromLatin1(c.method));
        if (c.baseURL) {
            EXPECT_EQ(draft.baseURL, QString::fromLatin1(c.baseURL));
        }
        EXPECT_EQ(rowsText(draft.urlParameters), c.parameters);
        EXPECT_EQ(rowsText(draft.headers), c.headers);
        EXPECT_EQ(draft.body.kind(), c.body) << draft.body.description().toStdString();
        EXPECT_EQ(bodyText(draft.body), c.text);
        if (c.body == Kind::text) {
            EXPECT_EQ(draft.body.textFormat(), c.format);
        }
        EXPECT_EQ(draft.options().httpVersion(), c.version);
    }
}

TEST_F(DraftFromCaptureTest, AVersionFromTheCaptureIsNotRemembered)
{
    ComposerKeys::composerHTTPVersion().set(RequestHTTPVersion::http10);
    const RequestDraft fromHTTP11(*capturedRequest("GET http://h.test/ HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fromHTTP11.options().httpVersion(), RequestHTTPVersion::http11);
    EXPECT_EQ(ComposerKeys::composerHTTPVersion().get(), RequestHTTPVersion::http10);
    EXPECT_EQ(RequestDraft().options().httpVersion(), RequestHTTPVersion::http10);
}

TEST_F(DraftFromCaptureTest, AHARImportRepeatsItsRequest)
{
    testing::TemporaryDirectory dir;
    const QString path = QString::fromStdString((dir.path() / "import.har").string());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"log":{"version":"1.2","creator":{"name":"t","version":"1"},"entries":[{
        "startedDateTime":"2026-12-01T10:00:00.000Z","time":5,
        "request":{"method":"PATCH","url":"https://api.test/v1/items?id=4&tag=a%20b","httpVersion":"HTTP/1.1",
          "headers":[{"name":"Content-Type","value":"application/json"},{"name":"Content-Length","value":"11"},
                     {"name":"X-Trace","value":"7"}],
          "queryString":[],"cookies":[],"headersSize":-1,"bodySize":11,
          "postData":{"mimeType":"application/json","text":"{\"on\":true}"}},
        "response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[],"cookies":[],
          "content":{"size":0,"mimeType":"text/plain"},"redirectURL":"","headersSize":-1,"bodySize":0},
        "cache":{},"timings":{"send":0,"wait":5,"receive":0}}]}})");
    file.close();
    const auto flows = HAR::importFile(path);
    ASSERT_EQ(flows.size(), 1u);
    ASSERT_TRUE(flows[0]->request());
    const RequestDraft draft(*flows[0]->request());
    EXPECT_EQ(draft.httpMethod, HTTPMethod(KnownMethod::PATCH));
    EXPECT_EQ(draft.baseURL, QStringLiteral("https://api.test/v1/items"));
    EXPECT_EQ(rowsText(draft.urlParameters), (QStringList {"id=4", "tag=a b"}));
    EXPECT_TRUE(rowsText(draft.headers).contains(QStringLiteral("X-Trace=7")));
    EXPECT_FALSE(rowsText(draft.headers).contains(QStringLiteral("Content-Length=11")));
    EXPECT_EQ(draft.body.kind(), Kind::text);
    EXPECT_EQ(draft.body.textValue(), QStringLiteral("{\"on\":true}"));
    EXPECT_EQ(draft.body.textFormat(), Format::json);
}

// ---- What a captured request hands over --------------------------------------------

// Edit in Composer and Repeat take the same headers and body from a captured
// request: the draft, untouched, and the repeat reach the origin alike, or
// both refuse with the same reason.
TEST_F(DraftFromCaptureTest, EditInComposerAndRepeatHandOverTheSame)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(204); });
    const std::string target = origin.url("/up").toStdString();
    // The bytes 80 81 82 ff gzip-compressed.
    const std::string gz(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff\x6b\x68\x6c\xfa\x0f\x00\xd4\x0d\x5d\x08\x04\x00\x00\x00", 24);
    const std::string notGzip = "\x1f\x8bnot gzip";
    const size_t limit = ostra_msg_body_record_limit_min_bytes();
    struct Case {
        const char* name;
        std::string wire;
        QStringList headers;
        Kind body;
        QString text; // as bodyText gives it
        const char* refusal = nullptr;
        size_t recordLimit = 0;
        bool completed = true;
    };
    const std::vector<Case> cases {
        {"a gzip-coded binary body goes decoded, without its coding",
         "PUT " + target
             + " HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
               "Content-Length: "
             + std::to_string(gz.size()) + "\r\n\r\n" + gz,
         {"Content-Type=application/octet-stream"},
         Kind::binary,
         "808182ff"},
        {"a body the engine could not decode keeps its coding",
         "PUT " + target
             + " HTTP/1.1\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
               "Content-Length: "
             + std::to_string(notGzip.size()) + "\r\n\r\n" + notGzip,
         {"Content-Type=application/octet-stream", "Content-Encoding=gzip"},
         Kind::binary,
         QString::fromLatin1(QByteArray::fromStdString(notGzip).toHex())},
        {"the proxy's credentials and the headers Connection names stay behind",
         "GET " + target
             + " HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\nConnection: X-Hop\r\nX-Hop: 1\r\n"
               "X-Keep: 2\r\n\r\n",
         {"X-Keep=2"},
         Kind::none,
         {}},
        {"a body cut by the record limit is refused",
         "POST " + target + " HTTP/1.1\r\nX-Keep: 2\r\nContent-Length: " + std::to_string(limit + 100) + "\r\n\r\n"
             + std::string(limit + 100, 'x'),
         {"X-Keep=2"},
         Kind::none,
         {},
         "not recorded in full",
         limit},
        {"a body still arriving is refused",
         "POST " + target + " HTTP/1.1\r\nX-Keep: 2\r\nContent-Length: 10\r\n\r\nabc",
         {"X-Keep=2"},
         Kind::none,
         {},
         "not received in full",
         0,
         false},
        {"a body still arriving under an empty coding is refused",
         "POST " + target + " HTTP/1.1\r\nX-Keep: 2\r\nContent-Encoding:\r\nContent-Length: 10\r\n\r\nabc",
         {"X-Keep=2", "Content-Encoding="},
         Kind::none,
         {},
         "not received in full",
         0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = capturedRequest(c.wire, c.recordLimit, c.completed);
        RequestDraft draft(*request);
        draft.options().setAddDefaultUserAgent(false);
        EXPECT_EQ(rowsText(draft.headers), c.headers);
        EXPECT_EQ(draft.body.kind(), c.body) << draft.body.description().toStdString();
        EXPECT_EQ(bodyText(draft.body), c.text);

        auto repeat = HTTPCall::make(*request);
        repeat->addDefaultUserAgent(false);
        if (c.refusal) {
            try {
                draft.buildHTTPCall();
                ADD_FAILURE() << "the draft was sent";
            } catch (const ComposerError& e) {
                EXPECT_TRUE(e.title().contains(QLatin1String(c.refusal))) << e.title().toStdString();
                try {
                    repeat->send({});
                    ADD_FAILURE() << "the repeat was sent";
                } catch (const CoreError& repeatError) {
                    EXPECT_EQ(repeatError.errorDescription(), e.title()) << "the same reason";
                }
            }
            continue;
        }
        const size_t before = origin.requests().size();
        draft.makeHTTPCall({});
        ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == before + 1; }));
        repeat->send({});
        ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == before + 2; }));
        const auto received = origin.requests();
        EXPECT_EQ(received[before], received[before + 1]);
    }
    EXPECT_EQ(origin.requests().size(), 6u) << "nothing refused went out";
}

// A Host header as captured follows the URL to another host; one the user
// wrote stays.
TEST_F(DraftFromCaptureTest, AnUntouchedHostFollowsTheURL)
{
    testing::ensureRuntimeStarted();
    testing::LoopbackOrigin origin([](const std::string&) { return testing::originAnswer(204); });
    const std::string authority = "127.0.0.1:" + std::to_string(QUrl(origin.url()).port());
    struct Case {
        const char* name;
        const char* host;
        std::string received;
    };
    for (const Case& c : {Case {"as captured", "captured.test:8080", authority},
                          Case {"in another case", "CAPTURED.test:8080", authority},
                          Case {"written by the user", "mine.test", "mine.test"}}) {
        SCOPED_TRACE(c.name);
        RequestDraft draft(
            *capturedRequest("GET http://captured.test:8080/p HTTP/1.1\r\nHost: captured.test:8080\r\n\r\n"));
        draft.options().setAddDefaultUserAgent(false);
        draft.headers[0]->setValue(QString::fromLatin1(c.host));
        draft.baseURL = origin.url("/p");
        const size_t before = origin.requests().size();
        draft.makeHTTPCall({});
        ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == before + 1; }));
        const std::string wire = origin.requests().back();
        EXPECT_NE(wire.find("\r\nHost: " + c.received + "\r\n"), std::string::npos) << wire;
        EXPECT_EQ(rowsText(draft.headers), QStringList {QStringLiteral("Host=") + QString::fromLatin1(c.host)});
    }
}

// ---- Through a curl command line and back ----------------------------------------

TEST_F(DraftFromCaptureTest, ACapturedRequestComesBackWholeThroughItsCurlCommand)
{
    const std::vector<std::string> wires {
        "GET http://h.test/p?q=a%20b&r=1 HTTP/1.1\r\nHost: h.test\r\nAccept: text/html\r\nX-Quote: it's \"q\"\r\n\r\n",
        "POST https://h.test/f HTTP/1.1\r\nHost: h.test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 11\r\n\r\na=1&b=x+%26",
        "PUT http://h.test/j HTTP/1.1\r\nHost: h.test\r\nContent-Type: application/json\r\nContent-Length: 15\r\n\r\n"
        "{\"k\": \"v\\n'w\"}\n",
        "POST http://h.test/x HTTP/1.1\r\nHost: h.test\r\nContent-Type: application/xml\r\nContent-Length: 9\r\n\r\n"
        "<a>b</a>\n",
        "OPTIONS http://h.test/o HTTP/1.1\r\nHost: h.test\r\nOrigin: http://from.test\r\n\r\n",
        "GET http://ws.test/chat HTTP/1.1\r\nHost: ws.test\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n",
        "DELETE http://h.test/d HTTP/1.1\r\nHost: h.test\r\nCookie: a=1; b=2\r\nUser-Agent: tool/1\r\n\r\n",
    };
    for (const auto& wire : wires) {
        SCOPED_TRACE(wire);
        const auto request = capturedRequest(wire);
        const RequestDraft captured(*request);
        const QString command = request->toCurlCommand(CurlCommandRenderOptions());
        RequestDraft imported;
        ASSERT_NO_THROW(imported.apply(parseCurlCommand(command).request)) << command.toStdString();
        SCOPED_TRACE(command.toStdString());
        EXPECT_EQ(imported.httpMethod, captured.httpMethod);
        EXPECT_EQ(imported.baseURL, captured.baseURL);
        EXPECT_EQ(rowsText(imported.urlParameters), rowsText(captured.urlParameters));
        // curl names the host in the URL alone: a command never carries Host.
        QStringList capturedHeaders = rowsText(captured.headers);
        capturedHeaders.removeIf([](const QString& row) { return row.startsWith(QStringLiteral("Host=")); });
        EXPECT_EQ(rowsText(imported.headers), capturedHeaders);
        // A form goes out as --data-binary, which comes back as its encoded
        // text: the same bytes on the wire.
        if (captured.body.kind() == Kind::form) {
            EXPECT_EQ(imported.body.kind(), Kind::text);
            EXPECT_EQ(imported.body.textValue(), request->body().utf8String().value_or(QString()));
        } else {
            EXPECT_TRUE(imported.body.sameContents(captured.body))
                << imported.body.description().toStdString() << " / " << captured.body.description().toStdString();
        }
    }
}

// ---- Content, copies, headers kept ---------------------------------------------------

TEST_F(DraftFromCaptureTest, WhatCountsAsContent)
{
    struct Case {
        const char* name;
        std::function<void(RequestDraft&)> edit;
        bool hasContent;
    };
    const std::vector<Case> cases {
        {"the empty draft", [](RequestDraft&) {}, false},
        {"blank rows and no body",
         [](RequestDraft& d) {
             d.urlParameters.push_back(std::make_shared<KeyValueItem>());
             d.headers.push_back(std::make_shared<KeyValueItem>());
         },
         false},
        {"POST and nothing else", [](RequestDraft& d) { d.httpMethod = KnownMethod::POST; }, true},
        {"a custom GET counts as GET", [](RequestDraft& d) { d.httpMethod = HTTPMethod::fromText("GET"); }, false},
        {"a URL", [](RequestDraft& d) { d.baseURL = QStringLiteral("h"); }, true},
        {"a disabled header with a key",
         [](RequestDraft& d) { d.headers.push_back(KeyValueItem::make("X", "", false)); }, true},
        {"a parameter with a value only",
         [](RequestDraft& d) { d.urlParameters.push_back(KeyValueItem::make("", "v", false)); }, true},
        {"an empty text body", [](RequestDraft& d) { d.body = RequestBody::text("", Format::json); }, false},
        {"an empty binary body", [](RequestDraft& d) { d.body = RequestBody::binary({}); }, false},
        {"a file, whatever it holds", [](RequestDraft& d) { d.body = RequestBody::file("/nowhere"); }, true},
        {"a form of a disabled row",
         [](RequestDraft& d) { d.body = RequestBody::form({KeyValueItem::make("k", "", false)}); }, true},
        {"a form of blank rows",
         [](RequestDraft& d) { d.body = RequestBody::form({std::make_shared<KeyValueItem>()}); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestDraft draft;
        c.edit(draft);
        EXPECT_EQ(draft.hasContent(), c.hasContent);
    }
}

TEST_F(DraftFromCaptureTest, ADeepCopyHasRowsOfItsOwn)
{
    const auto row = KeyValueItem::make("k", "v", false);
    const RequestBody form = RequestBody::form({row});
    const RequestBody copy = form.deepCopy();
    ASSERT_EQ(copy.formItems().size(), 1u);
    EXPECT_NE(copy.formItems()[0], row);
    EXPECT_NE(copy.formItems()[0]->id(), row->id());
    EXPECT_TRUE(copy.sameContents(form));
    copy.formItems()[0]->setValue(QStringLiteral("changed"));
    EXPECT_EQ(row->value(), QStringLiteral("v"));
}

TEST(ImportableHeaders, HopByHopRowsGoAndTheCodingStaysWithBytesOnly)
{
    const KeyValueItems rows {KeyValueItem::make("Content-Length", "3"),
                              KeyValueItem::make("UPGRADE", "x"),
                              KeyValueItem::make(" te", "kept: not trimmed"),
                              KeyValueItem::make("Content-Encoding", "gzip"),
                              KeyValueItem::make("Trailer", "T"),
                              KeyValueItem::make("X", "1")};
    EXPECT_EQ(rowsText(importableHeaders(rows, RequestBody::text("a", Format::raw))),
              (QStringList {" te=kept: not trimmed", "X=1"}));
    EXPECT_EQ(rowsText(importableHeaders(rows, RequestBody::binary("a"))),
              (QStringList {" te=kept: not trimmed", "Content-Encoding=gzip", "X=1"}));
    EXPECT_EQ(rowsText(importableHeaders(rows, RequestBody::file("/f"))).size(), 3);
    EXPECT_EQ(importableHeaders(rows, {})[0], rows[2]) << "the same rows, not copies";
}

TEST(RequestDraftText, DiagnosticForm)
{
    RequestDraft draft;
    draft.httpMethod = HTTPMethod::fromText("PURGE");
    draft.baseURL = QStringLiteral("http://h.test/");
    draft.headers = {KeyValueItem::make("A", "1", false)};
    draft.body = RequestBody::text("x", Format::json);
    EXPECT_EQ(draft.description(), QStringLiteral("HTTP Method: PURGE\nBase URL: http://h.test/\nHeaders:\n"
                                                  "  - KeyValueItem(key: A, value: 1, isEnabled: false)\n"
                                                  "Body: text(x, JSON)"));
}

// ---- Options -------------------------------------------------------------------------

class RequestOptionsTest : public ComposerSettingsTest {};

TEST_F(RequestOptionsTest, DefaultsAndWhatTheNextComposerStartsFrom)
{
    RequestOptions first;
    EXPECT_EQ(first.httpVersion(), RequestHTTPVersion::automatic);
    EXPECT_TRUE(first.addDefaultUserAgent());
    EXPECT_TRUE(first.followRedirects());
    EXPECT_TRUE(first.validateTLSCertificates());
    EXPECT_EQ(first.timeoutInSeconds(), std::nullopt);

    first.setAddDefaultUserAgent(false);
    first.setFollowRedirects(false);
    first.setValidateTLSCertificates(false);
    first.setTimeoutInSeconds(30);
    first.setHTTPVersion(RequestHTTPVersion::http2);

    RequestOptions next;
    EXPECT_FALSE(next.addDefaultUserAgent());
    EXPECT_FALSE(next.followRedirects());
    EXPECT_FALSE(next.validateTLSCertificates());
    EXPECT_EQ(next.timeoutInSeconds(), 30u);
    EXPECT_EQ(next.httpVersion(), RequestHTTPVersion::automatic) << "the options view writes the version";

    next.setTimeoutInSeconds(std::nullopt);
    EXPECT_EQ(RequestOptions().timeoutInSeconds(), std::nullopt);
    EXPECT_EQ(rawValue(RequestHTTPVersion::automatic), QStringLiteral("Auto"));
}

TEST_F(RequestOptionsTest, AnUnchangedValueIsWrittenButNotAnnounced)
{
    RequestOptions options;
    QSignalSpy changed(&options, &RequestOptions::followRedirectsChanged);
    EXPECT_FALSE(
        platform::UserDefaults::standard().persistentObject(QStringLiteral("composerFollowRedirects")).has_value());
    options.setFollowRedirects(true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(
        platform::UserDefaults::standard().persistentObject(QStringLiteral("composerFollowRedirects")).has_value());
    options.setFollowRedirects(false);
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace vardun
