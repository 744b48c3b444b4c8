#include "proxy/StreamRelay.h"

#include "flow/FlowReporter.h"
#include "http/MessageFactory.h"
#include "net/Connector.h"
#include "net/Upstream.h"
#include "proxy/ClientConnection.h"
#include "proxy/Exchange.h"
#include "proxy/Http2Backend.h"
#include "proxy/Http2Channel.h"
#include "proxy/ProxyServer.h"
#include "proxy/UpstreamPool.h"
#include "rules/LiveRules.h"
#include "runtime/Log.h"
#include "text/StringOrder.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nghttp2/nghttp2.h>

#include <array>
#include <atomic>
#include <utility>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Once a request at most: a few lines a minute.
runtime::LimitedLog finishFailures("Engine.Proxy");

std::atomic<uint64_t> relaysStarted {0};

// Bytes pass through one buffer of the thread, filled and emptied without a
// wait in between (a wait would let another relay of the thread use it).
std::span<uint8_t> passBuffer(size_t most)
{
    thread_local std::array<uint8_t, InputBuffer::kReadSize> buffer;
    return std::span<uint8_t>(buffer.data(), std::min(most, buffer.size()));
}

class StreamRelay final : public StreamServer, public std::enable_shared_from_this<StreamRelay> {
public:
    StreamRelay(std::shared_ptr<ClientConnection> connection, std::shared_ptr<Http2Channel> channel,
                std::unique_ptr<RequestIntake> intake, ForwardTarget target, PoolKey key, bool recorded,
                size_t headBytes, bool requestEnds, std::shared_ptr<Http2Backend> backend)
        : conn_(std::move(connection))
        , channel_(std::move(channel))
        , intake_(std::move(intake))
        , target_(std::move(target))
        , key_(std::move(key))
        , recorded_(recorded)
        , headBytes_(headBytes)
        , backend_(std::move(backend))
        , requestEnds_(requestEnds)
        , responseSink_(responseParser_, intake_->sink.assembler.message(), conn_->server().bodies())
    {
    }

    asio::awaitable<void> run();
    void abortHere() override
    {
        aborted_ = true;
        cancelWait_.emit(asio::cancellation_type::terminal);
        cancelConnect_.emit(asio::cancellation_type::terminal);
        channel_->close();
        closeUpstream();
    }
    void clientEndedHere(const std::string& reason) override
    {
        if (clientEnded_)
            return;
        clientEnded_ = reason;
        // The server is told (CANCEL) and the relay's waits on it end; a
        // connection being made for it goes on (others may wait for it).
        closeUpstream();
        cancelWait_.emit(asio::cancellation_type::terminal);
    }

private:
    struct Failure {
        std::string message;
        bool timeout = false;    // answered 504
        bool clientSide = false; // the client is gone: nobody to answer
        bool refuse = false;     // not processed: the client is told to ask again
    };
    void fail(std::string message, bool clientSide, bool timeout = false)
    {
        if (!failure_)
            failure_ = Failure {std::move(message), timeout, clientSide};
    }
    void closeUpstream()
    {
        if (upstream_.stream)
            upstream_.stream->close();
    }
    const http::RequestHead& head() const { return *intake_->sink.head; }

    void begin();
    void useUpstream(const std::shared_ptr<Http2Backend>& backend);
    // Another stream for a request the server did not process (refused, or
    // its connection ended before it answered): on another HTTP/2
    // connection than the one before, the one being made, or a new one.
    asio::awaitable<void> connectAgain();
    // The request's head to the server: false when it could not go.
    bool sendRequestHead();
    asio::awaitable<void> pumpRequestBody();
    asio::awaitable<void> relayResponse();
    // Interim answers (not 101) pass on to the client as HEADERS of their own.
    void passOnInterim();
    // The final head goes to the client (ending its stream when `ends`).
    void passOnHead(http::ResponseHead&& head, bool ends);
    asio::awaitable<void> finishFailed();

    // The request's end is reported before anything of the response, even
    // when the server answers early.
    void endRequest()
    {
        if (requestEnded_)
            return;
        requestEnded_ = true;
        reporter_->requestEnd();
        reportResponse(false, false);
    }
    void reportResponse(bool startedBefore, bool endedBefore)
    {
        if (!startedBefore && responseStarted_)
            reporter_->newResponse();
        if (!endedBefore && responseEnded_)
            reporter_->responseEnd();
    }
    void responseStarted()
    {
        flow_->markResponseStart();
        responseStarted_ = true;
        if (requestEnded_)
            reportResponse(false, true);
    }
    void responseEnded()
    {
        flow_->markResponseEnd();
        responseEnded_ = true;
        if (requestEnded_)
            reportResponse(true, false);
    }
    // What the incoming side's HTTP/1.1 framing would have added since the
    // last look: the flow counts bytes as the exchange does.
    static int64_t framingSince(const Http2Stream& stream, uint64_t& counted)
    {
        const uint64_t now = stream.incomingFramingBytes();
        return static_cast<int64_t>(now - std::exchange(counted, now));
    }

    const std::shared_ptr<ClientConnection> conn_; // the client's HTTP/2 connection
    const std::shared_ptr<Http2Channel> channel_;
    const std::unique_ptr<RequestIntake> intake_;
    const ForwardTarget target_;
    const PoolKey key_;
    const bool recorded_;
    const size_t headBytes_;
    std::shared_ptr<Http2Backend> backend_; // the stream's connection, until its stream is open
    std::weak_ptr<Http2Backend> used_;      // the connection the stream went on
    const bool requestEnds_;                // with its head: nothing of it follows

    std::shared_ptr<http::Message> request_;
    std::shared_ptr<flow::Flow> flow_;
    std::optional<flow::FlowReporter> reporter_;
    net::Connection upstream_;
    Http2ServerStream* server_ = nullptr;
    http::Http1Parser responseParser_ {http::Http1Parser::Kind::Response};
    ResponseSink responseSink_;
    asio::cancellation_signal cancelWait_;    // ends a wait for a connection another stream makes
    asio::cancellation_signal cancelConnect_; // ends the making of one (the proxy stops)
    bool reported_ = false;                   // newRequest went

    bool pumpDone_ = false;
    bool pumpStopped_ = false; // by the response's end: not a failure of its own
    bool requestEnded_ = false;
    bool responseStarted_ = false;
    bool responseEnded_ = false;
    bool responseBytes_ = false;
    bool answerStarted_ = false; // a head (interim or final) went to the client
    uint64_t uploadFraming_ = 0;
    uint64_t downloadFraming_ = 0;
    bool aborted_ = false;
    std::optional<std::string> clientEnded_;
    std::optional<Failure> failure_;
};

asio::awaitable<void> StreamRelay::run()
{
    auto self = shared_from_this();
    // One frame for the whole relay in the common case (no body to pump):
    // each coroutine a stream starts costs an allocation.
    try {
        begin();
        useUpstream(std::exchange(backend_, nullptr));
        // Asked again once on another connection when the server did not
        // process it, as an exchange does on a kept connection.
        const std::string_view method = head().method;
        const bool retriable = requestEnds_
                               && (method == "GET" || method == "HEAD" || method == "OPTIONS" || method == "TRACE"
                                   || method == "PUT" || method == "DELETE");
        for (bool retried = false;; retried = true) {
            if (retried) {
                co_await connectAgain();
                if (failure_)
                    break;
            }
            try {
                if (sendRequestHead()) {
                    if (requestEnds_) {
                        pumpDone_ = true;
                        endRequest();
                        co_await relayResponse();
                    } else {
                        co_await (pumpRequestBody() && relayResponse());
                    }
                }
            } catch (const std::exception& e) {
                fail(describe(e), false);
            }
            if (!failure_ || retried || !retriable || responseBytes_ || answerStarted_ || aborted_ || clientEnded_)
                break;
            // The stream that was not processed goes, and what it said (its
            // reset code) with it.
            closeUpstream();
            upstream_ = {};
            server_ = nullptr;
            responseSink_.assembler.recordFieldsOf(nullptr);
            failure_.reset();
        }
    } catch (const std::exception& e) {
        // Broken outside an attempt (a stream not opened, a connection not
        // set up): the client is still answered and the flow finished.
        fail(describe(e), false);
    }
    // Whatever broke when the proxy was stopped broke because of that; so
    // with a client that went away meanwhile.
    if (aborted_)
        failure_ = Failure {"the proxy was stopped", false, true};
    else if (clientEnded_ && failure_)
        failure_ = Failure {*clientEnded_, false, true};
    try {
        if (failure_ && flow_)
            co_await finishFailed();
        // Only the steps still missing: a request cut short by an early
        // answer, or a flow that broke before it was reported. A whole one
        // is not looked at again (finish() reads the clock four times).
        if (reporter_ && !(requestEnded_ && responseEnded_))
            reporter_->finish();
    } catch (const std::exception& e) {
        // The stream still closes below, so the client is not left waiting.
        finishFailures.log(runtime::LogLevel::error, "could not finish the flow of an HTTP/2 stream: " + describe(e));
    }
    closeUpstream();
    channel_->close();
}

void StreamRelay::begin()
{
    request_ = intake_->sink.assembler.message();
    flow_ = std::make_shared<flow::Flow>(conn_->sharedClient());
    flow_->setRequest(request_);
    flow_->setRulesModified(false);
    if (recorded_)
        reporter_.emplace(flow_);
    else
        reporter_.emplace(flow::FlowReporter::silent(flow_));
    flow_->setUpgradeRequested(false);
    flow_->addUploaded(static_cast<int64_t>(headBytes_));
}

void StreamRelay::useUpstream(const std::shared_ptr<Http2Backend>& backend)
{
    used_ = backend;
    upstream_ = backend->openStream();
    server_ = static_cast<Http2ServerStream*>(upstream_.stream.get());
    server_->setNative();
    request_->setSentToHttp2Server(true);
    downloadFraming_ = 0;
    // An HTTP/2 server's final head is recorded as it sent it.
    responseSink_.assembler.recordFieldsOf(&server_->receivedHeaders());
    if (!std::exchange(reported_, true)) {
        flow_->setDestination(upstream_.remoteAddress, upstream_.remoteIp);
        flow_->setServerTlsVersion(upstream_.tlsVersion);
        reporter_->newRequest();
    }
}

asio::awaitable<void> StreamRelay::connectAgain()
{
    UpstreamPool& pool = conn_->server().upstreamPool();
    const auto refusedBy = used_.lock();
    std::shared_ptr<Http2Backend> backend = pool.http2For(key_, refusedBy.get());
    const auto executor = conn_->executor();
    // The streams one GOAWAY cut wait for one new connection, not one each.
    std::shared_ptr<PendingConnect> pending;
    if (!backend)
        pending = pool.pendingConnect(key_);
    if (pending) {
        try {
            co_await asio::co_spawn(executor, pending->wait(),
                                    asio::bind_cancellation_slot(cancelWait_.slot(), asio::use_awaitable));
        } catch (const std::exception& e) {
            fail(describe(e), aborted_ || clientEnded_);
            co_return;
        }
        if (aborted_ || clientEnded_) {
            fail("ended", true);
            co_return;
        }
        backend = pool.http2For(key_, refusedBy.get());
        if (!backend && pending->error) {
            fail(*pending->error, false, pending->timedOut);
            co_return;
        }
    }
    // A server that chose HTTP/1.1 is an exchange's to serve: the client is
    // told to ask again, and its next stream goes to one.
    const auto refuse = [&] {
        fail("the server no longer speaks HTTP/2", false);
        failure_->refuse = true;
    };
    if (!backend && pool.answersHttp1(key_)) {
        refuse();
        co_return;
    }
    if (backend) {
        useUpstream(backend);
        co_return;
    }
    // Ended whatever happens: the waiters for it must look again.
    ConnectClaim claim(pool);
    claim.pending = pool.beginConnect(key_, executor);
    net::Connection made;
    std::optional<std::string> error;
    bool timedOut = false;
    try {
        // Only a stopping proxy cancels it: others may wait for it, and a
        // connection made after the client went is still kept.
        made = co_await asio::co_spawn(executor, net::connect(connectRequestFor(target_, key_)),
                                       asio::bind_cancellation_slot(cancelConnect_.slot(), asio::use_awaitable));
    } catch (const net::ConnectError& e) {
        error = e.what();
        timedOut = e.kind == net::ConnectErrorKind::timeout;
    } catch (const std::exception& e) {
        error = describe(e);
    }
    if (aborted_) {
        if (made.stream)
            made.stream->close();
        fail("ended", true);
        co_return;
    }
    if (error) {
        if (claim.pending) {
            claim.pending->error = error;
            claim.pending->timedOut = timedOut;
        }
        fail(*error, clientEnded_.has_value(), timedOut);
        co_return;
    }
    if (made.tlsVersion != 0)
        pool.noteChoice(key_, made.http2);
    const bool priorKnowledge = !target_.tls && !made.viaHttpProxy;
    const bool http2 = made.http2 || priorKnowledge;
    if (http2) {
        backend = std::make_shared<Http2Backend>(std::move(made), target_.tls ? "https" : "http",
                                                 conn_->server().deadlines().http2ServerIdle,
                                                 refusedBy ? refusedBy->serverStreamLimit() : std::nullopt);
        pool.addHttp2(key_, backend);
        asio::co_spawn(executor, backend->run(), asio::detached);
    } else {
        // The server chose HTTP/1.1 this time: kept for the exchanges.
        pool.put(key_, std::move(made));
    }
    if (clientEnded_) {
        fail("ended", true);
        co_return;
    }
    if (!http2) {
        refuse();
        co_return;
    }
    useUpstream(backend);
}

bool StreamRelay::sendRequestHead()
{
    UpstreamHeadOptions options;
    options.chunked = intake_->parser.framing() == http::Http1Parser::Framing::Chunked;
    if (upstream_.viaHttpProxy) {
        options.target = target_.absoluteTarget;
        options.proxyAuthorization = upstream_.proxyAuthorization;
    } else {
        options.target = target_.originTarget;
    }
    options.host = forwardedHost(head(), target_, conn_->tunnel().has_value(), false);
    try {
        server_->sendHead(upstreamRequest(head(), options), requestEnds_);
    } catch (const std::exception& e) {
        fail(describeIn("could not send the request to the server: ", e), false);
        return false;
    }
    return true;
}

asio::awaitable<void> StreamRelay::pumpRequestBody()
{
    RequestSink& sink = intake_->sink;
    Http2Channel& client = *channel_;
    try {
        for (;;) {
            if (server_->outgoingBytes() > Http2Stream::kHeld) {
                // The server's window decides how fast the body goes: the
                // client's bytes are not read (nor its window given back)
                // meanwhile.
                const net::OpEnd wrote = co_await server_->writeWithin({}, timeouts::write);
                if (wrote != net::OpEnd::done)
                    throw TimeoutError("timed out writing to a peer that stopped reading");
            }
            const std::span<uint8_t> buffer = passBuffer(SIZE_MAX);
            const std::optional<size_t> n = client.readNow(buffer);
            if (!n) {
                if (client.failedWith())
                    throw StreamEnded(*client.failedWith());
                const net::OpEnd waited = co_await client.waitReadableWithin(timeouts::requestBody);
                if (waited == net::OpEnd::stopped)
                    break;
                if (waited == net::OpEnd::timedOut) {
                    fail("timed out waiting for the request body", true);
                    closeUpstream();
                    co_return;
                }
                continue;
            }
            flow_->addUploaded(static_cast<int64_t>(*n) + framingSince(client, uploadFraming_));
            if (*n == 0) {
                if (auto trailers = client.takeIncomingTrailers(); !trailers.empty())
                    sink.onTrailers(std::move(trailers));
                if (!sink.complete) {
                    sink.assembler.onMessageComplete();
                    sink.complete = true;
                }
                server_->endBody(sink.trailers);
                pumpDone_ = true;
                break;
            }
            const std::span<const uint8_t> bytes = buffer.first(*n);
            sink.assembler.onBodyData(bytes);
            server_->appendBody(bytes);
        }
    } catch (const std::exception& e) {
        if (!pumpDone_) {
            // The server may have answered and closed; the response side
            // tells. A client that went is said at the end.
            if (!client.failedWith() && !server_->failedWith() && !pumpStopped_ && !responseSink_.complete)
                fail(describeIn("could not send the request body to the server: ", e), false);
            else if (client.failedWith())
                fail(describeIn("the client connection failed: ", e), true);
            closeUpstream();
        }
    }
    // Sent whole, or cut short because the server answered without it (a
    // write waiting for the server's window ends then by an exception).
    if (!failure_)
        endRequest();
}

void StreamRelay::passOnInterim()
{
    for (http::ResponseHead& interim : server_->takeInterim()) {
        if (interim.status == 101)
            continue;
        answerStarted_ = true;
        channel_->sendHead(clientResponse(std::move(interim), ClientHeadOptions()), false);
    }
}

void StreamRelay::passOnHead(http::ResponseHead&& head, bool ends)
{
    ResponseSink& rs = responseSink_;
    noteAltSvc(*flow_, head.headers);
    flow_->setResponse(rs.assembler.message());
    responseStarted();
    ClientHeadOptions options;
    options.chunked = responseParser_.framing() == http::Http1Parser::Framing::Chunked;
    answerStarted_ = true;
    channel_->sendHead(clientResponse(std::move(head), options), ends);
}

asio::awaitable<void> StreamRelay::relayResponse()
{
    ResponseSink& rs = responseSink_;
    Http2Channel& client = *channel_;
    try {
        // Until the server's final head is there (in this frame: a
        // coroutine of its own would cost an allocation a stream).
        size_t headBytes = 0;
        std::optional<http::ResponseHead> fields;
        for (;;) {
            passOnInterim();
            if ((fields = server_->takeAnswerHead(headBytes)))
                break;
            if (const auto& failed = server_->failedWith()) {
                fail(*failed, false);
                throw StreamEnded("failed");
            }
            if (server_->incomingOver()) {
                fail("the server closed the connection without answering", false);
                throw StreamEnded("failed");
            }
            const net::OpEnd waited = co_await server_->waitReadableWithin(timeouts::response);
            if (waited != net::OpEnd::done) {
                fail("the server did not answer within 5 minutes", false, true);
                throw StreamEnded("failed");
            }
        }
        // Checked by the HTTP/2 session on the way in: only counted against
        // the parser's bounds here.
        const http::ParserLimits& limits = responseParser_.limits();
        const bool checked = fields->headers.size() <= limits.maxHeaderFields && headBytes <= limits.maxHeadBytes;
        responseParser_.setRequestMethod(head().method);
        responseParser_.takeHead(std::move(*fields), rs, checked);
        responseBytes_ = true;
        flow_->addDownloaded(static_cast<int64_t>(headBytes) + framingSince(*server_, downloadFraming_));
        if (rs.error) {
            fail("the server sent an invalid response: " + rs.error->message, false);
            throw StreamEnded("failed");
        }
        if (rs.complete) {
            // Complete with its head (HEAD, 204, a length of 0): the stream's
            // end and trailers are awaited before the head goes, and what the
            // server sends past the answer does not matter any more.
            if (!server_->incomingOver())
                co_await server_->waitIncomingEnd(timeouts::response);
            if (auto trailers = server_->takeIncomingTrailers(); !trailers.empty()) {
                rs.onTrailers(std::move(trailers));
                client.sendTrailers(rs.trailers);
            }
            passOnHead(std::move(*rs.head), rs.trailers.empty());
            if (!rs.trailers.empty())
                client.endAnswer();
        } else {
            passOnHead(std::move(*rs.head), server_->incomingDone());
        }
        bool ended = rs.complete || client.answered();
        while (!ended) {
            if (client.writeRoom() == 0) {
                // The client's window, and the room its connection gives
                // answers, decide how fast the server is read.
                const net::OpEnd wrote = co_await client.writeWithin({}, timeouts::write);
                if (wrote != net::OpEnd::done)
                    throw TimeoutError("timed out writing to a peer that stopped reading");
            }
            const std::span<uint8_t> buffer = passBuffer(client.writeRoom());
            const std::optional<size_t> n = server_->readNow(buffer);
            if (!n) {
                if (const auto& failed = server_->failedWith()) {
                    fail(*failed, false);
                    break;
                }
                const net::OpEnd waited = co_await server_->waitReadableWithin(timeouts::response);
                if (waited != net::OpEnd::done) {
                    fail("the server stopped sending the response for 5 minutes", false);
                    break;
                }
                continue;
            }
            flow_->addDownloaded(static_cast<int64_t>(*n) + framingSince(*server_, downloadFraming_));
            if (*n == 0) {
                if (auto trailers = server_->takeIncomingTrailers(); !trailers.empty()) {
                    rs.onTrailers(std::move(trailers));
                    client.sendTrailers(rs.trailers);
                }
                client.endAnswer();
                ended = true;
                break;
            }
            const std::span<const uint8_t> bytes = buffer.first(*n);
            if (!rs.complete)
                rs.assembler.onBodyData(bytes);
            client.appendAnswer(bytes);
        }
        if (ended && !failure_) {
            if (!rs.complete) {
                rs.assembler.onMessageComplete();
                rs.complete = true;
            }
            responseEnded();
        }
    } catch (const TimeoutError&) {
        fail("timed out writing the response to the client", true);
    } catch (const std::exception& e) {
        if (!failure_) {
            if (channel_->failedWith())
                fail(describeIn("the client connection failed: ", e), true);
            else
                fail(describeIn(responseBytes_ ? "the connection to the server failed during the response: "
                                               : "the connection to the server failed: ",
                                e),
                     false);
        }
    }
    if (!pumpDone_) {
        // The server answered before it had the whole request (or gave up):
        // the rest of it is not read, and a write waiting on the server's
        // window ends.
        pumpStopped_ = true;
        channel_->stopReading();
        closeUpstream();
    }
}

asio::awaitable<void> StreamRelay::finishFailed()
{
    // A server's RST_STREAM reaches the client as itself (REFUSED_STREAM
    // lets it ask again, CANCEL stays CANCEL).
    std::optional<uint32_t> serverReset;
    if (failure_->refuse)
        serverReset = NGHTTP2_REFUSED_STREAM;
    else if (server_)
        serverReset = server_->resetCode();
    closeUpstream();
    flow_->setError(failure_->message);
    if (serverReset && !failure_->clientSide) {
        channel_->resetWith(*serverReset);
    } else if (!answerStarted_ && !failure_->clientSide) {
        // The client still waits for an answer: it gets one that says what
        // happened, and the flow records that answer.
        const std::string wire = serverFailureAnswer(failure_->message, failure_->timeout, head().method == "HEAD");
        if (!flow_->response()) {
            auto parsed = http::parseMessage(http::Message::Kind::response, wire, request_.get(), 0,
                                             conn_->server().bodies());
            flow_->setResponse(parsed.message);
        }
        try {
            channel_->leaveNative();
            co_await writeAll(*channel_, wire);
        } catch (const std::exception& e) {
            // The flow has the answer and the failure; only the client missed it.
            finishFailures.log(runtime::LogLevel::debug,
                               "could not tell the client of an HTTP/2 stream why it failed: " + describe(e));
        }
    }
    reporter_->finish();
}

} // namespace

std::shared_ptr<StreamServer> startStreamRelay(const std::shared_ptr<ClientConnection>& connection,
                                               const std::shared_ptr<Http2Channel>& channel,
                                               std::unique_ptr<RequestIntake>& intake, ForwardTarget& target,
                                               size_t headBytes, bool requestEnds)
{
    const RequestSink& sink = intake->sink;
    const http::RequestHead& head = *sink.head;
    // The tunnel's first request takes the connection its CONNECT made.
    if (connection->hasPrepared() || isUpgradeRequest(head)
        || http::headerHasToken(head.headers, "Expect", "100-continue"))
        return nullptr;
    // Inside a tunnel a request without Host gets its URL from the exchange.
    if (connection->tunnel() && !http::findHeader(head.headers, "Host"))
        return nullptr;
    // Rules are chosen per request: any that could act on it, or settings
    // beyond recording and the certificate check, leave it to the exchange.
    const auto book = connection->rules().current();
    bool recorded = true;
    bool verify = true;
    std::string host = net::normalizeHost(target.host);
    if (!book->empty()) {
        const rules::GeneralRules& general = book->general();
        if (book->testsApps() || general.contentMapping || general.dnsOverride)
            return nullptr;
        const rules::RequestFacts facts = requestFacts(sink.assembler.message()->uri->string(), target, host,
                                                       connection->clientAddress());
        if (!book->rulesFor(facts).empty())
            return nullptr;
        if (general.logging)
            recorded = general.logging->records(facts);
        if (general.certificates)
            verify = !general.certificates->resolve(facts).ignores(host, target.port);
    }
    PoolKey key {std::move(host),
                 target.port,
                 target.tls,
                 target.sni,
                 std::string(),
                 verify,
                 true,
                 net::currentUpstreamConfig(),
                 &connection->executor().context()};
    // Streams an exchange opened but has not sent yet would be overtaken.
    auto backend = connection->server().upstreamPool().http2For(key);
    if (!backend || backend->unsent() > 0)
        return nullptr;
    // Nothing reaches the client before its process is known: the first
    // flows of a connection wait for it in their exchanges.
    connection->sharedClient();
    if (connection->clientOwnerPending())
        return nullptr;
    channel->setNative();
    auto relay = std::make_shared<StreamRelay>(connection, channel, std::move(intake), std::move(target),
                                               std::move(key), recorded, headBytes, requestEnds, std::move(backend));
    asio::co_spawn(connection->executor(), relay->run(), [relay](const std::exception_ptr&) {});
    relaysStarted.fetch_add(1, std::memory_order_relaxed);
    return relay;
}

uint64_t streamRelaysStarted()
{
    return relaysStarted.load(std::memory_order_relaxed);
}

} // namespace ostra::proxy
