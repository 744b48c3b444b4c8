#include "core/flows/Message.h"
#include "http/MessageFactory.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace vardun {
namespace {

using Kind = ostra::http::Message::Kind;

std::unique_ptr<Response> response(const std::string& headers, const std::string& body)
{
    auto req = ostra::http::parseMessage(Kind::request, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    auto parsed = ostra::http::parseMessage(Kind::response,
                                            "HTTP/1.1 200 OK\r\n" + headers
                                                + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                                            req.message.get());
    return std::make_unique<Response>(ostra::http::makeMessageHandle(parsed.message));
}

std::string gzipped(const std::string& text)
{
    z_stream stream {};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(text.size() + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(BodyDecodingIssues, TellWhyTheBodyIsNotShownAsMeant)
{
    using Issues = Body::DecodingIssues;
    const struct {
        const char* name;
        std::string headers;
        std::string body;
        Issues expected;
    } cases[] = {
        {"plain", "Content-Type: text/plain\r\n", "hello", {}},
        {"good gzip", "Content-Type: text/plain\r\nContent-Encoding: gzip\r\n", gzipped("hello"), {}},
        {"bad gzip", "Content-Type: text/plain\r\nContent-Encoding: gzip\r\n", "not gzip", {true, false}},
        {"a cut gzip gives what decoded",
         "Content-Encoding: gzip\r\n",
         gzipped(std::string(5000, 'x')).substr(0, 20),
         {}},
        {"unknown coding", "Content-Encoding: x-mystery\r\n", "abc", {true, false}},
        {"unknown charset", "Content-Type: text/plain; charset=x-klingon\r\n", "abc", {false, true}},
        {"known charset", "Content-Type: text/plain; charset=ISO-8859-1\r\n", "abc", {}},
        {"a byte-order mark overrides the charset",
         "Content-Type: text/plain; charset=x-klingon\r\n",
         "\xef\xbb\xbf"
         "abc",
         {}},
    };
    for (const auto& c : cases) {
        const auto message = response(c.headers, c.body);
        EXPECT_EQ(message->body().decodingIssues(), c.expected) << c.name;
    }
}

TEST(BodyDecodingIssues, ABodyShownAsReceivedIsNotCalledCut)
{
    const auto broken = response("Content-Type: text/plain\r\nContent-Encoding: gzip\r\n", "not gzip");
    const auto text = broken->body().webStringResult();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->webString.toQString(), QStringLiteral("not gzip"));
    EXPECT_FALSE(text->isTrimmed);
}

} // namespace
} // namespace vardun
