#include "proxy/Http2Backend.h"

#include "proxy/RuleApplication.h"
#include "proxy/ThreadBlocks.h"
#include "proxy/Wire.h"
#include "text/StringOrder.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Fields of an HTTP/1 connection that HTTP/2 does not carry (Host becomes
// :authority, TE is sent as HTTP/2 allows it).
bool dropsTowardsHttp2Server(std::string_view name)
{
    return isHttp2ConnectionField(name) || equalsAsciiCaseInsensitive(name, "te")
           || equalsAsciiCaseInsensitive(name, "host");
}

} // namespace

// ---- The connection ---------------------------------------------------------

struct Http2Backend::Callbacks {
    static Http2Backend& self(void* user) { return *static_cast<Http2Backend*>(user); }

    static int header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name, size_t nameLength,
                      const uint8_t* value, size_t valueLength, uint8_t, void* user)
    {
        if (frame->hd.type != NGHTTP2_HEADERS)
            return 0;
        if (Http2ServerStream* stream = self(user).find(frame->hd.stream_id))
            stream->onHeader({reinterpret_cast<const char*>(name), nameLength},
                             {reinterpret_cast<const char*>(value), valueLength},
                             frame->headers.cat == NGHTTP2_HCAT_HEADERS);
        return 0;
    }

    static int frameReceived(nghttp2_session* session, const nghttp2_frame* frame, void* user)
    {
        if (frame->hd.type == NGHTTP2_SETTINGS && (frame->hd.flags & NGHTTP2_FLAG_ACK) == 0)
            self(user).streamLimit_ = nghttp2_session_get_remote_settings(session,
                                                                          NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
        Http2ServerStream* stream = self(user).find(frame->hd.stream_id);
        if (!stream)
            return 0;
        const bool endStream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
        if (frame->hd.type == NGHTTP2_HEADERS)
            stream->onHeadersEnd(frame->headers.cat == NGHTTP2_HCAT_HEADERS, endStream);
        else if (frame->hd.type == NGHTTP2_DATA && endStream)
            stream->onEnd();
        return 0;
    }

    static int dataChunk(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* data, size_t length, void* user)
    {
        if (Http2ServerStream* stream = self(user).find(id))
            stream->onData({reinterpret_cast<const char*>(data), length});
        else
            nghttp2_session_consume(session, id, length);
        return 0;
    }

    static int streamClosed(nghttp2_session*, int32_t id, uint32_t errorCode, void* user)
    {
        Http2Backend& backend = self(user);
        if (Http2ServerStream* stream = backend.find(id)) {
            backend.streams_.erase(id);
            stream->onClosed(errorCode);
        }
        return 0;
    }

    // A HEADERS nghttp2 would not send. A request it may not start now (a
    // GOAWAY came, the session closing, no stream ids left) is closed as
    // refused and asked again elsewhere; any other fails its stream for what
    // it is, and trailers not sent would leave the server waiting: that
    // stream is reset.
    static int frameNotSent(nghttp2_session* session, const nghttp2_frame* frame, int error, void* user)
    {
        if (frame->hd.type != NGHTTP2_HEADERS || error == NGHTTP2_ERR_START_STREAM_NOT_ALLOWED
            || error == NGHTTP2_ERR_SESSION_CLOSING || error == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE)
            return 0;
        Http2Backend& backend = self(user);
        const int32_t id = frame->hd.stream_id;
        Http2ServerStream* stream = backend.find(id);
        if (!stream)
            return 0;
        backend.streams_.erase(id); // its close is not the server's refusal
        if (frame->headers.cat != NGHTTP2_HCAT_REQUEST)
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
        stream->fail(std::string("the request's head could not be sent (") + nghttp2_strerror(error) + ")");
        return 0;
    }

    static ssize_t readBody(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length, uint32_t* flags,
                            nghttp2_data_source*, void* user)
    {
        return Http2Stream::readBody(
            session, id, buffer, length, flags, [user](int32_t streamId) { return self(user).find(streamId); },
            &dropsTowardsHttp2Server);
    }
};

Http2Backend::Http2Backend(net::Connection connection, std::string scheme, Clock::duration idle,
                           std::optional<uint32_t> streamLimit)
    : Http2Session(connection.stream->executor(), idle, "server")
    , connection_(std::move(connection))
    , scheme_(std::move(scheme))
{
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::frameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::dataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::streamClosed);
    nghttp2_session_callbacks_set_on_frame_not_send_callback(callbacks, &Callbacks::frameNotSent);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_auto_window_update(option, 1);
    // As towards clients: a request head the proxy read always goes.
    nghttp2_option_set_max_send_header_block_length(option, kMaxSendHeaderBlock);
    // Until this server's SETTINGS come, its limit as another connection
    // learnt it, not nghttp2's hundred: streams it refused there are not
    // sent past it here.
    if (streamLimit && *streamLimit > 0)
        nghttp2_option_set_peer_max_concurrent_streams(option, *streamLimit);
    const int made = nghttp2_session_client_new3(&session_, callbacks, this, option, memory_.mem());
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(callbacks);
    if (made != 0)
        throw std::bad_alloc();
    const std::array<nghttp2_settings_entry, 2> settings {{
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<uint32_t>(kStreamWindow)},
    }};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
}

Http2Backend::~Http2Backend()
{
    failAll("the connection to the server ended");
    nghttp2_session_del(session_);
}

Http2ServerStream* Http2Backend::find(int32_t id)
{
    const auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
}

net::Connection Http2Backend::openStream()
{
    net::Connection stream;
    stream.stream = std::make_unique<Http2ServerStream>(shared_from_this());
    stream.remoteAddress = connection_.remoteAddress;
    stream.remoteIp = connection_.remoteIp;
    stream.tlsVersion = connection_.tlsVersion;
    stream.http2 = true;
    ++open_;
    ++unsent_;
    return stream;
}

void Http2Backend::close()
{
    closing_ = true;
    if (goingAway_)
        return;
    goingAway_ = true;
    if (reading_ && nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR) == 0) {
        kick(); // the writer sends it and closes
        return;
    }
    if (connection_.stream)
        connection_.stream->close();
}

namespace {

// The fields a request goes out with, each given to `emit(name, value)`:
// pseudo-fields first, then its own but those of an HTTP/1 connection.
template <class Emit>
void forEachRequestField(const http::RequestHead& head, std::string_view scheme, Emit&& emit)
{
    const auto* host = http::findHeader(head.headers, "Host");
    emit(std::string_view(":method"), std::string_view(head.method));
    emit(std::string_view(":scheme"), scheme);
    emit(std::string_view(":authority"), host ? std::string_view(host->value) : std::string_view(""));
    emit(std::string_view(":path"), std::string_view(head.target));
    for (const auto& field : head.headers)
        if (!dropsTowardsHttp2Server(field.name))
            emit(std::string_view(field.name), std::string_view(field.value));
    // The one TE value HTTP/2 allows; servers of trailers (gRPC) ask for it.
    emit(std::string_view("te"), std::string_view("trailers"));
}

} // namespace

std::vector<http::HeaderField> Http2Backend::requestFields(const http::RequestHead& head, std::string_view scheme)
{
    std::vector<http::HeaderField> fields;
    fields.reserve(head.headers.size() + 5);
    forEachRequestField(head, scheme, [&fields](std::string_view name, std::string_view value) {
        std::string lowered(name);
        for (char& c : lowered)
            c = asciiLower(c);
        fields.push_back({std::move(lowered), std::string(value)});
    });
    return fields;
}

int32_t Http2Backend::submitRequest(Http2ServerStream& stream, const http::RequestHead& head, bool endStream)
{
    Http2Fields fields;
    fields.reserve(head.headers.size() + 5);
    forEachRequestField(head, scheme_,
                        [&fields](std::string_view name, std::string_view value) { fields.add(name, value); });
    if (!fields.sendable())
        return NGHTTP2_ERR_FRAME_SIZE_ERROR;
    const auto& nv = fields.records();
    nghttp2_data_provider provider {};
    provider.read_callback = &Callbacks::readBody;
    const int32_t id = nghttp2_submit_request(session_, nullptr, nv.data(), nv.size(), endStream ? nullptr : &provider,
                                              nullptr);
    if (id > 0)
        streams_[id] = &stream;
    kick();
    return id;
}

void Http2Backend::bodyReady(int32_t id)
{
    nghttp2_session_resume_data(session_, id);
    kick();
}

void Http2Backend::giveBack(int32_t id, size_t bytes)
{
    nghttp2_session_consume(session_, id, bytes);
    kick();
}

void Http2Backend::forget(int32_t id, Http2ServerStream* stream, bool cancel)
{
    if (open_ > 0 && --open_ == 0)
        streamsEnded_ = Clock::now();
    if (id <= 0)
        return;
    const auto it = streams_.find(id);
    if (it == streams_.end() || it->second != stream)
        return;
    streams_.erase(it);
    // The exchange gave the stream up (its client went, a failure): the
    // server is told, as the client told us.
    if (cancel)
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    kick();
}

asio::awaitable<void> Http2Backend::run()
{
    auto self = shared_from_this();
    co_await (readFrames(*connection_.stream) && writeFrames(*connection_.stream));
    closing_ = true;
    failAll("the connection to the server ended");
    // After the last frames, the end is told (TLS close_notify, then FIN),
    // unless a failed write closed the connection; a server that reads
    // nothing more holds it a short while at most.
    if (connection_.stream->socket().is_open()) {
        asio::steady_timer limit(connection_.stream->executor(), timeouts::linger);
        boost::system::error_code ignored;
        co_await (connection_.stream->shutdownSend()
                  || limit.async_wait(asio::redirect_error(asio::use_awaitable, ignored)));
    }
    connection_.stream->close();
}

bool Http2Backend::takeFrames(std::span<const uint8_t> bytes)
{
    const ssize_t used = nghttp2_session_mem_recv(session_, bytes.data(), bytes.size());
    if (nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS) == 0
        || !nghttp2_session_check_request_allowed(session_))
        closing_ = true; // a GOAWAY came: no new stream goes here
    return used >= 0;
}

void Http2Backend::writingEnded(bool sentAll)
{
    if (reading_ || goingAway_) {
        reading_ = false;
        // The reader ends; after a GOAWAY sent, the end is still told.
        if (sentAll)
            connection_.stream->stopReading();
        else
            connection_.stream->close();
    }
}

void Http2Backend::failAll(const std::string& reason)
{
    auto streams = std::exchange(streams_, {});
    for (auto& [id, stream] : streams)
        stream->fail(reason);
}

// ---- One stream ---------------------------------------------------------------

// What one write of the exchange's request held.
struct Http2ServerStream::RequestEvents final : http::Http1Parser::Sink {
    explicit RequestEvents(Http2ServerStream& stream) : stream(stream) {}

    void onRequestHead(http::RequestHead&& h) override { head = std::move(h); }
    void onBodyData(std::span<const uint8_t> data) override
    {
        stream.outgoing_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void onTrailers(std::vector<http::HeaderField>&& fields) override { stream.outgoingTrailers_ = std::move(fields); }
    void onMessageComplete() override { complete = true; }
    void onError(const http::ParseError&) override { failed = true; }

    Http2ServerStream& stream;
    std::optional<http::RequestHead> head;
    bool complete = false;
    bool failed = false;
};

Http2ServerStream::Http2ServerStream(std::shared_ptr<Http2Backend> backend)
    : Http2Stream(backend->connectionExecutor()), backend_(std::move(backend))
{
}

Http2ServerStream::~Http2ServerStream()
{
    close();
}

namespace {

// A worker's streams come and go in bursts: with 160 under way (16 clients
// of 10 streams) 32 a thread still missed one stream in six, 64 none.
using ServerStreamBlocks = ThreadKeptBlocks<sizeof(Http2ServerStream), 64>;

} // namespace

void* Http2ServerStream::operator new(size_t size)
{
    return size == sizeof(Http2ServerStream) ? ServerStreamBlocks::take() : ::operator new(size);
}

void Http2ServerStream::operator delete(void* block, size_t size) noexcept
{
    if (size == sizeof(Http2ServerStream))
        ServerStreamBlocks::give(block);
    else
        ::operator delete(block);
}

void Http2ServerStream::giveBack(size_t bytes)
{
    if (backend_ && id_ > 0)
        backend_->giveBack(id_, bytes);
}

asio::awaitable<void> Http2ServerStream::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    throwIfEnded();
    if (native_) {
        appendBody(data);
    } else {
        RequestEvents events(*this);
        parser_.feed(data, events);
        passOnRequest(events);
    }
    // The server's window decides how fast the body goes.
    co_await waitForWindow(slot);
}

void Http2ServerStream::writeHead(http::RequestHead head, bool fieldsChecked)
{
    throwIfEnded();
    RequestEvents events(*this);
    parser_.takeHead(std::move(head), events, fieldsChecked);
    passOnRequest(events);
}

void Http2ServerStream::passOnRequest(RequestEvents& events)
{
    if (events.failed)
        throw StreamEnded("the request could not be sent over HTTP/2");
    if (events.complete)
        outgoingEnded_ = true;
    if (events.head)
        sendHead(*events.head, outgoingEnded_ && outgoing_.empty() && outgoingTrailers_.empty());
    else if (id_ > 0 && backend_ && hasBody())
        backend_->bodyReady(id_);
}

void Http2ServerStream::sendHead(const http::RequestHead& head, bool endStream)
{
    throwIfEnded();
    requestMethod_ = head.method;
    if (!backend_)
        throw StreamEnded("the connection to the server ended");
    if (std::exchange(unsent_, false))
        backend_->sentOrDropped();
    id_ = backend_->submitRequest(*this, head, endStream);
    // A bodiless request is whole with its head: closing it then cancels nothing.
    if (endStream)
        outgoingEnded_ = true;
    if (id_ == NGHTTP2_ERR_FRAME_SIZE_ERROR) {
        fail("the request's head is too large for HTTP/2");
        throw StreamEnded(*failure_);
    }
    if (id_ <= 0) {
        fail("the server connection can carry no more streams");
        throw StreamEnded(*failure_);
    }
}

void Http2ServerStream::appendBody(std::span<const uint8_t> bytes)
{
    throwIfEnded();
    outgoing_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (id_ > 0 && backend_)
        backend_->bodyReady(id_);
}

void Http2ServerStream::endBody(std::vector<http::HeaderField> trailers)
{
    throwIfEnded();
    if (!trailers.empty())
        outgoingTrailers_ = std::move(trailers);
    outgoingEnded_ = true;
    if (id_ > 0 && backend_)
        backend_->bodyReady(id_);
}

void Http2ServerStream::onHeader(std::string_view name, std::string_view value, bool)
{
    if (fields_.capacity() == 0)
        fields_.reserve(12);
    fields_.push_back({std::string(name), std::string(value)});
}

void Http2ServerStream::onHeadersEnd(bool trailer, bool endStream)
{
    std::vector<http::HeaderField> fields = std::exchange(fields_, {});
    // nghttp2 files the final head after an interim one under "headers"
    // too: trailers come only after a final head.
    if (trailer && !received_.empty()) {
        if (chunked_ && native_)
            countLastChunk(fields);
        if (chunked_ && !native_) {
            std::string last = "0\r\n";
            for (const auto& field : fields)
                last.append(field.name).append(": ").append(field.value).append("\r\n");
            last += "\r\n";
            pushIncoming(last, 0);
        } else {
            // After a body framed by its length (or none) the HTTP/1.1 text
            // has no place for them: the reader takes them from the stream.
            incomingTrailers_ = std::move(fields);
        }
        endIncoming();
        return;
    }
    unsigned status = 0;
    bool hasLength = false;
    for (const auto& field : fields) {
        const std::string_view name = field.name;
        if (name == ":status")
            status = static_cast<unsigned>(std::atoi(field.value.c_str()));
        else if (name == "content-length")
            hasLength = true;
    }
    // HTTP/2 has no reason phrases: the usual one, none for a status without.
    const std::string_view reason = reasonPhrase(static_cast<uint16_t>(status));
    http::ResponseHead head;
    head.status = static_cast<uint16_t>(status);
    head.reason = reason == "Unknown" ? std::string_view() : reason;
    head.headers.reserve(fields.size() + 1);
    for (const auto& field : fields)
        if (!field.name.starts_with(':'))
            head.headers.push_back(field);
    if (status >= 200) {
        const bool bodiless = requestMethod_ == "HEAD" || status == 204 || status == 304;
        if (!bodiless && endStream && !hasLength)
            head.headers.push_back({"Content-Length", "0"});
        else if (!bodiless && !hasLength) {
            chunked_ = true;
            head.headers.push_back({"Transfer-Encoding", "chunked"});
        }
    }
    // Its size as the HTTP/1.1 text it stands for.
    size_t bytes = 9 + 4 + head.reason.size() + 2 + 2;
    for (const auto& field : head.headers)
        bytes += field.name.size() + field.value.size() + 4;
    if (status < 200 && native_) {
        incomingFraming_ += bytes;
        interim_.push_back(std::move(head));
        wakeReader();
        return;
    }
    if (status < 200) {
        // Interim answers are rare: they go as text, before the final head.
        std::string text;
        text.reserve(bytes);
        text.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(head.reason).append("\r\n");
        for (const auto& field : head.headers)
            text.append(field.name).append(": ").append(field.value).append("\r\n");
        text += "\r\n";
        pushIncoming(text, 0);
        return;
    }
    received_ = std::move(fields);
    answerHead_ = std::move(head);
    heldFrom_ = incomingPushed();
    answerHeadBytes_ = bytes;
    wakeReader();
    if (endStream)
        onEnd();
}

std::optional<http::ResponseHead> Http2ServerStream::takeAnswerHead(size_t& textBytes)
{
    if (!answerHead_ || !heldFrom_ || incomingTaken() != *heldFrom_)
        return std::nullopt;
    textBytes = answerHeadBytes_;
    heldFrom_.reset();
    wakeReader(); // for the bytes after it
    return std::exchange(answerHead_, std::nullopt);
}

void Http2ServerStream::onData(std::string_view data)
{
    if (chunked_ && !native_) {
        pushIncoming(chunkOf(data), data.size());
        return;
    }
    pushIncoming(data, data.size());
    if (chunked_)
        countChunkFraming(data.size());
}

void Http2ServerStream::onEnd()
{
    if (incomingEnded_)
        return;
    if (chunked_ && native_)
        countLastChunk({});
    else if (chunked_)
        pushIncoming("0\r\n\r\n", 0);
    endIncoming();
}

void Http2ServerStream::onClosed(uint32_t errorCode)
{
    if (incomingEnded_)
        return;
    if (errorCode != NGHTTP2_NO_ERROR)
        resetCode_ = errorCode;
    if (errorCode == NGHTTP2_REFUSED_STREAM)
        fail("the server refused the stream (REFUSED_STREAM)");
    else if (errorCode != NGHTTP2_NO_ERROR)
        fail(std::string("the server reset the stream (") + nghttp2_http2_strerror(errorCode) + ")");
    else
        fail("the server closed the stream before the answer ended");
}

void Http2ServerStream::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (backend_ && std::exchange(unsent_, false))
        backend_->sentOrDropped();
    if (backend_)
        backend_->forget(id_, this, !(incomingEnded_ && outgoingEnded_) && !failure_);
    backend_.reset();
    wakeAll();
}

} // namespace ostra::proxy
