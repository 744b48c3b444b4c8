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
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace ostra::proxy {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

RequestSink::RequestSink(const http::Http1Parser& parser, const std::string& scheme, http::BodyStore& bodies)
    : parser(parser), assembler(http::Message::Kind::request, bodies, http::bodyRecordLimit(), scheme)
{
}

void RequestSink::onRequestHead(http::RequestHead&& h)
{
    head = std::move(h);
    assembler.onRequestHead(*head);
}

void RequestSink::onBodyData(std::span<const uint8_t> data)
{
    assembler.onBodyData(data);
    if (parser.framing() == http::Http1Parser::Framing::Chunked)
        appendChunk(out, data);
    else
        out.insert(out.end(), data.begin(), data.end());
}

void RequestSink::onTrailers(std::vector<http::HeaderField>&& fields)
{
    if (const auto& message = assembler.message())
        message->setTrailers(fields);
    trailers = std::move(fields);
}

void RequestSink::onMessageComplete()
{
    assembler.onMessageComplete();
    if (parser.framing() == http::Http1Parser::Framing::Chunked)
        appendLastChunk(out, trailers);
    complete = true;
}

void RequestSink::onError(const http::ParseError& e)
{
    assembler.onError(e);
    error = e;
}

ResponseSink::ResponseSink(const http::Http1Parser& parser, std::shared_ptr<const http::Message> request,
                           http::BodyStore& bodies)
    : parser(parser), assembler(http::Message::Kind::response, bodies, http::bodyRecordLimit())
{
    assembler.setRequest(std::move(request));
}

ResponseSink::~ResponseSink() = default;

void ResponseSink::onResponseHead(http::ResponseHead&& h)
{
    if (h.status < 200 && h.status != 101) {
        interim.push_back(std::move(h));
        return;
    }
    head = std::move(h);
    const http::ResponseHead& kept = *head;
    serverCloses = http::headerHasToken(kept.headers, "Connection", "close");
    const bool mayHaveBody = kept.status != 101 && kept.status != 204 && kept.status != 304
                             && parser.framing() != http::Http1Parser::Framing::None;
    const bool fits = !kept.bodyLength || *kept.bodyLength <= kBodyEditLimit;
    // Only chunked framing is undone here: another transfer coding stays on
    // the bytes, which no edit could read.
    bool plainFraming = true;
    for (const auto& field : kept.headers)
        if (equalsAsciiCaseInsensitive(field.name, "Transfer-Encoding"))
            plainFraming = plainFraming && equalsAsciiCaseInsensitive(trimOws(field.value), "chunked");
    assembler.onResponseHead(kept);
    const auto& message = assembler.message();
    capturing = captureRequested && mayHaveBody && fits && plainFraming && !(message && message->events);
    if (undoTransferCodings && !plainFraming && mayHaveBody)
        startTransferDecoding(*head);
}

void ResponseSink::startTransferDecoding(http::ResponseHead& head)
{
    // The codings in the order applied; chunked, last, is the parser's.
    std::vector<std::string_view> applied;
    std::string written;
    for (const auto& field : head.headers) {
        if (!equalsAsciiCaseInsensitive(field.name, "Transfer-Encoding"))
            continue;
        written += (written.empty() ? "" : ", ") + field.value;
        forEachListElement(field.value, [&](std::string_view coding) {
            if (!coding.empty())
                applied.push_back(coding);
        });
    }
    if (!applied.empty() && equalsAsciiCaseInsensitive(applied.back(), "chunked"))
        applied.pop_back();
    const std::string refusal = "the server's transfer coding \"" + written
                                + "\" cannot be undone for an HTTP/2 client";
    std::string codings;
    for (const std::string_view coding : applied) {
        // Chunked under another coding: no decoder of ours undoes it.
        if (equalsAsciiCaseInsensitive(coding, "chunked")) {
            transferCodingError = refusal;
            return;
        }
        codings.append(codings.empty() ? "" : ", ").append(coding);
    }
    try {
        const std::vector<ContentCoding> undone = parseContentEncoding(codings);
        if (undone.empty())
            return;
        transferDecoder = std::make_unique<DecodingChain>(undone, std::numeric_limits<size_t>::max());
        // The length, if any, was the coded body's.
        removeField(head.headers, "Content-Length");
    } catch (const std::exception&) {
        transferCodingError = refusal;
    }
}

void ResponseSink::passOn(std::span<const uint8_t> data)
{
    if (rechunk && parser.framing() == http::Http1Parser::Framing::Chunked)
        appendChunk(out, data);
    else
        out.insert(out.end(), data.begin(), data.end());
}

void ResponseSink::onBodyData(std::span<const uint8_t> data)
{
    assembler.onBodyData(data);
    if (capturing) {
        captured.append(reinterpret_cast<const char*>(data.data()), data.size());
        if (captured.size() <= kBodyEditLimit)
            return;
        // Too large to edit: what was held goes on as it came.
        capturing = false;
        const std::span<const uint8_t> held(reinterpret_cast<const uint8_t*>(captured.data()), captured.size());
        if (rechunk && parser.framing() == http::Http1Parser::Framing::Chunked)
            appendChunk(out, held);
        else
            out.insert(out.end(), held.begin(), held.end());
        captured = std::string();
        return;
    }
    if (transferCodingError)
        return;
    if (transferDecoder) {
        coded.insert(coded.end(), data.begin(), data.end());
        return;
    }
    passOn(data);
}

void ResponseSink::passOnDecoded(std::span<const uint8_t> data)
{
    decodedThisSlice_ += data.size();
    if (decodedThisSlice_ > kDecodedPerSlice)
        throw std::length_error("1 KiB of it expands past 4 MiB");
    passOn(data);
}

void ResponseSink::decodeSlice()
{
    decodedThisSlice_ = 0;
    const auto sink = [this](std::span<const uint8_t> piece) { passOnDecoded(piece); };
    try {
        const size_t n = std::min(coded.size(), kCodedSlice);
        if (n > 0) {
            transferDecoder->push(std::span<const uint8_t>(coded).first(n), sink);
            coded.erase(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(n));
        }
        if (coded.empty() && codedEnded) {
            codedEnded = false;
            if (transferDecoder->finish(sink) != DecodingChain::End::complete)
                transferCodingError = "the server's transfer coding could not be undone: its data ended early";
            else
                endAnswer();
        }
    } catch (const std::exception& e) {
        transferCodingError = std::string("the server's transfer coding could not be undone: ") + e.what();
    }
    if (transferCodingError)
        coded = {};
}

void ResponseSink::onTrailers(std::vector<http::HeaderField>&& fields)
{
    if (const auto& message = assembler.message())
        message->setTrailers(fields);
    trailers = std::move(fields);
}

void ResponseSink::onMessageComplete()
{
    assembler.onMessageComplete();
    if (transferDecoder) {
        // Ends once the held slices were undone (see decodeSlice).
        codedEnded = !transferCodingError;
        return;
    }
    endAnswer();
}

void ResponseSink::endAnswer()
{
    if (!capturing && rechunk && parser.framing() == http::Http1Parser::Framing::Chunked)
        appendLastChunk(out, trailers);
    complete = true;
}

void ResponseSink::onError(const http::ParseError& e)
{
    assembler.onError(e);
    error = e;
}

namespace {

// Whether a Transfer-Encoding names a coding other than chunked.
bool codedBesideChunked(const std::vector<http::HeaderField>& headers)
{
    bool coded = false;
    for (const auto& field : headers) {
        if (equalsAsciiCaseInsensitive(field.name, "Transfer-Encoding"))
            forEachListElement(field.value, [&](std::string_view coding) {
                coded = coded || (!coding.empty() && !equalsAsciiCaseInsensitive(coding, "chunked"));
            });
    }
    return coded;
}

// Bodies moved by splice: only a rest worth a pipe, in pieces of the pipe's size.
constexpr uint64_t kSpliceAtLeast = 256 * 1024;
constexpr size_t kSplicePiece = 1024 * 1024;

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
        try {
            if (reporter_) {
                flow_->setError(message);
                reporter_->finish();
            }
        } catch (...) {
        }
    }

private:
    // How far the exchange got with the client's answer. Before anything
    // went out a failure can still be answered (502/504); after the final
    // head only the connection can be closed.
    enum class State {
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

    void fail(std::string message, bool clientSide, bool timeout = false)
    {
        if (!failure_)
            failure_ = Failure {std::move(message), timeout, clientSide};
    }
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
    // No server connection: the one funnel for every way connecting fails.
    asio::awaitable<bool> connectFailed(const std::string& message, bool timeout);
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
        return h2Client_ && !requestTrailersTaken_ && parser_.framing() != http::Http1Parser::Framing::Chunked;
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
    // States only move on.
    void advance(State state)
    {
        if (state > state_)
            state_ = state;
    }
    bool answerStarted() const { return state_ >= State::interimSent; }
    asio::awaitable<bool> finishFailed();
    // The request's end is reported before anything of the response, even
    // when the server answers early; the response's time marks are taken
    // when it happens.
    void endRequest()
    {
        if (requestEnded_)
            return;
        requestEnded_ = true;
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
        if (requestEnded_)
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
    State state_ = State::connecting;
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
    bool requestTrailersTaken_ = false;
    bool answerTrailersTaken_ = false;
    InputBuffer upstreamInput_;
    http::Http1Parser responseParser_ {http::Http1Parser::Kind::Response};
    ResponseSink responseSink_;

    Event continueDecided_; // continue_ is no longer undecided
    Event ownContinueWritten_;
    Pump pump_ = Pump::running;
    Event pumpDone_;                // the request body pump returned, however it ended
    bool requestEnded_ = false;     // the request's end was reported
    bool responseBytes_ = false;    // the server sent something
    bool keepClient_ = false;       // the client connection can carry another request
    bool dropResponseBody_ = false; // a rule made the answer bodiless
    std::optional<Failure> failure_;
};

asio::awaitable<bool> Exchange::run()
{
    book_ = rules::LiveRules::shared().current();
    // Nothing to wait for unless a pattern names an app.
    if (!book_->empty() && book_->testsApps()) {
        conn_.sharedClient(); // starts the lookup when this is the first flow
        co_await conn_.awaitClientOwner();
    }
    chooseRules();
    begin();
    // Before the rules' own answer too, as before connecting.
    if (rules_.requestDelay.count() > 0)
        co_await conn_.pause(rules_.requestDelay);
    if (rules_.answer) {
        // A failed first attempt at the server was for this request only: a
        // later one must try the server again, not fail with a stale time-out.
        (void)conn_.takePreparedFailure();
        // As before forwarding: once answered, the client may close, and its
        // process can no longer be found by its connection.
        if (conn_.clientOwnerPending())
            co_await conn_.awaitClientOwner();
        const bool goOn = co_await answerLocally();
        co_return goOn;
    }
    // Connect and forward, once more on a new connection when a kept one
    // turned out closed.
    for (bool retried = false;; retried = true) {
        // Members, not locals: run's frame stays small.
        co_await connectUpstream(retried);
        if (connected_.http2Only)
            co_await offerHttp2Instead();
        Connected& connected = connected_;
        // The client's process is sought meanwhile; nothing reaches the
        // client before it is found (or given up on).
        if (conn_.clientOwnerPending())
            co_await conn_.awaitClientOwner();
        // Reset (or gone) while the connection was made: nothing goes out
        // on it, a cancelled upload least of all.
        if (const auto& reason = conn_.clientEnded(); reason && !connected.clientGone) {
            if (connected.connection)
                connected.connection->stream->close();
            fail(*reason, true);
            co_return co_await finishFailed();
        }
        if (connected.clientGone) {
            fail(*connected.error, true);
            co_return co_await finishFailed();
        }
        if (connected.error) {
            const bool goOn = co_await connectFailed(*connected.error, connected.timedOut);
            co_return goOn;
        }
        if ((rules_.destinationChanged || !dnsAddress_.empty()) && leadsToThisProxy(*connected.connection)) {
            // The request would come back to us, again and again.
            connected.connection->stream->close();
            rules_.answer = loopAnswer(target_.authority);
            const bool goOn = co_await answerLocally();
            co_return goOn;
        }
        useUpstream(std::move(*connected.connection));
        const Outcome outcome = co_await attempt(connected.reused);
        if (outcome != Outcome::retry || retried)
            break;
        resetForRetry();
    }
    // Whatever broke when the listeners were stopped broke because of that;
    // so with a client that went away meanwhile.
    if (conn_.isAborted())
        failure_ = Failure {"the proxy was stopped", false, true};
    else if (const auto& reason = conn_.clientEnded(); failure_ && reason)
        failure_ = Failure {*reason, false, true};
    if (failure_)
        co_return co_await finishFailed();
    if (state_ == State::switched) {
        co_await relayTunnel();
        co_return false;
    }
    co_return reuseConnections();
}

void Exchange::chooseRules()
{
    request_ = sink_.assembler.message();
    // Inside a tunnel a request without Host still belongs to the CONNECT's
    // server; its URL says so.
    if (conn_.tunnel() && !http::findHeader(head_.headers, "Host")) {
        Uri::RequestContext context;
        context.method = head_.method;
        context.host = target_.authority;
        context.scheme = conn_.scheme();
        request_->uri = Uri::fromRequestTarget(head_.target, context);
    }
    if (book_->empty())
        return;
    // The received message stays alive with the sink, whatever the rules
    // make of request_.
    const std::string_view url = request_->uri->string();
    const std::string host = net::normalizeHost(target_.host);
    rules::RequestFacts facts = requestFacts(url, target_, host, conn_.clientAddress());
    if (book_->testsApps()) {
        if (const flow::ClientInfo* client = conn_.clientIfKnown()) {
            facts.app = client->processName;
            facts.rootApp = client->rootProcessName;
        }
    }
    const rules::GeneralRules& general = book_->general();
    if (general.logging)
        recorded_ = general.logging->records(facts);
    if (general.contentMapping) {
        const rules::ContentMappings& mappings = general.contentMapping->resolve(facts);
        if (auto kind = mappings.requestKind(url))
            requestMapping_ = contentKindValue(*kind);
        if (auto kind = mappings.responseKind(url))
            responseMapping_ = contentKindValue(*kind);
    }
    const std::vector<const rules::Rule*> matched = book_->rulesFor(facts);
    if (!matched.empty()) {
        RuleRequest request = makeRuleRequest(head_.method, std::string(facts.scheme), target_.host, target_.port,
                                              target_.originTarget, head_.headers);
        rules_ = applyRequestRules(matched, request);
        recorded_ = recorded_ && !rules_.hide;
        if (rules_.modified)
            adoptRuleRequest(request);
        // A body edit needs the whole body: the server's is held back (a
        // HEAD answer has none).
        responseSink_.captureRequested = hasBodyActions(rules_.responseActions) && head_.method != "HEAD";
    }
    // Certificates and addresses go by the server the request now goes to.
    const std::string destination = net::normalizeHost(target_.host);
    if (general.certificates)
        verifyCertificate_ = !general.certificates->resolve(facts).ignores(destination, target_.port);
    if (general.dnsOverride)
        dnsAddress_ = general.dnsOverride->resolve(facts).addressFor(destination, target_.port).value_or("");
}

void Exchange::adoptRuleRequest(const RuleRequest& request)
{
    target_.tls = request.scheme == "https";
    target_.defaultPort = request.defaultPort();
    if (rules_.destinationChanged) {
        target_.host = request.host;
        target_.port = request.port;
        // The server's own name is asked for, not the tunnel's.
        target_.sni.clear();
    }
    target_.authority = request.authority();
    target_.originTarget = request.path == "*" ? std::string("*") : request.pathAndQuery();
    target_.absoluteTarget = request.url();
    head_.headers = request.headers;
    head_.target = request.url();
    // The request as it goes out is the flow's; its body is the client's,
    // still arriving.
    std::string wire = head_.method + " " + request.url()
                       + (head_.versionMinor == 0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
    for (const auto& field : request.headers)
        wire += field.name + ": " + field.value + "\r\n";
    wire += "\r\n";
    try {
        auto parsed = http::parseMessage(http::Message::Kind::request, wire, nullptr, 0, conn_.server().bodies());
        parsed.message->body = request_->body.share(request_);
        request_ = std::move(parsed.message);
        responseSink_.assembler.setRequest(request_);
    } catch (const std::exception&) {
        // A head our parser would not read back: the one received stays
        // the record.
    }
}

void Exchange::begin()
{
    if (requestMapping_)
        request_->contentMapping.store(requestMapping_);
    flow_ = std::make_shared<flow::Flow>(conn_.sharedClient());
    flow_->setRequest(request_);
    flow_->setRulesModified(rules_.modified);
    if (recorded_)
        reporter_.emplace(flow_);
    else
        reporter_.emplace(flow::FlowReporter::silent(flow_));
    if (!rules_.matched.empty())
        runtime::log(runtime::LogLevel::debug, "Rules.Evaluation",
                     "flow " + har::uuidString(flow_->id()) + " "
                         + std::string(sink_.assembler.message()->uri->string()) + ": " + ruleNames(rules_.matched));
    upgrade_ = isUpgradeRequest(head_);
    flow_->setUpgradeRequested(upgrade_);
    flow_->addUploaded(static_cast<int64_t>(headBytes_));
    clientKeepAlive_ = clientWantsKeepAlive(head_);
    expectContinue_ = head_.versionMinor >= 1 && http::headerHasToken(head_.headers, "Expect", "100-continue")
                      && requestHasBody() && !sink_.complete;
    key_ = PoolKey {net::normalizeHost(target_.host),
                    target_.port,
                    target_.tls,
                    target_.sni,
                    dnsAddress_,
                    verifyCertificate_,
                    conn_.isHttp2Stream(),
                    net::currentUpstreamConfig(),
                    &conn_.executor().context()};
    // A server known to take only h2 is offered it at once; the client
    // still gets HTTP/1.1.
    if (!key_.offeredHttp2 && target_.tls && !upgrade_ && conn_.server().upstreamPool().speaksOnlyHttp2(key_))
        key_.offeredHttp2 = true;
}

net::ConnectRequest Exchange::connectRequest() const
{
    return connectRequestFor(target_, key_);
}

asio::awaitable<void> Exchange::connectUpstream(bool fresh)
{
    Connected& connected = connected_;
    connected = Connected {};
    UpstreamPool& pool = conn_.server().upstreamPool();
    // Asked again after a refused stream: not on the connection that refused
    // it (one that sent GOAWAY takes no stream anyway).
    const auto refusedBy = std::exchange(h2Connection_, {}).lock();
    const auto shareHttp2 = [&](const std::shared_ptr<Http2Backend>& backend) {
        h2Connection_ = backend;
        connected.connection = backend->openStream();
        connected.reused = true;
    };
    // A server that may choose HTTP/2 gets one new connection at a time per
    // key: the others wait for it and share it when it becomes HTTP/2. One
    // known to choose HTTP/1.1 is not waited for.
    ConnectClaim claim(pool);
    const auto claimConnect = [&] {
        if (key_.offeredHttp2 && !claim.pending && !pool.answersHttp1(key_))
            claim.pending = pool.beginConnect(key_, conn_.executor());
    };
    bool madeHere = false; // a new connection, its server's choice seen here
    if (!fresh) {
        // The first request of a decrypted tunnel goes over the connection
        // its CONNECT made; should that have ended meanwhile, a new one is
        // made as usual. A refused certificate or a time-out would only
        // repeat itself on a new one.
        std::optional<net::Connection> prepared = conn_.takePreparedUpstream();
        const auto preparedFailure = conn_.takePreparedFailure();
        // Made for the tunnel's server, which the rules turned away from, or
        // secured unchecked while the rules now want the certificate checked.
        const bool unfit = rules_.destinationChanged
                           || (verifyCertificate_ && conn_.preparedUnverified() && prepared
                               && prepared->tlsVersion != 0);
        if (prepared && unfit) {
            prepared->stream->close();
            prepared.reset();
        }
        if (preparedFailure && !rules_.destinationChanged
            && (preparedFailure->timedOut || (preparedFailure->certificateRefused && verifyCertificate_))) {
            // Securing it for the client's handshake failed so: a new
            // connection would fail alike.
            connected.error = preparedFailure->error;
            connected.timedOut = preparedFailure->timedOut;
        }
        if (prepared) {
            try {
                // Secured already when the client's handshake asked the
                // server first.
                if (target_.tls && prepared->tlsVersion == 0) {
                    // A kept secured one spares the handshake.
                    if (auto kept = pool.take(key_)) {
                        prepared->stream->close();
                        connected.connection = std::move(kept);
                    } else {
                        claimConnect();
                        auto securing = net::startTls(std::move(*prepared), connectRequest());
                        connected.connection = co_await conn_.connectUpstream(std::move(securing));
                        madeHere = true;
                    }
                } else if (prepared->http2 && !key_.offeredHttp2 && upgrade_) {
                    // Secured offering h2, as the server refused HTTP/1.1
                    // alone before, and it chose h2, which carries no
                    // upgrade: a new connection offers HTTP/1.1 alone,
                    // which it may take now (a refusal says why).
                    prepared->stream->close();
                } else {
                    // Shared with the key's other exchanges as an HTTP/2
                    // client's would be.
                    if (prepared->http2)
                        key_.offeredHttp2 = true;
                    connected.connection = std::move(prepared);
                }
                connected.reused = connected.connection.has_value();
            } catch (const net::ConnectError& e) {
                if (e.certificateRefused || e.kind == net::ConnectErrorKind::timeout) {
                    connected.error = e.what();
                    connected.timedOut = e.kind == net::ConnectErrorKind::timeout;
                } else if (refusesHttp11(e)) {
                    connected.error = e.what();
                    connected.http2Only = true;
                }
            } catch (const std::exception&) {
            }
        }
    }
    if (!connected.connection && !connected.error && key_.offeredHttp2) {
        if (const auto backend = pool.http2For(key_, refusedBy.get()))
            shareHttp2(backend);
    }
    if (!fresh && !connected.connection && !connected.error) {
        connected.connection = pool.take(key_);
        connected.reused = connected.connection.has_value();
    }
    // Waited for once: after an HTTP/1.1 answer the waiters each make their
    // own at once, as before, rather than one after the other. Streams asked
    // again after a GOAWAY wait alike: it cut them all at once.
    if (!connected.connection && !connected.error && key_.offeredHttp2 && !claim.pending) {
        if (const auto pending = pool.pendingConnect(key_)) {
            try {
                co_await conn_.awaitOthersConnect(pending);
                if (const auto backend = pool.http2For(key_, refusedBy.get())) {
                    shareHttp2(backend);
                } else if (pending->error) {
                    connected.error = pending->error;
                    connected.timedOut = pending->timedOut;
                }
            } catch (const StreamEnded& e) {
                connected.error = e.what();
                connected.clientGone = true;
            } catch (const net::ConnectError& e) {
                connected.error = e.what();
            } catch (const std::exception& e) {
                connected.error = describe(e);
            }
        }
    }
    if (connected.connection && conn_.isAborted()) {
        // Stopped before anything went out: it never does.
        connected.connection->stream->close();
        connected.connection.reset();
    }
    if (!connected.connection && !connected.error) {
        claimConnect();
        try {
            auto connecting = net::connect(connectRequest());
            connected.connection = co_await conn_.connectUpstream(std::move(connecting));
            madeHere = true;
        } catch (const net::ConnectError& e) {
            connected.error = e.what();
            connected.timedOut = e.kind == net::ConnectErrorKind::timeout;
            connected.http2Only = refusesHttp11(e);
        } catch (const std::exception& e) {
            connected.error = describe(e);
        }
    }
    if (claim.pending && connected.error && !conn_.isAborted()) {
        claim.pending->error = connected.error;
        claim.pending->timedOut = connected.timedOut;
    }
    // The server's choice, for the next connections' waits (before the
    // claim's waiters look).
    if (madeHere && connected.connection && key_.offeredHttp2 && connected.connection->tlsVersion != 0)
        pool.noteChoice(key_, connected.connection->http2);
    // A new connection whose server chose HTTP/2, or a plain one for a
    // client that spoke h2c (forwarded as it spoke; an HTTP/2 client over
    // TLS that a rule sends to a plain server gets HTTP/1.1 there): later
    // exchanges share it.
    const bool priorKnowledge = connected.connection && !target_.tls && key_.offeredHttp2 && conn_.scheme() == "http"
                                && !connected.connection->viaHttpProxy;
    if (connected.connection && (connected.connection->http2 || priorKnowledge)
        && !dynamic_cast<Http2ServerStream*>(connected.connection->stream.get())) {
        auto backend = std::make_shared<Http2Backend>(std::move(*connected.connection), target_.tls ? "https" : "http",
                                                      conn_.server().deadlines().http2ServerIdle);
        pool.addHttp2(key_, backend);
        asio::co_spawn(conn_.executor(), backend->run(), asio::detached);
        shareHttp2(backend);
    }
    // A stream the server refuses (or a GOAWAY passes over) was not
    // processed: it may be asked again, as on a kept connection.
    if (connected.connection && connected.connection->http2)
        connected.reused = true;
    co_return;
}

asio::awaitable<void> Exchange::offerHttp2Instead()
{
    conn_.server().upstreamPool().noteHttp2Only(key_);
    if (upgrade_) {
        // HTTP/2 carries no upgrade (the proxy offers no extended CONNECT):
        // a WebSocket stays HTTP/1.1, which this server refuses.
        connected_.error = "the server speaks only HTTP/2, which cannot carry this upgrade: " + *connected_.error;
        co_return;
    }
    key_.offeredHttp2 = true;
    co_await connectUpstream(true);
}

void Exchange::useUpstream(net::Connection connection)
{
    upstream_ = std::move(connection);
    h2Upstream_ = dynamic_cast<Http2ServerStream*>(upstream_.stream.get());
    // An HTTP/2 server's final head is recorded as it sent it.
    responseSink_.assembler.recordFieldsOf(h2Upstream_ ? &h2Upstream_->receivedHeaders() : nullptr);
    conn_.setActiveUpstream(upstream_.stream.get());
    if (state_ == State::connecting) {
        advance(State::waiting);
        flow_->setDestination(upstream_.remoteAddress, upstream_.remoteIp);
        flow_->setServerTlsVersion(upstream_.tlsVersion);
        reporter_->newRequest();
    }
}

// A kept connection the server had closed meanwhile: it goes, and the
// response side starts over.
void Exchange::resetForRetry()
{
    closeUpstream();
    conn_.setActiveUpstream(nullptr);
    upstream_ = {};
    h2Upstream_ = nullptr;
    responseSink_.assembler.recordFieldsOf(nullptr); // they went with the stream
    upstreamInput_.clear();
    responseParser_.reset();
    responseSink_.complete = false;
    responseSink_.error.reset();
    responseSink_.transferDecoder.reset();
    responseSink_.transferCodingError.reset();
    responseSink_.coded.clear();
    responseSink_.codedEnded = false;
    failure_.reset();
}

asio::awaitable<bool> Exchange::connectFailed(const std::string& message, bool timeout)
{
    // Before the first connection the flow was never reported: the client
    // gets the connect failure, and the flow is that.
    if (state_ == State::connecting) {
        const bool keep = co_await answerConnectFailure(message, timeout);
        co_return keep;
    }
    fail(message, false, timeout);
    const bool keep = co_await finishFailed();
    co_return keep;
}

asio::awaitable<void> Exchange::relayTunnel()
{
    RelayCounters counters;
    auto flow = flow_;
    counters.toServer = [flow](size_t n) { flow->addUploaded(static_cast<int64_t>(n)); };
    counters.toClient = [flow](size_t n) { flow->addDownloaded(static_cast<int64_t>(n)); };
    const auto response = flow_->response();
    if (reporter_->isReporting() && response && response->isWebSocketHandshake) {
        std::shared_ptr<flow::WebSocketRecording> recording;
        try {
            recording = flow::startWebSocketRecording(*flow_, *response);
        } catch (const std::exception&) {
            // Without memory for the recorders the bytes still go through.
        }
        if (recording) {
            counters.seenToServer = [recording](std::span<const uint8_t> bytes) { recording->outbound.feed(bytes); };
            counters.seenToClient = [recording](std::span<const uint8_t> bytes) { recording->inbound.feed(bytes); };
        }
    }
    try {
        co_await relay(conn_.client(), conn_.input().take(), *upstream_.stream, upstreamInput_.take(), counters);
    } catch (const std::exception&) {
        // A tunnel ended by a reset is common and not a failure of the
        // exchange.
    }
    conn_.setActiveUpstream(nullptr);
    reporter_->tunnelEnd();
}

bool Exchange::reuseConnections()
{
    conn_.setActiveUpstream(nullptr);
    if (upgrade_)
        reporter_->tunnelEnd(); // the server did not switch; the flow still ends as one that asked to

    // A client's "Connection: close" ends its own connection only: the field
    // is not forwarded, so the server keeps its side open.
    const bool reusable = pump_ == Pump::finished && responseSink_.complete && upstreamInput_.empty()
                          && responseParser_.state() == http::Http1Parser::State::Complete
                          && responseParser_.framing() != http::Http1Parser::Framing::UntilClose
                          && !responseParser_.framingConflict() && head_.versionMinor >= 1 && responseSink_.head
                          && responseSink_.head->versionMinor >= 1 && !responseSink_.serverCloses;
    // An HTTP/2 stream is not kept: its connection is shared already.
    if (reusable && !upstream_.http2)
        conn_.server().upstreamPool().put(std::move(key_), std::move(upstream_));
    return keepClient_ && pump_ == Pump::finished && sink_.complete && !conn_.isAborted();
}

asio::awaitable<Exchange::Outcome> Exchange::attempt(bool reused)
{
    const bool retriable = reused && this->retriable();
    UpstreamHeadOptions options;
    options.upgrade = upgrade_;
    options.chunked = parser_.framing() == http::Http1Parser::Framing::Chunked;
    if (upstream_.viaHttpProxy) {
        options.target = target_.absoluteTarget;
        options.proxyAuthorization = upstream_.proxyAuthorization;
    } else {
        options.target = target_.originTarget;
    }
    options.host = forwardedHost(head_, target_, conn_.tunnel().has_value(), rules_.hostFieldSet);
    // HTTP/2 has no Transfer-Encoding: a coding besides chunked would
    // reach the server unlabelled.
    if (h2Upstream_ && codedBesideChunked(head_.headers)) {
        fail("the request's transfer coding cannot be passed on to an HTTP/2 server", false);
        co_return Outcome::done;
    }
    // Body bytes read with the head go in the same write, unless the server
    // is to be asked first (100-continue).
    std::span<const uint8_t> withHead;
    if (!expectContinue_)
        withHead = sink_.out;
    if (sink_.complete && requestTrailersPending() && !co_await takeRequestEnd()) {
        fail(*conn_.clientEnded(), true);
        co_return Outcome::done;
    }
    try {
        if (h2Upstream_) {
            // An HTTP/2 stream takes the head as fields; a request that
            // ends with it ends with its trailers.
            if (!options.chunked && !sink_.trailers.empty())
                h2Upstream_->sendTrailers(sink_.trailers);
            // Fields the rules did not touch were checked as they came.
            h2Upstream_->writeHead(upstreamRequest(head_, options), !rules_.modified);
            if (!withHead.empty())
                co_await writeAll(*upstream_.stream, withHead);
        } else {
            co_await writeAll(*upstream_.stream, upstreamRequestHead(head_, options), withHead);
        }
        if (!withHead.empty())
            sink_.out.clear();
    } catch (const std::exception& e) {
        // Closing the server stream for a client that reset its own fails
        // the write as a dead kept connection would: not asked again.
        if (retriable && !conn_.clientEnded())
            co_return Outcome::retry;
        fail(describeIn("could not send the request to the server: ", e), false);
        co_return Outcome::done;
    }

    if (sink_.complete && sink_.out.empty()) {
        pump_ = Pump::finished;
        endRequest();
    }
    responseParser_.setRequestMethod(head_.method);
    if (pump_ == Pump::finished && !expectContinue_) {
        // Nothing runs beside the response: no group of coroutines for it.
        pumpDone_.set();
        co_await relayResponse();
    } else {
        co_await (pumpRequestBody() && relayResponse() && continueTimer());
    }
    if (failure_ && retriable && !responseBytes_ && !answerStarted() && !conn_.isAborted() && !conn_.clientEnded())
        co_return Outcome::retry;
    co_return Outcome::done;
}

asio::awaitable<void> Exchange::pumpRequestBody()
{
    struct Done {
        Event& event;
        ~Done() { event.set(); }
    } done {pumpDone_};
    if (pump_ == Pump::finished)
        co_return;
    co_await forwardRequestBody();
    // Sent whole, or cut short because the server answered without it; a
    // failure is reported by finish() instead.
    if (!failure_)
        endRequest();
}

asio::awaitable<void> Exchange::forwardRequestBody()
{
    if (expectContinue_) {
        co_await continueDecided_.wait();
        if (continue_ == Continue::withhold)
            co_return;
    }
    InputBuffer& input = conn_.input();
    for (;;) {
        if (!sink_.out.empty()) {
            try {
                co_await writeAll(*upstream_.stream, sink_.out);
            } catch (const std::exception& e) {
                // The server may have answered and closed; the response side
                // tells.
                if (pump_ != Pump::stopped && !responseSink_.complete)
                    fail(describeIn("could not send the request body to the server: ", e), false);
                co_return;
            }
            sink_.out.clear();
        }
        if (sink_.complete)
            break;
        if (sink_.error) {
            fail("the client sent a malformed request body: " + sink_.error->message, true);
            closeUpstream();
            co_return;
        }
        if (input.empty()) {
            try {
                // A failed read ends the pump at once, not when the response ends.
                const std::optional<size_t> n = co_await input.fillUnlessStopped(conn_.client(), timeouts::requestBody);
                if (!n)
                    co_return;
                if (*n == 0) {
                    parser_.finish(sink_);
                    if (!sink_.error)
                        fail("the client closed the connection before the request body ended", true);
                    else
                        fail("the client closed the connection before the request body ended: " + sink_.error->message,
                             true);
                    closeUpstream();
                    co_return;
                }
            } catch (const TimeoutError&) {
                fail("timed out waiting for the request body", true);
                closeUpstream();
                co_return;
            } catch (const std::exception& e) {
                if (pump_ != Pump::stopped)
                    fail(describeIn("the client connection failed: ", e), true);
                closeUpstream();
                co_return;
            }
        }
        const size_t used = parser_.feed(input.data(), sink_);
        input.consume(used);
        flow_->addUploaded(static_cast<int64_t>(used));
        if (sink_.complete && requestTrailersPending()) {
            if (!co_await takeRequestEnd()) {
                fail(*conn_.clientEnded(), true);
                closeUpstream();
                co_return;
            }
            // Before the body's last bytes go: they end the server's stream.
            if (h2Upstream_ && !sink_.trailers.empty())
                h2Upstream_->sendTrailers(sink_.trailers);
        }
    }
    pump_ = Pump::finished;
}

asio::awaitable<bool> Exchange::takeRequestEnd()
{
    if (!h2Client_->incomingOver())
        co_await h2Client_->waitIncomingEnd(timeouts::requestBody);
    takeRequestTrailers();
    co_return !conn_.clientEnded();
}

void Exchange::takeRequestTrailers()
{
    requestTrailersTaken_ = true;
    if (auto trailers = h2Client_->takeIncomingTrailers(); !trailers.empty())
        sink_.onTrailers(std::move(trailers));
}

void Exchange::takeAnswerTrailers()
{
    answerTrailersTaken_ = true;
    auto trailers = h2Upstream_->takeIncomingTrailers();
    if (trailers.empty())
        return;
    ResponseSink& rs = responseSink_;
    rs.onTrailers(std::move(trailers));
    // A body the rules edit goes on without them, as a chunked one does.
    if (h2Client_ && !rs.capturing)
        h2Client_->sendTrailers(rs.trailers);
}

asio::awaitable<void> Exchange::relayResponse()
{
    ResponseSink& rs = responseSink_;
    try {
        for (;;) {
            // What a slice of a coded body makes goes out before the next.
            if (rs.holdsCoded())
                rs.decodeSlice();
            if (rs.transferCodingError) {
                fail(*rs.transferCodingError, false);
                break;
            }
            // Before the answer's end goes to an HTTP/2 client, which gets
            // them (an HTTP/1.1 one gets the body first: see below).
            if (rs.complete && h2Upstream_ && h2Client_ && !answerTrailersTaken_
                && responseParser_.framing() != http::Http1Parser::Framing::Chunked) {
                if (!h2Upstream_->incomingOver())
                    co_await h2Upstream_->waitIncomingEnd(timeouts::response);
                takeAnswerTrailers();
            }
            for (auto& interim : rs.interim) {
                if (interim.status == 100 && expectContinue_) {
                    if (continueDecided_.isSet())
                        continue; // ours went out already
                    decideContinue(Continue::send);
                }
                if (head_.versionMinor == 0)
                    continue; // HTTP/1.0 clients get no interim answers
                co_await waitForOwnContinue();
                advance(State::interimSent);
                const std::string interimHead = clientResponseHead(interim, ClientHeadOptions());
                co_await writeAll(conn_.client(), interimHead);
            }
            rs.interim.clear();
            // A body the rules edit is held whole before the head goes.
            if (rs.head && state_ < State::headSent && !(rs.capturing && !rs.complete))
                co_await handleResponseHead();
            if (!rs.out.empty()) {
                if (!dropResponseBody_ && !conn_.client().writeNow(rs.out))
                    co_await writeAll(conn_.client(), rs.out);
                rs.out.clear();
            }
            if (rs.complete)
                break;
            if (rs.error) {
                fail("the server sent an invalid response: " + rs.error->message, false);
                break;
            }
            if (rs.holdsCoded())
                continue;
            if (upstreamInput_.empty() && canSplice()) {
                const bool spliced = co_await spliceBody();
                if (!spliced)
                    break;
                continue;
            }
            if (upstreamInput_.empty()) {
                size_t most = InputBuffer::kReadSize;
                if (h2Client_) {
                    if (h2Client_->writeRoom() == 0) {
                        // The client's connection holds all it may of
                        // answers: thousands of streams may wait so, without
                        // buffers meanwhile.
                        upstreamInput_.clear();
                        rs.out = {};
                        if (co_await h2Client_->writeWithin({}, timeouts::write) != net::OpEnd::done)
                            throw TimeoutError("timed out writing to a peer that stopped reading");
                    }
                    most = std::min(most, h2Client_->writeRoom());
                }
                size_t n = 0;
                std::optional<http::ResponseHead> fields;
                size_t fieldBytes = 0;
                try {
                    if (h2Upstream_ && !rs.head) {
                        // An HTTP/2 server's head comes as fields, not text.
                        const net::OpEnd waited = co_await upstream_.stream->waitReadableWithin(timeouts::response);
                        if (waited != net::OpEnd::done)
                            throw TimeoutError("timed out waiting for data");
                        fields = h2Upstream_->takeAnswerHead(fieldBytes);
                    }
                    // An HTTP/2 stream's bytes are often there already:
                    // taken without a wait (and its coroutines).
                    std::optional<size_t> now;
                    if (h2Upstream_ && !fields)
                        now = upstreamInput_.fillNow(*upstream_.stream, most);
                    if (now)
                        n = *now;
                    else if (!fields)
                        n = co_await upstreamInput_.fill(*upstream_.stream, timeouts::response, false, most);
                } catch (const TimeoutError&) {
                    fail(responseBytes_ ? "the server stopped sending the response for 5 minutes"
                                        : "the server did not answer within 5 minutes",
                         false, !responseBytes_);
                    break;
                } catch (const std::exception& e) {
                    if (!failure_)
                        fail(describeIn(responseBytes_ ? "the connection to the server failed during the response: "
                                                       : "the connection to the server failed: ",
                                        e),
                             false);
                    break;
                }
                if (fields) {
                    // Checked by the HTTP/2 session on the way in: only
                    // counted against the parser's bounds here.
                    const http::ParserLimits& limits = responseParser_.limits();
                    const bool checked = fields->headers.size() <= limits.maxHeaderFields
                                         && fieldBytes <= limits.maxHeadBytes;
                    responseParser_.takeHead(std::move(*fields), rs, checked);
                    responseBytes_ = true;
                    flow_->addDownloaded(static_cast<int64_t>(fieldBytes));
                    continue;
                }
                if (n == 0) {
                    if (!responseBytes_) {
                        fail("the server closed the connection without answering", false);
                        break;
                    }
                    responseParser_.finish(rs);
                    continue;
                }
            }
            const size_t used = responseParser_.feed(upstreamInput_.data(), rs);
            upstreamInput_.consume(used);
            if (used > 0)
                responseBytes_ = true;
            flow_->addDownloaded(static_cast<int64_t>(used));
        }
    } catch (const TimeoutError&) {
        fail("timed out writing the response to the client", true);
    } catch (const std::exception& e) {
        // Writing to the client failed.
        fail(describeIn("the client connection failed: ", e), true);
    }
    if (rs.complete && h2Upstream_ && !answerTrailersTaken_ && !failure_ && state_ != State::switched
        && responseParser_.framing() != http::Http1Parser::Framing::Chunked) {
        // Trailers after a body framed by its length, for the flow only: the
        // client has the whole body already.
        if (!h2Upstream_->incomingOver())
            co_await h2Upstream_->waitIncomingEnd(timeouts::response);
        takeAnswerTrailers();
    }
    if (rs.complete && state_ != State::switched && !failure_) {
        // The rules may have made the flow's response anew (with a body of
        // their own it went without them).
        if (!rs.trailers.empty() && !rs.capturing)
            if (const auto recorded = flow_->response(); recorded && recorded != rs.assembler.message())
                recorded->setTrailers(rs.trailers);
        responseEnded();
    }
    if (!continueDecided_.isSet())
        decideContinue(Continue::withhold);
    if (pump_ != Pump::finished && sink_.complete && !failure_ && !pumpDone_.isSet()) {
        // The whole request is in hand and its last write may only not have
        // been seen through yet: a fast answer must not cost the kept
        // connections. A server that stopped reading is given a second.
        try {
            co_await withTimeout(pumpDone_.wait(), std::chrono::seconds(1), "the request body was not taken");
        } catch (const std::exception&) {
        }
    }
    if (pump_ != Pump::finished) {
        // The server answered before it had the whole request (or gave up):
        // the rest of the request is not sent and the client connection
        // cannot carry another one.
        keepClient_ = false;
        stopPump();
        // The pump may be stuck writing to a server that stopped reading:
        // closing is what ends that write (the answer is complete, or broken).
        if (rs.complete || failure_)
            closeUpstream();
    }
}

bool Exchange::canSplice()
{
    ResponseSink& rs = responseSink_;
    const size_t limit = http::bodyRecordLimit();
    if (limit == 0 || state_ != State::headSent || !rs.out.empty() || rs.complete || dropResponseBody_)
        return false;
    if (responseParser_.remainingBodyBytes() < kSpliceAtLeast)
        return false;
    const auto message = rs.assembler.message();
    if (!message || message->events || message->body->raw().length() < limit)
        return false;
    return upstream_.stream->plainDescriptor() >= 0 && conn_.client().plainDescriptor() >= 0;
}

asio::awaitable<bool> Exchange::spliceBody()
{
    ResponseSink& rs = responseSink_;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fail(std::string("could not relay the response: ") + std::strerror(errno), false);
        co_return false;
    }
    struct Pipe {
        int read, write;
        ~Pipe()
        {
            ::close(read);
            ::close(write);
        }
    } pipe {pipeEnds[0], pipeEnds[1]};
    ::fcntl(pipe.write, F_SETPIPE_SZ, static_cast<int>(kSplicePiece));
    net::Stream& server = *upstream_.stream;
    const int from = server.plainDescriptor();
    const auto body = rs.assembler.message()->body.share(rs.assembler.message());
    while (responseParser_.remainingBodyBytes() > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(responseParser_.remainingBodyBytes(), kSplicePiece));
        const ssize_t n = ::splice(from, nullptr, pipe.write, nullptr, want, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            net::OpEnd waited = net::OpEnd::done;
            try {
                waited = co_await server.waitSocketWithin(net::tcp::socket::wait_read, timeouts::response);
            } catch (const std::exception& e) {
                fail("the connection to the server failed during the response: " + describe(e), false);
                co_return false;
            }
            if (waited != net::OpEnd::done) {
                fail("the server stopped sending the response for 5 minutes", false);
                co_return false;
            }
            continue;
        }
        if (n <= 0) {
            // The server closed (or failed) before the body's end.
            if (n < 0)
                fail(std::string("the connection to the server failed during the response: ") + std::strerror(errno),
                     false);
            else
                responseParser_.finish(rs);
            co_return n == 0;
        }
        const size_t moved = static_cast<size_t>(n);
        const bool drained = co_await drainPipe(pipe.read, moved);
        if (!drained)
            co_return false;
        responseBytes_ = true;
        body->raw().addUnrecorded(static_cast<uint64_t>(n));
        flow_->addDownloaded(static_cast<int64_t>(n));
        responseParser_.skipBody(static_cast<uint64_t>(n), rs);
    }
    co_return true;
}

asio::awaitable<bool> Exchange::drainPipe(int pipe, size_t n)
{
    net::Stream& client = conn_.client();
    const int to = client.plainDescriptor();
    while (n > 0) {
        const ssize_t m = ::splice(pipe, nullptr, to, nullptr, n, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (m < 0 && errno == EINTR)
            continue;
        if (m < 0 && errno == EAGAIN) {
            net::OpEnd waited = net::OpEnd::done;
            try {
                waited = co_await client.waitSocketWithin(net::tcp::socket::wait_write, timeouts::write);
            } catch (const std::exception& e) {
                fail(describeIn("the client connection failed: ", e), true);
                co_return false;
            }
            if (waited != net::OpEnd::done) {
                fail("timed out writing the response to the client", true);
                co_return false;
            }
            continue;
        }
        if (m <= 0) {
            fail(std::string("the client connection failed: ") + (m < 0 ? std::strerror(errno) : "closed"), true);
            co_return false;
        }
        n -= static_cast<size_t>(m);
    }
    co_return true;
}

std::shared_ptr<http::Message> Exchange::applyResponseRules(http::ResponseHead& head, std::optional<std::string>& body)
{
    const auto& actions = rules_.responseActions;
    bool ran = applyResponseHeadActions(actions, head);
    ResponseSink& rs = responseSink_;
    const std::shared_ptr<http::Message> received = rs.assembler.message();
    if (rs.capturing && rs.complete) {
        const std::string coding = received->body->contentEncoding();
        std::optional<std::string> decoded;
        try {
            DecodedContent content = decodeContent(rs.captured, coding, kBodyEditLimit);
            if (!content.truncated && !content.incomplete)
                decoded = std::move(content.bytes);
        } catch (const std::exception&) {
        }
        if (decoded) {
            ran = applyBodyActions(actions, *decoded) || ran;
            body = std::move(*decoded);
            setBodyFraming(head.headers, body->size());
        } else {
            // A coding that cannot be undone (or a bomb): the bytes pass as
            // they came, now with their length.
            body = std::move(rs.captured);
            setBodyFraming(head.headers, body->size(), true);
        }
        rs.captured = std::string();
    }
    if (head.status != rs.head->status) {
        if (head.status == 204) {
            // A 204 has no body and says no length (RFC 9110, 15.3.5).
            removeField(head.headers, "Content-Length");
            removeField(head.headers, "Transfer-Encoding");
        } else if (head.status != 304 && responseParser_.framing() == http::Http1Parser::Framing::None
                   && head_.method != "HEAD") {
            // The server's answer had no body and the new status may have
            // one: without a length the client would read to the close.
            setBodyFraming(head.headers, 0, true);
        }
    }
    if (ran)
        flow_->setRulesModified(true);
    if (!ran && !body)
        return nullptr;
    // What the client gets is the flow's response. Only the head is parsed:
    // the body, up to 64 MiB, goes into the record once and not through a
    // copy of it behind the head.
    std::string wire = (head.versionMinor == 0 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(head.status) + " "
                       + head.reason + "\r\n";
    for (const auto& field : head.headers)
        wire += field.name + ": " + field.value + "\r\n";
    wire += "\r\n";
    try {
        auto parsed = http::parseMessage(http::Message::Kind::response, wire, request_.get(),
                                         body ? http::bodyRecordLimit() : 0, conn_.server().bodies());
        if (head.status == 204 || head.status == 304) {
            parsed.message->body->markComplete(); // the client gets no body
        } else if (body) {
            http::BodyBuffer& raw = parsed.message->body->raw();
            raw.reserve(body->size());
            raw.append(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body->data()), body->size()));
            parsed.message->body->markComplete();
        } else {
            parsed.message->body = received->body.share(received);
            parsed.message->events = received->events;
        }
        parsed.message->setReceivedAt(received->receivedAt());
        return parsed.message;
    } catch (const std::exception&) {
        return nullptr;
    }
}

asio::awaitable<void> Exchange::handleResponseHead()
{
    const http::ResponseHead* sent = &*responseSink_.head;
    const http::ResponseHead& head = *responseSink_.head;
    bool finalBeforeBody = false;
    if (expectContinue_ && !continueDecided_.isSet()) {
        // The server decided without the body: the client, which may be
        // sending it already, cannot be read in step any more.
        decideContinue(Continue::withhold);
        finalBeforeBody = true;
    }
    noteAltSvc(*flow_, head.headers);
    std::shared_ptr<http::Message> recorded = responseSink_.assembler.message();
    // Only an exchange the rules answer for pays for a copy of the head.
    std::optional<http::ResponseHead> edited;
    std::optional<std::string> madeBody;
    if (!rules_.responseActions.empty() && head.status != 101) {
        const std::chrono::milliseconds delay = responseDelay(rules_.responseActions);
        if (delay.count() > 0) {
            flow_->setRulesModified(true);
            co_await conn_.pause(delay);
        }
        edited = head;
        if (auto changed = applyResponseRules(*edited, madeBody))
            recorded = std::move(changed);
        sent = &*edited;
    }
    if (responseMapping_)
        recorded->contentMapping.store(responseMapping_);
    flow_->setResponse(recorded);
    responseStarted();

    const bool switched = head.status == 101;
    const auto framing = responseParser_.framing();
    const bool chunked = framing == http::Http1Parser::Framing::Chunked && !madeBody;
    // An HTTP/1.0 client cannot read chunked framing: it gets the bytes
    // without it, ended by the close.
    const bool dechunked = chunked && !responseSink_.rechunk;
    // A status the rules made bodiless while the server's body still comes:
    // the connection ends after it.
    const bool bodyless = edited && edited->status != head.status && (edited->status == 204 || edited->status == 304)
                          && framing != http::Http1Parser::Framing::None;
    const bool close = !clientKeepAlive_ || (framing == http::Http1Parser::Framing::UntilClose && !madeBody)
                       || dechunked || finalBeforeBody || !sink_.complete || bodyless;
    keepClient_ = !close && !switched;
    ClientHeadOptions options;
    options.upgrade = switched;
    options.chunked = chunked && !dechunked;
    options.dechunked = dechunked;
    if (close)
        options.connection = ConnectionHeader::close;
    else if (head_.versionMinor == 0 || head.versionMinor == 0)
        options.connection = ConnectionHeader::keepAlive;
    co_await waitForOwnContinue();
    advance(switched ? State::switched : State::headSent);
    std::span<const uint8_t> body(responseSink_.out);
    if (madeBody)
        body = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(madeBody->data()), madeBody->size());
    // The server's body is still read (and recorded) but not sent.
    dropResponseBody_ = bodyless;
    if (bodyless)
        body = {};
    if (h2Client_) {
        // An HTTP/2 stream takes the head as fields, this one's own: nothing
        // reads it after (the sink kept whether it closes).
        h2Client_->writeHead(clientResponse(std::move(edited ? *edited : *responseSink_.head), options), !edited);
        if (!body.empty() && !h2Client_->writeNow(body))
            co_await writeAll(conn_.client(), body);
    } else {
        // The body bytes that came with the head go in the same write.
        co_await writeAll(conn_.client(), clientResponseHead(*sent, options), body);
    }
    responseSink_.out.clear();
    if (switched)
        responseEnded();
}

asio::awaitable<void> Exchange::continueTimer()
{
    if (!expectContinue_)
        co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeouts::expectContinue);
    auto result = co_await (timer.async_wait(asio::use_awaitable) || continueDecided_.wait());
    if (result.index() != 0 || continueDecided_.isSet())
        co_return;
    // The server stays silent: tell the client to go on, as it would after
    // waiting a while itself.
    decideContinue(Continue::writingOwn);
    try {
        co_await writeAll(conn_.client(), std::string_view("HTTP/1.1 100 Continue\r\n\r\n"));
        advance(State::interimSent);
    } catch (const std::exception& e) {
        fail(describeIn("the client connection failed: ", e), true);
        stopPump();
        closeUpstream();
    }
    continue_ = Continue::send;
    ownContinueWritten_.set();
}

asio::awaitable<bool> Exchange::answerConnectFailure(const std::string& message, bool timeout)
{
    const bool keep = clientKeepAlive_ && sink_.complete && !conn_.isAborted();
    const bool isHead = head_.method == "HEAD";
    const std::string wire = gatewayFailureResponse(timeout, connectFailureText(target_.host, target_.port, message),
                                                    connectionHeaderFor(head_, keep), isHead);
    flow_->setError(message);
    auto parsed = http::parseMessage(http::Message::Kind::response, wire, request_.get(), 0, conn_.server().bodies());
    flow_->setResponse(parsed.message);
    flow_->addDownloaded(static_cast<int64_t>(wire.size()));
    reporter_->connectFailExposed();
    try {
        co_await writeAll(conn_.client(), wire);
    } catch (const std::exception&) {
        co_return false;
    }
    if (!keep)
        conn_.lingerBeforeClose(); // The body may still be coming.
    co_return keep;
}

bool Exchange::leadsToThisProxy(const net::Connection& connection) const
{
    if (connection.viaHttpProxy || !connection.stream)
        return false;
    boost::system::error_code ec;
    const net::tcp::socket& socket = connection.stream->socket();
    const net::tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return false;
    const net::tcp::endpoint local = socket.local_endpoint(ec);
    for (const auto& listener : conn_.server().endpoints()) {
        if (listener.port() != remote.port())
            continue;
        if (listener.address().is_unspecified()) {
            if (remote.address().is_loopback() || (!ec && remote.address() == local.address()))
                return true;
        } else if (listener.address() == remote.address()) {
            return true;
        }
    }
    return false;
}

asio::awaitable<bool> Exchange::answerLocally()
{
    LocalAnswer answer = std::move(*rules_.answer);
    // Nothing goes to a server: the request ends here, a body the client
    // still sends is not read (the connection closes after the answer).
    reporter_->newRequest();
    endRequest();
    http::ResponseHead head;
    head.status = answer.status;
    head.reason = std::string(reasonPhrase(answer.status));
    head.headers = std::move(answer.headers);
    std::string body = std::move(answer.body);
    std::shared_ptr<LocalFile> file = std::move(answer.file);
    std::shared_ptr<http::Message> message;
    try {
        const auto& actions = rules_.responseActions;
        if (!answer.final && !actions.empty()) {
            const std::chrono::milliseconds delay = responseDelay(actions);
            if (delay.count() > 0) {
                flow_->setRulesModified(true);
                co_await conn_.pause(delay);
            }
            bool ran = applyResponseHeadActions(actions, head);
            if (hasBodyActions(actions) && (!file || file->size() <= kBodyEditLimit)) {
                if (file)
                    body = file->read(static_cast<size_t>(file->size()));
                file.reset();
                ran = applyBodyActions(actions, body) || ran;
            }
            if (ran)
                flow_->setRulesModified(true);
        }
        const bool noBody = head.status == 204 || head.status == 304;
        const uint64_t length = file ? file->size() : body.size();
        setBodyFraming(head.headers, static_cast<size_t>(length));
        if (head.status == 204)
            removeField(head.headers, "Content-Length");
        const bool sendsBody = !noBody && head_.method != "HEAD";
        // Only the head is parsed: the body goes into the record without a
        // copy of the whole answer.
        std::string record = "HTTP/1.1 " + std::to_string(head.status) + " " + head.reason + "\r\n";
        for (const auto& field : head.headers)
            record += field.name + ": " + field.value + "\r\n";
        record += "\r\n";
        message = http::parseMessage(http::Message::Kind::response, record, request_.get(), http::bodyRecordLimit(),
                                     conn_.server().bodies())
                      .message;
        if (sendsBody && !file) {
            message->body->raw().reserve(body.size());
            message->body->raw().append(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
        }
    } catch (const std::exception& e) {
        fail(std::string("the rule's answer could not be made: ") + describe(e), false);
    }
    if (failure_) {
        const bool goOn = co_await finishFailed();
        co_return goOn;
    }
    if (responseMapping_ && !answer.final)
        message->contentMapping.store(responseMapping_);
    const bool keep = clientKeepAlive_ && sink_.complete && !conn_.isAborted();
    ClientHeadOptions options;
    options.connection = connectionHeaderFor(head_, keep);
    const std::string wire = clientResponseHead(head, options);
    flow_->setResponse(message);
    responseStarted();
    advance(State::headSent);
    const bool sendsBody = head.status != 204 && head.status != 304 && head_.method != "HEAD";
    // The file may change while it goes out: exactly the length announced is
    // sent, and a file that ends sooner breaks the answer off.
    std::optional<std::string> fileProblem;
    try {
        if (file && sendsBody) {
            co_await writeAll(conn_.client(), wire);
            for (uint64_t left = file->size(); left > 0 && !fileProblem;) {
                std::string piece;
                try {
                    piece = file->read(static_cast<size_t>(std::min<uint64_t>(left, InputBuffer::kReadSize)));
                    if (piece.empty())
                        fileProblem = "the rule's file became shorter while it was sent";
                } catch (const std::exception& e) {
                    fileProblem = describe(e);
                }
                if (piece.empty())
                    continue;
                left -= piece.size();
                const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
                message->body->raw().append(bytes);
                co_await writeAll(conn_.client(), bytes);
            }
        } else {
            std::span<const uint8_t> bytes;
            if (sendsBody)
                bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size());
            co_await writeAll(conn_.client(), wire, bytes);
        }
    } catch (const std::exception& e) {
        fail(describeIn("the client connection failed: ", e), true);
        flow_->setError(failure_->message);
        reporter_->finish();
        co_return false;
    }
    if (fileProblem) {
        // The head promised more: only closing tells the client.
        fail(std::move(*fileProblem), false);
        const bool goOn = co_await finishFailed();
        co_return goOn;
    }
    message->body->markComplete();
    responseEnded();
    if (upgrade_)
        reporter_->tunnelEnd();
    if (!keep)
        conn_.lingerBeforeClose();
    co_return keep;
}

asio::awaitable<bool> Exchange::finishFailed()
{
    conn_.setActiveUpstream(nullptr);
    // A server's RST_STREAM reaches an HTTP/2 client as itself (REFUSED_STREAM
    // lets it ask again, CANCEL stays CANCEL).
    std::optional<uint32_t> serverReset;
    if (const auto* stream = dynamic_cast<const Http2ServerStream*>(upstream_.stream.get()))
        serverReset = stream->resetCode();
    closeUpstream();
    flow_->setError(failure_->message);
    if (h2Client_ && serverReset && !failure_->clientSide && !conn_.isAborted()) {
        h2Client_->resetWith(*serverReset);
        reporter_->finish();
        co_return false;
    }
    // An HTTP/2 client would take the answer so far for whole when the
    // stream ended (an answer framed by the close ends so): it is reset.
    if (h2Client_ && answerStarted())
        h2Client_->abort(failure_->message);
    if (!answerStarted() && !failure_->clientSide && !conn_.isAborted()) {
        // The client still waits for an answer: it gets one that says what
        // happened, and the flow records that answer.
        const std::string wire = serverFailureAnswer(failure_->message, failure_->timeout, head_.method == "HEAD");
        if (!flow_->response()) {
            auto parsed = http::parseMessage(http::Message::Kind::response, wire, request_.get(), 0,
                                             conn_.server().bodies());
            flow_->setResponse(parsed.message);
        }
        try {
            co_await writeAll(conn_.client(), wire);
            conn_.lingerBeforeClose();
        } catch (const std::exception&) {
        }
    }
    reporter_->finish();
    co_return false;
}

} // namespace

void noteAltSvc(flow::Flow& flow, const std::vector<http::HeaderField>& fields)
{
    std::string altSvc;
    for (const auto& field : fields) {
        if (!equalsAsciiCaseInsensitive(field.name, "Alt-Svc"))
            continue;
        if (!altSvc.empty())
            altSvc += ", ";
        altSvc += field.value;
    }
    if (http::findHeader(fields, "Alt-Svc"))
        flow.setOriginalAltSvc(std::move(altSvc));
}

net::ConnectRequest connectRequestFor(const ForwardTarget& target, const PoolKey& key)
{
    net::ConnectRequest request;
    request.host = target.host;
    request.port = target.port;
    request.tls = target.tls;
    request.encryptedTraffic = target.tls;
    request.sni = target.sni;
    request.upstream = key.route;
    request.address = key.address;
    request.verifyCertificate = key.verified;
    request.offerHttp2 = key.offeredHttp2;
    return request;
}

rules::RequestFacts requestFacts(std::string_view url, const ForwardTarget& target, const std::string& host,
                                 IpBytes client)
{
    rules::RequestFacts facts;
    facts.url = url;
    facts.scheme = target.tls ? "https" : "http";
    facts.host = host;
    facts.port = target.port;
    facts.client = client;
    return facts;
}

std::optional<std::string> forwardedHost(const http::RequestHead& head, const ForwardTarget& target, bool inTunnel,
                                         bool hostFieldSet)
{
    // A proxy must not let the Host field name another server than the one
    // it connects to (RFC 9112, 3.2.2).
    const auto* hostField = http::findHeader(head.headers, "Host");
    if (!hostField
        || (!inTunnel && !hostFieldSet
            && !sameAuthority(hostField->value, target.host, target.port, target.defaultPort)))
        return target.authority;
    // A U-label the client sent goes on as its A-label.
    return net::asciiAuthority(hostField->value);
}

std::string serverFailureAnswer(const std::string& message, bool timeout, bool isHead)
{
    return gatewayFailureResponse(timeout, "Vardun: " + message + "\n", ConnectionHeader::close, isHead);
}

asio::awaitable<bool> forwardExchange(ClientConnection& connection, http::Http1Parser& parser, RequestSink& sink,
                                      size_t headBytes, ForwardTarget target)
{
    // Not in this frame: the exchange is several times what a thread's
    // caches keep.
    const auto exchange = std::make_unique<Exchange>(connection, parser, sink, headBytes, std::move(target),
                                                     co_await asio::this_coro::executor);
    std::string broken;
    try {
        const bool goOn = co_await exchange->run();
        co_return goOn;
    } catch (const std::exception& e) {
        broken = describe(e);
    }
    exchange->abandon(broken);
    co_return false;
}

} // namespace ostra::proxy
