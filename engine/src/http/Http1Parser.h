#pragma once

// Incremental HTTP/1.0 and HTTP/1.1 message parser (RFC 9112), sans-IO: bytes
// go in through feed(), events come out through a Sink. One parser follows
// one direction of one connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostra::http {

// One header or trailer field. `name` is the bytes of the wire (a token, case
// kept); `value` has its leading and trailing SP/HTAB removed and its other
// bytes kept as received (bytes 0x80-0xFF included). A folded value (obs-fold)
// has each line break and the whitespace around it replaced by one SP.
struct HeaderField {
    std::string name;
    std::string value;

    bool operator==(const HeaderField&) const = default;
};

struct RequestHead {
    std::string method;
    std::string target;                 // as on the wire: origin, absolute, authority or asterisk form
    uint8_t versionMinor = 1;           // 0 for HTTP/1.0, 1 for HTTP/1.1
    std::vector<HeaderField> headers;   // wire order
    std::optional<uint64_t> bodyLength; // when Content-Length frames the body
};

struct ResponseHead {
    uint16_t status = 0; // 100-999
    std::string reason;  // may be empty
    uint8_t versionMinor = 1;
    std::vector<HeaderField> headers;
    std::optional<uint64_t> bodyLength; // when Content-Length frames the body (not chunked, not to the close)
};

// Every bound on what a peer can make the parser hold. Byte counts include
// line endings.
struct ParserLimits {
    size_t maxStartLineBytes = 16 * 1024; // request line or status line
    size_t maxHeadBytes = 64 * 1024;      // start line, header fields and the empty line
    size_t maxHeaderFields = 256;         // per header section and per trailer section
    size_t maxChunkSizeLineBytes = 1024;  // chunk size with its extensions
    size_t maxTrailerBytes = 16 * 1024;   // trailer fields and the final empty line
};

enum class ParseErrorCode {
    StartLineTooLong,
    HeadTooLarge,
    TooManyHeaderFields,
    InvalidMethod,
    InvalidRequestLine,
    InvalidStatusLine,
    UnsupportedVersion,
    InvalidHeaderName,
    InvalidHeaderValue,
    InvalidObsFold,
    InvalidContentLength,
    ConflictingContentLength,
    InvalidTransferEncoding,
    InvalidChunkSize,
    ChunkSizeLineTooLong,
    InvalidChunkData,
    TrailersTooLarge,
    TruncatedMessage,
};

struct ParseError {
    ParseErrorCode code;
    std::string message; // English, for logs and error pages; never holds peer bytes other than a version token
};

class Http1Parser {
public:
    enum class Kind { Request, Response };

    // Where the parser stands. Feeding consumes nothing in the last three.
    enum class State {
        Head, // waiting for or inside a message head
        Body,
        Complete, // a message ended; reset() before the next one on the connection
        Tunnel,   // the head switched protocols; later bytes are not HTTP/1
        Failed,   // an error was reported; the connection cannot be parsed further
    };

    // How the body of the current message is delimited, known once its head
    // was reported.
    enum class Framing {
        None, // no body
        ContentLength,
        Chunked,    // a response's Content-Length, when also present, was ignored: drop it when forwarding
        UntilClose, // response read until the connection closes
        Tunnel,
    };

    // Events of one message in order: a head (for responses first any interim
    // 1xx heads, each a complete onResponseHead of its own with no body and no
    // onMessageComplete), body pieces, trailers (only when there are any),
    // then onMessageComplete. onError ends the stream of events; it may come
    // after the head (a broken or truncated body) but never replaces a part of
    // a message already reported. A head whose framing headers are invalid is
    // not reported: only the error is. Callbacks must not call back into the
    // parser.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void onRequestHead(RequestHead&&) {}
        virtual void onResponseHead(ResponseHead&&) {}
        // Transfer coding removed (chunked only), content codings kept. The
        // span points into the fed bytes and is valid during the call.
        virtual void onBodyData(std::span<const uint8_t>) {}
        virtual void onTrailers(std::vector<HeaderField>&&) {}
        virtual void onMessageComplete() {}
        virtual void onError(const ParseError&) {}
    };

    explicit Http1Parser(Kind kind, ParserLimits limits = {});

    // For a response parser: the method of the request this response answers,
    // compared case-sensitively. A response to HEAD has no body and a 2xx
    // response to CONNECT opens a tunnel. Set it before the final head arrives;
    // reset() clears it. Without it the request is taken as neither.
    void setRequestMethod(std::string_view method);

    // Parses as much of `data` as belongs to the current message and answers
    // the number of bytes consumed. Less than data.size() only when the state
    // became Complete (the rest starts the next pipelined message: reset(),
    // then feed it), Tunnel (the rest is tunnel data) or Failed. In any other
    // state every byte is consumed and kept or reported.
    size_t feed(std::span<const uint8_t> data, Sink& sink);

    // A head that came as fields instead of text (an HTTP/2 stream's):
    // checked, framed and reported exactly as feed() would its text, the
    // body then fed as usual. Only where a head may start (no byte of one
    // fed). Answers false when it was refused (onError said why).
    // `fieldsChecked`: the fields are known to pass (made from a head this
    // parser's checks took, values trimmed, within the limits): only the
    // start line is checked and the body framed.
    bool takeHead(RequestHead&& head, Sink& sink, bool fieldsChecked = false);
    bool takeHead(ResponseHead&& head, Sink& sink, bool fieldsChecked = false);

    // The connection delivered its last byte: ends a response read until close,
    // reports a message cut short as TruncatedMessage. A close between messages
    // (nothing of a new head received yet) reports nothing.
    void finish(Sink& sink);

    // Prepares for the next message on the same connection: any state, the
    // request method cleared, kind and limits kept. Also how a caller resumes
    // HTTP/1 after a Tunnel that did not happen (a refused CONNECT).
    void reset();

    State state() const { return state_; }
    Kind kind() const { return kind_; }
    const ParserLimits& limits() const { return limits_; }

    // Of the current message, once its head was reported.
    Framing framing() const { return framing_; }
    // The body length announced by Content-Length, when it framed the body.
    std::optional<uint64_t> contentLength() const;
    // Bytes of a Content-Length body still to come; 0 in any other state.
    uint64_t remainingBodyBytes() const;
    // The caller moved `n` of those bytes on without the parser (splice):
    // they count as read but are not reported; the message completes when
    // they were the last.
    void skipBody(uint64_t n, Sink& sink);
    // The response head carried Transfer-Encoding beside Content-Length. Its
    // body is read by Transfer-Encoding (RFC 9112 section 6.3), but the
    // connection must close after it: the sender's framing is in doubt. (A
    // request with both is refused.)
    bool framingConflict() const { return framingConflict_; }

private:
    enum class Phase {
        StartLine,
        HeaderLines,
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        UntilClose,
        Done,
    };
    enum class LineStatus { Partial, Complete, TooLong };

    LineStatus takeLine(std::span<const uint8_t> data, size_t& pos, size_t maxBytes);
    bool screenStartLine(Sink& sink);
    bool parseStartLine(std::string_view line, Sink& sink);
    bool parseRequestLine(std::string_view line, Sink& sink);
    bool parseStatusLine(std::string_view line, Sink& sink);
    bool takeVersion(std::string_view version, ParseErrorCode invalidCode, const char* invalidMessage, Sink& sink);
    bool parseFieldLine(std::string_view line, Sink& sink);
    // The checks of one field, whether it came as a line or as a field: its
    // name, its value (trimmed) and how many came before it.
    bool acceptField(std::string_view name, std::string_view value, size_t before, bool trailer, Sink& sink);
    // The checks of takeHead: where it stands, the fields (values trimmed as
    // a line's are) and the head's size as text.
    bool headMayStart(size_t startLineBytes, Sink& sink);
    bool takeFields(std::vector<HeaderField>& fields, size_t startLineBytes, Sink& sink);
    bool parseChunkSizeLine(std::string_view line, Sink& sink);
    void endOfHead(Sink& sink);
    bool decideRequestFraming(Sink& sink);
    bool decideResponseFraming(Sink& sink);
    bool readContentLength(Sink& sink);
    void startBody(Sink& sink);
    void completeMessage(Sink& sink, State next = State::Complete);
    bool fail(Sink& sink, ParseErrorCode code, std::string message); // answers false
    void clearMessage();

    Kind kind_;
    ParserLimits limits_;
    std::string requestMethod_;

    State state_ = State::Head;
    Phase phase_ = Phase::StartLine;
    Framing framing_ = Framing::None;
    bool framingConflict_ = false;

    std::string line_;       // the line being read; never longer than the limit in force
    size_t lineBytes_ = 0;   // of the last complete line, with its ending
    size_t lineChecked_ = 0; // start line bytes already screened
    bool startLineScreened_ = false;
    bool sawInterim_ = false; // a 1xx head of the current response was reported
    size_t headBytes_ = 0;
    size_t trailerBytes_ = 0;

    // The head being read.
    std::string method_;
    std::string target_;
    std::string reason_;
    uint16_t status_ = 0;
    uint8_t versionMinor_ = 1;
    std::vector<HeaderField> fields_; // then the trailers

    uint64_t contentLength_ = 0;
    uint64_t remaining_ = 0; // of the Content-Length body or of the current chunk
    bool chunkDataSawCr_ = false;
};

// The first field named `name` (ASCII case-insensitive) in wire order, or null.
const HeaderField* findHeader(const std::vector<HeaderField>& fields, std::string_view name);

// Whether a comma-separated list value holds `token` (any case) as an
// element, ignoring the "/version" of a product token.
bool valueHasToken(std::string_view value, std::string_view token);

// Whether any field named `name` holds `token` (any case) as an element of its
// comma-separated list, ignoring the "/version" of a product token.
bool headerHasToken(const std::vector<HeaderField>& fields, std::string_view name, std::string_view token);

// A GET asking to become a WebSocket: Connection lists "upgrade" and Upgrade
// lists "websocket".
bool isWebSocketUpgradeRequest(const RequestHead& head);
// A 101 that switches to WebSocket, by the same two headers.
bool isWebSocketUpgradeResponse(const ResponseHead& head);

} // namespace ostra::http
