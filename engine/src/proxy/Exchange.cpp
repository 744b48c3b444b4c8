#include "proxy/Exchange.h"
#include "proxy/ExchangeInternal.h"

#include "body/ContentCodings.h"
#include "body/ContentDecoder.h"
#include "flow/FlowReporter.h"
#include "flow/WebSocketRecorder.h"
#include "http/MessageFactory.h"
#include "net/Connector.h"
#include "net/Idna.h"
#include "net/Upstream.h"
#include "proxy/Event.h"
#include "proxy/HostField.h"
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
    capturing = captureRequested && mayHaveBody && fits && plainFraming && !(message && message->events());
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

std::mutex failureLinesLock;
FailureLines failureLines;

} // namespace

bool FailureLines::admit(std::chrono::steady_clock::time_point now, uint64_t& leftOut)
{
    leftOut = 0;
    if (!second_ || now - *second_ >= std::chrono::seconds(1)) {
        second_ = now;
        inSecond_ = 1;
        leftOut = std::exchange(leftOut_, 0);
        return true;
    }
    if (inSecond_ < kPerSecond) {
        ++inSecond_;
        return true;
    }
    ++leftOut_;
    return false;
}

void logExchangeLine(const std::string& line) noexcept
{
    uint64_t leftOut = 0;
    {
        std::lock_guard lock(failureLinesLock);
        if (!failureLines.admit(std::chrono::steady_clock::now(), leftOut))
            return;
    }
    if (leftOut == 0) {
        runtime::log(runtime::LogLevel::debug, "Engine.Exchange", line);
        return;
    }
    try {
        runtime::log(runtime::LogLevel::debug, "Engine.Exchange",
                     line + " (" + std::to_string(leftOut) + " more lines like it were left out before it)");
    } catch (const std::exception&) {
        runtime::log(runtime::LogLevel::debug, "Engine.Exchange", line);
    }
}

void Exchange::fail(std::string_view part, std::string message, bool clientSide, bool timeout)
{
    logProblem(std::string(part) + " failed: " + message);
    if (!failure_)
        failure_ = Failure {std::move(message), timeout, clientSide};
}

void Exchange::logProblem(const std::string& problem) const noexcept
{
    try {
        std::string line = "flow ";
        if (flow_)
            line += har::uuidString(flow_->id()) + " ";
        line += head_.method + " " + target_.authority + ": " + problem;
        logExchangeLine(line);
    } catch (const std::exception&) {
        // Without memory for the whole line its gist still goes out; the
        // failure reaches the flow either way.
        runtime::log(runtime::LogLevel::debug, "Engine.Exchange", "an exchange failed (no memory to say more)");
    }
}

void Exchange::requestFailed(std::string message, bool clientSide)
{
    fail("sending the request", std::move(message), clientSide, false);
}

asio::awaitable<bool> Exchange::run()
{
    book_ = conn_.rules().current();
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
            co_return co_await connectFailed(*reason, false, true);
        }
        if (connected.clientGone)
            co_return co_await connectFailed(*connected.error, false, true);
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
    if (answerProgress_ == AnswerProgress::switched) {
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
    } catch (const std::exception& e) {
        // A head our parser would not read back: the one received stays
        // the record.
        logProblem("the request as the rules left it cannot be recorded: " + describe(e));
    }
}

void Exchange::begin()
{
    if (requestMapping_)
        request_->contentMapping.store(static_cast<uint8_t>(requestMapping_));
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
    return clientReuse_ == ClientReuse::keep && pump_ == Pump::finished && sink_.complete && !conn_.isAborted();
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
        requestFailed("the request's transfer coding cannot be passed on to an HTTP/2 server", false);
        co_return Outcome::done;
    }
    // Body bytes read with the head go in the same write, unless the server
    // is to be asked first (100-continue).
    std::span<const uint8_t> withHead;
    if (!expectContinue_)
        withHead = sink_.out;
    if (sink_.complete && requestTrailersPending() && !co_await takeRequestEnd()) {
        requestFailed(*conn_.clientEnded(), true);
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
        if (retriable && !conn_.clientEnded()) {
            logProblem("a kept connection failed (" + describe(e) + "); asking on a new one");
            co_return Outcome::retry;
        }
        requestFailed(describeIn("could not send the request to the server: ", e), false);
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
    if (failure_ && retriable && !serverAnswered() && !answerStarted() && !conn_.isAborted() && !conn_.clientEnded())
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
                    requestFailed(describeIn("could not send the request body to the server: ", e), false);
                else
                    logProblem(describeIn("the rest of the request body was not sent: ", e));
                co_return;
            }
            sink_.out.clear();
        }
        if (sink_.complete)
            break;
        if (sink_.error) {
            requestFailed("the client sent a malformed request body: " + sink_.error->message, true);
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
                        requestFailed("the client closed the connection before the request body ended", true);
                    else
                        requestFailed("the client closed the connection before the request body ended: "
                                          + sink_.error->message,
                                      true);
                    closeUpstream();
                    co_return;
                }
            } catch (const TimeoutError&) {
                requestFailed("timed out waiting for the request body", true);
                closeUpstream();
                co_return;
            } catch (const std::exception& e) {
                if (pump_ != Pump::stopped)
                    requestFailed(describeIn("the client connection failed: ", e), true);
                closeUpstream();
                co_return;
            }
        }
        const size_t used = parser_.feed(input.data(), sink_);
        input.consume(used);
        flow_->addUploaded(static_cast<int64_t>(used));
        if (sink_.complete && requestTrailersPending()) {
            if (!co_await takeRequestEnd()) {
                requestFailed(*conn_.clientEnded(), true);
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
    advance(RequestProgress::taken);
    if (auto trailers = h2Client_->takeIncomingTrailers(); !trailers.empty())
        sink_.onTrailers(std::move(trailers));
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
        advance(AnswerProgress::interimSent);
    } catch (const std::exception& e) {
        relayFailed(describeIn("the client connection failed: ", e), true);
        stopPump();
        closeUpstream();
    }
    continue_ = Continue::send;
    ownContinueWritten_.set();
}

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
    const auto* hostField = http::findHeader(head.headers, "Host");
    if (!hostField)
        return target.authority;
    return forwardedHostField(hostField->value, target.host, target.port, target.defaultPort, target.authority,
                              inTunnel, hostFieldSet);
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
