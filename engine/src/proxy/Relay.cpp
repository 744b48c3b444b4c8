#include "proxy/Relay.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <vector>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

asio::awaitable<void> pipe(net::Stream& from, net::Stream& to, std::string pending,
                           const std::function<void(size_t)>& count)
{
    if (!pending.empty()) {
        co_await to.write({reinterpret_cast<const uint8_t*>(pending.data()), pending.size()});
        if (count)
            count(pending.size());
    }
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        const size_t n = co_await from.readSome(buffer);
        if (n == 0)
            break;
        co_await to.write({buffer.data(), n});
        if (count)
            count(n);
    }
    co_await to.shutdownSend();
}

} // namespace

asio::awaitable<void> relay(net::Stream& client, std::string pendingToServer, net::Stream& server,
                            std::string pendingToClient, const RelayCounters& counters)
{
    try {
        co_await (pipe(client, server, std::move(pendingToServer), counters.toServer)
                  && pipe(server, client, std::move(pendingToClient), counters.toClient));
    } catch (...) {
        client.close();
        server.close();
        throw;
    }
}

} // namespace ostra::proxy
