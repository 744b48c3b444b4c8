#pragma once

// A connected byte stream, plain TCP or TLS over TCP, driven by C++20
// coroutines on the runtime's io_context. The proxy's client and server sides,
// the upstream connectors and the HTTP calls all speak through it.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ostra::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// How an operation with a deadline ended, when it did not fail.
enum class OpEnd { done, timedOut, stopped };

template <class T>
struct Ended {
    T value {};
    OpEnd end = OpEnd::done;
};

class Stream {
public:
    using Clock = std::chrono::steady_clock;

    Stream();
    virtual ~Stream();

    // Reads what is available, at least one byte; 0 at the end of the stream
    // (a TLS peer that closes without close_notify also reads as the end).
    // Other failures throw boost::system::system_error.
    asio::awaitable<size_t> readSome(std::span<uint8_t> buffer) { return doReadSome(buffer, {}); }
    // Waits until a read would not wait (bytes, the end or a failure), so
    // that a reader that may wait long needs no buffer meanwhile. A failed
    // wait (a close) throws boost::system::system_error. Streams that cannot
    // tell answer at once.
    asio::awaitable<void> waitReadable() { return doWaitReadable({}); }
    // Whether waitReadable really waits; a reader frees its buffer only then.
    virtual bool canWaitReadable() const { return false; }
    // Writes every byte or throws boost::system::system_error.
    asio::awaitable<void> write(std::span<const uint8_t> data) { return doWrite(data, {}); }
    // Without waiting, where the stream can tell (the streams of an HTTP/2
    // connection): what a read would give now (0: the end), nothing when it
    // would wait or fail (the awaited read then says how); whether `data`
    // was written whole, false with nothing written when that could wait.
    // A caller with a deadline loses nothing: these never wait.
    virtual std::optional<size_t> readNow(std::span<uint8_t>) { return std::nullopt; }
    virtual bool writeNow(std::span<const uint8_t>) { return false; }

    // The same with a deadline `timeout` from now: one timer per direction
    // and stream, re-armed only when it fires early, so an operation costs
    // no timer of its own. Running out (or stopReading) ends the operation
    // without an exception; a failure still throws.
    asio::awaitable<Ended<size_t>> readSomeWithin(std::span<uint8_t> buffer, Clock::duration timeout);
    // Virtual: a stream whose wait is its own (not a socket's) may run it
    // and the deadline in one coroutine frame.
    virtual asio::awaitable<OpEnd> waitReadableWithin(Clock::duration timeout);
    asio::awaitable<OpEnd> writeWithin(std::span<const uint8_t> data, Clock::duration timeout);
    // Two pieces as one write where the stream can (a head and the body
    // bytes read with it: one system call, one packet).
    asio::awaitable<OpEnd> writeWithin(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                       Clock::duration timeout);
    // Waits until the socket itself is readable or writable (for a caller
    // that moves bytes by other means, splice).
    asio::awaitable<OpEnd> waitSocketWithin(tcp::socket::wait_type what, Clock::duration timeout);
    // The descriptor of a plain TCP stream with nothing buffered above the
    // socket, else -1: bytes may then move socket to socket in the kernel.
    virtual int plainDescriptor() { return -1; }

    // Ends the read with a deadline that runs now (stopped), and every later
    // one at once: nothing more is read from this stream (a connection that
    // is not kept).
    void stopReading();

    // Ends the sending direction (TLS close_notify, then TCP FIN). Never throws.
    virtual asio::awaitable<void> shutdownSend() = 0;
    // Closes at once; pending operations end with operation_aborted. Call it on
    // the stream's executor.
    virtual void close() = 0;

    virtual tcp::socket& socket() = 0;
    asio::any_io_executor executor() { return socket().get_executor(); }

    // The negotiated TLS version: 2 TLS 1.2, 3 TLS 1.3, 0 plain or older.
    virtual uint32_t tlsVersion() const { return 0; }

    // Bytes taken from the socket that no read has handed out yet (a plain
    // stream's initial bytes), taken out: a layer put on the socket (TLS
    // after a tunnel) must read them first.
    virtual std::string takeUnread() { return {}; }

    class Watch;

protected:
    // An operation of the reading side that is not a read (a handshake),
    // under the read direction's deadline as readSomeWithin: `op` is bound
    // to the slot it is given.
    asio::awaitable<OpEnd> readingWithin(Clock::duration timeout,
                                         std::function<asio::awaitable<void>(asio::cancellation_slot)> op);
    // The same for an operation run in the caller's own frame: the slot to
    // bind it to (none: reading was stopped, nothing may run), then, once
    // it ended, how the deadline saw it (as readSomeWithin decides: a cut
    // operation that threw ends as the cut, one that did not throw ends done).
    std::optional<asio::cancellation_slot> beginReading(Clock::duration timeout);
    OpEnd endReading();
    // Whether the operation bound to `slot` was cut already (its deadline
    // ran out, reading stopped): one that waits again must not, as no
    // signal comes a second time.
    bool cutShort(asio::cancellation_slot slot);

    // `slot` not connected: the calling coroutine's cancellation applies.
    virtual asio::awaitable<size_t> doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot) = 0;
    virtual asio::awaitable<void> doWaitReadable(asio::cancellation_slot) { co_return; }
    virtual asio::awaitable<void> doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot) = 0;
    // By default small pieces are joined, larger ones written in turn.
    virtual asio::awaitable<void> doWriteTwo(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                             asio::cancellation_slot slot);

private:
    Watch& watch(std::shared_ptr<Watch>& slot);

    std::shared_ptr<Watch> readWatch_;
    std::shared_ptr<Watch> writeWatch_;
    bool readingStopped_ = false;
};

// `initialBytes` were read from the socket already (past a proxy's answer,
// say): reads hand them out first.
std::unique_ptr<Stream> makeTcpStream(tcp::socket socket, std::string initialBytes = {});

// "ip:port", or "[ip]:port" for IPv6; an IPv4-mapped IPv6 address is written
// as IPv4.
std::string formatEndpoint(const tcp::endpoint& endpoint);
std::string formatAddress(const asio::ip::address& address);

} // namespace ostra::net
