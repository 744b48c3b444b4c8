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

void Exchange::localAnswerFailed(std::string message, bool clientSide)
{
    fail("the proxy's own answer", std::move(message), clientSide, false);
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
    } catch (const std::exception& e) {
        // The flow has its answer already; the client only loses it.
        logProblem(describeIn("the client connection failed: ", e));
        co_return false;
    }
    if (!keep)
        conn_.lingerBeforeClose(); // The body may still be coming.
    co_return keep;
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
        localAnswerFailed(std::string("the rule's answer could not be made: ") + describe(e), false);
    }
    if (failure_) {
        const bool goOn = co_await finishFailed();
        co_return goOn;
    }
    if (responseMapping_ && !answer.final)
        message->contentMapping.store(static_cast<uint8_t>(responseMapping_));
    const bool keep = clientKeepAlive_ && sink_.complete && !conn_.isAborted();
    ClientHeadOptions options;
    options.connection = connectionHeaderFor(head_, keep);
    const std::string wire = clientResponseHead(head, options);
    flow_->setResponse(message);
    responseStarted();
    advance(AnswerProgress::headSent);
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
        localAnswerFailed(describeIn("the client connection failed: ", e), true);
        flow_->setError(failure_->message);
        reporter_->finish();
        co_return false;
    }
    if (fileProblem) {
        // The head promised more: only closing tells the client.
        localAnswerFailed(std::move(*fileProblem), false);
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
        } catch (const std::exception& e) {
            logProblem(describeIn("the failure's answer did not reach the client: ", e));
        }
    }
    reporter_->finish();
    co_return false;
}

} // namespace ostra::proxy
