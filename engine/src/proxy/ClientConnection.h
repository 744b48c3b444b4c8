#pragma once

// One connection accepted by a listener: access check, then HTTP/1.1
// requests one after the other (forwarded, answered by the proxy itself, or
// a CONNECT that becomes an intercepted TLS session or a relayed tunnel).
// Everything of one connection runs on one worker thread (its context).

#include "flow/Flow.h"
#include "flow/FlowReporter.h"
#include "net/IpAddress.h"
#include "net/Connector.h"
#include "proxy/Http2Frontend.h"
#include "proxy/UpstreamPool.h"
#include "proxy/Wire.h"
#include "rules/LiveRules.h"
#include "rules/RuleBook.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ostra::proxy {

class ProxyServer;
struct ForwardTarget;
struct RequestIntake;
struct RequestSink;
struct ServerFirst;
class SharedWait;

// The destination a CONNECT named, kept for the requests inside it.
struct TunnelTarget {
    std::string host; // as in the request (an IPv6 literal in brackets)
    uint16_t port = 0;
    std::string sni; // the name the client's TLS asked for, when decrypted
    // The rules let its server's certificate go unchecked.
    bool ignoresCertificate = false;
    // The rules' DNS override the server was reached with, if any.
    std::string address;
};

class ClientConnection : public std::enable_shared_from_this<ClientConnection>, public StreamServer {
public:
    // `peer` as accept gave it (no getpeername of its own).
    ClientConnection(net::tcp::socket socket, const net::tcp::endpoint& peer, ProxyServer& server);
    // One stream of an HTTP/2 connection (proxy/Http2Frontend.h): one
    // request read as HTTP/1.1 from `stream`, on the worker of `parent`,
    // whose client, tunnel and server it shares.
    // `intake`, when given, took the request's head already.
    ClientConnection(std::shared_ptr<net::Stream> stream, std::shared_ptr<ClientConnection> parent,
                     ReceivedRequest received, std::unique_ptr<RequestIntake> intake = nullptr);
    ~ClientConnection() override;

    // Serves a stream of this HTTP/2 connection: relayed stream to stream
    // when it can be (proxy/StreamRelay.h), else by an exchange of its own.
    std::shared_ptr<StreamServer> serveHttp2Stream(std::shared_ptr<Http2Channel> channel, ReceivedRequest received);

    // The connection's life; spawn it on the socket's executor (one worker).
    boost::asio::awaitable<void> run();
    // A stream's life (see the stream's constructor): its one exchange,
    // spawned on the connection's worker.
    void serveStream();
    // From any thread: closes the client and any server connection in use.
    void abort();
    // The same on the connection's worker, at once.
    void abortHere() override;
    // A stream's client is gone (it reset the stream, its connection ended):
    // the server connection in use is closed, and `reason` is the flow's
    // error (on the connection's worker).
    void clientEndedHere(const std::string& reason) override;
    const std::optional<std::string>& clientEnded() const { return clientEnded_; }
    // From any thread: closes the connection if it still waits for a request
    // then, with nothing of one read (see idleSince).
    void closeIfIdle();
    // Since when the connection waits for a request with nothing of one read
    // (its first, or the next on a kept connection, decrypted ones too; never
    // during an exchange or in a relayed tunnel), in steady-clock ticks; 0
    // while it is busy. Read from any thread.
    int64_t idleSince() const { return idleSince_.load(std::memory_order_relaxed); }
    // An HTTP/2 connection with no stream under way waits as idle as one
    // between requests (on the connection's worker).
    void setIdle(bool idle);

    // For the exchanges, on the connection's worker.
    net::Stream& client() { return *client_; }
    InputBuffer& input() { return input_; }
    const std::string& scheme() const { return scheme_; }
    const std::optional<TunnelTarget>& tunnel() const { return tunnel_; }
    // The rules its listeners were started with.
    const rules::LiveRules& rules() const { return *rules_; }
    // Made at the connection's first flow, shared by all of them; a local
    // client's process is looked up meanwhile off the worker.
    const std::shared_ptr<const flow::SharedClient>& sharedClient();
    // Until the client's process is known (at most timeouts::clientOwner
    // after the first wait began, however many wait):
    // awaited before the first answer can reach the client, which must still
    // hold its socket to be found. Returns at once when nothing is pending.
    boost::asio::awaitable<void> awaitClientOwner();
    // Whether awaitClientOwner() would wait now (a stream's exchange asks
    // first: a coroutine frame per request for nothing otherwise).
    bool clientOwnerPending() const;
    // The client's record once its process is known (or there is none to
    // look up); null while the lookup still runs, so that it never waits.
    const flow::ClientInfo* clientIfKnown();
    // The client's address, as rules match it.
    IpBytes clientAddress() const;
    // Waits `duration` (a rule's delay); abort() ends the wait at once.
    boost::asio::awaitable<void> pause(Clock::duration duration);
    // The server connection an exchange uses now (closed by abort()).
    void setActiveUpstream(net::Stream* stream) { activeUpstream_ = stream; }
    bool isAborted() const { return aborted_; }
    // A stream of an HTTP/2 client: its server is offered HTTP/2 too.
    bool isHttp2Stream() const { return received_ && received_->version == http::HttpVersion::http2; }
    // The proxy answered on its own and ends the connection, maybe before
    // the client is done sending: run() then closes it as servers do (see
    // linger()).
    void lingerBeforeClose() { lingers_ = true; }
    // The connection the CONNECT opened to its server, still without TLS
    // (or a kept secured one taken for the tunnel), for the first request of
    // a decrypted tunnel; taken once.
    std::optional<net::Connection> takePreparedUpstream()
    {
        if (parent_)
            return parent_->takePreparedUpstream();
        const bool held = std::exchange(heldKey_, std::nullopt).has_value();
        auto prepared = std::exchange(prepared_, std::nullopt);
        // A kept connection held since the handshake may have been closed by
        // its server while the client was silent: the request then connects
        // as usual instead of failing there.
        if (held && prepared && prepared->stream && !looksOpen(*prepared->stream)) {
            prepared->stream->close();
            prepared.reset();
        }
        return prepared;
    }
    // Securing that connection when the client's handshake asked its
    // server first: whether the server's certificate went unchecked (the
    // rules said so then), and how it failed where a new attempt would
    // only fail again (a time-out, a refused certificate); taken once.
    struct PreparedFailure {
        std::string error;
        bool timedOut = false;
        bool certificateRefused = false;
    };
    bool preparedUnverified() const { return parent_ ? parent_->preparedUnverified() : preparedUnverified_; }
    // A connection (or its failure) the tunnel's first request would take.
    bool hasPrepared() const { return parent_ ? parent_->hasPrepared() : prepared_ || preparedFailure_; }
    std::optional<PreparedFailure> takePreparedFailure()
    {
        return parent_ ? parent_->takePreparedFailure() : std::exchange(preparedFailure_, std::nullopt);
    }
    // Awaits a connection being made (net::connect, net::startTls) so that
    // abort() ends the wait at once; nothing made once the proxy was stopped
    // is handed out. Throws what the connecting throws, and
    // net::ConnectError "the proxy was stopped" after abort().
    boost::asio::awaitable<net::Connection> connectUpstream(boost::asio::awaitable<net::Connection> connecting);
    // Awaits the connection another exchange makes for this one's server,
    // ended as connectUpstream() is, and also when the client's HTTP/2
    // stream ends meanwhile (StreamEnded with its reason): the others go on
    // waiting.
    boost::asio::awaitable<void> awaitOthersConnect(std::shared_ptr<PendingConnect> pending);
    const boost::asio::any_io_executor& executor() const { return executor_; }
    // The server that accepted it, whose pool and interception it uses.
    ProxyServer& server() const { return server_; }

private:
    boost::asio::awaitable<void> serve();
    // One request; answers whether the connection goes on.
    boost::asio::awaitable<bool> serveOne();
    // An answer of the proxy's own, and whether the connection goes on
    // after it.
    struct OwnAnswer {
        std::string response;
        bool keepAlive = false;
    };
    // Where a request that is not a CONNECT goes (into `target`), or the
    // proxy's own answer to it.
    std::optional<OwnAnswer> routeRequest(const RequestSink& sink, ForwardTarget& target) const;
    // Waits for the client's next bytes, marked idle meanwhile (see
    // idleSince); `release` frees the input buffer during the wait.
    boost::asio::awaitable<size_t> fillWhileIdle(Clock::duration timeout, bool release);
    boost::asio::awaitable<bool> handleConnect(RequestSink& sink, size_t headBytes);
    // The reporter of a CONNECT's own flow: silent when the rules do not
    // record the tunnel.
    flow::FlowReporter tunnelReporter(std::shared_ptr<flow::Flow> flow) const;
    // A CONNECT's flow: its request, as an upgrade, with the head's bytes.
    std::shared_ptr<flow::Flow> connectFlow(RequestSink& sink, size_t headBytes);
    // A tunnel a rule blocks: "403 Forbidden" naming the rule, recorded.
    boost::asio::awaitable<bool> blockTunnel(RequestSink& sink, size_t headBytes, const rules::Rule& rule);
    boost::asio::awaitable<bool> refuseTunnel(RequestSink& sink, size_t headBytes, const TunnelTarget& target,
                                              const std::string& message, bool timedOut);
    // `sink` null: the CA host, which is served inside and never recorded.
    boost::asio::awaitable<void> intercept(TunnelTarget target, std::optional<net::Connection> upstream,
                                           RequestSink* sink, size_t headBytes);
    // Puts TLS on the connection made for the tunnel as the client asked in
    // its ClientHello, before the client's handshake goes on; without it
    // (a failure) there is no prepared connection any more.
    boost::asio::awaitable<void> secureUpstreamFirst(const TunnelTarget& target, ServerFirst& serverFirst);
    void recordRefusedHandshake(RequestSink& sink, size_t headBytes, const net::Connection& upstream,
                                const std::string& error);
    // A kept secured connection to the tunnel's server, taken at the CONNECT
    // so that none is opened for it (held: see heldKey_), or nothing.
    std::optional<net::Connection> takeKeptForTunnel(const TunnelTarget& target);
    // prepared_ goes: a held one back to the pool unused (when still open),
    // another closed.
    void dropPrepared();
    // Opens the CONNECT's own connection to its server; fills `failure`
    // (and `timedOut`) when it cannot be made.
    boost::asio::awaitable<std::optional<net::Connection>> reachTunnelServer(const TunnelTarget& target,
                                                                             std::optional<std::string>& failure,
                                                                             bool& timedOut);
    boost::asio::awaitable<void> tunnelRaw(RequestSink& sink, size_t headBytes, net::Connection upstream);
    // An answer of the proxy's own; without `keepAlive` the connection ends
    // after it, lingering.
    boost::asio::awaitable<bool> answer(std::string response, bool keepAlive);
    // Closing with bytes of the client unread would reset the connection,
    // and the client's system would drop the answer it has not read yet. So
    // the sending side ends first (TLS close_notify, then FIN) and what still
    // comes is read and dropped, for timeouts::linger and kLingerLimit bytes
    // at most, or until the client closes.
    boost::asio::awaitable<void> linger();
    void closeStreams();
    // A connection whose client chose HTTP/2 (by ALPN, or h2c from its
    // first byte); its first bytes may be in the input already.
    boost::asio::awaitable<void> serveHttp2();
    // Whether the client's first bytes are HTTP/2's preface (reading until
    // they tell, within the head's time limit).
    boost::asio::awaitable<bool> startsWithHttp2Preface();

    ProxyServer& server_;
    const boost::asio::any_io_executor executor_; // the connection's worker
    const ConnectionDeadlines deadlines_;         // Read once: the server's lock guards them.
    // The rules its listeners were started with, read once likewise.
    const std::shared_ptr<const rules::LiveRules> rules_;
    std::shared_ptr<net::Stream> client_;
    // Of a stream: the HTTP/2 connection it belongs to, and its request as
    // received.
    std::shared_ptr<ClientConnection> parent_;
    std::optional<ReceivedRequest> received_;
    std::unique_ptr<RequestIntake> intake_; // given with the request's head taken
    // The proxy's own answer, when the stream's request was routed to it
    // before its exchange began (see RequestIntake::routedTo).
    std::optional<OwnAnswer> routedAnswer_;
    net::tcp::endpoint peer_;
    net::tcp::endpoint local_;
    InputBuffer input_;
    std::string scheme_ = "http";
    std::optional<TunnelTarget> tunnel_;
    std::shared_ptr<const flow::SharedClient> sharedClient_;
    proc::PendingOwner owner_;
    std::shared_ptr<SharedWait> ownerKnown_; // woken when the lookup ends
    net::Stream* activeUpstream_ = nullptr;
    std::optional<net::Connection> prepared_;
    // Set while prepared_ is a kept connection taken for the tunnel before
    // the ClientHello: the key it was kept under, for the check against the
    // client's server name and for putting it back unused.
    std::optional<PoolKey> heldKey_;
    bool preparedUnverified_ = false;
    std::optional<PreparedFailure> preparedFailure_;
    std::shared_ptr<boost::asio::cancellation_signal> cancelConnect_; // while connectUpstream waits
    bool aborted_ = false;
    std::optional<std::string> clientEnded_;
    bool lingers_ = false;
    bool tunnelRecorded_ = true; // the rules record this connection's CONNECT
    std::atomic<int64_t> idleSince_ {0};
};

// How many requests were routed (to their server or to an answer of the
// proxy's own) since the process began: the tests check that each is once.
uint64_t requestsRouted();

} // namespace ostra::proxy
