#pragma once

// The exchange behind forwardExchange, its parts in Exchange*.cpp: connecting
// and retrying (ExchangeConnect.cpp), relaying the answer (ExchangeRelay.cpp)
// and the proxy's own answers (ExchangeLocal.cpp).

#include "proxy/Exchange.h"

#include "body/ContentCodings.h"
#include "body/ContentDecoder.h"
#include "flow/FlowReporter.h"
#include "flow/WebSocketRecorder.h"
#include "http/MessageFactory.h"
#include "net/Connector.h"
#include "net/Idna.h"
#include "net/Upstream.h"
#include "proxy/Event.h"
#include "proxy/Http2Backend.h"
#include "proxy/Http2Channel.h"
#include "proxy/Relay.h"
#include "proxy/ProxyServer.h"
#include "proxy/RuleApplication.h"
#include "proxy/ThreadBlocks.h"
#include "har/HarFormat.h"
#include "rules/LiveRules.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "text/StringOrder.h"
#include "text/Trim.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace ostra::proxy {

namespace asio = boost::asio;

// Exchanges fail per request, a server gone away every one of them: the
// lines that say so are let through at most kPerSecond a second, and the
// first line after a full second says how many were left out.
class FailureLines {
public:
    static constexpr unsigned kPerSecond = 20;
    // Whether a line goes out at `now`; `leftOut` (when it does) counts the
    // ones kept back before it.
    bool admit(std::chrono::steady_clock::time_point now, uint64_t& leftOut);

private:
    std::optional<std::chrono::steady_clock::time_point> second_;
    unsigned inSecond_ = 0;
    uint64_t leftOut_ = 0;
};

// A line under "Engine.Exchange" (debug), through one process-wide
// FailureLines.
void logExchangeLine(const std::string& line) noexcept;

class Exchange final : public ThreadBlocked<Exchange> {
public:
    Exchange(ClientConnection& connection, http::Http1Parser& parser, RequestSink& sink, size_t headBytes,
             ForwardTarget target, const asio::any_io_executor& executor)
        : conn_(connection)
        , parser_(parser)
        , sink_(sink)
        , head_(*sink.head)
        , headBytes_(headBytes)
        , target_(std::move(target))
        , h2Client_(connection.isHttp2Stream() ? dynamic_cast<Http2Channel*>(&connection.client()) : nullptr)
        , responseSink_(responseParser_, sink.assembler.message(), connection.server().bodies())
        , continueDecided_(executor)
        , ownContinueWritten_(executor)
        , pumpDone_(executor)
    {
        responseSink_.rechunk = head_.versionMinor >= 1;
        responseSink_.undoTransferCodings = h2Client_ != nullptr;
    }

    asio::awaitable<bool> run();
    // An exception left run(): the server connection is closed and no longer
    // the connection's to close, and the flow ends with the message, so that
    // neither outlives the exchange.
    void abandon(const std::string& message) noexcept
    {
        conn_.setActiveUpstream(nullptr);
        closeUpstream();
        logProblem("broke off: " + message);
        try {
            if (reporter_) {
                flow_->setError(message);
                reporter_->finish();
            }
        } catch (const std::exception& e) {
            logProblem("its end could not be reported: " + describe(e));
        }
    }

private:
    // How far the exchange got with the client's answer. Before anything
    // went out a failure can still be answered (502/504); after the final
    // head only the connection can be closed.
    enum class AnswerProgress {
        connecting,  // no server connection yet: the flow is not reported
        waiting,     // connected; nothing has gone to the client
        interimSent, // a 1xx went out (the server's, or our own 100)
        headSent,    // the final head went out; the body follows
        switched,    // a 101 went out: the connection is a tunnel
    };
    // The response's time marks taken; each is reported once the request's
    // end was.
    enum class ResponseMark { none, started, ended };
    // The answer to "Expect: 100-continue" (continueDecided_ tells waiters).
    enum class Continue {
        undecided,
        send,       // the server's 100, or the server stayed silent
        writingOwn, // our own 100 is on its way; the body follows it
        withhold,   // the server answered without the body
    };
    // The request body's way to the server. Only moves on: a pump stopped
    // in its last write still finishes, a finished one stays finished.
    enum class Pump {
        running,
        stopped,  // the client's reading was stopped for it
        finished, // the request went out whole
    };
    enum class Outcome { done, retry };
    // How far the request got. Only moves on.
    enum class RequestProgress {
        arriving,    // the client may still send some of it
        taken,       // an HTTP/2 client's stream ended, its trailers taken
        endReported, // its end reported: the response's marks may follow
    };
    // How far the server's answer got. Only moves on; a retry happens only
    // while it is silent.
    enum class ServerProgress {
        silent,
        answering,     // the server sent something
        trailersTaken, // the answer's trailers were taken from its stream
    };
    // Whether the client connection can carry another request once this
    // exchange ends; undecided ends it as close does.
    enum class ClientReuse { undecided, keep, close };

    struct Connected {
        std::optional<net::Connection> connection;
        bool reused = false;
        std::optional<std::string> error;
        bool timedOut = false;
        bool clientGone = false; // the client's stream ended while it waited: `error` says how
        // The server refused an offer of HTTP/1.1 alone: it speaks only h2.
        bool http2Only = false;
    };

    struct Failure {
        std::string message;
        bool timeout = false;    // answered 504
        bool clientSide = false; // the client is gone: nobody to answer
    };

    // The funnels: each part of the exchange turns its failures into the
    // exchange's outcome in one place, which logs them with their cause.
    // Sending the request (Exchange.cpp).
    void requestFailed(std::string message, bool clientSide);
    // Relaying the server's answer to the client (ExchangeRelay.cpp).
    void relayFailed(std::string message, bool clientSide, bool timeout = false);
    // The proxy's own answers (ExchangeLocal.cpp).
    void localAnswerFailed(std::string message, bool clientSide);
    // Connecting is the fourth, connectFailed(). The first failure is the
    // exchange's; a later one (the other side giving up after it) is only
    // logged.
    void fail(std::string_view part, std::string message, bool clientSide, bool timeout);
    // What went wrong without failing the exchange (or after it ended).
    void logProblem(const std::string& problem) const noexcept;
    // Ends the pump's read of the client, the one waiting now included.
    void stopPump()
    {
        if (pump_ == Pump::running)
            pump_ = Pump::stopped;
        conn_.client().stopReading();
    }
    void closeUpstream()
    {
        if (upstream_.stream)
            upstream_.stream->close();
    }

    // The rules in force (book_, taken before), chosen for the request as
    // received; their request actions change head_, target_ and request_.
    void chooseRules();
    // The request as the rules left it is what goes out and is recorded.
    void adoptRuleRequest(const RuleRequest& request);
    // Flow, reporter and what the request asks for.
    void begin();
    // An answer of the proxy's own in the server's place (block, respond,
    // map_local, a loop: rules_.answer); nothing goes to a server.
    asio::awaitable<bool> answerLocally();
    // The connection leads back to one of this proxy's listeners.
    bool leadsToThisProxy(const net::Connection& connection) const;
    // The response's head as the rules change it, with the body they made
    // (when they edit it). Answers the recorded response when it differs
    // from the server's.
    std::shared_ptr<http::Message> applyResponseRules(http::ResponseHead& head, std::optional<std::string>& body);
    // A connection to the server: the CONNECT's own, a kept one or a new
    // one (when `fresh`, a new one or a stream of an HTTP/2 connection other
    // than the one used before), in connected_. Every way it fails ends in
    // `error`.
    asio::awaitable<void> connectUpstream(bool fresh);
    net::ConnectRequest connectRequest() const;
    // Whether `error` is a server refusing this exchange's offer of
    // HTTP/1.1 alone.
    bool refusesHttp11(const net::ConnectError& error) const
    {
        return error.protocolRefused && !key_.offeredHttp2 && target_.tls;
    }
    // A server that speaks only h2 is asked again offering it (an upgrade
    // stays HTTP/1.1 and fails saying why).
    asio::awaitable<void> offerHttp2Instead();
    void useUpstream(net::Connection connection);
    void resetForRetry();
    // No server connection: the one funnel for every way connecting fails
    // (`clientSide`: the client went away meanwhile).
    asio::awaitable<bool> connectFailed(const std::string& message, bool timeout, bool clientSide = false);
    // After a 101: bytes pass both ways until both sides ended.
    asio::awaitable<void> relayTunnel();
    // The exchange went through: keeps the server connection when it can
    // carry another request; answers whether the client connection can.
    bool reuseConnections();
    asio::awaitable<bool> answerConnectFailure(const std::string& message, bool timeout);
    asio::awaitable<Outcome> attempt(bool reused);
    // Trailers the HTTP/1.1 text of a message could not carry (after an
    // HTTP/2 body framed by its length, or none) wait in the peer's stream
    // until it ended: taken once the message was read, recorded, and given
    // to an HTTP/2 peer on the other side (an HTTP/1.1 one has no place
    // for them). Chunked ones came in the text.
    bool requestTrailersPending() const
    {
        return h2Client_ && requestProgress_ < RequestProgress::taken
               && parser_.framing() != http::Http1Parser::Framing::Chunked;
    }
    // Waits for the client's end of stream and takes its trailers; false
    // when the client reset the stream meanwhile.
    asio::awaitable<bool> takeRequestEnd();
    void takeRequestTrailers();
    void takeAnswerTrailers();
    asio::awaitable<void> pumpRequestBody();
    asio::awaitable<void> forwardRequestBody();
    asio::awaitable<void> relayResponse();
    // Whether the rest of the response body can go server to client in the
    // kernel: recording reached its limit, the length is known, both ends
    // are plain sockets with nothing buffered, nothing reads the bytes.
    bool canSplice();
    // Moves that rest with splice; false when the exchange failed (said by
    // fail()).
    asio::awaitable<bool> spliceBody();
    // Moves `n` bytes from the pipe to the client; false when that failed
    // (said by fail()).
    asio::awaitable<bool> drainPipe(int pipe, size_t n);
    // Until a spliced side can go on (the server's socket readable, the
    // client's writable); false once the relay failed for it.
    asio::awaitable<bool> waitToSplice(net::Stream& stream, bool toClient);
    asio::awaitable<void> handleResponseHead();
    asio::awaitable<void> continueTimer();
    asio::awaitable<void> waitForOwnContinue()
    {
        if (continue_ == Continue::writingOwn)
            co_await ownContinueWritten_.wait();
    }
    void decideContinue(Continue answer)
    {
        continue_ = answer;
        continueDecided_.set();
    }
    // Each progress only moves on.
    void advance(AnswerProgress progress) { answerProgress_ = std::max(answerProgress_, progress); }
    bool answerStarted() const { return answerProgress_ >= AnswerProgress::interimSent; }
    void advance(RequestProgress progress) { requestProgress_ = std::max(requestProgress_, progress); }
    void advance(ServerProgress progress) { serverProgress_ = std::max(serverProgress_, progress); }
    bool serverAnswered() const { return serverProgress_ >= ServerProgress::answering; }
    // Close once decided stays so.
    void decideClient(ClientReuse reuse)
    {
        if (clientReuse_ != ClientReuse::close)
            clientReuse_ = reuse;
    }
    asio::awaitable<bool> finishFailed();
    // The request's end is reported before anything of the response, even
    // when the server answers early; the response's time marks are taken
    // when it happens.
    void endRequest()
    {
        if (requestProgress_ == RequestProgress::endReported)
            return;
        requestProgress_ = RequestProgress::endReported;
        // The rules may have made the flow's request anew.
        if (!sink_.trailers.empty() && request_ != sink_.assembler.message())
            request_->setTrailers(sink_.trailers);
        reporter_->requestEnd();
        reportResponseMarks(ResponseMark::none);
    }
    void responseStarted()
    {
        flow_->markResponseStart();
        markResponse(ResponseMark::started);
    }
    void responseEnded()
    {
        flow_->markResponseEnd();
        markResponse(ResponseMark::ended);
    }
    void markResponse(ResponseMark mark)
    {
        const ResponseMark before = responseMarked_;
        responseMarked_ = mark;
        if (requestProgress_ == RequestProgress::endReported)
            reportResponseMarks(before);
    }
    // Reports the marks taken after `from`.
    void reportResponseMarks(ResponseMark from)
    {
        if (from < ResponseMark::started && responseMarked_ >= ResponseMark::started)
            reporter_->newResponse();
        if (from < ResponseMark::ended && responseMarked_ >= ResponseMark::ended)
            reporter_->responseEnd();
    }
    // A request that may be sent again on a new connection when a kept one
    // fails before any answer: nothing of it beyond the head, and a method
    // that may be repeated (the server may have acted on it before it
    // failed; RFC 9110, 9.2.2).
    bool retriable() const
    {
        return sink_.complete && sink_.out.empty() && !requestHasBody() && !upgrade_ && idempotent(head_.method);
    }
    static bool idempotent(std::string_view method)
    {
        for (const std::string_view m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"}) {
            if (method == m)
                return true;
        }
        return false;
    }
    bool requestHasBody() const
    {
        const auto framing = parser_.framing();
        return framing == http::Http1Parser::Framing::Chunked
               || (framing == http::Http1Parser::Framing::ContentLength && parser_.contentLength().value_or(0) > 0);
    }

    ClientConnection& conn_;
    http::Http1Parser& parser_;
    RequestSink& sink_;
    http::RequestHead head_; // as forwarded: the rules may change it
    const size_t headBytes_;
    ForwardTarget target_;

    // The rules this exchange took when it began, and what they made of it.
    std::shared_ptr<const rules::RuleBook> book_;
    RequestRules rules_;
    bool recorded_ = true;
    uint32_t requestMapping_ = 0;
    uint32_t responseMapping_ = 0;
    std::string dnsAddress_;
    bool verifyCertificate_ = true;

    std::shared_ptr<http::Message> request_;
    std::shared_ptr<flow::Flow> flow_;
    std::optional<flow::FlowReporter> reporter_;
    PoolKey key_;
    AnswerProgress answerProgress_ = AnswerProgress::connecting;
    ResponseMark responseMarked_ = ResponseMark::none;
    Continue continue_ = Continue::undecided;
    // What the request asks for.
    bool upgrade_ = false;
    bool clientKeepAlive_ = true;
    bool expectContinue_ = false;

    Connected connected_; // connectUpstream's
    net::Connection upstream_;
    Http2ServerStream* h2Upstream_ = nullptr;  // upstream_'s stream, when it is one of an HTTP/2 connection
    std::weak_ptr<Http2Backend> h2Connection_; // that stream's connection
    Http2Channel* const h2Client_;             // the client's, when it is a stream of an HTTP/2 client
    InputBuffer upstreamInput_;
    http::Http1Parser responseParser_ {http::Http1Parser::Kind::Response};
    ResponseSink responseSink_;

    Event continueDecided_; // continue_ is no longer undecided
    Event ownContinueWritten_;
    Pump pump_ = Pump::running;
    Event pumpDone_; // the request body pump returned, however it ended
    RequestProgress requestProgress_ = RequestProgress::arriving;
    ServerProgress serverProgress_ = ServerProgress::silent;
    ClientReuse clientReuse_ = ClientReuse::undecided;
    bool dropResponseBody_ = false; // a rule made the answer bodiless
    std::optional<Failure> failure_;
};

} // namespace ostra::proxy
