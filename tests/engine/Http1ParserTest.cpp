#include "tests/support/TestSupport.h"
#include "engine/fuzz/Http1Playbook.h"
#include "http/Http1Parser.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using ostra::http::Http1Parser;
using ostra::http::ParseErrorCode;
using ostra::http::ParserLimits;
namespace playbook = ostra::http::playbook;
using namespace std::string_literals;

using ostra::test::bytesOf;

struct Script {
    std::string name;
    std::string input; // playbook format: responses start with "HTTP/" or an "@METHOD" line
    std::vector<std::string> events;
};

// Every script is played fed whole, byte by byte and in uneven pieces: the
// events must not depend on the split.
void playAll(const std::vector<Script>& scripts, const ParserLimits& limits = {})
{
    const size_t oneByte[] = {1};
    const size_t uneven[] = {3, 1, 7, 2};
    for (const auto& script : scripts) {
        const auto stream = playbook::readStream(script.input);
        EXPECT_EQ(playbook::play(stream, limits), script.events) << script.name << " (whole)";
        EXPECT_EQ(playbook::play(stream, limits, oneByte), script.events) << script.name << " (byte by byte)";
        EXPECT_EQ(playbook::play(stream, limits, uneven), script.events) << script.name << " (uneven pieces)";
    }
}

TEST(Http1ParserRequests, Playbook)
{
    playAll({
        {"simple GET",
         "GET /index.html?q=1 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n",
         {"request GET /index.html?q=1 HTTP/1.1", "header Host: example.com", "header Accept: */*", "complete"}},
        {"POST with Content-Length",
         "POST /form HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world",
         {"request POST /form HTTP/1.1", "header Content-Length: 11", "body hello world", "complete"}},
        {"chunked with extensions and trailers",
         "POST /up HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
         "5;name=value\r\nhello\r\n6 ; a=\"q;x\"\r\n world\r\n000\r\nX-Checksum: abc\r\nX-Other:  1 \r\n\r\n",
         {"request POST /up HTTP/1.1", "header Transfer-Encoding: gzip, chunked", "body hello world",
          "trailer X-Checksum: abc", "trailer X-Other: 1", "complete"}},
        {"chunked without trailers, upper-case hex",
         "PUT /x HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
         {"request PUT /x HTTP/1.1", "header Transfer-Encoding: Chunked", "body 0123456789", "complete"}},
        {"pipelined requests, blank line between them",
         "GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc\r\nGET /c HTTP/1.0\r\n\r\n",
         {"request GET /a HTTP/1.1", "complete", "request POST /b HTTP/1.1", "header Content-Length: 3", "body abc",
          "complete", "request GET /c HTTP/1.0", "complete"}},
        {"bare LF line endings and a body after them",
         "\nPOST / HTTP/1.0\nContent-Length: 2\n\nhi",
         {"request POST / HTTP/1.0", "header Content-Length: 2", "body hi", "complete"}},
        {"identical Content-Length values",
         "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\ncontent-length: 003\r\n\r\nabc",
         {"request POST / HTTP/1.1", "header Content-Length: 3, 3", "header content-length: 003", "body abc",
          "complete"}},
        {"obs-fold joined by one space",
         "GET / HTTP/1.1\r\nX-Folded: first  \r\n   second\r\n\t \r\n\tthird\r\nX-Empty:\r\n late\r\n\r\n",
         {"request GET / HTTP/1.1", "header X-Folded: first second third", "header X-Empty: late", "complete"}},
        {"Latin-1 and control bytes in values kept as bytes",
         "GET / HTTP/1.1\r\nX-Name: caf\xe9 \xff\x01z\r\nEmpty:\r\n\r\n",
         {"request GET / HTTP/1.1", "header X-Name: caf\xe9 \xff\x01z", "header Empty: ", "complete"}},
        {"CONNECT opens a tunnel after its head",
         "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\nContent-Length: 5\r\n\r\n\x16\x03\x01rest",
         {"request CONNECT example.com:443 HTTP/1.1", "header Host: example.com:443", "header Content-Length: 5",
          "complete", "tunnel \x16\x03\x01rest"}},
        {"a WebSocket upgrade request is still an ordinary request",
         "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\nGET /next HTTP/1.1\r\n\r\n",
         {"request GET /ws HTTP/1.1", "header Upgrade: websocket", "header Connection: Upgrade", "complete",
          "request GET /next HTTP/1.1", "complete"}},
        {"absolute-form target with raw UTF-8",
         "OPTIONS http://h/caf\xc3\xa9 HTTP/1.1\r\n\r\n",
         {"request OPTIONS http://h/caf\xc3\xa9 HTTP/1.1", "complete"}},
        {"close between requests is clean", "GET / HTTP/1.1\r\n\r\n\r\n", {"request GET / HTTP/1.1", "complete"}},
    });
}

TEST(Http1ParserRequests, MalformedInputIsRefused)
{
    playAll({
        {"conflicting Content-Length",
         "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
         {"error conflicting Content-Length values"}},
        {"conflicting Content-Length in one field",
         "POST / HTTP/1.1\r\nContent-Length: 5, 6\r\n\r\n",
         {"error conflicting Content-Length values"}},
        {"negative Content-Length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", {"error invalid Content-Length"}},
        {"Content-Length with a suffix",
         "POST / HTTP/1.1\r\nContent-Length: 5a\r\n\r\n",
         {"error invalid Content-Length"}},
        {"empty Content-Length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", {"error invalid Content-Length"}},
        {"empty list element", "POST / HTTP/1.1\r\nContent-Length: 5,\r\n\r\n", {"error invalid Content-Length"}},
        {"Content-Length beyond 64 bits",
         "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
         {"error invalid Content-Length"}},
        {"request Transfer-Encoding not ending in chunked",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
         {"error Transfer-Encoding of a request must end with chunked, applied once"}},
        {"chunked twice",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
         {"error Transfer-Encoding of a request must end with chunked, applied once"}},
        {"empty Transfer-Encoding",
         "POST / HTTP/1.1\r\nTransfer-Encoding:\r\nContent-Length: 0\r\n\r\n",
         {"error Transfer-Encoding of a request must end with chunked, applied once"}},
        {"Transfer-Encoding in HTTP/1.0",
         "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n",
         {"error Transfer-Encoding in an HTTP/1.0 request"}},
        {"Content-Length then chunked",
         "POST / HTTP/1.1\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         {"error Transfer-Encoding and Content-Length in one request"}},
        {"chunked then Content-Length, other cases",
         "POST / HTTP/1.1\r\ntransfer-encoding: gzip, CHUNKED\r\ncontent-length: 0\r\n\r\n",
         {"error Transfer-Encoding and Content-Length in one request"}},
        {"invalid chunk size",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "error invalid chunk size"}},
        {"chunk size with a sign",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "error invalid chunk size"}},
        {"chunk size beyond 64 bits",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "error invalid chunk size"}},
        {"junk after a chunk size",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5 x\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "error invalid chunk size"}},
        {"chunk longer than its size",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "body ab",
          "error missing line break after chunk data"}},
        {"two CRs after chunk data",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\r\n0\r\n\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "body ab",
          "error missing line break after chunk data"}},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", {"error unsupported HTTP version HTTP/2.0"}},
        {"TLS client hello", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s, {"error invalid method"}},
        {"lower-case version", "GET / http/1.1\r\n\r\n", {"error invalid request line"}},
        {"HTTP/0.9 request line", "GET /\r\n\r\n", {"error invalid request line"}},
        {"two spaces", "GET  / HTTP/1.1\r\n\r\n", {"error invalid request line"}},
        {"leading space", " GET / HTTP/1.1\r\n\r\n", {"error invalid method"}},
        {"method with a non-token byte", "GE(T / HTTP/1.1\r\n\r\n", {"error invalid method"}},
        {"control byte in the target", "GET /a\x7f HTTP/1.1\r\n\r\n", {"error invalid request line"}},
        {"space before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", {"error invalid field name"}},
        {"empty field name", "GET / HTTP/1.1\r\n: a\r\n\r\n", {"error invalid field name"}},
        {"line without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", {"error field line without a colon"}},
        {"NUL in a value", "GET / HTTP/1.1\r\nX: a\0b\r\n\r\n"s, {"error invalid byte in a field value"}},
        {"bare CR in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", {"error invalid byte in a field value"}},
        {"bare CR in a folded value",
         "GET / HTTP/1.1\r\nX: a\r\n b\rc\r\n\r\n",
         {"error invalid byte in a field value"}},
        {"fold before any field", "GET / HTTP/1.1\r\n X: a\r\n\r\n", {"error folded line without a field before it"}},
        {"truncated head", "GET / HTTP/1.1\r\nHost: a\r\n", {"error connection closed inside the message head"}},
        {"truncated start line", "GET / HT", {"error connection closed inside the message head"}},
        {"truncated body",
         "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
         {"request POST / HTTP/1.1", "header Content-Length: 10", "body abc",
          "error connection closed after 3 of 10 body bytes"}},
        {"truncated chunked body",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked", "body ab",
          "error connection closed inside a chunked body"}},
        {"truncated trailers",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nX: 1\r\n",
         {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked",
          "error connection closed inside a chunked body"}},
        {"error in the second pipelined request",
         "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nX\r\n\r\n",
         {"request GET /a HTTP/1.1", "complete", "error field line without a colon"}},
    });
}

TEST(Http1ParserResponses, Playbook)
{
    playAll({
        {"200 with Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello",
         {"response HTTP/1.1 200 OK", "header Content-Type: text/plain", "header Content-Length: 5", "body hello",
          "complete"}},
        {"100-continue then 200",
         "@POST\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         {"response HTTP/1.1 100 Continue", "response HTTP/1.1 200 OK", "header Content-Length: 2", "body ok",
          "complete"}},
        {"103 Early Hints keeps its fields",
         "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
         {"response HTTP/1.1 103 Early Hints", "header Link: </s.css>; rel=preload", "response HTTP/1.1 204 No Content",
          "complete"}},
        {"101 upgrade with tunnel bytes behind it",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n\x81\x05hello",
         {"response HTTP/1.1 101 Switching Protocols", "header Upgrade: websocket", "header Connection: Upgrade",
          "complete", "tunnel \x81\x05hello"}},
        {"2xx to CONNECT opens a tunnel even with a length",
         "@CONNECT\nHTTP/1.1 200 Connection established\r\nContent-Length: 10\r\n\r\n\x16\x03\x03",
         {"response HTTP/1.1 200 Connection established", "header Content-Length: 10", "complete",
          "tunnel \x16\x03\x03"}},
        {"407 to CONNECT has a body",
         "@CONNECT\nHTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 4\r\n\r\ndeny",
         {"response HTTP/1.1 407 Proxy Authentication Required", "header Content-Length: 4", "body deny", "complete"}},
        {"HEAD answer has no body, the next answer has",
         "@HEAD GET\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
         {"response HTTP/1.1 200 OK", "header Content-Length: 5", "complete", "response HTTP/1.1 200 OK",
          "header Content-Length: 5", "body hello", "complete"}},
        {"HEAD answer with chunked framing has no body",
         "@HEAD\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         {"response HTTP/1.1 200 OK", "header Transfer-Encoding: chunked", "complete"}},
        {"204 and 304 have no body whatever they announce",
         "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nHTTP/1.1 304 Not Modified\r\nTransfer-Encoding: "
         "chunked\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         {"response HTTP/1.1 204 No Content", "header Content-Length: 3", "complete",
          "response HTTP/1.1 304 Not Modified", "header Transfer-Encoding: chunked", "complete",
          "response HTTP/1.1 200 OK", "header Content-Length: 0", "complete"}},
        {"close-delimited body ends at finish",
         "HTTP/1.0 200 OK\r\nServer: old\r\n\r\nall of\r\nthe rest",
         {"response HTTP/1.0 200 OK", "header Server: old", "body all of\r\nthe rest", "complete"}},
        {"Transfer-Encoding without chunked reads until close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n\x1f\x8b\x08",
         {"response HTTP/1.1 200 OK", "header Transfer-Encoding: gzip", "header Content-Length: 2", "body \x1f\x8b\x08",
          "complete"}},
        {"chunked wins over Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         {"response HTTP/1.1 200 OK", "header Content-Length: 100", "header Transfer-Encoding: chunked", "body ok",
          "complete"}},
        {"chunked honoured on HTTP/1.0",
         "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         {"response HTTP/1.0 200 OK", "header Transfer-Encoding: chunked", "body abc", "complete"}},
        {"status line without reason, with an empty one, with odd bytes",
         "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\nHTTP/1.1 404 \r\nContent-Length: 0\r\n\r\n"
         "HTTP/1.1 599 N\xe4"
         "chster  Versuch\r\nContent-Length: 0\r\n\r\n",
         {"response HTTP/1.1 200", "header Content-Length: 0", "complete", "response HTTP/1.1 404",
          "header Content-Length: 0", "complete",
          "response HTTP/1.1 599 N\xe4"
          "chster  Versuch",
          "header Content-Length: 0", "complete"}},
        {"interim response then close is a truncation",
         "HTTP/1.1 100 Continue\r\n\r\n",
         {"response HTTP/1.1 100 Continue", "error connection closed inside the message head"}},
        {"truncated Content-Length body",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         {"response HTTP/1.1 200 OK", "header Content-Length: 10", "body abc",
          "error connection closed after 3 of 10 body bytes"}},
        {"HTTP/2 status line", "HTTP/2 200\r\n\r\n", {"error unsupported HTTP version HTTP/2"}},
        {"HTML instead of a head", "@GET\n<html><body>", {"error invalid status line"}},
        {"two-digit status", "HTTP/1.1 99 Odd\r\n\r\n", {"error invalid status line"}},
        {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n", {"error invalid status line"}},
        {"status with a letter", "HTTP/1.1 2x0 OK\r\n\r\n", {"error invalid status line"}},
        {"chunked applied twice",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n\r\n",
         {"error chunked transfer coding applied more than once"}},
        {"conflicting Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         {"error conflicting Content-Length values"}},
    });
}

TEST(Http1ParserLimits, EachLimitHoldsAtItsBoundAndFailsOneByteBeyond)
{
    ParserLimits limits;
    limits.maxStartLineBytes = 20;
    limits.maxHeadBytes = 60;
    limits.maxHeaderFields = 3;
    limits.maxChunkSizeLineBytes = 6;
    limits.maxTrailerBytes = 12;
    const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::vector<std::string> chunkedHead = {"request POST / HTTP/1.1", "header Transfer-Encoding: chunked"};
    auto with = [](std::vector<std::string> events, std::initializer_list<std::string> more) {
        events.insert(events.end(), more);
        return events;
    };
    playAll(
        {
            {"start line of 20 bytes", "GET /1234 HTTP/1.1\r\n\r\n", {"request GET /1234 HTTP/1.1", "complete"}},
            {"start line of 21 bytes", "GET /12345 HTTP/1.1\r\n\r\n", {"error request line exceeds 20 bytes"}},
            // 16 bytes of start line, a field line, 2 bytes of end.
            {"head of 60 bytes",
             "GET / HTTP/1.1\r\nA: " + std::string(37, 'v') + "\r\n\r\n",
             {"request GET / HTTP/1.1", "header A: " + std::string(37, 'v'), "complete"}},
            {"head of 61 bytes",
             "GET / HTTP/1.1\r\nA: " + std::string(38, 'v') + "\r\n\r\n",
             {"error header section exceeds 60 bytes"}},
            {"blank lines count against the head",
             "\r\n\r\n\r\nGET / HTTP/1.1\r\nA: " + std::string(35, 'v') + "\r\n\r\n",
             {"error header section exceeds 60 bytes"}},
            {"3 fields",
             "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n",
             {"request GET / HTTP/1.1", "header A: 1", "header B: 2", "header C: 3", "complete"}},
            {"4 fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", {"error more than 3 header fields"}},
            {"chunk-size line of 6 bytes", chunked + "1;ab\r\nx\r\n0\r\n\r\n",
             with(chunkedHead, {"body x", "complete"})},
            {"chunk-size line of 7 bytes", chunked + "1;abc\r\nx\r\n0\r\n\r\n",
             with(chunkedHead, {"error chunk-size line exceeds 6 bytes"})},
            {"trailers of 12 bytes", chunked + "0\r\nA:1\r\nB:2\r\n\r\n",
             with(chunkedHead, {"trailer A: 1", "trailer B: 2", "complete"})},
            {"trailers of 13 bytes", chunked + "0\r\nA:1\r\nB:23\r\n\r\n",
             with(chunkedHead, {"error trailer section exceeds 12 bytes"})},
            {"4 trailer fields", chunked + "0\r\nA:\nB:\nC:\nD:\n\n",
             with(chunkedHead, {"error more than 3 trailer fields"})},
        },
        limits);
}

TEST(Http1ParserLimits, HugeHeadStopsAtTheLimitWhateverArrives)
{
    // A megabyte without a line end, then a megabyte of small fields: the
    // parser takes no more than the limit of either and consumes nothing after.
    const std::string endless = "GET / HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'a');
    std::string manyFields = "GET / HTTP/1.1\r\n";
    while (manyFields.size() < (1 << 20))
        manyFields += "X: 1\r\n";
    struct Case {
        std::string input;
        ParseErrorCode code;
    };
    for (const auto& [input, code] :
         {Case {endless, ParseErrorCode::HeadTooLarge}, Case {manyFields, ParseErrorCode::TooManyHeaderFields}}) {
        for (size_t piece : {size_t(4096), input.size()}) {
            Http1Parser parser(Http1Parser::Kind::Request);
            playbook::Transcript transcript;
            size_t consumed = 0;
            for (size_t pos = 0; pos < input.size(); pos += piece)
                consumed += parser.feed(bytesOf(input).subspan(pos, std::min(piece, input.size() - pos)), transcript);
            EXPECT_EQ(parser.state(), Http1Parser::State::Failed);
            EXPECT_EQ(transcript.errorCode, code);
            EXPECT_LE(consumed, ParserLimits {}.maxHeadBytes);
        }
    }
}

TEST(Http1ParserFeeding, StopsAtTheEndOfEachMessageUntilReset)
{
    const std::string first = "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nab";
    const std::string second = "GET /b HTTP/1.1\r\n\r\n";
    const std::string both = first + second;
    Http1Parser parser(Http1Parser::Kind::Request);
    playbook::Transcript transcript;

    EXPECT_EQ(parser.feed(bytesOf(both), transcript), first.size());
    EXPECT_EQ(parser.state(), Http1Parser::State::Complete);
    EXPECT_EQ(parser.framing(), Http1Parser::Framing::ContentLength);
    EXPECT_EQ(parser.contentLength(), 2u);
    EXPECT_EQ(parser.feed(bytesOf(second), transcript), 0u);

    parser.reset();
    EXPECT_EQ(parser.state(), Http1Parser::State::Head);
    EXPECT_EQ(parser.feed(bytesOf(second), transcript), second.size());
    EXPECT_EQ(parser.framing(), Http1Parser::Framing::None);
    EXPECT_EQ(transcript.events.back(), "complete");
    EXPECT_EQ(transcript.events.size(), 6u);
}

TEST(Http1ParserFeeding, BodyIsStreamedFromTheFedBytesNotBuffered)
{
    // Each body piece points into the bytes of the feed call that carried it.
    struct Spans : Http1Parser::Sink {
        std::vector<std::span<const uint8_t>> pieces;
        void onBodyData(std::span<const uint8_t> data) override { pieces.push_back(data); }
    };
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n4\r\nabcd\r\n";
    const std::string tail = "ef\r\n0\r\n\r\n";
    Http1Parser parser(Http1Parser::Kind::Response);
    Spans sink;
    parser.feed(bytesOf(head), sink);
    EXPECT_EQ(parser.framing(), Http1Parser::Framing::Chunked);
    EXPECT_EQ(parser.contentLength(), std::nullopt); // a forwarder must drop the Content-Length field
    ASSERT_EQ(sink.pieces.size(), 1u);
    EXPECT_EQ(sink.pieces[0].data(), bytesOf(head).data() + head.size() - 6);
    EXPECT_EQ(sink.pieces[0].size(), 4u);
    EXPECT_EQ(parser.state(), Http1Parser::State::Body);

    EXPECT_EQ(parser.feed(bytesOf("2\r\n"), sink), 3u);
    EXPECT_EQ(parser.feed(bytesOf(tail), sink), tail.size());
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_EQ(sink.pieces[1].data(), bytesOf(tail).data());
    EXPECT_EQ(parser.state(), Http1Parser::State::Complete);
}

// A head carries the length that frames its body, which a recorder sizes
// the body by: none for chunked (a Content-Length beside it is set aside)
// or a body that runs to the close.
TEST(Http1ParserFeeding, AHeadCarriesTheLengthThatFramesItsBody)
{
    struct Heads : Http1Parser::Sink {
        std::optional<std::optional<uint64_t>> length;
        void onRequestHead(ostra::http::RequestHead&& head) override { length = head.bodyLength; }
        void onResponseHead(ostra::http::ResponseHead&& head) override { length = head.bodyLength; }
    };
    struct Case {
        Http1Parser::Kind kind;
        std::string head;
        std::optional<uint64_t> expected;
    };
    const Case cases[] = {
        {Http1Parser::Kind::Request, "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\n", 5},
        {Http1Parser::Kind::Request, "GET / HTTP/1.1\r\nHost: a\r\n\r\n", std::nullopt},
        {Http1Parser::Kind::Response, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", 7},
        {Http1Parser::Kind::Response,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1000000\r\n\r\n", std::nullopt},
        {Http1Parser::Kind::Response, "HTTP/1.1 200 OK\r\n\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        Http1Parser parser(c.kind);
        Heads sink;
        parser.feed(bytesOf(c.head), sink);
        ASSERT_TRUE(sink.length.has_value()) << c.head;
        EXPECT_EQ(*sink.length, c.expected) << c.head;
    }
}

TEST(Http1ParserFeeding, AResponseWithBothLengthFieldsMustEndItsConnection)
{
    struct Case {
        std::string fields;
        Http1Parser::Framing framing;
        bool conflict;
    };
    const Case cases[] = {
        {"Transfer-Encoding: chunked\r\n", Http1Parser::Framing::Chunked, false},
        {"Content-Length: 2\r\n", Http1Parser::Framing::ContentLength, false},
        {"Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", Http1Parser::Framing::Chunked, true},
        {"Transfer-Encoding: gzip\r\ncontent-length: 2\r\n", Http1Parser::Framing::UntilClose, true},
    };
    for (const auto& c : cases) {
        Http1Parser parser(Http1Parser::Kind::Response);
        playbook::Transcript transcript;
        parser.feed(bytesOf("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n"), transcript);
        EXPECT_EQ(parser.framing(), c.framing) << c.fields;
        EXPECT_EQ(parser.framingConflict(), c.conflict) << c.fields;
        parser.reset();
        EXPECT_FALSE(parser.framingConflict());
    }
}

TEST(Http1ParserFeeding, ResetClearsTheRequestMethodAndResumesAfterARefusedTunnel)
{
    Http1Parser parser(Http1Parser::Kind::Response);
    playbook::Transcript transcript;
    parser.setRequestMethod("CONNECT");
    const std::string refused = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(parser.feed(bytesOf(refused), transcript), refused.size());
    EXPECT_EQ(parser.state(), Http1Parser::State::Complete);

    parser.reset(); // the method is gone: a 200 is an ordinary response now
    EXPECT_EQ(parser.feed(bytesOf("HTTP/1.1 200 OK\r\n\r\nx"), transcript), 20u);
    EXPECT_EQ(parser.framing(), Http1Parser::Framing::UntilClose);

    Http1Parser requests(Http1Parser::Kind::Request);
    const std::string connect = "CONNECT h:443 HTTP/1.1\r\n\r\n";
    EXPECT_EQ(requests.feed(bytesOf(connect + "GET"), transcript), connect.size());
    EXPECT_EQ(requests.state(), Http1Parser::State::Tunnel);
    requests.reset(); // the proxy refused the tunnel; the client goes on with HTTP
    EXPECT_EQ(requests.feed(bytesOf("GET / HTTP/1.1\r\n\r\n"), transcript), 18u);
    EXPECT_EQ(requests.state(), Http1Parser::State::Complete);
}

TEST(Http1ParserFeeding, GarbageFailsFromItsFirstBytes)
{
    // Not after a start line's worth of bytes: a proxy can answer at once.
    struct Case {
        Http1Parser::Kind kind;
        std::string bytes;
        size_t consumedAtMost;
    };
    for (const auto& c :
         {Case {Http1Parser::Kind::Request, "\x16\x03\x01", 3}, Case {Http1Parser::Kind::Response, "<!DOCTYPE", 9},
          Case {Http1Parser::Kind::Response, "HTTPS", 5}}) {
        Http1Parser parser(c.kind);
        playbook::Transcript transcript;
        EXPECT_LE(parser.feed(bytesOf(c.bytes), transcript), c.consumedAtMost);
        EXPECT_EQ(parser.state(), Http1Parser::State::Failed) << c.bytes;
    }
}

TEST(Http1ParserHeads, RawValuesReachTheSinkUnchanged)
{
    struct Heads : Http1Parser::Sink {
        std::vector<ostra::http::RequestHead> heads;
        void onRequestHead(ostra::http::RequestHead&& head) override { heads.push_back(std::move(head)); }
    };
    Http1Parser parser(Http1Parser::Kind::Request);
    Heads sink;
    const std::string input = "GET /p HTTP/1.0\r\nX-Latin: \xe9t\xe9\r\nx-latin:\t v2 \t\r\n\r\n";
    parser.feed(bytesOf(input), sink);
    ASSERT_EQ(sink.heads.size(), 1u);
    const auto& head = sink.heads[0];
    EXPECT_EQ(head.versionMinor, 0);
    const std::vector<ostra::http::HeaderField> expected = {{"X-Latin", "\xe9t\xe9"}, {"x-latin", "v2"}};
    EXPECT_EQ(head.headers, expected);
    const auto* first = ostra::http::findHeader(head.headers, "X-LATIN");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, "\xe9t\xe9"); // the first in wire order
    EXPECT_EQ(ostra::http::findHeader(head.headers, "X-Lati"), nullptr);
}

TEST(Http1ParserHeads, WebSocketHandshakeDetection)
{
    using ostra::http::RequestHead;
    using ostra::http::ResponseHead;
    struct Case {
        std::string method;
        std::vector<ostra::http::HeaderField> headers;
        bool expected;
    };
    const std::vector<Case> requests = {
        {"GET", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, true},
        {"GET", {{"upgrade", "WebSocket"}, {"connection", "keep-alive, UPGRADE"}}, true},
        {"GET", {{"Connection", "keep-alive"}, {"Upgrade", "h2c, websocket/13"}, {"Connection", "upgrade"}}, true},
        {"GET", {{"Upgrade", "websocket"}}, false},
        {"GET", {{"Upgrade", "h2c"}, {"Connection", "Upgrade"}}, false},
        {"GET", {{"Upgrade", "websockets"}, {"Connection", "upgraded"}}, false},
        {"POST", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, false},
        {"get", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, false},
    };
    for (const auto& c : requests) {
        EXPECT_EQ(ostra::http::isWebSocketUpgradeRequest(RequestHead {c.method, "/", 1, c.headers, {}}), c.expected)
            << c.method << " " << c.headers.size();
    }
    const std::vector<ostra::http::HeaderField> upgrade = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}};
    EXPECT_TRUE(ostra::http::isWebSocketUpgradeResponse(ResponseHead {101, "Switching Protocols", 1, upgrade, {}}));
    EXPECT_FALSE(ostra::http::isWebSocketUpgradeResponse(ResponseHead {200, "OK", 1, upgrade, {}}));
    EXPECT_FALSE(ostra::http::isWebSocketUpgradeResponse(
        ResponseHead {101, "", 1, {{"Upgrade", "h2c"}, {"Connection", "Upgrade"}}, {}}));
}

// An HTTP/2 stream's head reaches the parser as fields: it must be framed,
// checked and reported exactly as the same head written as text, and what
// the text could not have carried is refused.
TEST(Http1ParserHeads, AHeadGivenAsFieldsActsAsItsText)
{
    using ostra::http::RequestHead;
    using ostra::http::ResponseHead;
    using Fields = std::vector<ostra::http::HeaderField>;
    struct Case {
        std::string name;
        std::string method; // empty: a response
        std::string target;
        uint16_t status = 0;
        std::string reason;
        Fields fields;
        std::string body;               // fed after the head
        std::string requestMethod = {}; // of the request a response answers
    };
    const Case cases[] = {
        {"GET without a body",
         "GET",
         "http://example.com/a?b",
         0,
         "",
         {{"Host", "example.com"}, {"accept", "*/*"}},
         ""},
        {"POST framed by its length", "POST", "/form", 0, "", {{"content-length", "5"}}, "hello"},
        {"chunked body with trailers",
         "POST",
         "/up",
         0,
         "",
         {{"Transfer-Encoding", "chunked"}},
         "5\r\nhello\r\n0\r\ngrpc-status: 0\r\n\r\n"},
        {"values trimmed as a line's", "GET", "/", 0, "", {{"x-pad", "  padded\t"}, {"x-empty", ""}}, ""},
        {"CONNECT opens a tunnel", "CONNECT", "example.com:443", 0, "", {{"Host", "example.com:443"}}, ""},
        {"conflicting lengths refused", "POST", "/", 0, "", {{"content-length", "3"}, {"content-length", "4"}}, "abc"},
        {"length and chunked refused",
         "POST",
         "/",
         0,
         "",
         {{"content-length", "3"}, {"transfer-encoding", "chunked"}},
         ""},
        {"invalid method", "G(T", "/", 0, "", {}, ""},
        {"target with a space", "GET", "/a b", 0, "", {}, ""},
        {"field name with a space", "GET", "/", 0, "", {{"bad name", "x"}}, ""},
        {"response framed by its length", "", "", 200, "OK", {{"content-length", "2"}, {"x-a", "1"}}, "hi", "GET"},
        {"response to HEAD has no body", "", "", 200, "", {{"content-length", "20"}}, "", "HEAD"},
        {"204 has no body", "", "", 204, "No Content", {}, "", "GET"},
        {"chunked response", "", "", 200, "", {{"transfer-encoding", "chunked"}}, "2\r\nhi\r\n0\r\n\r\n", "GET"},
        {"response read to the close", "", "", 200, "", {}, "rest", "GET"},
        {"interim head, then the final one",
         "",
         "",
         103,
         "Early Hints",
         {{"link", "</s.css>"}},
         "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n",
         "GET"},
    };
    for (const Case& c : cases) {
        const bool request = !c.method.empty();
        std::string text = request ? c.method + " " + c.target + " HTTP/1.1\r\n"
                                   : "HTTP/1.1 " + std::to_string(c.status) + (c.reason.empty() ? "" : " " + c.reason)
                                         + "\r\n";
        for (const auto& field : c.fields)
            text += field.name + ": " + field.value + "\r\n";
        text += "\r\n";
        const auto kind = request ? Http1Parser::Kind::Request : Http1Parser::Kind::Response;

        auto play = [&](bool asFields) {
            Http1Parser parser(kind);
            playbook::Transcript transcript;
            if (!c.requestMethod.empty())
                parser.setRequestMethod(c.requestMethod);
            std::string rest = c.body;
            if (!asFields) {
                rest = text + c.body;
            } else if (request) {
                parser.takeHead(RequestHead {c.method, c.target, 1, c.fields, {}}, transcript);
            } else {
                parser.takeHead(ResponseHead {c.status, c.reason, 1, c.fields, {}}, transcript);
            }
            auto bytes = bytesOf(rest);
            while (!bytes.empty() && parser.state() != Http1Parser::State::Failed) {
                if (parser.state() == Http1Parser::State::Complete || parser.state() == Http1Parser::State::Tunnel)
                    break;
                bytes = bytes.subspan(parser.feed(bytes, transcript));
            }
            if (parser.state() == Http1Parser::State::Body)
                parser.finish(transcript);
            return transcript.events;
        };
        EXPECT_EQ(play(true), play(false)) << c.name;
    }

    // What only fields can hold: a line break or a NUL inside a value, a
    // head larger than the parser's bound.
    struct Refused {
        std::string name;
        Fields fields;
        ParseErrorCode code;
    };
    const Refused refused[] = {
        {"LF in a value", {{"x-a", "one\nx-b: two"}}, ParseErrorCode::InvalidHeaderValue},
        {"CR in a value", {{"x-a", "one\rtwo"}}, ParseErrorCode::InvalidHeaderValue},
        {"NUL in a value", {{"x-a", std::string("one\0two", 7)}}, ParseErrorCode::InvalidHeaderValue},
        {"empty name", {{"", "x"}}, ParseErrorCode::InvalidHeaderName},
        {"too many fields", Fields(300, {"x-many", "1"}), ParseErrorCode::TooManyHeaderFields},
        {"too large", {{"x-big", std::string(70 * 1024, 'a')}}, ParseErrorCode::HeadTooLarge},
    };
    for (const Refused& r : refused) {
        Http1Parser parser(Http1Parser::Kind::Request);
        playbook::Transcript transcript;
        EXPECT_FALSE(parser.takeHead(RequestHead {"GET", "/", 1, r.fields, {}}, transcript)) << r.name;
        EXPECT_EQ(parser.state(), Http1Parser::State::Failed) << r.name;
        EXPECT_EQ(transcript.errorCode, r.code) << r.name;
        EXPECT_EQ(transcript.events.size(), 1u) << r.name; // the error alone: no head was reported
    }

    // Only where a head may start: not in the middle of another message.
    Http1Parser parser(Http1Parser::Kind::Request);
    playbook::Transcript transcript;
    parser.feed(bytesOf("POST / HTTP/1.1\r\ncontent-length: 9\r\n\r\nabc"), transcript);
    EXPECT_FALSE(parser.takeHead(RequestHead {"GET", "/", 1, {}, {}}, transcript));
}

TEST(Http1ParserFuzzCorpus, EveryRegressionInputKeepsTheInvariants)
{
    const auto corpus = vardun::testing::sourceRoot() / "engine/fuzz/corpus/http1";
    size_t replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(playbook::checkInvariants(input), "") << entry.path().filename();
        ++replayed;
    }
    EXPECT_GE(replayed, 10u);
}

} // namespace
