#include "proxy/Http2Backend.h"

#include "proxy/Wire.h"
#include "text/StringOrder.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Fields of an HTTP/1 connection that HTTP/2 does not carry (Host becomes
// :authority).
bool dropsTowardsHttp2Server(std::string_view name)
{
    for (std::string_view field :
         {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade", "te", "host"})
        if (equalsAsciiCaseInsensitive(name, field))
            return true;
    return false;
}

std::string lowerName(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

struct BackendFields {
    std::vector<std::string> texts;
    std::vector<nghttp2_nv> nv;

    void add(std::string name, std::string value)
    {
        texts.push_back(std::move(name));
        texts.push_back(std::move(value));
    }
    const std::vector<nghttp2_nv>& records()
    {
        nv.clear();
        for (size_t i = 0; i + 1 < texts.size(); i += 2)
            nv.push_back(nghttp2_nv {reinterpret_cast<uint8_t*>(texts[i].data()),
                                     reinterpret_cast<uint8_t*>(texts[i + 1].data()), texts[i].size(),
                                     texts[i + 1].size(), NGHTTP2_NV_FLAG_NONE});
        return nv;
    }
};

std::string_view reasonPhrase(unsigned status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

std::string backendChunk(std::string_view data)
{
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string out(size, static_cast<size_t>(n));
    out.append(data);
    out += "\r\n";
    return out;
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

    static int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user)
    {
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

    static ssize_t readBody(nghttp2_session* session, int32_t id, uint8_t* buffer, size_t length, uint32_t* flags,
                            nghttp2_data_source*, void* user)
    {
        Http2ServerStream* stream = self(user).find(id);
        if (!stream)
            return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        const Http2ServerStream::Piece piece = stream->takeBody(buffer, length);
        if (piece.size == 0 && !piece.end)
            return NGHTTP2_ERR_DEFERRED;
        if (piece.end) {
            *flags |= NGHTTP2_DATA_FLAG_EOF;
            const std::vector<http::HeaderField> trailers = stream->takeTrailers();
            if (!trailers.empty()) {
                BackendFields fields;
                for (const auto& field : trailers)
                    if (!dropsTowardsHttp2Server(field.name))
                        fields.add(lowerName(field.name), field.value);
                const auto& nv = fields.records();
                if (nghttp2_submit_trailer(session, id, nv.data(), nv.size()) == 0)
                    *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
            }
        }
        return static_cast<ssize_t>(piece.size);
    }
};

Http2Backend::Http2Backend(net::Connection connection, std::string scheme)
    : connection_(std::move(connection))
    , scheme_(std::move(scheme))
    , wakeWriter_(connection_.stream->executor(), asio::steady_timer::time_point::max())
{
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::frameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::dataChunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::streamClosed);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_auto_window_update(option, 1);
    const int made = nghttp2_session_client_new2(&session_, callbacks, this, option);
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

void Http2Backend::kick()
{
    writerKicked_ = true;
    wakeWriter_.cancel();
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
    return stream;
}

void Http2Backend::close()
{
    closing_ = true;
    if (connection_.stream)
        connection_.stream->close();
}

int32_t Http2Backend::submitRequest(Http2ServerStream& stream, const http::RequestHead& head, bool endStream)
{
    BackendFields fields;
    const auto* host = http::findHeader(head.headers, "Host");
    fields.add(":method", head.method);
    fields.add(":scheme", scheme_);
    fields.add(":authority", host ? host->value : std::string());
    fields.add(":path", head.target);
    for (const auto& field : head.headers)
        if (!dropsTowardsHttp2Server(field.name))
            fields.add(lowerName(field.name), field.value);
    // The one TE value HTTP/2 allows; servers of trailers (gRPC) ask for it.
    fields.add("te", "trailers");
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
    if (open_ > 0)
        --open_;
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
    co_await (readFrames() && writeFrames());
    closing_ = true;
    failAll("the connection to the server ended");
    connection_.stream->close();
}

asio::awaitable<void> Http2Backend::readFrames()
{
    std::vector<uint8_t> buffer(16 * 1024 + 64);
    net::Stream& server = *connection_.stream;
    try {
        while (reading_ && nghttp2_session_want_read(session_)) {
            const auto read = co_await server.readSomeWithin(buffer, timeouts::pooledIdle);
            if (read.end == net::OpEnd::timedOut) {
                if (open_ > 0) {
                    // Streams wait for a slow answer: the connection is kept
                    // alive meanwhile.
                    nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
                    kick();
                    continue;
                }
                closing_ = true;
                nghttp2_session_terminate_session(session_, NGHTTP2_NO_ERROR);
                kick();
                break;
            }
            if (read.end != net::OpEnd::done || read.value == 0)
                break;
            const ssize_t used = nghttp2_session_mem_recv(session_, buffer.data(), read.value);
            if (nghttp2_session_get_remote_settings(session_, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS) == 0
                || !nghttp2_session_check_request_allowed(session_))
                closing_ = true; // a GOAWAY came: no new stream goes here
            kick();
            if (used < 0)
                break;
        }
    } catch (const std::exception&) {
    }
    reading_ = false;
    closing_ = true;
    kick();
}

asio::awaitable<void> Http2Backend::writeFrames()
{
    net::Stream& server = *connection_.stream;
    std::vector<uint8_t> batch;
    try {
        for (;;) {
            batch.clear();
            while (batch.size() < 64 * 1024) {
                const uint8_t* data = nullptr;
                const ssize_t n = nghttp2_session_mem_send(session_, &data);
                if (n <= 0)
                    break;
                batch.insert(batch.end(), data, data + n);
            }
            if (!batch.empty()) {
                const net::OpEnd end = co_await server.writeWithin(batch, timeouts::write);
                if (end != net::OpEnd::done)
                    break;
                continue;
            }
            if (!reading_)
                break;
            if (!writerKicked_) {
                wakeWriter_.expires_at(asio::steady_timer::time_point::max());
                boost::system::error_code ec;
                co_await wakeWriter_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            writerKicked_ = false;
        }
    } catch (const std::exception&) {
    }
    if (reading_) {
        reading_ = false;
        server.close();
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
        stream.body_.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void onTrailers(std::vector<http::HeaderField>&& fields) override { stream.requestTrailers_ = std::move(fields); }
    void onMessageComplete() override { complete = true; }
    void onError(const http::ParseError&) override { failed = true; }

    Http2ServerStream& stream;
    std::optional<http::RequestHead> head;
    bool complete = false;
    bool failed = false;
};

Http2ServerStream::Http2ServerStream(std::shared_ptr<Http2Backend> backend)
    : backend_(std::move(backend))
    , socket_(backend_->connectionExecutor())
    , readable_(socket_.get_executor(), asio::steady_timer::time_point::max())
    , writable_(socket_.get_executor(), asio::steady_timer::time_point::max())
{
}

Http2ServerStream::~Http2ServerStream()
{
    close();
}

void Http2ServerStream::wake(asio::steady_timer& timer, uint64_t& wakes)
{
    ++wakes;
    timer.cancel();
}

asio::awaitable<bool> Http2ServerStream::sleep(asio::steady_timer& timer, uint64_t& wakes, asio::cancellation_slot slot)
{
    const uint64_t before = wakes;
    timer.expires_at(asio::steady_timer::time_point::max());
    boost::system::error_code ec;
    if (slot.is_connected())
        co_await timer.async_wait(asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    else
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return wakes == before;
}

asio::awaitable<void> Http2ServerStream::doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot)
{
    if (closed_)
        throw boost::system::system_error(asio::error::operation_aborted);
    if (failure_)
        throw StreamEnded(*failure_);
    RequestEvents events(*this);
    parser_.feed(data, events);
    if (events.failed)
        throw StreamEnded("the request could not be sent over HTTP/2");
    if (events.complete)
        bodyEnded_ = true;
    if (events.head) {
        requestMethod_ = events.head->method;
        const bool endStream = bodyEnded_ && body_.empty() && requestTrailers_.empty();
        if (!backend_)
            throw StreamEnded("the connection to the server ended");
        id_ = backend_->submitRequest(*this, *events.head, endStream);
        if (id_ <= 0) {
            fail("the server connection can carry no more streams");
            throw StreamEnded(*failure_);
        }
    } else if (id_ > 0 && backend_ && (!body_.empty() || bodyEnded_)) {
        backend_->bodyReady(id_);
    }
    // The server's window decides how fast the body goes.
    while (body_.size() > kRequestHeld) {
        if (failure_)
            throw StreamEnded(*failure_);
        if (closed_)
            throw boost::system::system_error(asio::error::operation_aborted);
        const bool cancelled = co_await sleep(writable_, writeWakes_, slot);
        if (cancelled)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

Http2ServerStream::Piece Http2ServerStream::takeBody(uint8_t* into, size_t length)
{
    Piece piece;
    piece.size = std::min(length, body_.size());
    std::memcpy(into, body_.data(), piece.size);
    body_.erase(0, piece.size);
    piece.end = bodyEnded_ && body_.empty();
    if (body_.size() <= kRequestHeld)
        wake(writable_, writeWakes_);
    return piece;
}

void Http2ServerStream::onHeader(std::string_view name, std::string_view value, bool)
{
    fields_.push_back({std::string(name), std::string(value)});
}

void Http2ServerStream::pushAnswer(std::string bytes, size_t windowBytes)
{
    if (answerRead_ > 0 && answerRead_ == answer_.size()) {
        answer_.clear();
        answerRead_ = 0;
    }
    answer_.append(bytes);
    answerPushed_ += bytes.size();
    if (windowBytes > 0)
        credits_.push_back({answerPushed_, windowBytes});
    wake(readable_, readWakes_);
}

void Http2ServerStream::onHeadersEnd(bool trailer, bool endStream)
{
    std::vector<http::HeaderField> fields = std::exchange(fields_, {});
    if (trailer) {
        std::string last = chunked_ ? "0\r\n" : "";
        if (chunked_) {
            for (const auto& field : fields)
                last.append(field.name).append(": ").append(field.value).append("\r\n");
            last += "\r\n";
        }
        answerEnded_ = true;
        pushAnswer(std::move(last), 0);
        return;
    }
    unsigned status = 0;
    bool hasLength = false;
    for (const auto& field : fields) {
        if (field.name == ":status")
            status = static_cast<unsigned>(std::atoi(field.value.c_str()));
        else if (field.name == "content-length")
            hasLength = true;
    }
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    for (const auto& field : fields)
        if (!field.name.starts_with(':'))
            head.append(field.name).append(": ").append(field.value).append("\r\n");
    if (status >= 200) {
        received_ = fields;
        const bool bodiless = requestMethod_ == "HEAD" || status == 204 || status == 304;
        if (!bodiless && endStream && !hasLength)
            head += "Content-Length: 0\r\n";
        else if (!bodiless && !hasLength) {
            chunked_ = true;
            head += "Transfer-Encoding: chunked\r\n";
        }
    }
    head += "\r\n";
    pushAnswer(std::move(head), 0);
    if (endStream && status >= 200)
        onEnd();
}

void Http2ServerStream::onData(std::string_view data)
{
    if (chunked_)
        pushAnswer(backendChunk(data), data.size());
    else
        pushAnswer(std::string(data), data.size());
}

void Http2ServerStream::onEnd()
{
    if (answerEnded_)
        return;
    answerEnded_ = true;
    if (chunked_)
        pushAnswer("0\r\n\r\n", 0);
    else
        wake(readable_, readWakes_);
}

void Http2ServerStream::onClosed(uint32_t errorCode)
{
    if (answerEnded_)
        return;
    if (errorCode == NGHTTP2_REFUSED_STREAM)
        fail("the server refused the stream (REFUSED_STREAM)");
    else if (errorCode != NGHTTP2_NO_ERROR)
        fail(std::string("the server reset the stream (") + nghttp2_http2_strerror(errorCode) + ")");
    else
        fail("the server closed the stream before the answer ended");
}

void Http2ServerStream::fail(std::string reason)
{
    if (!failure_)
        failure_ = std::move(reason);
    wake(readable_, readWakes_);
    wake(writable_, writeWakes_);
}

asio::awaitable<size_t> Http2ServerStream::doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot)
{
    for (;;) {
        if (closed_)
            throw boost::system::system_error(asio::error::operation_aborted);
        if (answerRead_ < answer_.size() && !buffer.empty()) {
            const size_t n = std::min(buffer.size(), answer_.size() - answerRead_);
            std::memcpy(buffer.data(), answer_.data() + answerRead_, n);
            answerRead_ += n;
            answerTaken_ += n;
            size_t credit = 0;
            while (!credits_.empty() && credits_.front().through <= answerTaken_) {
                credit += credits_.front().bytes;
                credits_.pop_front();
            }
            if (credit > 0 && backend_ && id_ > 0)
                backend_->giveBack(id_, credit);
            co_return n;
        }
        if (failure_)
            throw StreamEnded(*failure_);
        if (answerEnded_)
            co_return 0;
        const bool cancelled = co_await sleep(readable_, readWakes_, slot);
        if (cancelled)
            throw boost::system::system_error(asio::error::operation_aborted);
    }
}

void Http2ServerStream::close()
{
    if (closed_)
        return;
    closed_ = true;
    if (backend_)
        backend_->forget(id_, this, !(answerEnded_ && bodyEnded_) && !failure_);
    backend_.reset();
    wake(readable_, readWakes_);
    wake(writable_, writeWakes_);
}

} // namespace ostra::proxy
