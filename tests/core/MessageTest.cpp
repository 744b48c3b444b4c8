#include "core/handles/EngineError.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "http/MessageFactory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace vardun {
namespace {

using Kind = ostra::http::Message::Kind;

std::unique_ptr<Request> messageRequest(const std::string& wire)
{
    auto parsed = ostra::http::parseMessage(Kind::request, wire);
    return std::make_unique<Request>(ostra::http::makeMessageHandle(parsed.message));
}

std::unique_ptr<Response> messageResponse(const std::string& wire, const std::string& method = "GET")
{
    auto req = ostra::http::parseMessage(Kind::request, method + " / HTTP/1.1\r\nHost: h\r\n\r\n");
    auto parsed = ostra::http::parseMessage(Kind::response, wire, req.message.get());
    return std::make_unique<Response>(ostra::http::makeMessageHandle(parsed.message));
}

std::string withLength(const std::string& head, const std::string& body)
{
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(MessageModel, CompletionIsSentOnceAndNeverUndone)
{
    auto m = messageRequest("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    int events = 0;
    auto sub = m->completionPublisher().sink([&](std::monostate) { ++events; });
    EXPECT_FALSE(m->isCompleted());
    m->setCompleted(false);
    m->setCompleted(true);
    m->setCompleted(true);
    m->setCompleted(false);
    EXPECT_TRUE(m->isCompleted());
    EXPECT_EQ(events, 1);
}

TEST(MessageModel, TrailersFollowTheBodyInWireOrder)
{
    auto with = messageResponse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n"
                                "grpc-status: 0\r\ngrpc-message: \xe9t\xe9\r\nX-Sum: caf\xc3\xa9\r\n\r\n");
    const auto trailers = with->trailers();
    ASSERT_EQ(trailers.size(), 3u);
    EXPECT_EQ(trailers[0].key(), QStringLiteral("grpc-status"));
    EXPECT_EQ(trailers[0].value(), QStringLiteral("0"));
    EXPECT_EQ(trailers[1].value(), QString::fromUtf8("\xc3\xa9t\xc3\xa9")) << "Latin-1, as header values";
    EXPECT_EQ(trailers[2].value(), QStringLiteral("caf\u00e9")) << "UTF-8 bytes as their text, as header values";
    EXPECT_TRUE(messageResponse(withLength("HTTP/1.1 200 OK\r\n", "abc"))->trailers().empty());
}

TEST(MessageModel, HeadersKeepWireOrderAndLatin1Values)
{
    auto m = messageRequest("GET /p?q=1 HTTP/1.0\r\nHost: example.test\r\nContent-Type: text/html\r\n"
                            "X-Latin: \xe9\xff\r\ncontent-type: application/json\r\nCookie: a=1; b=2\r\n\r\n");
    ASSERT_EQ(m->headers().size(), 5u);
    EXPECT_EQ(m->headers()[2].value(), QString::fromUtf8("\xc3\xa9\xc3\xbf"));
    EXPECT_EQ(m->firstHeaderValue("CONTENT-TYPE"), QStringLiteral("text/html")) << "the first in wire order";
    EXPECT_EQ(m->firstHeaderValue("missing"), std::nullopt);
    EXPECT_EQ(m->httpVersion(), HTTPVersion::http10);
    EXPECT_EQ(m->requestLine(), QStringLiteral("GET http://example.test/p?q=1 HTTP/1.0"));

    ASSERT_EQ(m->cookies().size(), 2u);
    for (const auto& c : m->cookies()) {
        EXPECT_FALSE(c.domain() || c.path() || c.expiration() || c.maxAge() || c.sameSitePolicy());
        EXPECT_FALSE(c.isSecure() || c.isHTTPOnly());
    }
    EXPECT_EQ(m->cookies()[1].name(), QStringLiteral("b"));
}

// A value from the wire reads as UTF-8 text where its bytes are UTF-8 beyond
// ASCII, else a character a byte; the filters' reading of the same field
// agrees, and the recorded bytes stay as they came.
TEST(MessageModel, HeaderValuesReadAsUTF8WhereTheirBytesAreUTF8)
{
    const struct {
        std::string bytes;
        QString text;
        bool utf8;
    } cases[] = {
        {"Zo\xc3\xab \xe2\x9c\x93", QStringLiteral("Zo\u00eb \u2713"), true},
        {"caf\xc3\xa9", QStringLiteral("caf\u00e9"), true},
        {"\xf0\x9f\x98\x80", QString::fromUtf8("\xf0\x9f\x98\x80"), true},
        {"plain", QStringLiteral("plain"), false},
        {"caf\xe9", QStringLiteral("caf\u00e9"), false},
        {"caf\xc3", QStringLiteral("caf\u00c3"), false},                     // cut short
        {"Zo\xc3\xab \xe9", QStringLiteral("Zo\u00c3\u00ab \u00e9"), false}, // UTF-8, then a byte that is not
        {"\xed\xa0\x80", QStringLiteral("\u00ed\u00a0\u0080"), false},       // an encoded surrogate
        {"\xc0\xaf", QStringLiteral("\u00c0\u00af"), false},                 // an overlong form
    };
    std::string wire = "GET / HTTP/1.1\r\nHost: h\r\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        wire += "X-" + std::to_string(i) + ": " + cases[i].bytes + "\r\n";
    auto m = messageRequest(wire + "\r\n");
    ASSERT_EQ(m->headers().size(), std::size(cases) + 1);
    const auto bytes = m->headerValueBytes();
    std::vector<bool> filterReadings;
    m->anyHeaderField([&](QByteArrayView, QByteArrayView, bool utf8Value) {
        filterReadings.push_back(utf8Value);
        return false;
    });
    ASSERT_EQ(filterReadings.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->headers()[i + 1].value(), cases[i].text);
        EXPECT_EQ(filterReadings[i + 1], cases[i].utf8);
        EXPECT_EQ(bytes[i + 1].toStdString(), cases[i].bytes);
    }
}

TEST(MessageModel, MethodRules)
{
    struct Case {
        const char* method;
        bool canHaveBody;
        bool isMutating;
    };
    for (const Case& c : std::vector<Case> {{"GET", true, false},
                                            {"HEAD", false, false},
                                            {"CONNECT", false, false},
                                            {"POST", true, true},
                                            {"PATCH", true, true},
                                            {"post", true, false},
                                            {"PROPFIND", true, false}}) {
        auto m = messageRequest(std::string(c.method) + (std::string(c.method) == "CONNECT" ? " h:443" : " /")
                                + " HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_EQ(m->canHaveBody(), c.canHaveBody) << c.method;
        EXPECT_EQ(m->isMutating(), c.isMutating) << c.method;
        EXPECT_EQ(m->isCONNECT(), std::string(c.method) == "CONNECT");
        // A common method is a shared text, another one the request's own:
        // either reads back as sent, and again once kept.
        for (int read = 0; read < 2; ++read)
            EXPECT_EQ(m->method(), QString::fromLatin1(c.method));
    }
}

TEST(MessageModel, HostBytesAndOwnURLsReadWhatTheKeptURLReads)
{
    // The bytes read without a URL object give the texts the kept URL
    // gives; a URL of its own is another object over the same text.
    const auto text = [](std::string_view bytes) {
        return bytes.data() ? std::optional<QString>(QString::fromUtf8(bytes.data(), bytes.size()).toLower())
                            : std::nullopt;
    };
    for (const char* wire :
         {"GET HTTP://API.Example.CO.UK:8443/a HTTP/1.1\r\nHost: ignored.test\r\n\r\n",
          "GET /p?q=1 HTTP/1.1\r\nHost: Www.Example.com\r\n\r\n", "GET http://192.0.2.7/ HTTP/1.1\r\n\r\n",
          "GET http://[2001:db8::1]:8080/ HTTP/1.1\r\n\r\n", "CONNECT secure.example.org:443 HTTP/1.1\r\n\r\n",
          "GET /no-host HTTP/1.1\r\n\r\n", "OPTIONS * HTTP/1.1\r\nHost: star.test\r\n\r\n",
          "GET /caf\xc3\xa9?q=\xff HTTP/1.1\r\nHost: h.test\r\n\r\n"}) {
        SCOPED_TRACE(wire);
        auto m = messageRequest(wire);
        const Request::HostBytes bytes = m->hostBytes();
        const Request::URLBytes whole = m->urlBytes();
        const auto& url = m->url();
        ASSERT_EQ(bytes.hasURL, url != nullptr);
        ASSERT_EQ(whole.hasURL, url != nullptr);
        if (!url)
            continue;
        EXPECT_EQ(whole.hasScheme, url->hasScheme());
        std::string wholeText, keptText;
        RequestURL::appendStringBytes(whole.text, wholeText);
        url->appendStringBytes(keptText);
        EXPECT_EQ(wholeText, keptText);
        EXPECT_EQ(text(bytes.scheme), url->scheme());
        EXPECT_EQ(text(bytes.host), url->hostname());
        EXPECT_EQ(text(bytes.hostPort), url->hostPort());
        EXPECT_EQ(text(bytes.ipAddress), url->literalIPAddress());
        EXPECT_EQ(text(bytes.registrableDomain), url->eTldPlus1());
        EXPECT_EQ(RequestURL::originFromBytes(bytes.scheme, bytes.hostPort), url->origin());
        const auto own = m->makeURL();
        ASSERT_TRUE(own);
        EXPECT_NE(own, url);
        EXPECT_EQ(own->string(), url->string());
        EXPECT_EQ(own->origin(), url->origin());
    }
}

TEST(MessageModel, TheOverrideChangesTheEffectiveTypeOnly)
{
    auto m = messageRequest(
        withLength("POST /rpc HTTP/1.1\r\nHost: h\r\nContent-Type: application/grpc\r\n", "\0\0\0\0\0"));
    EXPECT_TRUE(m->isGRPC());
    m->setResourceTypeUserOverride(ResourceType::json);
    EXPECT_EQ(m->effectiveResourceType(), ResourceType::json);
    EXPECT_EQ(m->effectiveResourceTypeResolution()->source, EffectiveResourceTypeSource::userOverride);
    EXPECT_TRUE(m->isGRPC()) << "follows the detected type";
    m->setResourceTypeUserOverride(std::nullopt);
    EXPECT_EQ(m->resourceTypeUserOverride(), std::nullopt);
}

TEST(MessageModel, ResponsesStatusRulesAndTextTypes)
{
    auto svg = messageResponse(withLength("HTTP/1.1 200 OK\r\nContent-Type: image/svg+xml\r\n", "<svg/>"));
    EXPECT_EQ(svg->effectiveResourceType(), ResourceType::image);
    EXPECT_EQ(svg->textResourceType(), ResourceType::xml);

    auto script = messageResponse(
        withLength("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", "#!/bin/sh\necho hi\n"));
    EXPECT_EQ(script->textResourceType(), ResourceType::shellScript);

    auto noReason = messageResponse("HTTP/1.1 204 \r\n\r\n");
    EXPECT_EQ(noReason->statusLine(), QStringLiteral("HTTP/1.1 204"));
    EXPECT_FALSE(noReason->canHaveBody());
    EXPECT_EQ(messageResponse("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")->statusLine(),
              QStringLiteral("HTTP/1.1 404 Not Found"));

    struct Case {
        int status;
        bool redirect;
        bool normal;
        bool canHaveBody;
    };
    for (const Case& c : std::vector<Case> {{100, false, true, false},
                                            {200, false, true, true},
                                            {300, false, true, true},
                                            {301, true, true, true},
                                            {304, false, true, false},
                                            {308, true, true, true},
                                            {399, false, true, true},
                                            {400, false, false, true}}) {
        auto r = messageResponse("HTTP/1.1 " + std::to_string(c.status) + " X\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(r->statusText(), QStringLiteral("X"));
        EXPECT_EQ(r->isRedirect(), c.redirect) << c.status;
        EXPECT_EQ(r->isNormal(), c.normal) << c.status;
        EXPECT_EQ(r->canHaveBody(), c.canHaveBody) << c.status;
    }
}

TEST(MessageBody, EmptyBodiesAndTheCopyThreshold)
{
    auto empty = messageRequest("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(empty->body().isEmpty());
    EXPECT_FALSE(empty->body().contentsNoCopy());
    empty->setCompleted(true);
    EXPECT_EQ(empty->body().asJSON(), nullptr);

    auto fourteen = messageRequest(withLength("POST / HTTP/1.1\r\nHost: h\r\n", std::string(14, 'x')));
    auto fifteen = messageRequest(withLength("POST / HTTP/1.1\r\nHost: h\r\n", std::string(15, 'y')));
    const auto copy = fourteen->body().contentsNoCopy();
    const auto shared = fifteen->body().contentsNoCopy();
    ASSERT_TRUE(copy && shared);
    EXPECT_FALSE(copy->isShared());
    EXPECT_TRUE(shared->isShared());
    fifteen.reset(); // the bytes outlive the message
    EXPECT_EQ(shared->toByteArray(), QByteArray(15, 'y'));
}

TEST(MessageBody, TextViewsJsonAndForms)
{
    auto json = messageRequest(withLength("POST / HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n",
                                          "{\"name\":\"caf\xc3\xa9\",\"n\":[1,2]}"));
    EXPECT_EQ(json->body().utf8String(), QString::fromUtf8("{\"name\":\"caf\xc3\xa9\",\"n\":[1,2]}"));
    EXPECT_EQ(json->body().utf8String(-5), QString()) << "a negative count asks for nothing";
    EXPECT_EQ(json->body().asJSON(), nullptr) << "not complete yet";
    json->setCompleted(true);
    auto root = json->body().asJSON();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_FALSE(json->body().asForm());
    auto formatted = json->body().formattedWebString(ResourceType::json, TextFormattingOptions {});
    ASSERT_TRUE(formatted);
    EXPECT_TRUE(formatted->toQString().contains(QLatin1Char('\n')));

    auto broken = messageRequest(withLength("POST / HTTP/1.1\r\nHost: h\r\n", "{\"a\":"));
    broken->setCompleted(true);
    EXPECT_THROW(broken->body().asJSON(), EngineError);
    EXPECT_THROW(broken->body().formattedWebString(ResourceType::json, TextFormattingOptions {}), EngineError);

    auto emptyForm = messageRequest("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(emptyForm->body().asForm());
    EXPECT_TRUE(emptyForm->body().asForm()->empty());

    auto form = messageRequest(withLength("POST / HTTP/1.1\r\nHost: h\r\n", "a=1+2&b=%C3%A9"));
    EXPECT_EQ(form->body().asForm()->at(1).value(), QString::fromUtf8("\xc3\xa9"));
    EXPECT_EQ(form->body().asFormEncoded()->at(0).value(), QStringLiteral("1+2"));
}

TEST(MessageBody, TextBeyondTheSoftLimitIsTrimmed)
{
    const std::string big(static_cast<size_t>(Body::stringSoftLimitBytes()) + 10, 'a');
    auto m = messageRequest(withLength("POST / HTTP/1.1\r\nHost: h\r\n", big));
    auto r = m->body().webStringResult();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isTrimmed);
    EXPECT_EQ(r->webString.length(), Body::stringSoftLimitBytes());
}

TEST(MultipartField, PartsAsTheInspectorShowsThem)
{
    const std::string body = "--B\r\nContent-Disposition: form-data; name=\"note\"\r\nContent-Type: text/plain\r\n\r\n"
                             "hi\r\n--B\r\nContent-Disposition: form-data; name=\"big\"; filename=\"\"\r\n\r\n"
                             + std::string(300, '\xab')
                             + "\r\n--B\r\nContent-Disposition: form-data; name=\"small\"; filename=\"s.bin\"\r\n"
                               "Content-Type: text/plain; charset=utf-8\r\n\r\n\x01\x02\x03\r\n--B\r\n"
                               "Content-Disposition: form-data; name=\"none\"; filename=\"n\"\r\n\r\n\r\n--B--\r\n";
    auto m = messageRequest(
        withLength("POST / HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=B\r\n", body));
    auto parts = m->body().asMultipart("B");
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 4u);
    m.reset(); // binary parts share the engine's bytes and outlive the message

    const auto& note = *(*parts)[0];
    EXPECT_TRUE(note.isText());
    EXPECT_EQ(note.exportFilename(), QStringLiteral("note.txt"));
    EXPECT_EQ(note.displayableMimeType(), std::nullopt);

    const auto& big = *(*parts)[1];
    EXPECT_EQ(big.filename(), QStringLiteral("<no filename>"));
    const QString display = big.value().displayValue();
    EXPECT_TRUE(display.startsWith(QStringLiteral("AB AB")));
    EXPECT_EQ(display.count(QStringLiteral("AB")), 256);
    EXPECT_TRUE(display.contains(QStringLiteral(" ... (")));

    const auto& small = *(*parts)[2];
    EXPECT_EQ(small.displayableMimeType(), QStringLiteral("text/plain; charset=utf-8"));
    EXPECT_TRUE(small.value().displayValue().startsWith(QStringLiteral("01 02 03 (")));

    const auto& none = *(*parts)[3];
    EXPECT_TRUE(none.isEmpty());
    EXPECT_TRUE(none.value().displayValue().startsWith(QLatin1Char('(')));

    testing::TemporaryDirectory dir;
    const QString path = QString::fromStdString((dir.path() / "big.bin").string());
    big.saveValue(path);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray(300, '\xab'));
}

} // namespace
} // namespace vardun
