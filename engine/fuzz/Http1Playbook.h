#pragma once

// Plays one direction of a connection through Http1Parser and writes down
// what came out, for the parser's tests and its fuzz target.
//
// Input format (also of the files in corpus/http1/): the raw bytes of the
// stream. A stream starting with "HTTP/" is read as responses. A first line
// "@METHOD [METHOD...]\n" (not part of the stream) also makes it responses and
// names the request methods they answer, one per response, the last repeating.
// Anything else is read as requests. The stream always ends with finish().

#include "http/Http1Parser.h"

#include <algorithm>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::http::playbook {

struct Stream {
    Http1Parser::Kind kind = Http1Parser::Kind::Request;
    std::vector<std::string> methods;
    std::string_view bytes;
};

inline Stream readStream(std::string_view input)
{
    Stream stream;
    if (input.starts_with("@")) {
        const size_t end = std::min(input.find('\n'), input.size());
        std::istringstream words(std::string(input.substr(1, end - 1)));
        for (std::string word; words >> word;)
            stream.methods.push_back(word);
        stream.kind = Http1Parser::Kind::Response;
        stream.bytes = input.substr(std::min(end + 1, input.size()));
    } else {
        stream.kind = input.starts_with("HTTP/") ? Http1Parser::Kind::Response : Http1Parser::Kind::Request;
        stream.bytes = input;
    }
    return stream;
}

inline std::string versionText(uint8_t minor)
{
    return minor == 0 ? "HTTP/1.0" : "HTTP/1.1";
}

// Events as lines of text. Body pieces in a row are joined, so that how the
// bytes were split does not show; a broken rule of the event order is written
// down as a line starting with "VIOLATION".
class Transcript : public Http1Parser::Sink {
public:
    std::vector<std::string> events;

    void onRequestHead(RequestHead&& head) override
    {
        expectHeadAllowed();
        events.push_back("request " + head.method + " " + head.target + " " + versionText(head.versionMinor));
        addFields("header ", head.headers);
        inMessage_ = true;
        bodyBytes_ = 0;
        webSocketHeads += isWebSocketUpgradeRequest(head) ? 1 : 0;
    }
    void onResponseHead(ResponseHead&& head) override
    {
        expectHeadAllowed();
        events.push_back("response " + versionText(head.versionMinor) + " " + std::to_string(head.status)
                         + (head.reason.empty() ? "" : " " + head.reason));
        addFields("header ", head.headers);
        webSocketHeads += isWebSocketUpgradeResponse(head) ? 1 : 0;
        // An interim head is a message of its own that ends at once.
        inMessage_ = !(head.status >= 100 && head.status < 200 && head.status != 101);
        bodyBytes_ = 0;
    }
    void onBodyData(std::span<const uint8_t> data) override
    {
        if (!inMessage_ || ended_ || data.empty())
            events.push_back("VIOLATION body piece outside a message or empty");
        bodyBytes_ += data.size();
        const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
        if (!events.empty() && events.back().starts_with("body "))
            events.back() += text;
        else
            events.push_back("body " + text);
    }
    void onTrailers(std::vector<HeaderField>&& fields) override
    {
        if (!inMessage_ || ended_ || fields.empty())
            events.push_back("VIOLATION trailers outside a message or empty");
        addFields("trailer ", fields);
    }
    void onMessageComplete() override
    {
        if (!inMessage_ || ended_)
            events.push_back("VIOLATION completion outside a message");
        events.push_back("complete");
        inMessage_ = false;
    }
    void onError(const ParseError& error) override
    {
        if (ended_)
            events.push_back("VIOLATION error after the end");
        events.push_back("error " + error.message);
        errorCode = error.code;
        ended_ = true;
    }

    uint64_t bodyBytes() const { return bodyBytes_; }
    ParseErrorCode errorCode {};
    size_t webSocketHeads = 0;

private:
    void expectHeadAllowed()
    {
        if (inMessage_ || ended_)
            events.push_back("VIOLATION head inside a message or after the end");
    }
    void addFields(const std::string& prefix, const std::vector<HeaderField>& fields)
    {
        for (const auto& field : fields)
            events.push_back(prefix + field.name + ": " + field.value);
    }

    bool inMessage_ = false;
    bool ended_ = false;
    uint64_t bodyBytes_ = 0;
};

// Feeds the stream in pieces of the given sizes (cycled; none: all at once),
// as a connection would: after each complete message the parser is reset and
// the rest fed again; after a tunnel opens, the rest is written down as
// "tunnel <bytes>".
inline std::vector<std::string> play(const Stream& stream, const ParserLimits& limits,
                                     std::span<const size_t> pieceSizes = {})
{
    Http1Parser parser(stream.kind, limits);
    Transcript transcript;
    size_t responses = 0;
    auto nextMethod = [&] {
        if (!stream.methods.empty())
            parser.setRequestMethod(stream.methods[std::min(responses, stream.methods.size() - 1)]);
        ++responses;
    };
    nextMethod();
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(stream.bytes.data()), stream.bytes.size());
    size_t pos = 0;
    size_t pieceIndex = 0;
    while (pos < bytes.size()) {
        const size_t size = pieceSizes.empty() ? bytes.size()
                                               : std::max<size_t>(1, pieceSizes[pieceIndex++ % pieceSizes.size()]);
        auto piece = bytes.subspan(pos, std::min(size, bytes.size() - pos));
        while (!piece.empty()) {
            const size_t used = parser.feed(piece, transcript);
            if (used > piece.size()) {
                transcript.events.push_back("VIOLATION consumed more than fed");
                return transcript.events;
            }
            piece = piece.subspan(used);
            pos += used;
            switch (parser.state()) {
            case Http1Parser::State::Complete:
                if (parser.framing() == Http1Parser::Framing::ContentLength
                    && parser.contentLength() != transcript.bodyBytes())
                    transcript.events.push_back("VIOLATION body length differs from Content-Length");
                parser.reset();
                nextMethod();
                break;
            case Http1Parser::State::Tunnel:
                transcript.events.push_back(
                    "tunnel " + std::string(reinterpret_cast<const char*>(bytes.data() + pos), bytes.size() - pos));
                return transcript.events;
            case Http1Parser::State::Failed:
                if (parser.feed(bytes.subspan(pos), transcript) != 0)
                    transcript.events.push_back("VIOLATION a failed parser consumed bytes");
                return transcript.events;
            case Http1Parser::State::Head:
            case Http1Parser::State::Body:
                if (!piece.empty()) {
                    transcript.events.push_back("VIOLATION stopped early while parsing");
                    return transcript.events;
                }
                break;
            }
        }
    }
    parser.finish(transcript);
    return transcript.events;
}

// Small enough that a fuzzer's inputs reach every limit.
inline ParserLimits tightLimits()
{
    ParserLimits limits;
    limits.maxStartLineBytes = 40;
    limits.maxHeadBytes = 120;
    limits.maxHeaderFields = 4;
    limits.maxChunkSizeLineBytes = 8;
    limits.maxTrailerBytes = 30;
    return limits;
}

inline std::string describe(const std::vector<std::string>& events)
{
    std::string text;
    for (const auto& event : events)
        text += "  " + event + "\n";
    return text;
}

// What must hold for any input: the event order rules, and the same events
// however the bytes are split, with the default and with tight limits. Empty
// when all hold, else a description of what broke.
inline std::string checkInvariants(const Stream& stream)
{
    size_t seed = 0;
    for (char c : stream.bytes)
        seed = seed * 31 + static_cast<unsigned char>(c);
    const size_t oneByte[] = {1};
    const size_t mixed[] = {seed % 13 + 1, 1, seed % 5 + 2, 64};
    for (const ParserLimits& limits : {ParserLimits {}, tightLimits()}) {
        const auto whole = play(stream, limits);
        for (const auto& split : {play(stream, limits, oneByte), play(stream, limits, mixed)}) {
            for (const auto* events : {&whole, &split}) {
                if (std::any_of(events->begin(), events->end(),
                                [](const std::string& e) { return e.starts_with("VIOLATION"); }))
                    return "event order broken:\n" + describe(*events);
            }
            if (split != whole)
                return "events depend on the split:\nwhole:\n" + describe(whole) + "split:\n" + describe(split);
        }
    }
    return {};
}

inline std::string checkInvariants(std::string_view input)
{
    return checkInvariants(readStream(input));
}

// The fuzzers' own readings of their input: every input is a request stream;
// or a response stream whose first byte picks the method it answers.
inline Stream requestStream(std::string_view input)
{
    return Stream {Http1Parser::Kind::Request, {}, input};
}

inline Stream responseStream(std::string_view input)
{
    static const char* const methods[] = {"GET", "HEAD", "CONNECT", "POST"};
    Stream stream {Http1Parser::Kind::Response, {}, input};
    if (!input.empty()) {
        stream.methods.push_back(methods[static_cast<unsigned char>(input[0]) % 4]);
        stream.bytes = input.substr(1);
    }
    return stream;
}

} // namespace ostra::http::playbook
