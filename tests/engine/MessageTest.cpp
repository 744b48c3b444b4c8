#include "ffi/Boundary.h"
#include "http/MessageFactory.h"
#include "text/WebString.h"
#include "support/Bytes.h"
#include "support/Chunked.h"
#include "tests/engine/support/Gzip.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ostra::http::Message;
using ostra::http::parseMessage;

struct Handle {
    ostra_message* raw;
    explicit Handle(std::shared_ptr<Message> m) : raw(ostra::http::makeMessageHandle(std::move(m))) {}
    ~Handle() { ostra_message_free(raw); }
    operator const ostra_message*() const { return raw; }
};

struct BodyHandle {
    ostra_msg_body* raw;
    explicit BodyHandle(const ostra_message* m) : raw(ostra_message_get_body(m)) {}
    ~BodyHandle() { ostra_msg_body_free(raw); }
};

using ostra::test::takeTextOrNone;

using ostra::test::gzip;

std::optional<std::string> utf8(const ostra_msg_body* body)
{
    auto r = ostra_msg_body_get_utf8_string(body);
    if (!r.present)
        return std::nullopt;
    std::string s(reinterpret_cast<const char*>(r.bytes.start), r.bytes.len);
    ostra_bytes_free(&r.bytes);
    return s;
}

TEST(EngineMessage, RequestHeadHeadersInWireOrderWithRawBytes)
{
    const auto parsed = parseMessage(Message::Kind::request, "POST /api/items?id=7 HTTP/1.1\r\n"
                                                             "Host: example.test:8080\r\n"
                                                             "X-Name: caf\xe9\r\n"
                                                             "Content-Type: application/json; charset=utf-8\r\n"
                                                             "content-type: text/plain\r\n"
                                                             "Cookie: a=1; b=2\r\n"
                                                             "Content-Length: 9\r\n\r\n"
                                                             "{\"a\": 1}\n");
    ASSERT_TRUE(parsed.complete);
    Handle m(parsed.message);
    EXPECT_EQ(ostra_message_get_version(m), 1u);
    auto method = ostra_request_get_method(m);
    EXPECT_EQ(std::string(method.ptr, method.len), "POST");

    auto headers = ostra_message_get_headers(m);
    ASSERT_EQ(headers.len, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(headers.ptr[1].value), headers.ptr[1].value_len), "caf\xe9");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(headers.ptr[3].name), headers.ptr[3].name_len), "content-type");
    ostra_header_fields_free(&headers);
    EXPECT_EQ(headers.ptr, nullptr);

    // The same fields through the visitor, which stops at the first hit.
    struct Visit {
        std::vector<std::string> names;
        std::string stopAt;
    };
    const auto visit = [](const ostra_header_field* field, void* context) {
        auto& v = *static_cast<Visit*>(context);
        v.names.emplace_back(reinterpret_cast<const char*>(field->name), field->name_len);
        return v.names.back() == v.stopAt;
    };
    Visit all {{}, "none"};
    EXPECT_FALSE(ostra_message_any_header(m, visit, &all));
    EXPECT_EQ(all.names, (std::vector<std::string> {"Host", "X-Name", "Content-Type", "content-type", "Cookie",
                                                    "Content-Length"}));
    Visit some {{}, "Content-Type"};
    EXPECT_TRUE(ostra_message_any_header(m, visit, &some));
    EXPECT_EQ(some.names.size(), 3u);
    EXPECT_FALSE(ostra_message_any_header(nullptr, visit, &some));
    EXPECT_FALSE(ostra_message_any_header(m, nullptr, nullptr));

    auto cookies = ostra_message_get_cookies(m);
    EXPECT_EQ(cookies.len, 2u);
    ostra_cookie_vec_free(&cookies);

    // Of several Content-Type fields the last one counts, as in browsers.
    EXPECT_EQ(ostra_message_get_resource_type(m), 16u) << "plaintext";
    EXPECT_TRUE(ostra_message_has_json_like_content(m)) << "by its first bytes";
    EXPECT_EQ(takeTextOrNone(ostra_message_get_mime_derived_file_extension(m)), "txt");
    EXPECT_EQ(takeTextOrNone(ostra_message_get_content_encoding(m)), "<none>");

    ostra_uri* uri = ostra_request_get_uri(m);
    ASSERT_NE(uri, nullptr);
    ostra_uri_free(uri);

    BodyHandle body(m);
    EXPECT_EQ(ostra_msg_body_len(body.raw), 9u);
    EXPECT_EQ(utf8(body.raw), "{\"a\": 1}\n");
}

TEST(EngineMessage, TheUserOverrideWinsAndTheDetectedTypeStays)
{
    Handle m(parseMessage(Message::Kind::request, "GET /logo.svg HTTP/1.1\r\nHost: h\r\n\r\n").message);
    auto before = ostra_message_get_resource_type_resolution(m);
    ostra_message_set_resource_type_user_override(m.raw, 10);
    auto after = ostra_message_get_resource_type_resolution(m);
    EXPECT_TRUE(after.present);
    EXPECT_EQ(after.resource_type, 10u);
    EXPECT_EQ(after.source, 0u) << "user override";
    EXPECT_EQ(ostra_message_get_resource_type_user_override(m), 10u);
    ostra_message_set_resource_type_user_override(m.raw, 999); // not a type: none
    EXPECT_EQ(ostra_message_get_resource_type_user_override(m), 0u);
    auto reset = ostra_message_get_resource_type_resolution(m);
    EXPECT_EQ(reset.present, before.present);
    EXPECT_EQ(reset.resource_type, before.resource_type);
}

// What few messages carry (an event stream, trailers, a reception time past
// 32 bits, a reason phrase of their own) shares one block made when first
// needed, behind the MIME type's word: each reads back whatever else the
// message holds, at the edges of the narrow field too.
TEST(EngineMessage, RarelySetFieldsReadBackWhateverElseIsSet)
{
    const std::optional<int64_t> times[] = {
        std::nullopt,  0,         1,  1'700'000'000, 4'294'967'293, 4'294'967'294,
        4'294'967'295, 1LL << 32, -1, INT64_MIN,     INT64_MAX,
    };
    const std::vector<ostra::http::HeaderField> trailers = {{"grpc-status", "0"}, {"grpc-message", "done"}};
    for (const bool withStreamAndTrailers : {false, true}) {
        for (const auto& at : times) {
            SCOPED_TRACE(testing::Message() << "at " << (at ? std::to_string(*at) : "none")
                                            << ", with events and trailers " << withStreamAndTrailers);
            ostra::http::MessageParts parts;
            parts.kind = Message::Kind::response;
            parts.status = 200;
            parts.receivedAt = at;
            parts.hasEvents = withStreamAndTrailers;
            // A shared type, or one of the message's own (past the shared ones' length).
            const std::string type = withStreamAndTrailers ? "application/x-" + std::string(90, 'o') : "text/plain";
            parts.headers = {{"Content-Type", type}};
            parts.reason = withStreamAndTrailers ? "A Phrase Of Its Own" : "OK";
            if (withStreamAndTrailers) {
                parts.trailers = trailers;
                auto event = std::make_shared<ostra::http::ServerSentEvent>();
                event->data = "a";
                parts.events = {event};
            }
            auto m = ostra::http::buildMessage(parts);
            EXPECT_EQ(m->receivedAt(), at);
            if (withStreamAndTrailers) {
                ASSERT_NE(m->events(), nullptr);
                ASSERT_EQ(m->events()->from(0).size(), 1u);
                EXPECT_EQ(m->events()->from(0)[0]->data, "a");
                ASSERT_NE(m->trailers(), nullptr);
                EXPECT_EQ(m->trailers()->toVector(), trailers);
            } else {
                EXPECT_EQ(m->events(), nullptr);
                EXPECT_EQ(m->trailers(), nullptr);
            }
            // Set again the other way: the last value set is the one read.
            for (const auto& other :
                 {std::optional<int64_t>(-86'400), std::optional<int64_t>(86'400), std::optional<int64_t>()}) {
                m->setReceivedAt(other);
                EXPECT_EQ(m->receivedAt(), other);
            }
            m->setReceivedAt(at);
            EXPECT_EQ(m->receivedAt(), at);
            EXPECT_EQ(m->trailers() != nullptr, withStreamAndTrailers) << "trailers survive the times";
            ASSERT_TRUE(m->mime);
            EXPECT_EQ(m->mime->essence(), type);
            EXPECT_EQ(m->reason(), parts.reason);
            m->setReason("OK");
            EXPECT_EQ(m->reason(), "OK");
            m->setMime(std::nullopt);
            EXPECT_FALSE(m->mime);
            EXPECT_EQ(m->receivedAt(), at);
        }
    }
}

// Trailers come from the worker that reads the body while other threads read
// the message: the block they go in may be made then, or be there already.
TEST(EngineMessage, TrailersSetWhileAnotherThreadReads)
{
    const std::vector<ostra::http::HeaderField> trailers = {{"x-checksum", "42"}};
    const std::string ownType = "application/x-" + std::string(90, 'o');
    for (const std::optional<int64_t> at : {std::optional<int64_t>(1'700'000'000), std::optional<int64_t>(-1)}) {
        ostra::http::MessageParts parts;
        parts.receivedAt = at;
        // The type's word is the one the block is hung on.
        parts.headers = {{"Content-Type", ownType}};
        auto m = ostra::http::buildMessage(parts);
        std::thread reader([&] {
            while (!m->trailers()) {
                EXPECT_EQ(m->receivedAt(), at);
                EXPECT_EQ(m->events(), nullptr);
                ASSERT_TRUE(m->mime);
                EXPECT_EQ(m->mime->essence(), ownType);
            }
            EXPECT_EQ(m->trailers()->toVector(), trailers);
        });
        m->setTrailers(trailers);
        reader.join();
        EXPECT_EQ(m->receivedAt(), at);
        EXPECT_EQ(m->mime->essence(), ownType);
    }
}

// The resource types fit the message's narrow fields, up to the last one;
// a number past it is none, not another type.
TEST(EngineMessage, EveryResourceTypeReadsBackAsSet)
{
    for (uint32_t type = 0; type <= ostra::kLastResourceType + 1; ++type) {
        const uint32_t expected = type <= ostra::kLastResourceType ? type : 0;
        ostra::http::MessageParts parts;
        parts.userOverride = type;
        parts.contentMapping = ostra::kLastResourceType + 1 - type;
        auto built = ostra::http::buildMessage(parts);
        EXPECT_EQ(uint32_t {built->userOverride.load()}, expected) << type;
        EXPECT_EQ(uint32_t {built->contentMapping.load()}, type == 0 ? 0 : ostra::kLastResourceType + 1 - type) << type;
        Handle m(parseMessage(Message::Kind::request, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").message);
        ostra_message_set_resource_type_user_override(m.raw, type);
        EXPECT_EQ(ostra_message_get_resource_type_user_override(m), expected) << type;
        // 256 apart would wrap around a byte onto this type.
        ostra_message_set_resource_type_user_override(m.raw, type + 256);
        EXPECT_EQ(ostra_message_get_resource_type_user_override(m), 0u) << type;
    }
}

TEST(EngineMessage, ResponsesRecordTheBytesAsReceivedAndHandOutTheirContentDecoded)
{
    const std::string html = "<html><body>caf\xe9</body></html>";
    const std::string encoded = gzip(html);
    Handle request(parseMessage(Message::Kind::request, "GET / HTTP/1.1\r\nHost: h\r\n\r\n").message);
    const auto parsed = parseMessage(Message::Kind::response,
                                     "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=iso-8859-1\r\n"
                                     "Content-Encoding: gzip\r\nSet-Cookie: sid=1; Path=/; HttpOnly\r\n"
                                     "Transfer-Encoding: chunked\r\n\r\n"
                                         + ostra::test::chunked({encoded}),
                                     request.raw->message.get());
    ASSERT_TRUE(parsed.complete);
    Handle m(parsed.message);
    EXPECT_EQ(ostra_response_get_status_code(m), 200);
    EXPECT_EQ(takeTextOrNone(ostra_response_get_status_text(m)), "OK");
    EXPECT_EQ(takeTextOrNone(ostra_message_get_content_encoding(m)), "gzip");
    EXPECT_EQ(ostra_message_get_resource_type(m), 7u) << "html";

    BodyHandle body(m);
    EXPECT_EQ(ostra_msg_body_len(body.raw), encoded.size()) << "recorded as received";
    Bytes data = ostra_msg_body_get_data(body.raw);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.start), data.len), html) << "handed out decoded";
    ostra_bytes_free(&data);
    EXPECT_EQ(utf8(body.raw), "<html><body>caf\xc3\xa9</body></html>") << "decoded and converted from Latin-1";

    auto ws = ostra_msg_body_get_web_string(body.raw);
    ASSERT_NE(ws.ptr, nullptr);
    EXPECT_FALSE(ws.trimmed);
    EXPECT_EQ(ostra_web_string_len(ws.ptr), html.size());
    ostra_web_string_free(ws.ptr);

    auto cookies = ostra_message_get_cookies(m);
    ASSERT_EQ(cookies.len, 1u);
    ostra_cookie_vec_free(&cookies);
}

TEST(EngineMessage, BinaryBodiesAreNotText)
{
    std::string png = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 12\r\n\r\n";
    png += std::string("\x89PNG\r\n\x1a\n\0\0\0\0", 12);
    Handle m(parseMessage(Message::Kind::response, png).message);
    BodyHandle body(m);
    EXPECT_EQ(utf8(body.raw), std::nullopt);
    auto ws = ostra_msg_body_get_web_string(body.raw);
    EXPECT_EQ(ws.ptr, nullptr);
    EXPECT_EQ(ostra_message_get_resource_type(m), 8u) << "image";
}

TEST(EngineMessage, FormsDecodedAndAsWritten)
{
    Handle m(parseMessage(Message::Kind::request,
                          "POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Content-Length: 19\r\n\r\nq=a+b%2Bc&empty=&x")
                 .message);
    BodyHandle body(m);
    auto decoded = ostra_msg_body_as_form(body.raw);
    ASSERT_NE(decoded.ptr, nullptr);
    ASSERT_EQ(decoded.len, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.ptr[0].value), decoded.ptr[0].value_len), "a b+c");
    ostra_form_field_vec_free(&decoded);
    auto encoded = ostra_msg_body_as_form_encoded(body.raw);
    ASSERT_EQ(encoded.len, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(encoded.ptr[0].value), encoded.ptr[0].value_len), "a+b%2Bc");
    ostra_form_field_vec_free(&encoded);

    Handle json(
        parseMessage(Message::Kind::request, "POST /j HTTP/1.1\r\nHost: h\r\nContent-Length: 8\r\n\r\n{\"a\":1}\n")
            .message);
    BodyHandle jsonBody(json);
    auto notForm = ostra_msg_body_as_form(jsonBody.raw);
    EXPECT_EQ(notForm.ptr, nullptr);
    ostra_form_field_vec_free(&notForm);
}

TEST(EngineMessage, MultipartPartsOutliveTheirVectorWhenCloned)
{
    const std::string binary(40, '\x01');
    const std::string bodyText = "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nhello\r\n"
                                 "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n"
                                 + binary + "\r\n--XyZ--\r\n";
    Handle m(parseMessage(Message::Kind::request,
                          "POST /u HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                          "Content-Length: "
                              + std::to_string(bodyText.size()) + "\r\n\r\n" + bodyText)
                 .message);
    BodyHandle body(m);
    auto parts = ostra_msg_body_as_multipart(body.raw, "XyZ");
    ASSERT_EQ(parts.len, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parts.ptr[0].text), parts.ptr[0].text_len), "hello");
    EXPECT_EQ(parts.ptr[0].filename, nullptr);
    EXPECT_EQ(parts.ptr[1].text, nullptr);
    EXPECT_NE(parts.ptr[1].filename, nullptr);
    EXPECT_EQ(parts.ptr[1].filename_len, 0u);
    Bytes clone = ostra_bytes_clone(&parts.ptr[1].data);
    ostra_multipart_field_vec_free(&parts);
    ASSERT_EQ(clone.len, binary.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(clone.start), clone.len), binary);
    ostra_bytes_free(&clone);

    auto wrong = ostra_msg_body_as_multipart(body.raw, "nope");
    EXPECT_EQ(wrong.ptr, nullptr);
}

TEST(EngineMessage, MalformedBytesGiveAnErrorOrABestEffortMessage)
{
    struct Case {
        const char* name;
        std::string wire;
        bool throws;
    };
    const std::vector<Case> cases = {
        {"garbage", "\x16\x03\x01\x02\x00 not http", true},
        {"http2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", true},
        {"truncated body", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\nshort", false},
        {"huge header", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", true},
        {"bad chunk", "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.throws) {
            EXPECT_THROW(parseMessage(Message::Kind::request, c.wire), ostra::EngineFailure);
        } else {
            const auto parsed = parseMessage(Message::Kind::request, c.wire);
            EXPECT_FALSE(parsed.complete);
            Handle m(parsed.message);
            BodyHandle body(m);
            (void)utf8(body.raw);
        }
    }
}

} // namespace

namespace {

// The type comes from every Content-Type field of the head, in order,
// however many there are: an earlier charset carries over to the last one.
TEST(EngineMessage, TheTypeReadsEveryContentTypeField)
{
    struct Case {
        std::vector<std::string> values;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"text/css"}, "text/css"},
        {{"text/html;charset=gbk", "text/html"}, "text/html;charset=gbk"},
        {{"text/html;charset=gbk", "text/html", "text/html"}, "text/html;charset=gbk"},
        {{"text/plain", "text/html;charset=gbk", "bogus", "text/html, */*"}, "text/html;charset=gbk"},
        {{"a/b", "c/d", "e/f", "g/h", "text/csv;charset=latin1", "text/csv"}, "text/csv;charset=latin1"},
    };
    for (const auto& c : cases) {
        std::string head = "HTTP/1.1 200 OK\r\n";
        for (const auto& value : c.values)
            head += "Content-Type: " + value + "\r\n";
        const auto parsed = parseMessage(Message::Kind::response, head + "Content-Length: 0\r\n\r\n");
        ASSERT_TRUE(parsed.message);
        const auto& mime = parsed.message->mime;
        EXPECT_EQ(mime ? std::optional<std::string>(mime->string()) : std::nullopt, c.expected) << head;
    }
}

// Types are shared between messages up to a bound, and a message's own
// past it (a long type, or once a server has sent many distinct ones): in
// every case each message reads back its own type and parameters, also
// after other messages with the same type are gone.
TEST(EngineMessage, TypesReadBackWhetherSharedOrNot)
{
    auto parse = [](const std::string& type) {
        return parseMessage(Message::Kind::response,
                            "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: 0\r\n\r\n")
            .message;
    };
    std::vector<std::string> types = {
        "text/plain",
        "TEXT/Plain; charset=\"utf-8\"",
        "application/json; charset=utf-8",
        "multipart/form-data; boundary=\"a b\"",
        "application/vnd.example.a-type-long-enough-that-it-is-never-shared+json; charset=latin1; version=2",
    };
    for (int i = 0; i < 600; ++i)
        types.push_back("application/x-invented-" + std::to_string(i) + "; q=" + std::to_string(i));
    std::vector<std::shared_ptr<Message>> kept;
    for (int round = 0; round < 2; ++round) {
        for (const auto& type : types) {
            auto message = parse(type);
            const auto expected = ostra::Mime::parse(type);
            ASSERT_TRUE(expected && message->mime) << type;
            EXPECT_EQ(message->mime->string(), expected->string());
            EXPECT_EQ(message->mime->charset(), expected->charset());
            EXPECT_EQ(message->mime->parameter("boundary"), expected->parameter("boundary"));
            if (round == 0)
                kept.push_back(std::move(message));
        }
    }
    for (size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(kept[i]->mime->string(), ostra::Mime::parse(types[i])->string());
}

TEST(EngineMessage, RecordLayoutsAreTheOnesTheCoreReads)
{
    static_assert(sizeof(Bytes) == 40);
    static_assert(sizeof(ostra_header_field) == 32);
    static_assert(sizeof(ostra_form_field) == 32);
    static_assert(sizeof(ostra_multipart_field) == 104);
    static_assert(offsetof(ostra_multipart_field, data) == 64);
    static_assert(sizeof(ostra_resource_type_resolution) == 12);
    static_assert(sizeof(ostra_formatting_options) == 12);
    static_assert(offsetof(ostra_utf8_result, bytes) == 8);
    SUCCEED();
}

// Common phrases are shared texts and others the message's own: either way
// the phrase reads back byte for byte, and a message without one has none.
TEST(EngineMessage, ReasonPhrasesReadBackAsReceived)
{
    const struct {
        std::string statusLine;
        std::string reason;
    } cases[] = {
        {"HTTP/1.1 200 OK", "OK"},
        {"HTTP/1.1 404 Not Found", "Not Found"},
        {"HTTP/1.1 404 not found", "not found"},
        {"HTTP/1.1 204", ""},
        {"HTTP/1.1 299 A Phrase Of Its Own, Longer Than A Short String",
         "A Phrase Of Its Own, Longer Than A Short String"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseMessage(Message::Kind::response, c.statusLine + "\r\nContent-Length: 0\r\n\r\n");
        ASSERT_TRUE(parsed.message->reason()) << c.statusLine;
        EXPECT_EQ(*parsed.message->reason(), c.reason);
        Handle handle(parsed.message);
        EXPECT_EQ(takeTextOrNone(ostra_response_get_status_text(handle)), c.reason);
    }

    Message message;
    EXPECT_FALSE(message.reason());
    message.setReason("Something Else Entirely, Not Shared");
    message.setReason("OK");
    EXPECT_EQ(message.reason(), "OK");
    message.setReason("Another Phrase Of Its Own, Not Shared");
    EXPECT_EQ(message.reason(), "Another Phrase Of Its Own, Not Shared");
    message.setReason(std::nullopt);
    EXPECT_FALSE(message.reason());
}

TEST(EngineMessage, MethodsReadBackAsReceived)
{
    // Common methods are shared texts, others the message's own: both must
    // read back byte for byte and survive copies, moves and reassignment.
    for (const std::string method : {"GET", "CONNECT", "get", "PROPFIND", "A-METHOD-LONGER-THAN-A-SHORT-STRING"}) {
        const auto parsed = parseMessage(Message::Kind::request, method + " /p HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_TRUE(parsed.message) << method;
        EXPECT_EQ(parsed.message->method, method);
        Handle handle(parsed.message);
        const ostra_str_ref ref = ostra_request_get_method(handle);
        EXPECT_EQ(std::string(ref.ptr, ref.len), method);

        ostra::http::MethodText copy = parsed.message->method;
        ostra::http::MethodText other = "POST";
        other = copy;
        EXPECT_EQ(other, method);
        ostra::http::MethodText moved = std::move(copy);
        EXPECT_EQ(moved, method);
        copy = std::move(other);
        EXPECT_EQ(copy, method);
        copy = "PATCH";
        EXPECT_EQ(copy.str(), "PATCH");
    }
    EXPECT_EQ(Message().method, "");
}

TEST(EngineMessage, RequestBodiesAreNotJudgedByTheirUrl)
{
    Handle post(parseMessage(Message::Kind::request,
                             "POST /upload/photo.png HTTP/1.1\r\nHost: h\r\nContent-Length: 8\r\n\r\n{\"a\":1}\n")
                    .message);
    auto r = ostra_message_get_resource_type_resolution(post);
    EXPECT_TRUE(r.present);
    EXPECT_EQ(r.resource_type, 10u) << "sniffed as JSON, not guessed as an image from the path";

    Handle request(parseMessage(Message::Kind::request, "GET /photo.png HTTP/1.1\r\nHost: h\r\n\r\n").message);
    Handle response(parseMessage(Message::Kind::response, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
                                 request.raw->message.get())
                        .message);
    EXPECT_EQ(ostra_message_get_resource_type_resolution(response).resource_type, 8u) << "a response is";
}

// The type the flow table's status image asks for comes from the head
// alone: the same as the detection's, whatever the body holds, and the
// same before the body has come as after.
TEST(EngineMessage, TheDetectedTypeIsTheHeadsAlone)
{
    using ostra::ResourceType;
    struct Case {
        std::string head; // the Content-Type fields
        std::string body;
        ResourceType expected;
    };
    const std::vector<Case> cases = {
        {"", "{\"a\": 1}", ResourceType::none}, // sniffed as JSON, but only guessed
        {"Content-Type: text/event-stream\r\n", "data: 1\n\n", ResourceType::eventStream},
        {"Content-Type: application/octet-stream\r\n", "\x89PNG\r\n\x1a\n", ResourceType::binary},
        {"Content-Type: application/vnd.api+json\r\n", "<html></html>", ResourceType::json},
        {"Content-Type: image/svg+xml\r\n", "", ResourceType::image},
        {"Content-Type: text/plain\r\nContent-Type: text/html\r\n", "plain", ResourceType::html},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head + c.body);
        // The head alone: the body is still to come.
        Handle m(parseMessage(Message::Kind::response, "HTTP/1.1 200 OK\r\n" + c.head + "Content-Length: "
                                                           + std::to_string(c.body.size()) + "\r\n\r\n")
                     .message);
        EXPECT_EQ(ostra_message_get_resource_type(m), static_cast<uint32_t>(c.expected));
        m.raw->message->body->raw().append({reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size()});
        m.raw->message->body->markComplete();
        EXPECT_EQ(ostra_message_get_resource_type(m), static_cast<uint32_t>(c.expected));
        EXPECT_EQ(m.raw->message->detection().detected, c.expected);
    }
}

TEST(EngineMessage, ShortTextsEndAtACharacterBoundary)
{
    Handle m(parseMessage(Message::Kind::request,
                          "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 6\r\n\r\n\xc3\xa9\xc3\xa9\xc3\xa9")
                 .message);
    BodyHandle body(m);
    auto r = ostra_msg_body_get_utf8_string_limited(body.raw, 3); // ends inside the second character
    ASSERT_TRUE(r.present);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bytes.start), r.bytes.len), "\xc3\xa9");
    ostra_bytes_free(&r.bytes);
}

TEST(EngineMessage, AnIdentityBodyIsHandedOutFromItsOwnStorage)
{
    const std::string payload(100000, 'z');
    Handle m(
        parseMessage(Message::Kind::request, "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n" + payload)
            .message);
    (void)ostra_message_get_resource_type(m); // sniffs a prefix only
    BodyHandle body(m);
    Bytes data = ostra_msg_body_get_data(body.raw);
    EXPECT_EQ(data.start, m.raw->message->body->raw().snapshot().storage.get()) << "no copy of the body";
    ostra_bytes_free(&data);
}

// A request whose head says no body follows shares its store's empty body
// rather than holding one of its own; every reader sees an empty body as
// before. A chunked request may still end empty and a declared coding or
// charset is read from the body: those keep their own.
TEST(EngineMessage, ARequestWithoutABodySharesItsStoresEmptyOne)
{
    ostra::http::BodyStore store;
    const struct {
        const char* name;
        std::string wire;
        std::string body;
        bool shared;
        std::string coding;
    } cases[] = {
        {"a GET", "GET /a HTTP/1.1\r\nHost: h\r\n\r\n", "", true, ""},
        {"an HTTP/1.0 GET", "GET /a HTTP/1.0\r\n\r\n", "", true, ""},
        {"a POST of length 0", "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n", "", true, ""},
        {"a POST with a body", "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n\r\nbody", "body", false, ""},
        {"an empty chunked POST", "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "",
         false, ""},
        {"a chunked POST", "POST /a HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n",
         "body", false, ""},
        {"a GET declaring a coding", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Encoding: gzip\r\n\r\n", "", false, "gzip"},
        {"a GET declaring a charset", "GET /a HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n",
         "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseMessage(Message::Kind::request, c.wire, nullptr, 0, store);
        ASSERT_TRUE(parsed.complete);
        EXPECT_EQ(parsed.message->body.get() == &store.emptyBody(), c.shared);
        EXPECT_TRUE(parsed.message->body->isComplete());
        EXPECT_EQ(std::string(parsed.message->body->decoded().bytes), c.body);
        Handle message(parsed.message);
        EXPECT_EQ(takeTextOrNone(ostra_message_get_content_encoding(message)), c.coding.empty() ? "<none>" : c.coding);
        BodyHandle body(message);
        EXPECT_EQ(ostra_msg_body_len(body.raw), c.body.size());
        EXPECT_FALSE(ostra_msg_body_is_truncated(body.raw));
        EXPECT_EQ(utf8(body.raw), std::optional<std::string>(c.body));
    }

    // Bytes for a request said to have none (a stream's data after the
    // head that ended it) reach no body; without that word the stream's
    // bytes are its own body's.
    const std::vector<ostra::http::HeaderField> fields {
        {":method", "POST"}, {":scheme", "https"}, {":authority", "h"}, {":path", "/a"}};
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "the head ended the stream" : "the stream goes on");
        ostra::http::MessageAssembler assembler(Message::Kind::request, store, 0, "https");
        assembler.recordFieldsOf(&fields, ostra::http::HttpVersion::http2, ended);
        assembler.onRequestHead(ostra::http::RequestHead {"POST", "/a", 1, {{"Host", "h"}}, {}});
        assembler.onBodyData(ostra::test::bytesOf("stray"));
        assembler.onMessageComplete();
        EXPECT_EQ(assembler.message()->body.get() == &store.emptyBody(), ended);
        EXPECT_EQ(std::string(assembler.message()->body->decoded().bytes), ended ? "" : "stray");
    }
    EXPECT_EQ(store.emptyBody().raw().receivedLength(), 0u);
}

// A message and its own body are one block: the message must not keep
// itself alive through its body, a body handed out keeps its bytes after
// the message is gone, and a message given another's body (a rewrite)
// keeps that one's bytes after the other is gone.
TEST(EngineMessage, BodiesLiveAsLongAsTheirHolders)
{
    auto parse = [](const std::string& body) {
        return parseMessage(Message::Kind::response,
                            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
            .message;
    };
    std::weak_ptr<Message> gone;
    {
        auto message = parse("freed");
        gone = message;
    }
    EXPECT_TRUE(gone.expired()) << "a message holding its own body must be freed";

    std::optional<BodyHandle> body;
    {
        Handle message(parse("outlives its message"));
        body.emplace(message);
    }
    EXPECT_EQ(utf8(body->raw), "outlives its message");

    auto rewritten = parse("");
    {
        auto original = parse("the original's bytes");
        rewritten->body = original->body.share(original);
        gone = original;
    }
    EXPECT_FALSE(gone.expired()) << "the rewrite holds the original's block";
    Handle handle(rewritten);
    rewritten.reset();
    BodyHandle shared(handle);
    EXPECT_EQ(utf8(shared.raw), "the original's bytes");

    // Held through any other owner (or none), the body would go with its
    // own message while still read: refused.
    auto own = parse("its own bytes");
    auto other = parse("other bytes");
    for (const auto& wrong : {other, std::shared_ptr<Message>()})
        EXPECT_THROW(own->body.share(wrong), std::invalid_argument);
    // A body already shared needs no owner.
    EXPECT_EQ(handle.raw->message->body.share(nullptr).get(), handle.raw->message->body.get());

    // A rewrite given another body, then none: each earlier one is let go.
    auto target = parse("");
    std::weak_ptr<Message> first, second;
    {
        auto a = parse("first bytes");
        auto b = parse("second bytes");
        first = a;
        second = b;
        target->body = a->body.share(a);
        target->body = b->body.share(b);
    }
    EXPECT_TRUE(first.expired()) << "the replaced body's block is freed";
    ASSERT_FALSE(second.expired());
    const auto kept = target->body->raw().snapshot();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.bytes().data()), kept.length), "second bytes");
    target->body = nullptr;
    EXPECT_TRUE(second.expired());
    EXPECT_FALSE(target->body);
    EXPECT_EQ(target->body.share(target), nullptr);
}

TEST(EngineMessage, CompressedJsonParsesFromTheHandedOutBytes)
{
    const std::string encoded = gzip("{\"a\":[1,2,3]}");
    Handle m(parseMessage(Message::Kind::response,
                          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                          "Content-Length: "
                              + std::to_string(encoded.size()) + "\r\n\r\n" + encoded)
                 .message);
    BodyHandle body(m);
    Bytes data = ostra_msg_body_get_data(body.raw);
    ostra_error* err = nullptr;
    ostra_json_value* root = ostra_parse_json(data.start, data.len, &err);
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(ostra_json_value_type(root), OSTRA_JSON_OBJECT);
    ostra_json_value_free(root);
    ostra_error_free(err);
    ostra_bytes_free(&data);
}

} // namespace
