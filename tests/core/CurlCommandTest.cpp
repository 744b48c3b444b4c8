#include "core/text/CurlCommand.h"
#include "core/text/CurlCommandRenderOptions.h"
#include "core/handles/EngineError.h"
#include "core/flows/Message.h"
#include "http/MessageFactory.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <functional>

namespace vardun {
namespace {

using DecodingKind = CurlCommandDecodingError::Kind;

// A document with every record present once.
QJsonObject fullDocument()
{
    return QJsonDocument::fromJson(R"({
      "request": {
        "url": "http://h.test/p?a=1", "baseUrl": "http://h.test/p",
        "urlQuery": [{"name": "a", "value": "1"}],
        "requestTarget": "*", "httpVersion": "http2", "method": "POST", "methodSource": "dataOption",
        "headers": [{"name": "X", "value": "y"}], "range": "0-9",
        "authorization": {"type": "basic", "userinfo": "u:p"},
        "userAgent": "ua", "referer": "r", "cookie": "c=1",
        "body": {"formEscape": false, "parts": [{"type": "data", "value": "d"}, {"type": "uploadFile", "path": "f"}]}
      },
      "options": {
        "addressFamily": "ipv6",
        "resolve": [{"host": "h.test", "port": "443", "addresses": ["127.0.0.1", "::1"]}],
        "redirect": {"enabled": true, "source": "followOption", "maxRedirects": 5},
        "compressed": true, "insecure": false,
        "timeouts": {"connectTimeout": "1", "maxTime": "2.5", "expect100Timeout": "3"},
        "proxy": {"url": "http://127.0.0.1:3128", "noProxy": "localhost"}
      }
    })")
        .object();
}

CurlCommand expectedFullCommand()
{
    CurlCommand c;
    c.request.url = "http://h.test/p?a=1";
    c.request.baseUrl = "http://h.test/p";
    c.request.urlQuery = {{"a", "1"}};
    c.request.requestTarget = "*";
    c.request.httpVersion = CurlHTTPVersion::http2;
    c.request.method = "POST";
    c.request.methodSource = CurlMethodSource::dataOption;
    c.request.headers = {{"X", "y"}};
    c.request.range = "0-9";
    c.request.authorization = CurlAuthorization::basic(QStringLiteral("u:p"));
    c.request.userAgent = "ua";
    c.request.referer = "r";
    c.request.cookie = "c=1";
    c.request.body = CurlBody {false, {{CurlBodyPart::Kind::data, "d"}, {CurlBodyPart::Kind::uploadFile, "f"}}};
    c.options.addressFamily = CurlAddressFamily::ipv6;
    c.options.resolve = {{"h.test", "443", {"127.0.0.1", "::1"}}};
    c.options.redirect = {true, CurlRedirectSource::followOption, 5u};
    c.options.compressed = true;
    c.options.timeouts = {"1", "2.5", "3"};
    c.options.proxy = {QStringLiteral("http://127.0.0.1:3128"), QStringLiteral("localhost")};
    return c;
}

// Edits one nested object of the document in place.
void edit(QJsonObject& root, const QStringList& path, const std::function<void(QJsonObject&)>& change)
{
    if (path.isEmpty()) {
        change(root);
        return;
    }
    QJsonObject child = root.value(path.front()).toObject();
    edit(child, path.mid(1), change);
    root.insert(path.front(), child);
}

void editFirstElement(QJsonObject& root, const QStringList& path, const QString& arrayKey,
                      const std::function<void(QJsonObject&)>& change)
{
    edit(root, path, [&](QJsonObject& o) {
        QJsonArray array = o.value(arrayKey).toArray();
        QJsonObject first = array.at(0).toObject();
        change(first);
        array.replace(0, first);
        o.insert(arrayKey, array);
    });
}

QByteArray text(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TEST(CurlCommandDecoding, FullDocumentDecodesEveryField)
{
    EXPECT_EQ(decodeCurlCommand(text(fullDocument())), expectedFullCommand());
}

TEST(CurlCommandDecoding, Rules)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        std::optional<DecodingKind> failure;              // nothing: decodes
        std::function<void(CurlCommand&)> expectedChange; // applied to the full command
    };
    const auto set = [](QStringList path, QString key, QJsonValue value) {
        return [=](QJsonObject& root) { edit(root, path, [&](QJsonObject& o) { o.insert(key, value); }); };
    };
    const auto remove = [](QStringList path, QString key) {
        return [=](QJsonObject& root) { edit(root, path, [&](QJsonObject& o) { o.remove(key); }); };
    };
    const auto same = [](CurlCommand&) {};
    const std::vector<Case> cases = {
        {"unknown key at the top", set({}, "extra", 1), std::nullopt, same},
        {"unknown keys inside",
         [](QJsonObject& r) {
             edit(r, {"request"}, [](QJsonObject& o) { o.insert("extra", QJsonArray {1, 2}); });
             edit(r, {"options", "redirect"}, [](QJsonObject& o) { o.insert("x", "y"); });
             edit(r, {"request", "authorization"}, [](QJsonObject& o) { o.insert("password", "p"); });
             editFirstElement(r, {"request", "body"}, "parts", [](QJsonObject& o) { o.insert("path", "ignored"); });
         },
         std::nullopt, same},
        {"httpVersion null is absent", set({"request"}, "httpVersion", QJsonValue::Null), std::nullopt,
         [](CurlCommand& c) { c.request.httpVersion.reset(); }},
        {"httpVersion unknown", set({"request"}, "httpVersion", "http3"), DecodingKind::dataCorrupted, same},
        {"compressed missing", remove({"options"}, "compressed"), DecodingKind::keyNotFound, same},
        {"insecure as a string", set({"options"}, "insecure", "false"), DecodingKind::typeMismatch, same},
        {"url null", set({"request"}, "url", QJsonValue::Null), DecodingKind::valueNotFound, same},
        {"port as a number",
         [](QJsonObject& r) {
             editFirstElement(r, {"options"}, "resolve", [](QJsonObject& o) { o.insert("port", 443); });
         },
         DecodingKind::typeMismatch, same},
        {"timeout as a number", set({"options", "timeouts"}, "maxTime", 2.5), DecodingKind::typeMismatch, same},
        {"maxRedirects 0", set({"options", "redirect"}, "maxRedirects", 0), std::nullopt,
         [](CurlCommand& c) { c.options.redirect.maxRedirects = 0u; }},
        {"maxRedirects largest", set({"options", "redirect"}, "maxRedirects", 4294967295.0), std::nullopt,
         [](CurlCommand& c) { c.options.redirect.maxRedirects = 4294967295u; }},
        {"maxRedirects negative", set({"options", "redirect"}, "maxRedirects", -1), DecodingKind::dataCorrupted, same},
        {"maxRedirects too large", set({"options", "redirect"}, "maxRedirects", 4294967296.0),
         DecodingKind::dataCorrupted, same},
        {"maxRedirects fractional", set({"options", "redirect"}, "maxRedirects", 1.5), DecodingKind::dataCorrupted,
         same},
        {"maxRedirects as a string", set({"options", "redirect"}, "maxRedirects", "5"), DecodingKind::typeMismatch,
         same},
        {"uploadFile with value and no path",
         [](QJsonObject& r) {
             edit(r, {"request", "body"}, [](QJsonObject& o) {
                 o.insert("parts", QJsonArray {QJsonObject {{"type", "uploadFile"}, {"value", "f"}}});
             });
         },
         DecodingKind::keyNotFound, same},
        {"data with value and path",
         [](QJsonObject& r) {
             edit(r, {"request", "body"}, [](QJsonObject& o) {
                 o.insert("parts", QJsonArray {QJsonObject {{"type", "data"}, {"value", "v"}, {"path", "p"}}});
             });
         },
         std::nullopt,
         [](CurlCommand& c) {
             c.request.body->parts = {{CurlBodyPart::Kind::data, "v"}};
         }},
        {"digest without userinfo", set({"request"}, "authorization", QJsonObject {{"type", "digest"}}), std::nullopt,
         [](CurlCommand& c) { c.request.authorization = CurlAuthorization::digest(std::nullopt); }},
        {"authorization type in other case", set({"request"}, "authorization", QJsonObject {{"type", "Basic"}}),
         DecodingKind::dataCorrupted, same},
        {"methodSource in other case", set({"request"}, "methodSource", "DataOption"), DecodingKind::dataCorrupted,
         same},
        {"empty urlQuery", set({"request"}, "urlQuery", QJsonArray {}), std::nullopt,
         [](CurlCommand& c) { c.request.urlQuery.clear(); }},
        {"header element not an object", set({"request"}, "headers", QJsonArray {"X: y"}), DecodingKind::typeMismatch,
         same},
        {"optional objects absent",
         [](QJsonObject& r) {
             edit(r, {"request"}, [](QJsonObject& o) {
                 o.remove("body");
                 o.insert("authorization", QJsonValue::Null);
             });
         },
         std::nullopt,
         [](CurlCommand& c) {
             c.request.body.reset();
             c.request.authorization.reset();
         }},
        {"timeouts missing", remove({"options"}, "timeouts"), DecodingKind::keyNotFound, same},
        {"formEscape missing", remove({"request", "body"}, "formEscape"), DecodingKind::keyNotFound, same},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject document = fullDocument();
        c.change(document);
        if (c.failure) {
            try {
                decodeCurlCommand(text(document));
                ADD_FAILURE() << "decoded";
            } catch (const CurlCommandDecodingError& e) {
                EXPECT_EQ(e.kind(), *c.failure) << e.what();
                EXPECT_FALSE(e.message().isEmpty());
            }
            continue;
        }
        CurlCommand expected = expectedFullCommand();
        c.expectedChange(expected);
        EXPECT_EQ(decodeCurlCommand(text(document)), expected);
    }
    EXPECT_THROW(decodeCurlCommand("[1]"), CurlCommandDecodingError);
    EXPECT_THROW(decodeCurlCommand("{\"request\":"), CurlCommandDecodingError);
}

TEST(CurlCommandDecoding, EnumerationStrings)
{
    EXPECT_EQ(rawValue(CurlMethodSource::uploadFileOption), "uploadFileOption");
    EXPECT_EQ(rawValue(CurlBodyPart::Kind::dataUrlEncode), "dataUrlEncode");
    EXPECT_EQ(enumFromRawValue<CurlRedirectSource>("followOption"), CurlRedirectSource::followOption);
    EXPECT_EQ(enumFromRawValue<CurlHTTPVersion>("HTTP10"), std::nullopt);
    EXPECT_NE(CurlAuthorization::basic(QStringLiteral("a")), CurlAuthorization::digest(QStringLiteral("a")));
    EXPECT_NE(CurlAuthorization::basic(QStringLiteral("a")), CurlAuthorization::basic(std::nullopt));
}

TEST(CurlCommandParsing, ThroughTheEngine)
{
    const CurlCommand command = parseCurlCommand(
        QStringLiteral("curl -X PUT 'https://h.test/a?q=%C3%A9' -H 'Accept: */*' --data-raw '{\"k\":\"é\"}' -L"));
    EXPECT_EQ(command.request.url, "https://h.test/a?q=%C3%A9");
    EXPECT_EQ(command.request.urlQuery, (std::vector<CurlNameValue> {{"q", QStringLiteral("é")}}));
    EXPECT_EQ(command.request.method, "PUT");
    EXPECT_EQ(command.request.methodSource, CurlMethodSource::requestOption);
    EXPECT_EQ(command.request.headers, (std::vector<CurlNameValue> {{"Accept", "*/*"}}));
    ASSERT_TRUE(command.request.body);
    EXPECT_EQ(command.request.body->parts,
              (std::vector<CurlBodyPart> {{CurlBodyPart::Kind::dataRaw, QStringLiteral("{\"k\":\"é\"}")}}));
    EXPECT_EQ(command.options.redirect, (CurlRedirectPolicy {true, CurlRedirectSource::locationOption, std::nullopt}));

    // Only the text before an embedded NUL reaches the engine.
    QString withNul = QStringLiteral("curl http://h.test/");
    withNul += QChar(0);
    withNul += QStringLiteral(" --next http://other.test/");
    EXPECT_EQ(parseCurlCommand(withNul).request.url, "http://h.test/");

    try {
        parseCurlCommand(QStringLiteral("curl http://h.test/ --next http://other.test/"));
        ADD_FAILURE() << "accepted";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), "Unsupported curl option: --next");
    }
}

ostra_curl_command_render_options engineOptions(uint32_t lineMode, uint8_t flagByte)
{
    ostra_curl_command_render_options options {};
    options.line_mode = lineMode;
    std::memcpy(&options.include_http_version, &flagByte, 1);
    return options;
}

TEST(CurlCommandRenderOptionsTest, EngineRecordAndDefaults)
{
    using LineMode = CurlCommandRenderOptions::LineMode;
    const CurlCommandRenderOptions defaults;
    EXPECT_EQ(defaults, CurlCommandRenderOptions(LineMode::singleLine, false));

    const std::vector<std::tuple<uint32_t, uint8_t, CurlCommandRenderOptions>> cases = {
        {0, 0, {LineMode::singleLine, false}}, {1, 1, {LineMode::multiline, true}},
        {2, 0, {LineMode::singleLine, false}}, {7, 3, {LineMode::singleLine, true}},
        {1, 2, {LineMode::multiline, false}},
    };
    for (const auto& [lineMode, flag, expected] : cases)
        EXPECT_EQ(CurlCommandRenderOptions::fromEngine(engineOptions(lineMode, flag)), expected)
            << lineMode << " " << int(flag);

    const auto record = CurlCommandRenderOptions(LineMode::multiline, true).toEngine();
    EXPECT_EQ(record.line_mode, 1u);
    EXPECT_TRUE(record.include_http_version);

    // The multiline copy keeps the default version choice.
    CurlCommandRenderOptions multiline;
    multiline.lineMode = LineMode::multiline;
    EXPECT_EQ(multiline.includesHTTPVersion, defaults.includesHTTPVersion);
    EXPECT_NE(CurlCommandRenderOptions(LineMode::singleLine, true),
              CurlCommandRenderOptions(LineMode::singleLine, false));
}

TEST(CurlCommandRenderOptionsTest, RequestToCurlCommand)
{
    using LineMode = CurlCommandRenderOptions::LineMode;
    auto parsed = ostra::http::parseMessage(ostra::http::Message::Kind::request,
                                            "POST /p HTTP/1.1\r\nHost: h.test\r\nUser-Agent: u\r\nAccept: */*\r\n"
                                            "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nit's");
    // Four bytes of five: the body did not arrive whole.
    Request cut(ostra::http::makeMessageHandle(parsed.message));
    EXPECT_THROW(cut.toCurlCommand(CurlCommandRenderOptions()), EngineError);

    auto whole = ostra::http::parseMessage(ostra::http::Message::Kind::request,
                                           "POST /p HTTP/1.1\r\nHost: h.test\r\nUser-Agent: u\r\nAccept: */*\r\n"
                                           "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\nit's");
    Request request(ostra::http::makeMessageHandle(whole.message));
    EXPECT_EQ(request.toCurlCommand(CurlCommandRenderOptions()),
              "curl http://h.test/p -H 'User-Agent: u' -H 'Accept: */*' -H 'Content-Type: text/plain' "
              "--data-binary 'it'\\''s'");
    EXPECT_EQ(request.toCurlCommand({LineMode::multiline, true}),
              "curl http://h.test/p \\\n  --http1.1 \\\n  -H 'User-Agent: u' \\\n  -H 'Accept: */*' \\\n"
              "  -H 'Content-Type: text/plain' \\\n  --data-binary 'it'\\''s'");
}

} // namespace
} // namespace vardun
