#pragma once

// The stream-native path: an HTTP/2 client's stream whose server already has
// a running HTTP/2 connection of this worker, and which no rule acts on, is
// relayed stream to stream (heads as fields, DATA as bytes, trailers as
// trailers) instead of going through an exchange's HTTP/1.1 parser and
// coroutines, and recorded as the exchange records it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ostra::proxy {

class ClientConnection;
class Http2Channel;
class StreamServer;
struct ForwardTarget;
struct RequestIntake;

// Starts the relay of `channel`'s stream when it can take the native path:
// its request (head taken by `intake`, going to `target`) is one no rule
// acts on, no CONNECT, no upgrade or 100-continue, not a tunnel's first
// request, and its server has a running HTTP/2 connection to share. Then it
// takes `intake` and `target` and answers the relay; else nothing, with
// nothing sent, recorded or taken, and the stream goes to an exchange.
std::shared_ptr<StreamServer> startStreamRelay(const std::shared_ptr<ClientConnection>& connection,
                                               const std::shared_ptr<Http2Channel>& channel,
                                               std::unique_ptr<RequestIntake>& intake, ForwardTarget& target,
                                               size_t headBytes, bool requestEnds);

// How many streams took the native path since the process began (what the
// tests and measurements check it by).
uint64_t streamRelaysStarted();

} // namespace ostra::proxy
