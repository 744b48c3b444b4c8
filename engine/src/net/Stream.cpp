#include "net/Stream.h"

#include "net/Descriptors.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>
#include <array>
#include <vector>
#include <utility>

namespace ostra::net {

// The deadline of one direction of a stream. The timer is armed for the
// earliest deadline still wanted and left running when an operation ends:
// the next operation only moves the deadline on, and the timer, when it
// fires early, waits again for the rest. So an operation costs no timer
// call of its own, and a stream waits on at most one timer per direction.
class Stream::Watch : public std::enable_shared_from_this<Stream::Watch> {
public:
    explicit Watch(const asio::any_io_executor& executor) : timer_(executor) {}

    // An operation starts; its deadline is `timeout` from now. Answers the
    // slot the operation is bound to.
    asio::cancellation_slot begin(Clock::duration timeout)
    {
        end_ = OpEnd::done;
        active_ = true;
        at_ = timeout >= Clock::time_point::max() - Clock::now() ? Clock::time_point::max() : Clock::now() + timeout;
        if (waits_ == 0 || at_ < timer_.expiry()) {
            // Moving the timer cancels a pending wait; its handler only
            // counts itself out.
            timer_.expires_at(at_);
            wait();
        }
        return signal_.slot();
    }
    // The operation ended: how, when it was cut short.
    OpEnd finish()
    {
        active_ = false;
        return end_;
    }
    void stop() { cut(OpEnd::stopped); }
    // The signal reaches only a wait pending as it fires: an operation that
    // waits more than once asks before each wait, else a cut that came
    // between two waits (after a wake, before its resumption) would leave
    // the next one without a deadline.
    bool cutShort(const asio::cancellation_slot& slot)
    {
        return active_ && end_ != OpEnd::done && slot == signal_.slot();
    }
    // The stream goes: the timer stops waiting.
    void shutdown()
    {
        active_ = false;
        timer_.cancel();
    }

private:
    void wait()
    {
        ++waits_;
        timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) { self->fired(ec); });
    }
    void fired(const boost::system::error_code& ec)
    {
        --waits_;
        if (ec || !active_)
            return;
        if (Clock::now() >= at_) {
            cut(OpEnd::timedOut);
            return;
        }
        if (waits_ == 0) {
            timer_.expires_at(at_);
            wait();
        }
    }
    void cut(OpEnd why)
    {
        if (!active_ || end_ != OpEnd::done)
            return;
        end_ = why;
        signal_.emit(asio::cancellation_type::terminal);
    }

    asio::steady_timer timer_;
    asio::cancellation_signal signal_;
    Clock::time_point at_ = Clock::time_point::max();
    int waits_ = 0;
    bool active_ = false;
    OpEnd end_ = OpEnd::done;
};

Stream::Stream() = default;

Stream::~Stream()
{
    if (readWatch_)
        readWatch_->shutdown();
    if (writeWatch_)
        writeWatch_->shutdown();
}

Stream::Watch& Stream::watch(std::shared_ptr<Watch>& slot)
{
    if (!slot)
        slot = std::make_shared<Watch>(executor());
    return *slot;
}

namespace {

// What an operation with a deadline answers: its value and how it ended, or
// only how it ended when it has no value.
template <class T>
using WithinResult = std::conditional_t<std::is_void_v<T>, OpEnd, Ended<T>>;

// Runs `op(slot)` under the deadline of `w` (null: the direction was
// stopped, nothing runs). The cut and the operation's own end decide once:
// an operation that finished keeps its result even when the deadline ran
// out beside it; one that failed after the cut reads as the cut (timedOut or
// stopped), without an exception. Other failures are thrown. The callers
// return this coroutine as their own, so an operation costs one frame.
template <class T, class Op>
asio::awaitable<WithinResult<T>> runWithin(Stream::Watch* w, Stream::Clock::duration timeout, Op op)
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    Value value {};
    OpEnd end = OpEnd::stopped;
    if (w) {
        const asio::cancellation_slot slot = w->begin(timeout);
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>)
                co_await op(slot);
            else
                value = co_await op(slot);
        } catch (...) {
            failure = std::current_exception();
        }
        end = w->finish();
        if (failure && end == OpEnd::done)
            std::rethrow_exception(failure);
        if (!failure)
            end = OpEnd::done;
        else
            value = Value {};
    }
    if constexpr (std::is_void_v<T>)
        co_return end;
    else
        co_return Ended<T> {value, end};
}

} // namespace

asio::awaitable<Ended<size_t>> Stream::readSomeWithin(std::span<uint8_t> buffer, Clock::duration timeout)
{
    Watch* w = readingStopped_ ? nullptr : &watch(readWatch_);
    return runWithin<size_t>(w, timeout,
                             [this, buffer](asio::cancellation_slot slot) { return doReadSome(buffer, slot); });
}

asio::awaitable<OpEnd> Stream::waitReadableWithin(Clock::duration timeout)
{
    Watch* w = readingStopped_ ? nullptr : &watch(readWatch_);
    return runWithin<void>(w, timeout, [this](asio::cancellation_slot slot) { return doWaitReadable(slot); });
}

asio::awaitable<OpEnd> Stream::writeWithin(std::span<const uint8_t> data, Clock::duration timeout)
{
    return runWithin<void>(&watch(writeWatch_), timeout,
                           [this, data](asio::cancellation_slot slot) { return doWrite(data, slot); });
}

asio::awaitable<OpEnd> Stream::writeWithin(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                           Clock::duration timeout)
{
    return runWithin<void>(&watch(writeWatch_), timeout, [this, first, second](asio::cancellation_slot slot) {
        return doWriteTwo(first, second, slot);
    });
}

asio::awaitable<OpEnd> Stream::readingWithin(Clock::duration timeout,
                                             std::function<asio::awaitable<void>(asio::cancellation_slot)> op)
{
    Watch* w = readingStopped_ ? nullptr : &watch(readWatch_);
    return runWithin<void>(w, timeout, std::move(op));
}

std::optional<asio::cancellation_slot> Stream::beginReading(Clock::duration timeout)
{
    if (readingStopped_)
        return std::nullopt;
    return watch(readWatch_).begin(timeout);
}

OpEnd Stream::endReading()
{
    return readWatch_->finish();
}

bool Stream::cutShort(asio::cancellation_slot slot)
{
    if (!slot.is_connected())
        return false;
    return (readWatch_ && readWatch_->cutShort(slot)) || (writeWatch_ && writeWatch_->cutShort(slot));
}

asio::awaitable<void> Stream::doWriteTwo(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                         asio::cancellation_slot slot)
{
    constexpr size_t kJoinedAtMost = 16 * 1024; // one TLS record
    if (first.empty() || second.empty() || first.size() + second.size() > kJoinedAtMost) {
        if (!first.empty())
            co_await doWrite(first, slot);
        if (!second.empty())
            co_await doWrite(second, slot);
        co_return;
    }
    std::vector<uint8_t> joined;
    joined.reserve(first.size() + second.size());
    joined.insert(joined.end(), first.begin(), first.end());
    joined.insert(joined.end(), second.begin(), second.end());
    co_await doWrite(joined, slot);
}

asio::awaitable<OpEnd> Stream::waitSocketWithin(tcp::socket::wait_type what, Clock::duration timeout)
{
    Watch& w = watch(what == tcp::socket::wait_write ? writeWatch_ : readWatch_);
    const asio::cancellation_slot slot = w.begin(timeout);
    boost::system::error_code ec;
    co_await socket().async_wait(what,
                                 asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
    const OpEnd end = w.finish();
    if (ec && end == OpEnd::done)
        throw boost::system::system_error(ec);
    co_return ec ? end : OpEnd::done;
}

void Stream::stopReading()
{
    readingStopped_ = true;
    if (readWatch_)
        readWatch_->stop();
}

namespace {

class TcpStream final : public Stream {
public:
    TcpStream(tcp::socket socket, std::string initialBytes)
        : socket_(std::move(socket)), pending_(std::move(initialBytes))
    {
    }
    ~TcpStream() override { close(); }

    bool canWaitReadable() const override { return true; }

    asio::awaitable<void> shutdownSend() override
    {
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
    }

    void close() override
    {
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    tcp::socket& socket() override { return socket_; }

    std::string takeUnread() override { return std::exchange(pending_, {}); }

    int plainDescriptor() override { return pending_.empty() ? socket_.native_handle() : -1; }

protected:
    asio::awaitable<size_t> doReadSome(std::span<uint8_t> buffer, asio::cancellation_slot slot) override
    {
        if (!pending_.empty() && !buffer.empty()) {
            const size_t n = std::min(buffer.size(), pending_.size());
            std::copy_n(pending_.begin(), n, buffer.begin());
            pending_.erase(0, n);
            co_return n;
        }
        if (std::exchange(readable_, false)) {
            if (const std::optional<size_t> n = readNow(buffer))
                co_return *n;
        }
        boost::system::error_code ec;
        size_t n = 0;
        if (slot.is_connected())
            n = co_await socket_.async_read_some(
                asio::buffer(buffer.data(), buffer.size()),
                asio::bind_cancellation_slot(slot, asio::redirect_error(asio::use_awaitable, ec)));
        else
            n = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                 asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::eof)
            co_return 0;
        if (ec)
            throw boost::system::system_error(ec);
        co_return n;
    }

    asio::awaitable<void> doWaitReadable(asio::cancellation_slot slot) override
    {
        if (!pending_.empty())
            co_return;
        if (slot.is_connected())
            co_await socket_.async_wait(tcp::socket::wait_read,
                                        asio::bind_cancellation_slot(slot, asio::use_awaitable));
        else
            co_await socket_.async_wait(tcp::socket::wait_read, asio::use_awaitable);
        readable_ = true;
    }

    asio::awaitable<void> doWrite(std::span<const uint8_t> data, asio::cancellation_slot slot) override
    {
        data = data.subspan(writeNow(asio::buffer(data.data(), data.size())));
        if (data.empty())
            co_return;
        if (slot.is_connected())
            co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                                       asio::bind_cancellation_slot(slot, asio::use_awaitable));
        else
            co_await asio::async_write(socket_, asio::buffer(data.data(), data.size()), asio::use_awaitable);
    }

    asio::awaitable<void> doWriteTwo(std::span<const uint8_t> first, std::span<const uint8_t> second,
                                     asio::cancellation_slot slot) override
    {
        const std::array<asio::const_buffer, 2> pieces {asio::buffer(first.data(), first.size()),
                                                        asio::buffer(second.data(), second.size())};
        const size_t written = writeNow(pieces);
        const size_t fromFirst = std::min(written, first.size());
        first = first.subspan(fromFirst);
        second = second.subspan(written - fromFirst);
        if (first.empty() && second.empty())
            co_return;
        // The rest goes as one write, so that a deadline's one cancellation
        // cannot fall between two of them.
        const std::array<asio::const_buffer, 2> rest {asio::buffer(first.data(), first.size()),
                                                      asio::buffer(second.data(), second.size())};
        if (slot.is_connected())
            co_await asio::async_write(socket_, rest, asio::bind_cancellation_slot(slot, asio::use_awaitable));
        else
            co_await asio::async_write(socket_, rest, asio::use_awaitable);
    }

private:
    bool makeNonBlocking()
    {
        if (nonBlocking_)
            return true;
        boost::system::error_code ec;
        socket_.non_blocking(true, ec);
        nonBlocking_ = !ec;
        return nonBlocking_;
    }

    // A read right after the socket was seen readable. Left to asio, its
    // completion would be queued behind the worker's next epoll poll;
    // here it costs the one recv. Nothing when there was nothing after all.
    std::optional<size_t> readNow(std::span<uint8_t> buffer) override
    {
        if (buffer.empty() || !makeNonBlocking())
            return std::nullopt;
        boost::system::error_code ec;
        const size_t n = socket_.read_some(asio::buffer(buffer.data(), buffer.size()), ec);
        if (!ec)
            return n;
        if (ec == asio::error::eof)
            return 0;
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted)
            return std::nullopt;
        throw boost::system::system_error(ec);
    }

    // What the socket takes at once, without waiting. A write that fits the
    // send buffer (nearly all of them) then needs no queued operation, and
    // its completion does not wait for the worker's next turn and the extra
    // epoll poll that goes with it. A failure is reported at once: the first
    // send after a reset names the reset, a second would say "Broken pipe".
    template <class Buffers>
    size_t writeNow(const Buffers& buffers)
    {
        if (!makeNonBlocking())
            return 0;
        boost::system::error_code ec;
        const size_t n = socket_.write_some(buffers, ec);
        if (!ec)
            return n;
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted)
            return 0;
        throw boost::system::system_error(ec);
    }

    tcp::socket socket_;
    std::string pending_; // read before the stream was made, handed out first
    bool nonBlocking_ = false;
    bool readable_ = false; // a readiness wait has just ended
};

} // namespace

std::unique_ptr<Stream> makeTcpStream(tcp::socket socket, std::string initialBytes)
{
    return std::make_unique<TcpStream>(std::move(socket), std::move(initialBytes));
}

std::string formatAddress(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

namespace {

template <class Socket>
boost::system::error_code openCloseOnExec(Socket& socket, const tcp& protocol)
{
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0)
        return {errno, boost::system::system_category()};
    boost::system::error_code ec;
    socket.assign(protocol, fd, ec);
    if (ec)
        ::close(fd);
    return ec;
}

} // namespace

boost::system::error_code openSocket(tcp::socket& socket, const tcp& protocol)
{
    return openCloseOnExec(socket, protocol);
}

boost::system::error_code openSocket(tcp::acceptor& acceptor, const tcp& protocol)
{
    return openCloseOnExec(acceptor, protocol);
}

void closeOnExec(int descriptor)
{
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
        ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
}

std::string formatEndpoint(const tcp::endpoint& endpoint)
{
    std::string host = formatAddress(endpoint.address());
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return host + ":" + std::to_string(endpoint.port());
}

} // namespace ostra::net
