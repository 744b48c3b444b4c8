#include "proxy/Wire.h"

#include "http/HopByHop.h"
#include "net/Upstream.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ostra::proxy {

namespace asio = boost::asio;

namespace {

void appendField(std::string& out, std::string_view name, std::string_view value)
{
    out.append(name);
    out.append(": ");
    out.append(value);
    out.append("\r\n");
}

} // namespace

namespace {

// Read blocks of kReadSize kept per thread: a connection lives on one
// worker, so its exchanges take and give back blocks there without a lock.
struct BlockCache {
    static constexpr size_t kKept = 64;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
};
thread_local BlockCache blockCache;

std::unique_ptr<uint8_t[]> takeBlock()
{
    auto& blocks = blockCache.blocks;
    if (blocks.empty())
        return std::make_unique_for_overwrite<uint8_t[]>(InputBuffer::kReadSize);
    std::unique_ptr<uint8_t[]> block = std::move(blocks.back());
    blocks.pop_back();
    return block;
}

void giveBlock(std::unique_ptr<uint8_t[]> block)
{
    auto& blocks = blockCache.blocks;
    if (blocks.size() < BlockCache::kKept)
        blocks.push_back(std::move(block));
}

} // namespace

void InputBuffer::consume(size_t n)
{
    start_ += std::min(n, size());
    if (start_ == end_)
        start_ = end_ = 0;
}

std::string InputBuffer::take()
{
    std::string out(reinterpret_cast<const char*>(bytes_.get() + start_), end_ - start_);
    start_ = end_ = 0;
    return out;
}

void InputBuffer::release()
{
    if (!bytes_)
        return;
    if (capacity_ == kReadSize)
        giveBlock(std::move(bytes_));
    bytes_.reset();
    capacity_ = 0;
    start_ = end_ = 0;
}

void InputBuffer::makeRoom()
{
    if (start_ > 0) {
        std::memmove(bytes_.get(), bytes_.get() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (capacity_ >= end_ + kReadSize)
        return;
    if (end_ == 0 && !bytes_) {
        bytes_ = takeBlock();
        capacity_ = kReadSize;
        return;
    }
    // A head longer than one read: grown, keeping what is unparsed.
    const size_t grown = std::max(end_ + kReadSize, capacity_ * 2);
    auto bigger = std::make_unique_for_overwrite<uint8_t[]>(grown);
    if (end_ > 0)
        std::memcpy(bigger.get(), bytes_.get(), end_);
    release();
    bytes_ = std::move(bigger);
    capacity_ = grown;
}

asio::awaitable<size_t> InputBuffer::fill(net::Stream& stream, Clock::duration timeout, bool idle, size_t most)
{
    if (idle && empty() && stream.canWaitReadable()) {
        // Thousands of kept-alive clients would otherwise hold 64 KiB each.
        // A stream that cannot wait would only have it allocated again.
        release();
        const net::OpEnd waited = co_await stream.waitReadableWithin(timeout);
        if (waited != net::OpEnd::done)
            throw TimeoutError("timed out waiting for data");
    }
    makeRoom();
    const std::span<uint8_t> room(bytes_.get() + end_, std::min(capacity_ - end_, std::max<size_t>(most, 1)));
    const net::Ended<size_t> read = co_await stream.readSomeWithin(room, timeout);
    if (read.end != net::OpEnd::done)
        throw TimeoutError("timed out waiting for data");
    end_ += read.value;
    co_return read.value;
}

std::optional<size_t> InputBuffer::fillNow(net::Stream& stream, size_t most)
{
    makeRoom();
    const std::optional<size_t> read = stream.readNow(
        {bytes_.get() + end_, std::min(capacity_ - end_, std::max<size_t>(most, 1))});
    if (read)
        end_ += *read;
    return read;
}

asio::awaitable<std::optional<size_t>> InputBuffer::fillUnlessStopped(net::Stream& stream, Clock::duration timeout)
{
    makeRoom();
    const std::span<uint8_t> room(bytes_.get() + end_, capacity_ - end_);
    const net::Ended<size_t> read = co_await stream.readSomeWithin(room, timeout);
    if (read.end == net::OpEnd::stopped)
        co_return std::nullopt;
    if (read.end == net::OpEnd::timedOut)
        throw TimeoutError("timed out waiting for data");
    end_ += read.value;
    co_return read.value;
}

asio::awaitable<bool> untilStopped(asio::awaitable<void> op, asio::awaitable<void> stop)
{
    const auto executor = co_await asio::this_coro::executor;
    auto [order, opError, stopError] = co_await asio::experimental::make_parallel_group(
                                           asio::co_spawn(executor, std::move(op), asio::deferred),
                                           asio::co_spawn(executor, std::move(stop), asio::deferred))
                                           .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    if (!opError)
        co_return true;
    if (order[0] == 1 && !stopError)
        co_return false;
    std::rethrow_exception(opError);
}

asio::awaitable<void> withTimeout(asio::awaitable<void> op, Clock::duration timeout, const char* message)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    const bool finished = co_await untilStopped(std::move(op), timer.async_wait(asio::use_awaitable));
    if (!finished)
        throw TimeoutError(message);
}

asio::awaitable<void> writeAll(net::Stream& stream, std::span<const uint8_t> data)
{
    if (data.empty())
        co_return;
    const net::OpEnd end = co_await stream.writeWithin(data, timeouts::write);
    if (end != net::OpEnd::done)
        throw TimeoutError("timed out writing to a peer that stopped reading");
}

asio::awaitable<void> writeAll(net::Stream& stream, std::string_view head, std::span<const uint8_t> body)
{
    const std::span<const uint8_t> first(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    const net::OpEnd end = co_await stream.writeWithin(first, body, timeouts::write);
    if (end != net::OpEnd::done)
        throw TimeoutError("timed out writing to a peer that stopped reading");
}

bool isUpgradeRequest(const http::RequestHead& head)
{
    return http::asksForUpgrade(head.headers);
}

bool clientWantsKeepAlive(const http::RequestHead& head)
{
    if (http::headerHasToken(head.headers, "Connection", "close"))
        return false;
    if (head.versionMinor >= 1)
        return true;
    // HTTP/1.0 keeps the connection only when asked to; old clients ask in
    // Proxy-Connection.
    return http::headerHasToken(head.headers, "Connection", "keep-alive")
           || http::headerHasToken(head.headers, "Proxy-Connection", "keep-alive");
}

std::string describe(const std::exception& e)
{
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&e))
        return system->code().message();
    return e.what();
}

std::string describeIn(std::string_view context, const std::exception& e)
{
    if (dynamic_cast<const StreamEnded*>(&e))
        return e.what();
    return std::string(context) + describe(e);
}

ConnectionHeader connectionHeaderFor(const http::RequestHead& request, bool keepAlive)
{
    if (!keepAlive)
        return ConnectionHeader::close;
    return request.versionMinor == 0 ? ConnectionHeader::keepAlive : ConnectionHeader::none;
}

namespace {

// The fields a request goes to its server with, in order, each given to
// `emit(name, value)`: for the text of an HTTP/1 head and for the fields of
// an HTTP/2 one alike.
template <class Emit>
void forEachUpstreamField(const http::RequestHead& head, const UpstreamHeadOptions& options, Emit&& emit)
{
    const http::HopByHopFields hopByHop(head.headers);
    bool hostWritten = false;
    if (options.host && !http::findHeader(head.headers, "Host")) {
        emit(std::string_view("Host"), std::string_view(*options.host));
        hostWritten = true;
    }
    for (const auto& field : head.headers) {
        if (hopByHop.leavesOut(field.name, options.upgrade))
            continue;
        if (options.chunked && equalsAsciiCaseInsensitive(field.name, "Content-Length"))
            continue;
        if (equalsAsciiCaseInsensitive(field.name, "Host") && options.host) {
            if (!hostWritten)
                emit(std::string_view(field.name), std::string_view(*options.host));
            hostWritten = true;
            continue;
        }
        emit(std::string_view(field.name), std::string_view(field.value));
    }
    if (options.upgrade)
        emit(std::string_view("Connection"), std::string_view("Upgrade"));
    if (options.proxyAuthorization)
        emit(std::string_view("Proxy-Authorization"), std::string_view(*options.proxyAuthorization));
}

// Whether a field of the server's answer stays behind.
bool dropsClientField(std::string_view name, const http::HopByHopFields& hopByHop, const ClientHeadOptions& options)
{
    if (hopByHop.leavesOut(name, options.upgrade) || equalsAsciiCaseInsensitive(name, "Alt-Svc"))
        return true;
    if ((options.chunked || options.dechunked) && equalsAsciiCaseInsensitive(name, "Content-Length"))
        return true;
    return options.dechunked && equalsAsciiCaseInsensitive(name, "Transfer-Encoding");
}

// The Connection field the proxy itself puts last on the client's answer.
template <class Emit>
void emitClientConnection(const ClientHeadOptions& options, Emit&& emit)
{
    if (options.upgrade)
        emit(std::string_view("Connection"), std::string_view("Upgrade"));
    else if (options.connection == ConnectionHeader::close)
        emit(std::string_view("Connection"), std::string_view("close"));
    else if (options.connection == ConnectionHeader::keepAlive)
        emit(std::string_view("Connection"), std::string_view("keep-alive"));
}

// The same for a response towards the client.
template <class Emit>
void forEachClientField(const http::ResponseHead& head, const ClientHeadOptions& options, Emit&& emit)
{
    const http::HopByHopFields hopByHop(head.headers);
    for (const auto& field : head.headers) {
        if (!dropsClientField(field.name, hopByHop, options))
            emit(std::string_view(field.name), std::string_view(field.value));
    }
    emitClientConnection(options, emit);
}

} // namespace

std::string upstreamRequestHead(const http::RequestHead& head, const UpstreamHeadOptions& options)
{
    std::string out;
    out.reserve(512);
    out.append(head.method);
    out.push_back(' ');
    out.append(options.target);
    out.append(head.versionMinor == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    forEachUpstreamField(head, options,
                         [&out](std::string_view name, std::string_view value) { appendField(out, name, value); });
    out.append("\r\n");
    return out;
}

http::RequestHead upstreamRequest(const http::RequestHead& head, const UpstreamHeadOptions& options)
{
    http::RequestHead out;
    out.method = head.method;
    out.target = std::string(options.target);
    out.versionMinor = head.versionMinor;
    out.headers.reserve(head.headers.size() + 1);
    forEachUpstreamField(head, options, [&out](std::string_view name, std::string_view value) {
        out.headers.push_back({std::string(name), std::string(value)});
    });
    return out;
}

std::string clientResponseHead(const http::ResponseHead& head, const ClientHeadOptions& options)
{
    std::string out;
    out.reserve(512);
    out.append(head.versionMinor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ");
    out.append(std::to_string(head.status));
    out.push_back(' ');
    out.append(head.reason);
    out.append("\r\n");
    forEachClientField(head, options,
                       [&out](std::string_view name, std::string_view value) { appendField(out, name, value); });
    out.append("\r\n");
    return out;
}

http::ResponseHead clientResponse(const http::ResponseHead& head, const ClientHeadOptions& options)
{
    return clientResponse(http::ResponseHead(head), options);
}

http::ResponseHead clientResponse(http::ResponseHead&& head, const ClientHeadOptions& options)
{
    // The fields that go on are moved, in their order; the rest are dropped
    // as forEachClientField drops them.
    const http::HopByHopFields hopByHop(head.headers);
    std::erase_if(head.headers,
                  [&](const http::HeaderField& field) { return dropsClientField(field.name, hopByHop, options); });
    emitClientConnection(options, [&head](std::string_view name, std::string_view value) {
        head.headers.push_back({std::string(name), std::string(value)});
    });
    return std::move(head);
}

void appendChunk(std::vector<uint8_t>& out, std::span<const uint8_t> data)
{
    if (data.empty())
        return;
    char size[24];
    auto [end, ec] = std::to_chars(size, size + sizeof size - 2, data.size(), 16);
    (void)ec;
    *end++ = '\r';
    *end++ = '\n';
    out.insert(out.end(), size, end);
    out.insert(out.end(), data.begin(), data.end());
    out.push_back('\r');
    out.push_back('\n');
}

void appendLastChunk(std::vector<uint8_t>& out, const std::vector<http::HeaderField>& trailers)
{
    std::string tail = "0\r\n";
    for (const auto& field : trailers)
        appendField(tail, field.name, field.value);
    tail.append("\r\n");
    out.insert(out.end(), tail.begin(), tail.end());
}

std::string textResponse(uint16_t status, std::string_view reason, std::string_view text, ConnectionHeader connection,
                         bool headRequest, std::string_view extraFields)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    out.append("Content-Type: text/plain; charset=utf-8\r\n");
    out.append("Content-Length: " + std::to_string(text.size()) + "\r\n");
    out.append("Cache-Control: no-store\r\n");
    out.append(extraFields);
    if (connection == ConnectionHeader::close)
        out.append("Connection: close\r\n");
    else if (connection == ConnectionHeader::keepAlive)
        out.append("Connection: keep-alive\r\n");
    out.append("\r\n");
    if (!headRequest)
        out.append(text);
    return out;
}

std::string gatewayFailureResponse(bool timeout, std::string_view text, ConnectionHeader connection, bool headRequest)
{
    return timeout ? textResponse(504, "Gateway Timeout", text, connection, headRequest)
                   : textResponse(502, "Bad Gateway", text, connection, headRequest);
}

std::string connectFailureText(std::string_view host, uint16_t port, std::string_view message)
{
    return "Vardun could not connect to " + net::hostAndPort(host, port) + ": " + std::string(message) + "\n";
}

ParseErrorAnswer answerForParseError(http::ParseErrorCode code)
{
    using C = http::ParseErrorCode;
    switch (code) {
    case C::StartLineTooLong:
        return {414, "URI Too Long"};
    case C::HeadTooLarge:
    case C::TooManyHeaderFields:
        return {431, "Request Header Fields Too Large"};
    case C::UnsupportedVersion:
        return {505, "HTTP Version Not Supported"};
    default:
        return {400, "Bad Request"};
    }
}

} // namespace ostra::proxy
