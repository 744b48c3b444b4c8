#include "proxy/Http2Frontend.h"

#include "net/Stream.h"
#include "proxy/Http2Channel.h"
#include "proxy/Http2HeaderGuard.h"
#include "proxy/Wire.h"
#include "proxy/Http2Stream.h"
#include "text/StringOrder.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>

namespace ostra::proxy {

namespace asio = boost::asio;

static_assert(NGHTTP2_INTERNAL_ERROR == 2, "resetStream's default code");
using namespace asio::experimental::awaitable_operators;

struct Http2Frontend::ClientStream {
    // The open streams, newest first.
    ClientStream* previous = nullptr;
    ClientStream* next = nullptr;
    int32_t id = 0;
    std::vector<http::HeaderField> headers; // as received, pseudo-headers first
    std::vector<http::HeaderField> trailers;
    size_t headerBytes = 0;
    bool tooLarge = false;
    bool started = false;
    bool chunked = false; // the request body goes on chunked
    bool requestEnded = false;
    std::shared_ptr<Http2Channel> channel;
    std::weak_ptr<void> exchange;
};

// nghttp2's callbacks, with the frontend as user data.
struct Http2Frontend::Callbacks {
    static Http2Frontend& self(void* user) { return *static_cast<Http2Frontend*>(user); }

    static ClientStream* find(Http2Frontend& frontend, int32_t id)
    {
        return static_cast<ClientStream*>(nghttp2_session_get_stream_user_data(frontend.session_, id));
    }

    static int beginHeaders(nghttp2_session* session, const nghttp2_frame* frame, void* user)
    {
        if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            return 0;
        Http2Frontend& frontend = self(user);
        ClientStream* stream = frontend.openStream(frame->hd.stream_id);
        if (nghttp2_session_set_stream_user_data(session, frame->hd.stream_id, stream) != 0)
            frontend.closeStream(*stream);
        return 0;
    }

    static int header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                      const uint8_t* value, size_t valueLength, uint8_t, void* user)
    {
        ClientStream* stream = find(self(user), frame->hd.stream_id);
        if (!stream || frame->hd.type != NGHTTP2_HEADERS)
            return 0;
        stream->headerBytes += nameLength + valueLength + 32;
        if (stream->headerBytes > kMaxHeaderBytes) {
            stream->tooLarge = true;
            stream->headers.clear();
            stream->trailers.clear();
            return 0;
        }
        http::HeaderField field {std::string(reinterpret_cast<const char*>(name), nameLength),
                                 std::string(reinterpret_cast<const char*>(value), valueLength)};
        if (frame->headers.cat == NGHTTP2_HCAT_REQUEST)
            stream->headers.push_back(std::move(field));
        else if (stream->started)
            stream->trailers.push_back(std::move(field));
        return 0;
    }

    // nghttp2 leaves out fields it finds invalid; one is the guard's mark of
    // a field too large to decode.
    static int invalidHeader(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                             const uint8_t*, size_t, uint8_t, void* user)
    {
        ClientStream* stream = find(self(user), frame->hd.stream_id);
        const std::string_view fieldName(reinterpret_cast<const char*>(name), nameLength);
        if (stream && fieldName == Http2HeaderGuard::kOversizedMarker) {
            stream->tooLarge = true;
            stream->headers.clear();
            stream->trailers.clear();
        }
        return 0;
    }

    static int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user)
    {
        Http2Frontend& frontend = self(user);
        ClientStream* stream = find(frontend, frame->hd.stream_id);
        if (!stream)
            return 0;
        const bool endStream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
            frontend.startStream(*stream, endStream);
            return 0;
        }
        if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) && endStream)
            frontend.endRequest(*stream);
        return 0;
    }

    static int dataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data, size_t length, void* user)
    {
        ClientStream* stream = find(self(user), id);
        const std::string_view bytes(reinterpret_cast<const char*>(data), length);
        if (!stream || !stream->channel) {
            nghttp2_session_consume(session, id, length);
            return 0;
        }
        if (!stream->chunked) {
            stream->channel->pushRequest(bytes, length);
        } else if (stream->channel->isNative()) {
            stream->channel->pushRequest(bytes, length);
            stream->channel->countChunkFraming(length);
        } else {
            stream->channel->pushRequest(chunkOf(bytes), length);
        }
        return 0;
    }

    static int streamClosed(nghttp2_session* session, int32_t id, uint32_t errorCode, void* user)
    {
        Http2Frontend& frontend = self(user);
        ClientStream* stream = find(frontend, id);
        if (!stream)
            return 0;
        nghttp2_session_set_stream_user_data(session, id, nullptr);
        // A reset we sent failed the channel first: it is not the client's.
        if (const auto& channel = stream->channel; channel && !channel->failedWith()) {
            std::string reason;
            if (errorCode != NGHTTP2_NO_ERROR)
                reason = std::string("the client reset the stream (") + nghttp2_http2_strerror(errorCode) + ")";
            else if (!channel->answered())
                reason = "the client closed the stream";
            if (!reason.empty()) {
                channel->fail(reason);
                // Its exchange may be waiting on the server (an upload held
                // back by the server's window, a slow answer): that ends too,
                // and the server is told.
                if (const auto exchange = stream->exchange.lock())
                    frontend.connection_.clientEnded(exchange, reason);
            }
        }
        if (stream->channel)
            stream->channel->detach();
        frontend.closeStream(*stream);
        return 0;
    }

    // A HEADERS nghttp2 would not send (a stream closing meanwhile, a head it
    // cannot code): the stream is reset, or the client would wait for ever.
    static int frameNotSent(nghttp2_session* session, const nghttp2_frame* frame, int error, void* user)
    {
        Http2Frontend& frontend = self(user);
        ClientStream* stream = frame->hd.type == NGHTTP2_HEADERS ? find(frontend, frame->hd.stream_id) : nullptr;
        if (!stream)
            return 0;
        if (const auto& channel = stream->channel; channel && !channel->failedWith()) {
            const std::string reason = std::string("the answer's head could not be sent (") + nghttp2_strerror(error)
                                       + ")";
            channel->fail(reason);
            if (const auto exchange = stream->exchange.lock())
                frontend.connection_.clientEnded(exchange, reason);
        }
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_INTERNAL_ERROR);
        return 0;
    }

    static ssize_t readBody(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length, uint32_t* flags,
                            nghttp2_data_source*, void* user)
    {
        return Http2Stream::readBody(session, id, buffer, length, flags, [user](int32_t streamId) -> Http2Stream* {
            ClientStream* stream = find(self(user), streamId);
            return stream ? stream->channel.get() : nullptr;
        });
    }
};

Http2Frontend::Http2Frontend(Http2ClientSide& connection, Clock::duration idle)
    : Http2Session(connection.executor(), idle, "client"), connection_(connection)
{
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Callbacks::beginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::header);
    nghttp2_session_callbacks_set_on_invalid_header_callback(callbacks, &Callbacks::invalidHeader);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::frameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::dataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::streamClosed);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks, &Callbacks::frameNotSent);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    // Window is given back as the exchanges read, not as frames arrive.
    nghttp2_option_set_no_auto_window_update(option, 1);
    // A server session keeps closed streams by default, as many as the
    // streams allowed at once (1,000), only for clients that make new
    // streams depend on closed ones: their memory and tree work a stream.
    nghttp2_option_set_no_closed_streams(option, 1);
    // The guard lets through blocks up to its own bound, which it may split
    // into frames of 16 KiB.
    nghttp2_option_set_max_continuations(option, Http2HeaderGuard::kMaxBlockBytes / Http2HeaderGuard::kMaxFrameBytes);
    // An answer head the proxy read must always go (see sendHead).
    nghttp2_option_set_max_send_header_block_length(option, kMaxSendHeaderBlock);
    const int made = nghttp2_session_server_new3(&session_, callbacks, this, option, memory_.mem());
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (made != 0)
        throw std::bad_alloc();
}

Http2Frontend::~Http2Frontend()
{
    failAll("the client connection ended");
    nghttp2_session_del(session_);
}

Http2Frontend::ClientStream* Http2Frontend::openStream(int32_t id)
{
    std::unique_ptr<ClientStream> made;
    if (!spare_.empty()) {
        made = std::move(spare_.back());
        spare_.pop_back();
    } else {
        made = std::make_unique<ClientStream>();
    }
    ClientStream* stream = made.release();
    stream->id = id;
    stream->headers.reserve(12);
    stream->next = open_;
    if (open_)
        open_->previous = stream;
    open_ = stream;
    ++openCount_;
    return stream;
}

void Http2Frontend::closeStream(ClientStream& stream)
{
    if (stream.previous)
        stream.previous->next = stream.next;
    else
        open_ = stream.next;
    if (stream.next)
        stream.next->previous = stream.previous;
    --openCount_;
    if (!open_)
        streamsEnded_ = Clock::now();
    std::unique_ptr<ClientStream> owned(&stream);
    // Kept for the connection's next streams while it has some.
    if (spare_.size() < kSpareStreams) {
        *owned = ClientStream {};
        spare_.push_back(std::move(owned));
    }
}

void Http2Frontend::pruneExchanges()
{
    // Most exchanges end with their streams: swept only once the ended ones
    // could outnumber the open, so a busy connection does not scan each time.
    if (exchanges_.size() > 2 * openCount_)
        std::erase_if(exchanges_, [](const auto& weak) { return weak.expired(); });
}

asio::awaitable<void> Http2Frontend::run()
{
    auto self = shared_from_this();
    const std::array<nghttp2_settings_entry, 3> settings {{
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<uint32_t>(kMaxHeaderBytes)},
    }};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
    // Bytes read before HTTP/2 was recognised (the h2c preface) go first.
    const std::string early = guard_.pass(connection_.takeEarlyBytes());
    if (!early.empty()
        && nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(early.data()), early.size()) < 0)
        reading_ = false;
    if (guard_.overflowed()) {
        nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
        reading_ = false;
    }
    co_await (readFrames(connection_.client()) && writeFrames(connection_.client()));
    failAll(connection_.isAborted() ? "the proxy was stopped" : "the client connection ended");
}

void Http2Frontend::beforeRead()
{
    // Out of descriptors, the proxy closes idle clients first: a
    // connection without streams or exchanges under way is one.
    pruneExchanges();
    connection_.setIdle(!open_ && exchanges_.empty());
}

void Http2Frontend::afterRead()
{
    connection_.setIdle(false);
}

bool Http2Frontend::takeFrames(std::span<const uint8_t> bytes)
{
    guard_.passInto(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), frames_);
    const ssize_t used = nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(frames_.data()),
                                                  frames_.size());
    // Grown past what reads and held frames need (a rewritten header
    // block): not kept.
    if (frames_.capacity() > 2 * kReadBytes)
        frames_ = std::string();
    if (used < 0)
        return false; // a GOAWAY naming the fault is on its way
    if (guard_.overflowed()) {
        // A header block without end: it is never read, and the
        // connection cannot go on without it.
        nghttp2_session_terminate_session(session_, NGHTTP2_ENHANCE_YOUR_CALM);
        return false;
    }
    return true;
}

void Http2Frontend::readingEnded()
{
    connection_.setIdle(false);
}

bool Http2Frontend::sendingOver() const
{
    return !nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_);
}

void Http2Frontend::writingEnded(bool)
{
    if (reading_) {
        // Nothing more can go out: the reader stops too.
        reading_ = false;
        connection_.client().close();
    }
}

void Http2Frontend::trim()
{
    Http2Session::trim();
    spare_.clear();
    spare_.shrink_to_fit();
}

void Http2Frontend::startStream(ClientStream& stream, bool endStream)
{
    stream.started = true;
    if (stream.tooLarge) {
        Http2Fields fields;
        fields.add(":status", "431");
        const auto& nv = fields.records();
        nghttp2_submit_response(session_, stream.id, nv.data(), nv.size(), nullptr);
        kick();
        return;
    }
    std::string_view method, scheme, authority, path;
    bool hasLength = false;
    // Names compared as views: against a std::string each literal would
    // cost a strlen and a call, a dozen times a stream.
    for (const auto& field : stream.headers) {
        const std::string_view name = field.name;
        if (name == ":method")
            method = field.value;
        else if (name == ":scheme")
            scheme = field.value;
        else if (name == ":authority")
            authority = field.value;
        else if (name == ":path")
            path = field.value;
        else if (name == "content-length")
            hasLength = true;
    }
    // The request as HTTP/1.1 fields: the pseudo-headers make the request
    // line and Host, split cookies are joined again.
    ReceivedRequest received;
    received.version = http::HttpVersion::http2;
    http::RequestHead& head = received.head.emplace();
    head.method = method;
    // Inside a tunnel the request names a path of the tunnel's server; on
    // the listener itself (h2c) it is a proxy request for a whole URL.
    if (method == "CONNECT") {
        head.target = authority;
    } else if (!connection_.inTunnel()) {
        // One allocation, not one for each piece that outgrows the last.
        head.target.reserve(scheme.size() + 3 + authority.size() + path.size());
        head.target.append(scheme).append("://").append(authority).append(path);
    } else {
        head.target = path;
    }
    head.headers.reserve(stream.headers.size() + 2);
    if (!authority.empty())
        head.headers.push_back({"Host", std::string(authority)});
    std::string cookies;
    for (const auto& field : stream.headers) {
        const std::string_view name = field.name;
        if (name.starts_with(':') || name == "te" || isHttp2ConnectionField(name)
            || (name == "host" && !authority.empty()))
            continue;
        if (name == "cookie") {
            cookies.append(cookies.empty() ? "" : "; ").append(field.value);
            continue;
        }
        head.headers.push_back(field);
    }
    if (!cookies.empty())
        head.headers.push_back({"cookie", std::move(cookies)});
    stream.chunked = !endStream && !hasLength;
    if (stream.chunked)
        head.headers.push_back({"Transfer-Encoding", "chunked"});
    // What the head weighs as the text an HTTP/1.1 client would have sent.
    received.headBytes = head.method.size() + head.target.size() + 12 + 2;
    for (const auto& field : head.headers)
        received.headBytes += field.name.size() + field.value.size() + 4;
    // nghttp2 hands on only fields it found valid, and those added here are
    // made of them.
    received.fieldsChecked = true;
    received.ended = endStream;

    auto channel = std::make_shared<Http2Channel>(connection_.executor(), *this, stream.id, std::string(method));
    stream.channel = channel;
    received.headers = std::move(stream.headers);
    stream.headers = {};
    pruneExchanges();
    auto exchange = connection_.startExchange(channel, std::move(received));
    stream.exchange = exchange;
    exchanges_.push_back(std::move(exchange));
    if (endStream)
        endRequest(stream);
}

void Http2Frontend::endRequest(ClientStream& stream)
{
    if (stream.requestEnded || !stream.channel)
        return;
    stream.requestEnded = true;
    if (stream.chunked && stream.channel->isNative())
        stream.channel->countLastChunk(stream.trailers);
    if (stream.chunked && !stream.channel->isNative()) {
        std::string last = "0\r\n";
        for (const auto& field : stream.trailers)
            last.append(field.name).append(": ").append(field.value).append("\r\n");
        last += "\r\n";
        stream.channel->pushRequest(last);
    } else if (!stream.trailers.empty()) {
        // Not in the HTTP/1.1 text after a body framed by its length: the
        // exchange takes them from the channel.
        stream.channel->setRequestTrailers(std::move(stream.trailers));
    }
    stream.channel->endRequest();
}

void Http2Frontend::giveBack(int32_t id, size_t bytes)
{
    nghttp2_session_consume(session_, id, bytes);
    kick();
}

bool Http2Frontend::sendHead(int32_t id, const http::ResponseHead& head, bool endStream)
{
    const std::string status = std::to_string(head.status);
    Http2Fields fields;
    fields.reserve(head.headers.size() + 1);
    fields.add(":status", status);
    fields.addFields(head.headers);
    if (!fields.sendable())
        return false;
    const auto& nv = fields.records();
    if (head.status < 200) {
        nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, id, nullptr, nv.data(), nv.size(), nullptr);
    } else if (endStream) {
        nghttp2_submit_response(session_, id, nv.data(), nv.size(), nullptr);
    } else {
        nghttp2_data_provider provider {};
        provider.read_callback = &Callbacks::readBody;
        nghttp2_submit_response(session_, id, nv.data(), nv.size(), &provider);
    }
    kick();
    return true;
}

void Http2Frontend::bodyReady(int32_t id)
{
    nghttp2_session_resume_data(session_, id);
    kick();
}

void Http2Frontend::resetStream(int32_t id, uint32_t code)
{
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, code);
    kick();
}

void Http2Frontend::countAnswerBytes(size_t was, size_t now)
{
    heldAnswerBytes_ = heldAnswerBytes_ - was + now;
    // Writes waiting for room are woken once half of it is free, not at
    // every frame: they may be many.
    if (now < was && roomWaiters_ > 0 && !roomWoken_ && heldAnswerBytes_ <= kHeldAnswerBytes / 2) {
        roomWoken_ = true;
        for (ClientStream* stream = open_; stream; stream = stream->next)
            if (stream->channel)
                stream->channel->wakeForRoom();
    }
}

void Http2Frontend::waitsForRoom(bool waits)
{
    if (waits) {
        ++roomWaiters_;
        roomWoken_ = false;
    } else {
        --roomWaiters_;
    }
}

void Http2Frontend::failAll(const std::string& reason)
{
    while (open_) {
        ClientStream& stream = *open_;
        nghttp2_session_set_stream_user_data(session_, stream.id, nullptr);
        if (stream.channel) {
            stream.channel->fail(reason);
            stream.channel->detach();
            if (const auto exchange = stream.exchange.lock(); exchange && !connection_.isAborted())
                connection_.clientEnded(exchange, reason);
        }
        closeStream(stream);
    }
    spare_.clear();
    // Stopping the proxy ends the exchanges at once, their server
    // connections included, as it does on HTTP/1.1 connections.
    if (connection_.isAborted())
        for (const auto& weak : exchanges_)
            if (const auto exchange = weak.lock())
                connection_.abortExchange(exchange);
    exchanges_.clear();
}

} // namespace ostra::proxy
