#include "proxy/Relay.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> pipe(net::Stream& from, net::Stream& to, std::string pending,
                           const std::function<void(size_t)>& count,
                           const std::function<void(std::span<const uint8_t>)>& seen)
{
    if (!pending.empty()) {
        // No braced list inside a co_await call (GCC 12): the span is a variable.
        const std::span<const uint8_t> first(reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
        co_await to.write(first);
        if (count)
            count(pending.size());
        if (seen)
            seen(first);
    }
    constexpr size_t kPiece = 64 * 1024;
    const auto storage = std::make_unique_for_overwrite<uint8_t[]>(kPiece); // never zero-filled
    const std::span<uint8_t> buffer(storage.get(), kPiece);
    for (;;) {
        const size_t n = co_await from.readSome(buffer);
        if (n == 0)
            break;
        const std::span<const uint8_t> piece(buffer.data(), n);
        co_await to.write(piece);
        if (count)
            count(n);
        if (seen)
            seen(piece);
    }
    co_await to.shutdownSend();
}

} // namespace

asio::awaitable<void> relay(net::Stream& client, std::string pendingToServer, net::Stream& server,
                            std::string pendingToClient, const RelayCounters& counters)
{
    try {
        co_await (pipe(client, server, std::move(pendingToServer), counters.toServer, counters.seenToServer)
                  && pipe(server, client, std::move(pendingToClient), counters.toClient, counters.seenToClient));
    } catch (...) {
        client.close();
        server.close();
        throw;
    }
}

} // namespace ostra::proxy
