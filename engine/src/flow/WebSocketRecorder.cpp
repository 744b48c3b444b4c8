#include "flow/WebSocketRecorder.h"

#include "flow/Flow.h"
#include "http/Message.h"
#include "text/Ascii.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace ostra::flow {

namespace {

constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kText = 0x1;
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;

// The empty stored block that each compressed message lost at its end.
constexpr uint8_t kDeflateTail[4] = {0x00, 0x00, 0xFF, 0xFF};

struct Violation : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Splits at `separator` outside quoted strings.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == separator && !quoted) {
            parts.push_back(trimOws(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    parts.push_back(trimOws(text.substr(start)));
    return parts;
}

// "15" or "\"15\"" in 8...15; none otherwise.
std::optional<int> windowBits(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.empty() || value.size() > 2 || !std::all_of(value.begin(), value.end(), isAsciiDigit))
        return std::nullopt;
    const int bits = std::stoi(std::string(value));
    if (bits < 8 || bits > 15)
        return std::nullopt;
    return bits;
}

std::optional<PerMessageDeflate> readDeflateParameters(const std::vector<std::string_view>& parameters)
{
    PerMessageDeflate deflate;
    for (size_t i = 1; i < parameters.size(); ++i) {
        const std::string_view parameter = parameters[i];
        const size_t equals = parameter.find('=');
        const std::string_view name = trimOws(parameter.substr(0, equals));
        const std::string_view value = equals == std::string_view::npos ? std::string_view()
                                                                        : trimOws(parameter.substr(equals + 1));
        if (equalsAsciiCaseInsensitive(name, "server_no_context_takeover")) {
            deflate.serverNoContextTakeover = true;
        } else if (equalsAsciiCaseInsensitive(name, "client_no_context_takeover")) {
            deflate.clientNoContextTakeover = true;
        } else if (equalsAsciiCaseInsensitive(name, "server_max_window_bits")
                   || equalsAsciiCaseInsensitive(name, "client_max_window_bits")) {
            // A response must give the value; without one the default holds.
            int bits = 15;
            if (equals != std::string_view::npos) {
                const auto read = windowBits(value);
                if (!read)
                    return std::nullopt;
                bits = *read;
            }
            (equalsAsciiCaseInsensitive(name, "server_max_window_bits") ? deflate.serverMaxWindowBits
                                                                        : deflate.clientMaxWindowBits) = bits;
        }
    }
    return deflate;
}

uint64_t nowMillis()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

} // namespace

std::optional<PerMessageDeflate> negotiatedPerMessageDeflate(const std::vector<std::string_view>& values)
{
    for (const std::string_view value : values) {
        for (const std::string_view extension : split(value, ',')) {
            const auto parameters = split(extension, ';');
            if (equalsAsciiCaseInsensitive(parameters.front(), "permessage-deflate"))
                return readDeflateParameters(parameters);
        }
    }
    return std::nullopt;
}

// Raw inflate over a whole connection direction (the window carries over
// from message to message unless reset). Output goes out in pieces of a
// small buffer, so inflating costs the same memory whatever the ratio.
class WebSocketRecorder::Inflater {
public:
    explicit Inflater(int windowBits)
    {
        std::memset(&stream_, 0, sizeof stream_);
        // zlib writes 8-bit windows as 9-bit ones; a larger window reads any
        // smaller one.
        if (inflateInit2(&stream_, -std::max(windowBits, 9)) != Z_OK)
            throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // `out` takes each piece inflated and answers whether to go on; once it
    // says no, the stream is left where it stands.
    template <class Out>
    void feed(std::span<const uint8_t> input, Out&& out)
    {
        uint8_t buffer[16 * 1024];
        while (!input.empty()) {
            const size_t piece = std::min<size_t>(input.size(), 1u << 20);
            stream_.next_in = const_cast<Bytef*>(input.data());
            stream_.avail_in = static_cast<uInt>(piece);
            for (;;) {
                stream_.next_out = buffer;
                stream_.avail_out = sizeof buffer;
                const int rc = inflate(&stream_, Z_SYNC_FLUSH);
                const size_t produced = sizeof buffer - stream_.avail_out;
                if (produced && !out(std::span<const uint8_t>(buffer, produced)))
                    return;
                if (rc == Z_STREAM_END) {
                    // A final block: what follows starts afresh.
                    inflateReset(&stream_);
                    if (stream_.avail_in == 0)
                        break;
                    continue;
                }
                if (rc != Z_OK && rc != Z_BUF_ERROR)
                    throw Violation("inflate failed");
                if (stream_.avail_out != 0)
                    break; // all input taken
            }
            if (stream_.avail_in != 0)
                throw Violation("inflate made no progress");
            input = input.subspan(piece);
        }
    }

    void reset() { inflateReset(&stream_); }

private:
    z_stream stream_;
};

WebSocketRecorder::WebSocketRecorder(std::shared_ptr<WebSocketLog> log, WebSocketDirection direction,
                                     const std::optional<PerMessageDeflate>& deflate, size_t recordLimit, Budget budget)
    : log_(std::move(log)), direction_(direction), recordLimit_(recordLimit), budget_(budget)
{
    if (deflate) {
        // The server compresses what goes to the client.
        const bool inbound = direction == WebSocketDirection::inbound;
        noContextTakeover_ = inbound ? deflate->serverNoContextTakeover : deflate->clientNoContextTakeover;
        inflater_ = std::make_unique<Inflater>(inbound ? deflate->serverMaxWindowBits : deflate->clientMaxWindowBits);
    }
}

WebSocketRecorder::~WebSocketRecorder() = default;

void WebSocketRecorder::feed(std::span<const uint8_t> bytes) noexcept
{
    if (stopped_)
        return;
    try {
        consume(bytes);
    } catch (...) {
        // A violation, a broken compressed stream or no memory: the relay
        // goes on, recording of this direction does not.
        stopped_ = true;
        message_ = std::string();
        control_ = std::string();
        unmasked_ = std::vector<uint8_t>();
    }
}

size_t WebSocketRecorder::headerLength() const
{
    if (headerHave_ < 2)
        return 2;
    const uint8_t length7 = header_[1] & 0x7F;
    const size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
    return 2 + extended + ((header_[1] & 0x80) ? 4 : 0);
}

void WebSocketRecorder::consume(std::span<const uint8_t> bytes)
{
    while (!bytes.empty() && !stopped_) {
        if (!inPayload_) {
            const size_t need = headerLength();
            const size_t take = std::min(need - headerHave_, bytes.size());
            std::memcpy(header_ + headerHave_, bytes.data(), take);
            headerHave_ += take;
            bytes = bytes.subspan(take);
            if (headerHave_ < headerLength())
                continue; // more of the header to come (its length may have grown)
            startFrame();
            if (remaining_ == 0)
                finishFrame();
            continue;
        }
        const size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, bytes.size()));
        payload(bytes.first(take));
        bytes = bytes.subspan(take);
        remaining_ -= take;
        if (remaining_ == 0)
            finishFrame();
    }
}

void WebSocketRecorder::startFrame()
{
    fin_ = (header_[0] & 0x80) != 0;
    const bool rsv1 = (header_[0] & 0x40) != 0;
    if (header_[0] & 0x30)
        throw Violation("reserved bits set");
    opcode_ = header_[0] & 0x0F;
    masked_ = (header_[1] & 0x80) != 0;
    const uint8_t length7 = header_[1] & 0x7F;
    size_t at = 2;
    if (length7 == 126) {
        remaining_ = (uint64_t(header_[2]) << 8) | header_[3];
        at = 4;
    } else if (length7 == 127) {
        remaining_ = 0;
        for (size_t i = 0; i < 8; ++i)
            remaining_ = (remaining_ << 8) | header_[2 + i];
        if (remaining_ >> 63)
            throw Violation("length too large");
        at = 10;
    } else {
        remaining_ = length7;
    }
    if (masked_)
        std::memcpy(mask_, header_ + at, 4);
    maskAt_ = 0;

    switch (opcode_) {
    case kClose:
    case kPing:
    case kPong:
        if (!fin_ || remaining_ > 125 || rsv1)
            throw Violation("malformed control frame");
        control_.clear();
        break;
    case kText:
    case kBinary:
        if (inMessage_)
            throw Violation("data frame inside a fragmented message");
        if (rsv1 && !inflater_)
            throw Violation("compressed frame without permessage-deflate");
        inMessage_ = true;
        messageType_ = opcode_ == kText ? WebSocketFrameType::text : WebSocketFrameType::binary;
        compressed_ = rsv1;
        message_.clear();
        messageLength_ = 0;
        truncated_ = false;
        break;
    case kContinuation:
        if (!inMessage_ || rsv1)
            throw Violation("unexpected continuation frame");
        break;
    default:
        throw Violation("unknown opcode");
    }
    headerHave_ = 0;
    inPayload_ = true;
}

void WebSocketRecorder::payload(std::span<const uint8_t> bytes)
{
    if (masked_) {
        unmasked_.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i)
            unmasked_[i] = bytes[i] ^ mask_[(maskAt_ + i) & 3];
        maskAt_ = (maskAt_ + bytes.size()) & 3;
        bytes = std::span<const uint8_t>(unmasked_.data(), unmasked_.size());
    }
    if (opcode_ >= kClose) {
        control_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else if (compressed_) {
        inflatePayload(bytes);
    } else {
        keep(bytes, recordLimit_);
    }
    if (budgetSpent_)
        spendBudget();
}

void WebSocketRecorder::inflatePayload(std::span<const uint8_t> bytes)
{
    const size_t limit = recordLimit_ == 0 ? kInflatedLimitBytes : std::min(recordLimit_, kInflatedLimitBytes);
    inflater_->feed(bytes, [&](std::span<const uint8_t> out) {
        inflatedTotal_ += out.size();
        if (inflatedTotal_ > budget_.inflatedBytes)
            budgetSpent_ = true;
        keep(out, limit);
        return !budgetSpent_;
    });
}

void WebSocketRecorder::spendBudget()
{
    if (stopped_)
        return;
    if (inMessage_)
        append(messageType_, std::exchange(message_, std::string()), true, messageLength_);
    inMessage_ = false;
    stopped_ = true;
}

void WebSocketRecorder::keep(std::span<const uint8_t> bytes, size_t limit)
{
    messageLength_ += bytes.size();
    const size_t room = limit == 0 ? SIZE_MAX : limit > message_.size() ? limit - message_.size() : 0;
    const uint64_t left = budget_.keptBytes > keptTotal_ ? budget_.keptBytes - keptTotal_ : 0;
    size_t take = std::min(bytes.size(), room);
    if (take > left) {
        take = static_cast<size_t>(left);
        budgetSpent_ = true;
    }
    if (take < bytes.size())
        truncated_ = true;
    if (take == 0)
        return; // past the cut: counted only
    if (take > message_.capacity() - message_.size()) {
        // Doubling, but never past what this message may still keep, so a
        // message cut at its limit holds no spare room. A fresh string: a
        // string's own reserve doubles whatever it is asked.
        const size_t needed = message_.size() + take;
        const uint64_t more = std::min<uint64_t>(room, left);
        const size_t most = more > SIZE_MAX - message_.size() ? SIZE_MAX : message_.size() + static_cast<size_t>(more);
        std::string grown;
        grown.reserve(std::clamp(std::max(message_.capacity() * 2, size_t(256)), needed, most));
        grown.append(message_);
        message_.swap(grown);
    }
    keptTotal_ += take;
    message_.append(reinterpret_cast<const char*>(bytes.data()), take);
}

void WebSocketRecorder::finishFrame()
{
    inPayload_ = false;
    if (stopped_)
        return; // the budget ended recording within this frame
    if (opcode_ >= kClose) {
        const auto type = opcode_ == kClose  ? WebSocketFrameType::close
                          : opcode_ == kPing ? WebSocketFrameType::ping
                                             : WebSocketFrameType::pong;
        const uint64_t length = control_.size();
        append(type, std::exchange(control_, std::string()), false, length);
        if (type == WebSocketFrameType::close)
            stopped_ = true; // nothing may follow a close
        return;
    }
    if (!fin_)
        return;
    if (compressed_) {
        inflatePayload(kDeflateTail);
        if (budgetSpent_) {
            spendBudget();
            return;
        }
    }
    if (inflater_ && noContextTakeover_)
        inflater_->reset();
    inMessage_ = false;
    append(messageType_, std::exchange(message_, std::string()), truncated_, messageLength_);
}

void WebSocketRecorder::append(WebSocketFrameType type, std::string payload, bool truncated, uint64_t length)
{
    // The log keeps what the message holds, not the room it grew into.
    if (payload.capacity() - payload.size() > std::max<size_t>(4096, payload.size() / 16))
        payload = std::string(payload);
    WebSocketFrame frame;
    frame.type = type;
    frame.direction = direction_;
    frame.timeMillis = nowMillis();
    frame.payload = std::make_shared<const std::string>(std::move(payload));
    frame.payloadTruncated = truncated;
    frame.payloadLength = length;
    log_->append(std::move(frame));
}

WebSocketRecording::WebSocketRecording(const std::shared_ptr<WebSocketLog>& log,
                                       const std::optional<PerMessageDeflate>& deflate, size_t recordLimit)
    : outbound(log, WebSocketDirection::outbound, deflate, recordLimit)
    , inbound(log, WebSocketDirection::inbound, deflate, recordLimit)
{
}

std::shared_ptr<WebSocketRecording> startWebSocketRecording(Flow& flow, const http::Message& response)
{
    const auto deflate = negotiatedPerMessageDeflate(response.headerValues("Sec-WebSocket-Extensions"));
    return std::make_shared<WebSocketRecording>(flow.ensureWebSocket(), deflate, http::bodyRecordLimit());
}

} // namespace ostra::flow
