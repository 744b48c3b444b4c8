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

namespace {

// Bodies moved by splice: only a rest worth a pipe, in pieces of the pipe's size.
constexpr uint64_t kSpliceAtLeast = 256 * 1024;
constexpr size_t kSplicePiece = 1024 * 1024;

} // namespace

void Exchange::relayFailed(std::string message, bool clientSide, bool timeout)
{
    fail("relaying the answer", std::move(message), clientSide, timeout);
}

asio::awaitable<void> Exchange::relayTunnel()
{
    RelayCounters counters;
    auto flow = flow_;
    counters.toServer = [flow](size_t n) { flow->addUploaded(static_cast<int64_t>(n)); };
    counters.toClient = [flow](size_t n) { flow->addDownloaded(static_cast<int64_t>(n)); };
    const auto response = flow_->response();
    if (reporter_->isReporting() && response && response->isWebSocketHandshake()) {
        std::shared_ptr<flow::WebSocketRecording> recording;
        try {
            recording = flow::startWebSocketRecording(*flow_, *response);
        } catch (const std::exception& e) {
            // Without memory for the recorders the bytes still go through.
            logProblem("the WebSocket messages are not recorded: " + describe(e));
        }
        if (recording) {
            counters.seenToServer = [recording](std::span<const uint8_t> bytes) { recording->outbound.feed(bytes); };
            counters.seenToClient = [recording](std::span<const uint8_t> bytes) { recording->inbound.feed(bytes); };
        }
    }
    try {
        co_await relay(conn_.client(), conn_.input().take(), *upstream_.stream, upstreamInput_.take(), counters);
    } catch (const std::exception& e) {
        // A tunnel ended by a reset is common and not a failure of the
        // exchange.
        logProblem("the tunnel ended: " + describe(e));
    }
    conn_.setActiveUpstream(nullptr);
    reporter_->tunnelEnd();
}

void Exchange::takeAnswerTrailers()
{
    advance(ServerProgress::trailersTaken);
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
                relayFailed(*rs.transferCodingError, false);
                break;
            }
            // Before the answer's end goes to an HTTP/2 client, which gets
            // them (an HTTP/1.1 one gets the body first: see below).
            if (rs.complete && h2Upstream_ && h2Client_ && serverProgress_ < ServerProgress::trailersTaken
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
                advance(AnswerProgress::interimSent);
                const std::string interimHead = clientResponseHead(interim, ClientHeadOptions());
                co_await writeAll(conn_.client(), interimHead);
            }
            rs.interim.clear();
            // A body the rules edit is held whole before the head goes.
            if (rs.head && answerProgress_ < AnswerProgress::headSent && !(rs.capturing && !rs.complete))
                co_await handleResponseHead();
            if (!rs.out.empty()) {
                if (!dropResponseBody_ && !conn_.client().writeNow(rs.out))
                    co_await writeAll(conn_.client(), rs.out);
                rs.out.clear();
            }
            if (rs.complete)
                break;
            if (rs.error) {
                relayFailed("the server sent an invalid response: " + rs.error->message, false);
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
                    relayFailed(serverAnswered() ? "the server stopped sending the response for 5 minutes"
                                                 : "the server did not answer within 5 minutes",
                                false, !serverAnswered());
                    break;
                } catch (const std::exception& e) {
                    if (!failure_)
                        relayFailed(describeIn(serverAnswered()
                                                   ? "the connection to the server failed during the response: "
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
                    advance(ServerProgress::answering);
                    flow_->addDownloaded(static_cast<int64_t>(fieldBytes));
                    continue;
                }
                if (n == 0) {
                    if (!serverAnswered()) {
                        relayFailed("the server closed the connection without answering", false);
                        break;
                    }
                    responseParser_.finish(rs);
                    continue;
                }
            }
            const size_t used = responseParser_.feed(upstreamInput_.data(), rs);
            upstreamInput_.consume(used);
            if (used > 0)
                advance(ServerProgress::answering);
            flow_->addDownloaded(static_cast<int64_t>(used));
        }
    } catch (const TimeoutError&) {
        relayFailed("timed out writing the response to the client", true);
    } catch (const std::exception& e) {
        // Writing to the client failed.
        relayFailed(describeIn("the client connection failed: ", e), true);
    }
    if (rs.complete && h2Upstream_ && serverProgress_ < ServerProgress::trailersTaken && !failure_
        && answerProgress_ != AnswerProgress::switched
        && responseParser_.framing() != http::Http1Parser::Framing::Chunked) {
        // Trailers after a body framed by its length, for the flow only: the
        // client has the whole body already.
        if (!h2Upstream_->incomingOver())
            co_await h2Upstream_->waitIncomingEnd(timeouts::response);
        takeAnswerTrailers();
    }
    if (rs.complete && answerProgress_ != AnswerProgress::switched && !failure_) {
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
        } catch (const std::exception& e) {
            // The client connection is not kept then (below).
            logProblem(describe(e) + " within a second of the answer");
        }
    }
    if (pump_ != Pump::finished) {
        // The server answered before it had the whole request (or gave up):
        // the rest of the request is not sent and the client connection
        // cannot carry another one.
        decideClient(ClientReuse::close);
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
    if (limit == 0 || answerProgress_ != AnswerProgress::headSent || !rs.out.empty() || rs.complete
        || dropResponseBody_)
        return false;
    if (responseParser_.remainingBodyBytes() < kSpliceAtLeast)
        return false;
    const auto message = rs.assembler.message();
    if (!message || message->events() || message->body->raw().length() < limit)
        return false;
    return upstream_.stream->plainDescriptor() >= 0 && conn_.client().plainDescriptor() >= 0;
}

asio::awaitable<bool> Exchange::spliceBody()
{
    ResponseSink& rs = responseSink_;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        relayFailed(std::string("could not relay the response: ") + std::strerror(errno), false);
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
            if (!co_await waitToSplice(server, false))
                co_return false;
            continue;
        }
        if (n <= 0) {
            // The server closed (or failed) before the body's end.
            if (n < 0)
                relayFailed(std::string("the connection to the server failed during the response: ")
                                + std::strerror(errno),
                            false);
            else
                responseParser_.finish(rs);
            co_return n == 0;
        }
        const size_t moved = static_cast<size_t>(n);
        const bool drained = co_await drainPipe(pipe.read, moved);
        if (!drained)
            co_return false;
        advance(ServerProgress::answering);
        body->raw().addUnrecorded(static_cast<uint64_t>(n));
        flow_->addDownloaded(static_cast<int64_t>(n));
        responseParser_.skipBody(static_cast<uint64_t>(n), rs);
    }
    co_return true;
}

asio::awaitable<bool> Exchange::waitToSplice(net::Stream& stream, bool toClient)
{
    net::OpEnd waited = net::OpEnd::done;
    try {
        if (toClient)
            waited = co_await stream.waitSocketWithin(net::tcp::socket::wait_write, timeouts::write);
        else
            waited = co_await stream.waitSocketWithin(net::tcp::socket::wait_read, timeouts::response);
    } catch (const std::exception& e) {
        relayFailed(toClient ? describeIn("the client connection failed: ", e)
                             : "the connection to the server failed during the response: " + describe(e),
                    toClient);
        co_return false;
    }
    if (waited == net::OpEnd::done)
        co_return true;
    relayFailed(toClient ? "timed out writing the response to the client"
                         : "the server stopped sending the response for 5 minutes",
                toClient);
    co_return false;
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
            if (!co_await waitToSplice(client, true))
                co_return false;
            continue;
        }
        if (m <= 0) {
            relayFailed(std::string("the client connection failed: ") + (m < 0 ? std::strerror(errno) : "closed"),
                        true);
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
        } catch (const std::exception& e) {
            logProblem("the rules cannot edit the answer's body: " + describe(e));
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
            parsed.message->setEvents(received->events());
        }
        parsed.message->setReceivedAt(received->receivedAt());
        return parsed.message;
    } catch (const std::exception& e) {
        // The client still gets the edited answer; the flow keeps the
        // server's.
        logProblem("the answer as the rules left it cannot be recorded: " + describe(e));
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
        recorded->contentMapping.store(static_cast<uint8_t>(responseMapping_));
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
    decideClient(close || switched ? ClientReuse::close : ClientReuse::keep);
    ClientHeadOptions options;
    options.upgrade = switched;
    options.chunked = chunked && !dechunked;
    options.dechunked = dechunked;
    if (close)
        options.connection = ConnectionHeader::close;
    else if (head_.versionMinor == 0 || head.versionMinor == 0)
        options.connection = ConnectionHeader::keepAlive;
    co_await waitForOwnContinue();
    advance(switched ? AnswerProgress::switched : AnswerProgress::headSent);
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

} // namespace ostra::proxy
