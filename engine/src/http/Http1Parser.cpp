#include "http/Http1Parser.h"

#include "text/Ascii.h"
#include "text/Hex.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ostra::http {

namespace {

// Field values, reason phrases and chunk extensions. Other control bytes are
// let through: real servers send them and nothing downstream splits on them.
// A CR left inside a line is a bare CR, which could end a line for another
// parser on the path.
bool isAcceptableFieldText(std::string_view s)
{
    return s.find('\0') == std::string_view::npos && s.find('\r') == std::string_view::npos;
}

// The request target may carry raw bytes 0x80-0xFF (clients do send UTF-8
// paths); whitespace and control bytes would make the line ambiguous.
bool isAcceptableTarget(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b != 0x7f;
    });
}

enum class VersionResult { Http10, Http11, Unsupported, Invalid };

VersionResult classifyVersion(std::string_view v)
{
    if (v == "HTTP/1.1")
        return VersionResult::Http11;
    if (v == "HTTP/1.0")
        return VersionResult::Http10;
    if (v.starts_with("HTTP/") && v.size() > 5 && v.size() <= 16
        && std::all_of(v.begin(), v.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
        return VersionResult::Unsupported;
    return VersionResult::Invalid;
}

struct TransferCodings {
    bool present = false;
    size_t chunkedCount = 0;
    bool lastIsChunked = false;
};

TransferCodings readTransferCodings(const std::vector<HeaderField>& fields)
{
    TransferCodings codings;
    for (const auto& field : fields) {
        if (!equalsAsciiCaseInsensitive(field.name, "Transfer-Encoding"))
            continue;
        codings.present = true;
        forEachListElement(field.value, [&](std::string_view coding) {
            if (coding.empty())
                return;
            const bool chunked = equalsAsciiCaseInsensitive(coding, "chunked");
            codings.chunkedCount += chunked ? 1 : 0;
            codings.lastIsChunked = chunked;
        });
    }
    return codings;
}

std::string bytesText(size_t n)
{
    return std::to_string(n) + " bytes";
}

} // namespace

Http1Parser::Http1Parser(Kind kind, ParserLimits limits) : kind_(kind), limits_(limits) {}

void Http1Parser::setRequestMethod(std::string_view method)
{
    requestMethod_.assign(method);
}

std::optional<uint64_t> Http1Parser::contentLength() const
{
    if (framing_ != Framing::ContentLength)
        return std::nullopt;
    return contentLength_;
}

void Http1Parser::reset()
{
    clearMessage();
    requestMethod_.clear();
}

void Http1Parser::clearMessage()
{
    state_ = State::Head;
    phase_ = Phase::StartLine;
    framing_ = Framing::None;
    framingConflict_ = false;
    line_.clear();
    lineBytes_ = 0;
    lineChecked_ = 0;
    startLineScreened_ = false;
    sawInterim_ = false;
    headBytes_ = 0;
    trailerBytes_ = 0;
    method_.clear();
    target_.clear();
    reason_.clear();
    status_ = 0;
    versionMinor_ = 1;
    fields_.clear();
    contentLength_ = 0;
    remaining_ = 0;
    chunkDataSawCr_ = false;
}

Http1Parser::LineStatus Http1Parser::takeLine(std::span<const uint8_t> data, size_t& pos, size_t maxBytes)
{
    // Never copy more than the limit allows, whatever arrived.
    const size_t room = maxBytes > line_.size() ? maxBytes - line_.size() : 0;
    const size_t window = std::min(data.size() - pos, room);
    const uint8_t* start = data.data() + pos;
    const auto* lf = static_cast<const uint8_t*>(window ? std::memchr(start, '\n', window) : nullptr);
    const size_t take = lf ? static_cast<size_t>(lf - start) + 1 : window;
    line_.append(reinterpret_cast<const char*>(start), take);
    pos += take;
    if (!lf)
        return pos < data.size() ? LineStatus::TooLong : LineStatus::Partial;
    lineBytes_ = line_.size();
    // Bare LF ends a line as CRLF does (RFC 9112 section 2.2 allows it).
    line_.pop_back();
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    return LineStatus::Complete;
}

bool Http1Parser::screenStartLine(Sink& sink)
{
    // Rejects garbage (a TLS hello, a binary protocol) from its first bytes
    // instead of after a start line's worth of them. Reports only what the
    // full parse of the line would report, so the events do not depend on how
    // the bytes were split.
    if (kind_ == Kind::Request) {
        for (; !startLineScreened_ && lineChecked_ < line_.size(); ++lineChecked_) {
            const char c = line_[lineChecked_];
            if (c == ' ' || c == '\r')
                startLineScreened_ = true;
            else if (!isHttpTokenChar(c))
                return fail(sink, ParseErrorCode::InvalidMethod, "invalid method");
        }
        return true;
    }
    static constexpr std::string_view prefix = "HTTP/";
    for (; !startLineScreened_ && lineChecked_ < std::min(line_.size(), prefix.size()); ++lineChecked_) {
        const char c = line_[lineChecked_];
        if (lineChecked_ == 0 && c == '\r')
            startLineScreened_ = true;
        else if (c != prefix[lineChecked_])
            return fail(sink, ParseErrorCode::InvalidStatusLine, "invalid status line");
    }
    return true;
}

size_t Http1Parser::feed(std::span<const uint8_t> data, Sink& sink)
{
    size_t pos = 0;
    while (pos < data.size() && phase_ != Phase::Done) {
        switch (phase_) {
        case Phase::StartLine: {
            const size_t headRoom = limits_.maxHeadBytes - headBytes_;
            const bool startLineBound = limits_.maxStartLineBytes <= headRoom;
            const LineStatus status = takeLine(data, pos, startLineBound ? limits_.maxStartLineBytes : headRoom);
            if (status != LineStatus::Complete) {
                if (!screenStartLine(sink))
                    break;
                if (status == LineStatus::TooLong) {
                    if (startLineBound)
                        fail(sink, ParseErrorCode::StartLineTooLong,
                             (kind_ == Kind::Request ? "request line exceeds " : "status line exceeds ")
                                 + bytesText(limits_.maxStartLineBytes));
                    else
                        fail(sink, ParseErrorCode::HeadTooLarge,
                             "header section exceeds " + bytesText(limits_.maxHeadBytes));
                }
                break;
            }
            headBytes_ += lineBytes_;
            // Blank lines before a start line are skipped (RFC 9112 section
            // 2.2); they still count against the head limit.
            if (!line_.empty() && parseStartLine(line_, sink))
                phase_ = Phase::HeaderLines;
            line_.clear();
            lineChecked_ = 0;
            startLineScreened_ = false;
            break;
        }
        case Phase::HeaderLines: {
            const LineStatus status = takeLine(data, pos, limits_.maxHeadBytes - headBytes_);
            if (status == LineStatus::TooLong)
                fail(sink, ParseErrorCode::HeadTooLarge, "header section exceeds " + bytesText(limits_.maxHeadBytes));
            if (status != LineStatus::Complete)
                break;
            headBytes_ += lineBytes_;
            if (line_.empty())
                endOfHead(sink);
            else
                parseFieldLine(line_, sink);
            line_.clear();
            break;
        }
        case Phase::LengthBody:
        case Phase::ChunkData: {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size() - pos));
            remaining_ -= n;
            const auto piece = data.subspan(pos, n);
            pos += n;
            sink.onBodyData(piece);
            if (remaining_ != 0)
                break;
            if (phase_ == Phase::LengthBody) {
                completeMessage(sink);
            } else {
                phase_ = Phase::ChunkDataEnd;
                chunkDataSawCr_ = false;
            }
            break;
        }
        case Phase::ChunkDataEnd: {
            const uint8_t c = data[pos];
            if (c == '\r' && !chunkDataSawCr_) {
                chunkDataSawCr_ = true;
                ++pos;
            } else if (c == '\n') {
                ++pos;
                phase_ = Phase::ChunkSize;
            } else {
                fail(sink, ParseErrorCode::InvalidChunkData, "missing line break after chunk data");
            }
            break;
        }
        case Phase::ChunkSize: {
            const LineStatus status = takeLine(data, pos, limits_.maxChunkSizeLineBytes);
            if (status == LineStatus::TooLong)
                fail(sink, ParseErrorCode::ChunkSizeLineTooLong,
                     "chunk-size line exceeds " + bytesText(limits_.maxChunkSizeLineBytes));
            if (status != LineStatus::Complete)
                break;
            parseChunkSizeLine(line_, sink);
            line_.clear();
            break;
        }
        case Phase::Trailers: {
            const LineStatus status = takeLine(data, pos, limits_.maxTrailerBytes - trailerBytes_);
            if (status == LineStatus::TooLong)
                fail(sink, ParseErrorCode::TrailersTooLarge,
                     "trailer section exceeds " + bytesText(limits_.maxTrailerBytes));
            if (status != LineStatus::Complete)
                break;
            trailerBytes_ += lineBytes_;
            if (line_.empty()) {
                if (!fields_.empty())
                    sink.onTrailers(std::move(fields_));
                fields_.clear();
                completeMessage(sink);
            } else {
                parseFieldLine(line_, sink);
            }
            line_.clear();
            break;
        }
        case Phase::UntilClose:
            sink.onBodyData(data.subspan(pos));
            pos = data.size();
            break;
        case Phase::Done:
            break;
        }
    }
    return pos;
}

uint64_t Http1Parser::remainingBodyBytes() const
{
    return state_ == State::Body && phase_ == Phase::LengthBody ? remaining_ : 0;
}

void Http1Parser::skipBody(uint64_t n, Sink& sink)
{
    if (state_ != State::Body || phase_ != Phase::LengthBody)
        return;
    remaining_ -= std::min(n, remaining_);
    if (remaining_ == 0)
        completeMessage(sink);
}

void Http1Parser::finish(Sink& sink)
{
    switch (phase_) {
    case Phase::StartLine:
        if (!sawInterim_ && (line_.empty() || line_ == "\r"))
            return; // closed between messages
        fail(sink, ParseErrorCode::TruncatedMessage, "connection closed inside the message head");
        return;
    case Phase::HeaderLines:
        fail(sink, ParseErrorCode::TruncatedMessage, "connection closed inside the message head");
        return;
    case Phase::LengthBody:
        fail(sink, ParseErrorCode::TruncatedMessage,
             "connection closed after " + std::to_string(contentLength_ - remaining_) + " of "
                 + std::to_string(contentLength_) + " body bytes");
        return;
    case Phase::ChunkSize:
    case Phase::ChunkData:
    case Phase::ChunkDataEnd:
    case Phase::Trailers:
        fail(sink, ParseErrorCode::TruncatedMessage, "connection closed inside a chunked body");
        return;
    case Phase::UntilClose:
        completeMessage(sink);
        return;
    case Phase::Done:
        return;
    }
}

bool Http1Parser::parseStartLine(std::string_view line, Sink& sink)
{
    return kind_ == Kind::Request ? parseRequestLine(line, sink) : parseStatusLine(line, sink);
}

bool Http1Parser::parseRequestLine(std::string_view line, Sink& sink)
{
    // Exactly one SP between the parts: a lenient split here is what lets two
    // parsers on one path disagree about the target.
    const size_t sp1 = line.find(' ');
    const std::string_view method = line.substr(0, sp1);
    if (!isHttpToken(method))
        return fail(sink, ParseErrorCode::InvalidMethod, "invalid method");
    if (sp1 == std::string_view::npos)
        return fail(sink, ParseErrorCode::InvalidRequestLine, "invalid request line");
    const std::string_view rest = line.substr(sp1 + 1);
    const size_t sp2 = rest.find(' ');
    if (sp2 == std::string_view::npos || !isAcceptableTarget(rest.substr(0, sp2)))
        return fail(sink, ParseErrorCode::InvalidRequestLine, "invalid request line");
    const std::string_view version = rest.substr(sp2 + 1);
    if (!takeVersion(version, ParseErrorCode::InvalidRequestLine, "invalid request line", sink))
        return false;
    method_.assign(method);
    target_.assign(rest.substr(0, sp2));
    return true;
}

bool Http1Parser::takeVersion(std::string_view version, ParseErrorCode invalidCode, const char* invalidMessage,
                              Sink& sink)
{
    switch (classifyVersion(version)) {
    case VersionResult::Http10:
        versionMinor_ = 0;
        return true;
    case VersionResult::Http11:
        versionMinor_ = 1;
        return true;
    case VersionResult::Unsupported:
        return fail(sink, ParseErrorCode::UnsupportedVersion, "unsupported HTTP version " + std::string(version));
    case VersionResult::Invalid:
        break;
    }
    return fail(sink, invalidCode, invalidMessage);
}

bool Http1Parser::parseStatusLine(std::string_view line, Sink& sink)
{
    if (!line.starts_with("HTTP/"))
        return fail(sink, ParseErrorCode::InvalidStatusLine, "invalid status line");
    const size_t sp = line.find(' ');
    const std::string_view version = line.substr(0, sp);
    if (!takeVersion(version, ParseErrorCode::InvalidStatusLine, "invalid status line", sink))
        return false;
    if (sp == std::string_view::npos)
        return fail(sink, ParseErrorCode::InvalidStatusLine, "invalid status line");
    const std::string_view rest = line.substr(sp + 1);
    // "HTTP/1.1 200" without the SP before an empty reason is common enough
    // to accept.
    const bool codeOk = rest.size() >= 3 && std::all_of(rest.begin(), rest.begin() + 3, isAsciiDigit) && rest[0] != '0'
                        && (rest.size() == 3 || rest[3] == ' ');
    const std::string_view reason = rest.size() > 3 ? rest.substr(4) : std::string_view();
    if (!codeOk || !isAcceptableFieldText(reason))
        return fail(sink, ParseErrorCode::InvalidStatusLine, "invalid status line");
    status_ = static_cast<uint16_t>((rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0'));
    reason_.assign(reason);
    return true;
}

bool Http1Parser::parseFieldLine(std::string_view line, Sink& sink)
{
    const bool trailer = phase_ == Phase::Trailers;
    if (isOws(line.front())) {
        // obs-fold: RFC 9112 section 5.2 lets a recipient replace it by SP.
        if (fields_.empty())
            return fail(sink, ParseErrorCode::InvalidObsFold, "folded line without a field before it");
        const std::string_view more = trimOws(line);
        if (!isAcceptableFieldText(more))
            return fail(sink, ParseErrorCode::InvalidHeaderValue, "invalid byte in a field value");
        std::string& value = fields_.back().value;
        if (!more.empty()) {
            if (!value.empty())
                value += ' ';
            value.append(more);
        }
        return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return fail(sink, ParseErrorCode::InvalidHeaderName, "field line without a colon");
    // A name with whitespace before the colon is rejected too (RFC 9112
    // section 5.1): forwarding it would be read differently downstream.
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimOws(line.substr(colon + 1));
    if (!acceptField(name, value, fields_.size(), trailer, sink))
        return false;
    // Most heads have a dozen fields or fewer: one allocation, not four.
    if (fields_.capacity() == 0)
        fields_.reserve(12);
    fields_.push_back(HeaderField {std::string(name), std::string(value)});
    return true;
}

bool Http1Parser::acceptField(std::string_view name, std::string_view value, size_t before, bool trailer, Sink& sink)
{
    if (!isHttpToken(name))
        return fail(sink, ParseErrorCode::InvalidHeaderName, "invalid field name");
    // A line break would have ended a field's line in the text.
    if (!isAcceptableFieldText(value) || value.find('\n') != std::string_view::npos)
        return fail(sink, ParseErrorCode::InvalidHeaderValue, "invalid byte in a field value");
    if (before >= limits_.maxHeaderFields)
        return fail(sink, ParseErrorCode::TooManyHeaderFields,
                    "more than " + std::to_string(limits_.maxHeaderFields)
                        + (trailer ? " trailer fields" : " header fields"));
    return true;
}

bool Http1Parser::headMayStart(size_t startLineBytes, Sink& sink)
{
    if (state_ != State::Head || phase_ != Phase::StartLine || !line_.empty())
        return fail(sink,
                    kind_ == Kind::Request ? ParseErrorCode::InvalidRequestLine : ParseErrorCode::InvalidStatusLine,
                    "a head given inside another message");
    if (startLineBytes > limits_.maxStartLineBytes)
        return fail(sink, ParseErrorCode::StartLineTooLong,
                    (kind_ == Kind::Request ? "request line exceeds " : "status line exceeds ")
                        + bytesText(limits_.maxStartLineBytes));
    return true;
}

bool Http1Parser::takeFields(std::vector<HeaderField>& fields, size_t startLineBytes, Sink& sink)
{
    size_t bytes = headBytes_ + startLineBytes + 2;
    for (size_t i = 0; i < fields.size(); ++i) {
        HeaderField& field = fields[i];
        bytes += field.name.size() + field.value.size() + 4;
        if (bytes > limits_.maxHeadBytes)
            return fail(sink, ParseErrorCode::HeadTooLarge,
                        "header section exceeds " + bytesText(limits_.maxHeadBytes));
        const std::string_view trimmed = trimOws(field.value);
        if (!acceptField(field.name, trimmed, i, false, sink))
            return false;
        if (trimmed.size() != field.value.size())
            field.value = std::string(trimmed);
    }
    headBytes_ = bytes;
    return true;
}

bool Http1Parser::takeHead(RequestHead&& head, Sink& sink, bool fieldsChecked)
{
    const size_t startLineBytes = head.method.size() + head.target.size() + 12;
    if (kind_ != Kind::Request || !headMayStart(startLineBytes, sink))
        return kind_ == Kind::Request ? false : fail(sink, ParseErrorCode::InvalidStatusLine, "invalid status line");
    if (!isHttpToken(head.method))
        return fail(sink, ParseErrorCode::InvalidMethod, "invalid method");
    if (!isAcceptableTarget(head.target) || head.versionMinor > 1)
        return fail(sink, ParseErrorCode::InvalidRequestLine, "invalid request line");
    if (!fieldsChecked && !takeFields(head.headers, startLineBytes, sink))
        return false;
    method_ = std::move(head.method);
    target_ = std::move(head.target);
    versionMinor_ = head.versionMinor;
    fields_ = std::move(head.headers);
    endOfHead(sink);
    return state_ != State::Failed;
}

bool Http1Parser::takeHead(ResponseHead&& head, Sink& sink, bool fieldsChecked)
{
    const size_t startLineBytes = head.reason.size() + 15;
    if (kind_ != Kind::Response || !headMayStart(startLineBytes, sink))
        return kind_ == Kind::Response ? false : fail(sink, ParseErrorCode::InvalidRequestLine, "invalid request line");
    if (head.status < 100 || head.status > 999 || head.versionMinor > 1 || !isAcceptableFieldText(head.reason)
        || head.reason.find('\n') != std::string::npos)
        return fail(sink, ParseErrorCode::InvalidStatusLine, "invalid status line");
    if (!fieldsChecked && !takeFields(head.headers, startLineBytes, sink))
        return false;
    status_ = head.status;
    reason_ = std::move(head.reason);
    versionMinor_ = head.versionMinor;
    fields_ = std::move(head.headers);
    endOfHead(sink);
    return state_ != State::Failed;
}

bool Http1Parser::parseChunkSizeLine(std::string_view line, Sink& sink)
{
    uint64_t size = 0;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        const int digit = hexValue(line[i]);
        if (digit < 0)
            break;
        if (size > (UINT64_MAX >> 4))
            return fail(sink, ParseErrorCode::InvalidChunkSize, "invalid chunk size");
        size = (size << 4) | static_cast<uint64_t>(digit);
    }
    // Extensions (";name=value" after optional whitespace) carry nothing we
    // use; they are only checked for bytes that could split the line.
    const std::string_view after = trimOws(line.substr(i));
    if (i == 0 || (!after.empty() && (after.front() != ';' || !isAcceptableFieldText(after))))
        return fail(sink, ParseErrorCode::InvalidChunkSize, "invalid chunk size");
    if (size == 0) {
        phase_ = Phase::Trailers;
        trailerBytes_ = 0;
        fields_.clear();
    } else {
        phase_ = Phase::ChunkData;
        remaining_ = size;
    }
    return true;
}

void Http1Parser::endOfHead(Sink& sink)
{
    if (kind_ == Kind::Request) {
        if (!decideRequestFraming(sink))
            return;
        sink.onRequestHead(
            RequestHead {std::move(method_), std::move(target_), versionMinor_, std::move(fields_), contentLength()});
        startBody(sink);
        return;
    }
    if (status_ >= 100 && status_ < 200 && status_ != 101) {
        // Interim response: the final one follows on the same stream.
        ResponseHead interim {status_, std::move(reason_), versionMinor_, std::move(fields_), std::nullopt};
        clearMessage();
        sawInterim_ = true;
        sink.onResponseHead(std::move(interim));
        return;
    }
    if (!decideResponseFraming(sink))
        return;
    sink.onResponseHead(ResponseHead {status_, std::move(reason_), versionMinor_, std::move(fields_), contentLength()});
    startBody(sink);
}

bool Http1Parser::decideRequestFraming(Sink& sink)
{
    if (method_ == "CONNECT") {
        framing_ = Framing::Tunnel;
        return true;
    }
    const TransferCodings codings = readTransferCodings(fields_);
    if (codings.present) {
        // A request whose length a peer could read two ways is refused, not
        // guessed at (RFC 9112 sections 6.1 and 6.3).
        if (versionMinor_ == 0)
            return fail(sink, ParseErrorCode::InvalidTransferEncoding, "Transfer-Encoding in an HTTP/1.0 request");
        if (!codings.lastIsChunked || codings.chunkedCount != 1)
            return fail(sink, ParseErrorCode::InvalidTransferEncoding,
                        "Transfer-Encoding of a request must end with chunked, applied once");
        // Whoever goes by the length instead would take the bytes after the
        // chunks for a request of their own.
        if (findHeader(fields_, "Content-Length"))
            return fail(sink, ParseErrorCode::InvalidTransferEncoding,
                        "Transfer-Encoding and Content-Length in one request");
        framing_ = Framing::Chunked;
        return true;
    }
    return readContentLength(sink);
}

bool Http1Parser::decideResponseFraming(Sink& sink)
{
    if (status_ == 101 || (requestMethod_ == "CONNECT" && status_ >= 200 && status_ < 300)) {
        framing_ = Framing::Tunnel;
        return true;
    }
    if (requestMethod_ == "HEAD" || status_ == 204 || status_ == 304) {
        framing_ = Framing::None;
        return true;
    }
    const TransferCodings codings = readTransferCodings(fields_);
    if (codings.present) {
        if (codings.chunkedCount > 1)
            return fail(sink, ParseErrorCode::InvalidTransferEncoding,
                        "chunked transfer coding applied more than once");
        // Chunked is honoured on HTTP/1.0 responses too: such a response ends
        // its connection anyway, and reading it raw would show chunk framing
        // as content.
        framingConflict_ = findHeader(fields_, "Content-Length") != nullptr;
        framing_ = codings.lastIsChunked ? Framing::Chunked : Framing::UntilClose;
        return true;
    }
    if (!readContentLength(sink))
        return false;
    if (framing_ == Framing::None)
        framing_ = Framing::UntilClose;
    return true;
}

bool Http1Parser::readContentLength(Sink& sink)
{
    // Several fields or list elements with one value are accepted (RFC 9112
    // section 6.3); any disagreement could frame the body two ways.
    bool found = false;
    bool invalid = false;
    bool conflict = false;
    uint64_t length = 0;
    for (const auto& field : fields_) {
        if (!equalsAsciiCaseInsensitive(field.name, "Content-Length"))
            continue;
        forEachListElement(field.value, [&](std::string_view element) {
            uint64_t value = 0;
            invalid = invalid || element.empty();
            for (char c : element) {
                if (!isAsciiDigit(c) || value > (UINT64_MAX - 9) / 10) {
                    invalid = true;
                    break;
                }
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            conflict = conflict || (found && value != length);
            found = true;
            length = value;
        });
    }
    if (invalid)
        return fail(sink, ParseErrorCode::InvalidContentLength, "invalid Content-Length");
    if (conflict)
        return fail(sink, ParseErrorCode::ConflictingContentLength, "conflicting Content-Length values");
    if (found) {
        framing_ = Framing::ContentLength;
        contentLength_ = length;
    }
    return true;
}

void Http1Parser::startBody(Sink& sink)
{
    switch (framing_) {
    case Framing::None:
        completeMessage(sink);
        return;
    case Framing::Tunnel:
        completeMessage(sink, State::Tunnel);
        return;
    case Framing::ContentLength:
        if (contentLength_ == 0) {
            completeMessage(sink);
            return;
        }
        remaining_ = contentLength_;
        phase_ = Phase::LengthBody;
        break;
    case Framing::Chunked:
        phase_ = Phase::ChunkSize;
        break;
    case Framing::UntilClose:
        phase_ = Phase::UntilClose;
        break;
    }
    state_ = State::Body;
}

void Http1Parser::completeMessage(Sink& sink, State next)
{
    phase_ = Phase::Done;
    state_ = next;
    sink.onMessageComplete();
}

bool Http1Parser::fail(Sink& sink, ParseErrorCode code, std::string message)
{
    phase_ = Phase::Done;
    state_ = State::Failed;
    sink.onError(ParseError {code, std::move(message)});
    return false;
}

const HeaderField* findHeader(const std::vector<HeaderField>& fields, std::string_view name)
{
    for (const auto& field : fields) {
        if (equalsAsciiCaseInsensitive(field.name, name))
            return &field;
    }
    return nullptr;
}

bool valueHasToken(std::string_view value, std::string_view token)
{
    bool found = false;
    forEachListElement(value, [&](std::string_view element) {
        const std::string_view product = trimOws(element.substr(0, element.find('/')));
        found = found || equalsAsciiCaseInsensitive(product, token);
    });
    return found;
}

bool headerHasToken(const std::vector<HeaderField>& fields, std::string_view name, std::string_view token)
{
    for (const auto& field : fields) {
        if (equalsAsciiCaseInsensitive(field.name, name) && valueHasToken(field.value, token))
            return true;
    }
    return false;
}

bool isWebSocketUpgradeRequest(const RequestHead& head)
{
    return head.method == "GET" && headerHasToken(head.headers, "Connection", "upgrade")
           && headerHasToken(head.headers, "Upgrade", "websocket");
}

bool isWebSocketUpgradeResponse(const ResponseHead& head)
{
    return head.status == 101 && headerHasToken(head.headers, "Connection", "upgrade")
           && headerHasToken(head.headers, "Upgrade", "websocket");
}

} // namespace ostra::http
