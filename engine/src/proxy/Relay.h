#pragma once

// Bytes relayed both ways between a client and a server (a CONNECT tunnel
// that is not decrypted, a WebSocket after its 101).

#include "net/Stream.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ostra::proxy {

struct RelayCounters {
    std::function<void(size_t)> toServer; // called with each piece relayed
    std::function<void(size_t)> toClient;
    // Given a look at each piece once it was relayed (a WebSocket recorder).
    std::function<void(std::span<const uint8_t>)> seenToServer;
    std::function<void(std::span<const uint8_t>)> seenToClient;
};

// Sends the pending bytes first, then copies each way until that side ends,
// passing the end on (shutdownSend) and going on with the other way; returns
// when both ways ended. A failure on either side closes both and throws
// (boost::system::system_error).
boost::asio::awaitable<void> relay(net::Stream& client, std::string pendingToServer, net::Stream& server,
                                   std::string pendingToClient, const RelayCounters& counters);

} // namespace ostra::proxy
