#include "proxy/ClientConnection.h"

#include "access/AccessControl.h"
#include "flow/FlowReporter.h"
#include "http/MessageFactory.h"
#include "net/Connector.h"
#include "net/Idna.h"
#include "net/TlsStream.h"
#include "net/Upstream.h"
#include "proc/OwnerLookup.h"
#include "proxy/Exchange.h"
#include "proxy/Http2Channel.h"
#include "proxy/Http2Frontend.h"
#include "proxy/Http2Stream.h"
#include "proxy/Interception.h"
#include "proxy/ProxyServer.h"
#include "proxy/Relay.h"
#include "proxy/RuleApplication.h"
#include "proxy/SharedWait.h"
#include "proxy/StreamRelay.h"
#include "proxy/ThreadBlocks.h"
#include "rules/LiveRules.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "text/StringOrder.h"
#include "tls/CertificateAuthority.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace ostra::proxy {

namespace asio = boost::asio;

namespace {

std::atomic<uint64_t> routes {0};

constexpr std::string_view kEstablished = "HTTP/1.1 200 Connection established\r\n\r\n";

// Clients reset and time out all the time: a few lines a minute say why.
runtime::LimitedLog clientEnds("Engine.Proxy");
runtime::LimitedLog accessFailures("Engine.Proxy");

void logClientEnd(const net::tcp::endpoint& peer, std::string_view doing, const std::exception& e)
{
    clientEnds.log(runtime::LogLevel::debug, "client " + net::formatEndpoint(peer) + ": the connection ended while "
                                                 + std::string(doing) + ": " + e.what());
}

bool isCaHost(std::string_view host)
{
    return net::normalizeHost(host) == OSTRA_CA_DOWNLOAD_HOST;
}

// The root CA as a file to download.
std::string caResponse(const http::RequestHead& head, bool keepAlive)
{
    const bool isHead = head.method == "HEAD";
    const ConnectionHeader connection = connectionHeaderFor(head, keepAlive);
    if (head.method != "GET" && !isHead)
        return textResponse(405, "Method Not Allowed", "The root certificate is downloaded with GET.\n", connection,
                            false, "Allow: GET, HEAD\r\n");
    auto authority = tls::currentAuthority();
    if (!authority)
        return textResponse(503, "Service Unavailable",
                            "Vardun has no root certificate yet. Create one in Vardun, then download it here.\n",
                            connection, isHead);
    const std::vector<uint8_t> pem = authority->encode(tls::Encoding::pem);
    std::string out = "HTTP/1.1 200 OK\r\n"
                      "Content-Type: application/x-x509-ca-cert\r\n"
                      "Content-Disposition: attachment; filename=\"vardun-ca.pem\"\r\n"
                      "Cache-Control: no-store\r\n"
                      "Content-Length: "
                      + std::to_string(pem.size()) + "\r\n";
    if (connection == ConnectionHeader::close)
        out += "Connection: close\r\n";
    else if (connection == ConnectionHeader::keepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    if (!isHead)
        out.append(pem.begin(), pem.end());
    return out;
}

// The 200 a CONNECT got, as its flow's response.
std::shared_ptr<http::Message> establishedResponse(const http::Message& request, http::BodyStore& bodies)
{
    auto established = http::parseMessage(http::Message::Kind::response, kEstablished, &request, 0, bodies);
    established.message->body->markComplete();
    return established.message;
}

// The request-target a server gets for an absolute-form one: its path and
// query as written ("/" when empty; "*" for a bare OPTIONS).
std::string originFormOf(std::string_view absolute, std::string_view method)
{
    const size_t scheme = absolute.find("://");
    const size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t pathStart = absolute.find_first_of("/?#", authorityStart);
    std::string_view rest = pathStart == std::string_view::npos ? std::string_view() : absolute.substr(pathStart);
    rest = rest.substr(0, rest.find('#'));
    if (rest.empty() || rest.front() == '?') {
        if (rest.empty() && method == "OPTIONS")
            return "*";
        return "/" + std::string(rest);
    }
    return std::string(rest);
}

// The authority of an absolute-form target without user information.
std::string authorityOf(std::string_view absolute)
{
    const size_t scheme = absolute.find("://");
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::string_view authority = absolute.substr(start, absolute.find_first_of("/?#", start) - start);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    return std::string(authority);
}

std::string authorityText(std::string_view host, uint16_t port, uint16_t defaultPort)
{
    if (port == defaultPort)
        return std::string(host);
    return std::string(host) + ":" + std::to_string(port);
}

// What HTTP/2 with prior knowledge (h2c) opens with.
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

size_t countFields(const std::vector<http::HeaderField>& headers, std::string_view name)
{
    size_t n = 0;
    for (const auto& field : headers)
        n += equalsAsciiCaseInsensitive(field.name, name) ? 1 : 0;
    return n;
}

} // namespace

ClientConnection::ClientConnection(net::tcp::socket socket, const net::tcp::endpoint& peer, ProxyServer& server)
    : server_(server)
    , executor_(socket.get_executor())
    , deadlines_(server.deadlines())
    , rules_(server.rules())
    , peer_(peer)
{
    boost::system::error_code ec;
    local_ = socket.local_endpoint(ec);
    client_ = net::makeTcpStream(std::move(socket));
}

ClientConnection::ClientConnection(std::shared_ptr<net::Stream> stream, std::shared_ptr<ClientConnection> parent,
                                   ReceivedRequest received, std::unique_ptr<RequestIntake> intake)
    : server_(parent->server_)
    , executor_(parent->executor_)
    , deadlines_(parent->deadlines_)
    , rules_(parent->rules_)
    , client_(std::move(stream))
    , parent_(std::move(parent))
    , received_(std::move(received))
    , intake_(std::move(intake))
    , peer_(parent_->peer_)
    , local_(parent_->local_)
    , scheme_(parent_->scheme_)
    , tunnel_(parent_->tunnel_)
    , tunnelRecorded_(parent_->tunnelRecorded_)
{
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::abort()
{
    asio::post(executor_, [self = shared_from_this()] { self->abortHere(); });
}

void ClientConnection::abortHere()
{
    aborted_ = true;
    if (cancelConnect_)
        cancelConnect_->emit(asio::cancellation_type::terminal);
    closeStreams();
}

void ClientConnection::clientEndedHere(const std::string& reason)
{
    if (clientEnded_)
        return;
    clientEnded_ = reason;
    if (activeUpstream_)
        activeUpstream_->close();
}

void ClientConnection::closeIfIdle()
{
    asio::post(executor_, [self = shared_from_this()] {
        if (self->idleSince_.load(std::memory_order_relaxed) == 0 || self->aborted_)
            return;
        self->aborted_ = true;
        self->closeStreams();
    });
}

void ClientConnection::setIdle(bool idle)
{
    idleSince_.store(idle ? std::max<int64_t>(1, Clock::now().time_since_epoch().count()) : 0,
                     std::memory_order_relaxed);
}

void ClientConnection::closeStreams()
{
    if (client_)
        client_->close();
    if (activeUpstream_)
        activeUpstream_->close();
    if (prepared_ && prepared_->stream)
        prepared_->stream->close();
}

asio::awaitable<net::Connection> ClientConnection::connectUpstream(asio::awaitable<net::Connection> connecting)
{
    const net::ConnectError stopped(net::ConnectErrorKind::other, "the proxy was stopped");
    if (aborted_)
        throw stopped;
    auto signal = std::make_shared<asio::cancellation_signal>();
    cancelConnect_ = signal;
    net::Connection connection;
    std::exception_ptr failure;
    try {
        connection = co_await asio::co_spawn(executor_, std::move(connecting),
                                             asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
    } catch (...) {
        failure = std::current_exception();
    }
    cancelConnect_.reset();
    if (aborted_) {
        // Made while the proxy was being stopped: nothing may go out on it.
        if (connection.stream)
            connection.stream->close();
        throw stopped;
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return connection;
}

asio::awaitable<void> ClientConnection::awaitOthersConnect(std::shared_ptr<PendingConnect> pending)
{
    const net::ConnectError stopped(net::ConnectErrorKind::other, "the proxy was stopped");
    auto* stream = dynamic_cast<Http2Stream*>(client_.get());
    if (aborted_)
        throw stopped;
    if (stream && stream->failedWith())
        throw StreamEnded(*stream->failedWith());
    auto signal = std::make_shared<asio::cancellation_signal>();
    cancelConnect_ = signal;
    if (stream)
        stream->cancelOnFailure(signal.get());
    std::exception_ptr failure;
    try {
        co_await asio::co_spawn(executor_, pending->wait(),
                                asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable));
    } catch (...) {
        failure = std::current_exception();
    }
    if (stream)
        stream->cancelOnFailure(nullptr);
    cancelConnect_.reset();
    if (aborted_)
        throw stopped;
    if (stream && stream->failedWith())
        throw StreamEnded(*stream->failedWith());
    if (failure)
        std::rethrow_exception(failure);
}

const std::shared_ptr<const flow::SharedClient>& ClientConnection::sharedClient()
{
    if (parent_)
        return parent_->sharedClient();
    if (!sharedClient_) {
        flow::ClientInfo info;
        info.sourceAddr = net::formatEndpoint(peer_);
        info.sourceIp = net::formatAddress(peer_.address());
        info.isLocal = access::isAlwaysAllowed(peer_.address()) || peer_.address() == local_.address();
        if (info.isLocal) {
            ownerKnown_ = std::make_shared<SharedWait>(executor_);
            auto whenDone = [executor = executor_, known = std::weak_ptr(ownerKnown_)] {
                asio::post(executor, [known] {
                    if (const auto wait = known.lock())
                        wait->wake();
                });
            };
            owner_ = proc::findConnectionOwnerLater(peer_, local_, std::move(whenDone));
        }
        sharedClient_ = std::make_shared<const flow::SharedClient>(std::move(info), owner_);
    }
    return sharedClient_;
}

asio::awaitable<void> ClientConnection::awaitClientOwner()
{
    if (parent_) {
        co_await parent_->awaitClientOwner();
        co_return;
    }
    if (!owner_.valid())
        co_return;
    // The lookup's end is posted to this worker, so it cannot slip in
    // between a look and the wait.
    co_await ownerKnown_->wait(timeouts::clientOwner, [this] { return !clientOwnerPending(); });
}

bool ClientConnection::clientOwnerPending() const
{
    if (parent_)
        return parent_->clientOwnerPending();
    return owner_.valid() && owner_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

const flow::ClientInfo* ClientConnection::clientIfKnown()
{
    if (parent_)
        return parent_->clientIfKnown();
    const auto& client = sharedClient();
    if (owner_.valid() && owner_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return nullptr;
    return &client->get();
}

IpBytes ClientConnection::clientAddress() const
{
    IpBytes bytes;
    const auto address = peer_.address();
    if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        std::copy(v4.begin(), v4.end(), bytes.bytes.begin());
    } else {
        bytes.isV4 = false;
        const auto v6 = address.to_v6().to_bytes();
        std::copy(v6.begin(), v6.end(), bytes.bytes.begin());
    }
    return bytes.unmapped();
}

asio::awaitable<void> ClientConnection::pause(Clock::duration duration)
{
    if (aborted_)
        co_return;
    auto signal = std::make_shared<asio::cancellation_signal>();
    cancelConnect_ = signal;
    asio::steady_timer timer(executor_, duration);
    boost::system::error_code ec;
    co_await timer.async_wait(
        asio::bind_cancellation_slot(signal->slot(), asio::redirect_error(asio::use_awaitable, ec)));
    cancelConnect_.reset();
}

flow::FlowReporter ClientConnection::tunnelReporter(std::shared_ptr<flow::Flow> flow) const
{
    if (tunnelRecorded_)
        return flow::FlowReporter(std::move(flow));
    return flow::FlowReporter::silent(std::move(flow));
}

asio::awaitable<void> ClientConnection::run()
{
    auto self = shared_from_this();
    // Nothing is read from a client before it may use the proxy.
    bool allowed = false;
    try {
        allowed = co_await server_.runtime().accessControl().authorize(peer_.address());
    } catch (const std::exception& e) {
        // Not knowing whether it may is not a yes.
        accessFailures.log(runtime::LogLevel::error, "refused the client " + net::formatEndpoint(peer_)
                                                         + ": its access could not be decided: " + e.what());
    }
    if (allowed && !aborted_) {
        try {
            co_await serve();
        } catch (const std::exception& e) {
            // The connection ends; whatever it was doing reported itself.
            logClientEnd(peer_, "being served", e);
        }
    }
    if (lingers_ && !aborted_)
        co_await linger();
    closeStreams();
    server_.forget(this);
}

void ClientConnection::serveStream()
{
    if (aborted_) {
        closeStreams();
        return;
    }
    // No coroutine of its own around the exchange: a frame less a stream.
    asio::co_spawn(executor_, serveOne(), [self = shared_from_this()](const std::exception_ptr&, bool) {
        // The stream ends; its exchange reported itself.
        self->closeStreams();
    });
}

asio::awaitable<bool> ClientConnection::startsWithHttp2Preface()
{
    const auto deadline = Clock::now() + deadlines_.requestHead;
    for (;;) {
        const auto data = input_.data();
        const size_t n = std::min(data.size(), kHttp2Preface.size());
        if (std::memcmp(data.data(), kHttp2Preface.data(), n) != 0)
            co_return false;
        if (n == kHttp2Preface.size())
            co_return true;
        const Clock::duration left = deadline - Clock::now();
        size_t read = 0;
        try {
            if (left > Clock::duration::zero())
                read = co_await input_.fill(*client_, left);
        } catch (const std::exception& e) {
            logClientEnd(peer_, "reading the HTTP/2 preface", e);
        }
        if (read == 0)
            co_return false; // the parser says what is wrong with what came
    }
}

namespace {

// The frontend's view of a client connection: each stream is served by a
// ClientConnection of its own sharing this one's client, tunnel and server.
class ConnectionClientSide final : public Http2ClientSide {
public:
    explicit ConnectionClientSide(ClientConnection& connection) : connection_(connection) {}

    const asio::any_io_executor& executor() const override { return connection_.executor(); }
    net::Stream& client() override { return connection_.client(); }
    std::string takeEarlyBytes() override { return connection_.input().take(); }
    void setIdle(bool idle) override { connection_.setIdle(idle); }
    bool isAborted() const override { return connection_.isAborted(); }
    bool inTunnel() const override { return connection_.tunnel().has_value(); }
    // The handle points at the StreamServer.
    std::shared_ptr<void> startExchange(std::shared_ptr<Http2Channel> channel, ReceivedRequest received) override
    {
        return connection_.serveHttp2Stream(std::move(channel), std::move(received));
    }
    void abortExchange(const std::shared_ptr<void>& exchange) override
    {
        static_cast<StreamServer*>(exchange.get())->abortHere();
    }
    void clientEnded(const std::shared_ptr<void>& exchange, const std::string& reason) override
    {
        static_cast<StreamServer*>(exchange.get())->clientEndedHere(reason);
    }

private:
    ClientConnection& connection_;
};

} // namespace

asio::awaitable<void> ClientConnection::serveHttp2()
{
    ConnectionClientSide side(*this);
    auto frontend = std::make_shared<Http2Frontend>(side, deadlines_.http2ClientIdle);
    co_await frontend->run();
}

asio::awaitable<void> ClientConnection::linger()
{
    try {
        co_await client_->shutdownSend();
        std::vector<uint8_t> dropped(16 * 1024);
        const auto deadline = Clock::now() + timeouts::linger;
        size_t total = 0;
        while (!aborted_ && total < kLingerLimit) {
            const Clock::duration left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                break;
            const auto read = co_await client_->readSomeWithin(dropped, left);
            if (read.end != net::OpEnd::done || read.value == 0)
                break;
            total += read.value;
        }
    } catch (const std::exception& e) {
        // The client went first: nothing left to protect.
        logClientEnd(peer_, "lingering after its last answer", e);
    }
}

asio::awaitable<void> ClientConnection::serve()
{
    // GCC 12 corrupts the frame when a co_await is itself an if or while
    // condition: every result is put in a variable first.
    while (!aborted_) {
        if (input_.empty() && !received_) {
            // The wait for a request's first bytes is made here rather than
            // in serveOne, so that a waiting connection holds this small
            // frame and not the request's parser and exchange state.
            size_t n = 0;
            try {
                n = co_await fillWhileIdle(timeouts::clientIdle, true);
            } catch (const std::exception& e) {
                // Idle too long, or the connection failed.
                logClientEnd(peer_, "waiting for its next request", e);
            }
            if (n == 0)
                break;
        }
        const bool goOn = co_await serveOne();
        if (!goOn)
            break;
    }
}

asio::awaitable<bool> ClientConnection::answer(std::string response, bool keepAlive)
{
    try {
        co_await writeAll(*client_, response);
    } catch (const std::exception& e) {
        logClientEnd(peer_, "taking the proxy's answer", e);
        co_return false;
    }
    if (!keepAlive)
        lingerBeforeClose();
    co_return keepAlive;
}

asio::awaitable<size_t> ClientConnection::fillWhileIdle(Clock::duration timeout, bool release)
{
    idleSince_.store(std::max<int64_t>(1, Clock::now().time_since_epoch().count()), std::memory_order_relaxed);
    // Cleared however the wait ends, so that closeIfIdle never takes a busy
    // connection for an idle one.
    struct Busy {
        std::atomic<int64_t>& since;
        ~Busy() { since.store(0, std::memory_order_relaxed); }
    } busy {idleSince_};
    co_return co_await input_.fill(*client_, timeout, release);
}

namespace {

// An HTTP/2 stream's head came as fields: nothing to read or parse. The
// flow records the request as the client sent it.
void takeReceivedHead(RequestIntake& intake, ReceivedRequest& received)
{
    http::RequestHead head = std::move(*received.head);
    received.head.reset();
    // Fields checked on the way in are only counted against the parser's
    // bounds; past them the parser says which was broken.
    const http::ParserLimits& limits = intake.parser.limits();
    const bool checked = received.fieldsChecked && head.headers.size() <= limits.maxHeaderFields
                         && received.headBytes <= limits.maxHeadBytes;
    intake.sink.assembler.recordFieldsOf(&received.headers, received.version, received.ended);
    intake.parser.takeHead(std::move(head), intake.sink, checked);
    intake.sink.assembler.recordFieldsOf(nullptr);
    received.headers = {};
}

} // namespace

std::shared_ptr<StreamServer> ClientConnection::serveHttp2Stream(std::shared_ptr<Http2Channel> channel,
                                                                 ReceivedRequest received)
{
    auto intake = std::make_unique<RequestIntake>(scheme_, server_.bodies());
    takeReceivedHead(*intake, received);
    const RequestSink& sink = intake->sink;
    std::optional<OwnAnswer> own;
    if (!aborted_ && !sink.error && sink.head->method != "CONNECT") {
        ForwardTarget target;
        own = routeRequest(sink, target);
        if (!own) {
            if (auto relay = startStreamRelay(shared_from_this(), channel, intake, target, received.headBytes,
                                              received.ended))
                return relay;
            intake->routedTo = std::move(target);
        }
    }
    auto exchange = std::make_shared<ClientConnection>(std::move(channel), shared_from_this(), std::move(received),
                                                       std::move(intake));
    exchange->routedAnswer_ = std::move(own);
    exchange->serveStream();
    return exchange;
}

asio::awaitable<bool> ClientConnection::serveOne()
{
    // Only what lives across a wait is in this coroutine's frame: the
    // proxy's own answers are made by routeRequest and sent from one place.
    std::unique_ptr<RequestIntake> intake = std::move(intake_);
    if (!intake)
        intake = std::make_unique<RequestIntake>(scheme_, server_.bodies());
    http::Http1Parser& parser = intake->parser;
    RequestSink& sink = intake->sink;
    size_t consumed = 0;
    // One deadline for the whole head from its first byte, not one per read:
    // a byte now and then would otherwise hold the connection for ever.
    std::optional<Clock::time_point> headDeadline;
    bool headTimedOut = false;
    if (received_) {
        consumed = received_->headBytes;
        if (received_->head)
            takeReceivedHead(*intake, *received_);
    }
    while (!sink.head && !sink.error) {
        if (input_.empty()) {
            size_t n = 0;
            try {
                if (consumed == 0 && !headDeadline) {
                    n = co_await fillWhileIdle(timeouts::clientIdle, true);
                } else {
                    const Clock::duration left = *headDeadline - Clock::now();
                    if (left <= Clock::duration::zero())
                        throw TimeoutError("the request head took too long");
                    n = co_await input_.fill(*client_, left);
                }
            } catch (const TimeoutError&) {
                headTimedOut = headDeadline.has_value();
                if (!headTimedOut)
                    co_return false; // idle too long
            } catch (const std::exception& e) {
                logClientEnd(peer_, "sending a request head", e);
                co_return false;
            }
            if (headTimedOut)
                break;
            if (n == 0)
                co_return false;
        }
        if (!headDeadline)
            headDeadline = Clock::now() + deadlines_.requestHead;
        if (consumed == 0 && !parent_ && !tunnel_ && !input_.empty() && input_.data()[0] == kHttp2Preface[0]) {
            // A client speaking HTTP/2 from its first byte (h2c).
            const bool preface = co_await startsWithHttp2Preface();
            if (preface) {
                co_await serveHttp2();
                co_return false;
            }
        }
        const size_t used = parser.feed(input_.data(), sink);
        input_.consume(used);
        consumed += used;
    }
    ForwardTarget target;
    std::optional<OwnAnswer> own;
    if (headTimedOut) {
        own = OwnAnswer {textResponse(408, "Request Timeout",
                                      "Vardun did not receive the whole request head in time.\n",
                                      ConnectionHeader::close),
                         false};
    } else if (sink.error) {
        const ParseErrorAnswer status = answerForParseError(sink.error->code);
        own = OwnAnswer {textResponse(status.status, status.reason,
                                      "Vardun could not read the request: " + sink.error->message + ".\n",
                                      ConnectionHeader::close),
                         false};
    } else if (sink.head->method == "CONNECT" && !tunnel_) {
        co_return co_await handleConnect(sink, consumed);
    } else if (intake->routedTo) {
        target = std::move(*intake->routedTo);
    } else if (routedAnswer_) {
        own = std::move(routedAnswer_);
    } else {
        own = routeRequest(sink, target);
    }
    if (own)
        co_return co_await answer(std::move(own->response), own->keepAlive);
    co_return co_await forwardExchange(*this, parser, sink, consumed, std::move(target));
}

std::optional<ClientConnection::OwnAnswer> ClientConnection::routeRequest(const RequestSink& sink,
                                                                          ForwardTarget& target) const
{
    routes.fetch_add(1, std::memory_order_relaxed);
    const http::RequestHead& head = *sink.head;
    const bool keepAlive = clientWantsKeepAlive(head) && sink.complete;
    const ConnectionHeader connection = connectionHeaderFor(head, keepAlive);
    const bool isHead = head.method == "HEAD";
    if (head.method == "CONNECT")
        return OwnAnswer {textResponse(400, "Bad Request", "Vardun does not open a tunnel inside a tunnel.\n",
                                       ConnectionHeader::close),
                          false};
    if (countFields(head.headers, "Host") > 1)
        return OwnAnswer {textResponse(400, "Bad Request", "The request has more than one Host field.\n",
                                       ConnectionHeader::close, isHead),
                          false};

    const bool originForm = !head.target.empty() && (head.target.front() == '/' || head.target == "*");
    if (tunnel_) {
        if (isCaHost(tunnel_->host))
            return OwnAnswer {caResponse(head, keepAlive), keepAlive};
        target.tls = scheme_ == "https";
        target.defaultPort = target.tls ? 443 : 80;
        target.host = tunnel_->host;
        target.port = tunnel_->port;
        target.sni = tunnel_->sni;
        target.authority = authorityText(tunnel_->host, tunnel_->port, target.defaultPort);
        target.originTarget = originForm ? head.target : originFormOf(head.target, head.method);
        target.absoluteTarget = scheme_ + "://" + target.authority + target.originTarget;
        return std::nullopt;
    }
    if (originForm) {
        const auto* host = http::findHeader(head.headers, "Host");
        if (host) {
            const std::string value(host->value);
            auto hostUri = Uri::parse("http://" + value + "/");
            if (hostUri && hostUri->host() && isCaHost(*hostUri->host()))
                return OwnAnswer {caResponse(head, keepAlive), keepAlive};
        }
        return OwnAnswer {textResponse(400, "Bad Request",
                                       "Vardun is an HTTP proxy. Set it as the proxy of your client instead of opening "
                                       "its address. Its root certificate is at http://" OSTRA_CA_DOWNLOAD_HOST "/.\n",
                                       connection, isHead),
                          keepAlive};
    }
    // The recorded request's URL is this target parsed (an absolute one
    // the same way as Uri::parse would): not parsed a second time.
    const auto& recorded = sink.assembler.message();
    const Uri* uri = recorded && recorded->uri && recorded->uri->form() == Uri::Form::absolute ? &*recorded->uri
                                                                                               : nullptr;
    const bool http = uri && uri->scheme() && equalsAsciiCaseInsensitive(*uri->scheme(), "http");
    const bool https = uri && uri->scheme() && equalsAsciiCaseInsensitive(*uri->scheme(), "https");
    if (!uri || !(http || https) || !uri->host() || uri->host()->empty())
        return OwnAnswer {
            textResponse(400, "Bad Request", "Vardun forwards http and https URLs only.\n", connection, isHead),
            keepAlive};
    if (isCaHost(*uri->host()))
        return OwnAnswer {caResponse(head, keepAlive), keepAlive};
    const net::AsciiHost ascii = net::toAsciiHost(*uri->host());
    if (!ascii.ok())
        return OwnAnswer {textResponse(400, "Bad Request",
                                       "Vardun cannot use the URL's host name: " + ascii.error + ".\n", connection,
                                       isHead),
                          keepAlive};
    target.tls = https;
    target.defaultPort = https ? 443 : 80;
    target.host = ascii.host;
    target.port = uri->port().value_or(target.defaultPort);
    if (target.port == 0)
        return OwnAnswer {textResponse(400, "Bad Request", "The URL names port 0.\n", ConnectionHeader::close, isHead),
                          false};
    target.originTarget = originFormOf(head.target, head.method);
    target.absoluteTarget = head.target;
    target.authority = authorityOf(head.target);
    // An international name goes on in its ASCII form (Host, and the
    // target an upstream HTTP proxy gets), the port as written.
    if (ascii.host != *uri->host() && target.authority.starts_with(*uri->host())) {
        target.authority = ascii.host + target.authority.substr(uri->host()->size());
        target.absoluteTarget = (https ? "https://" : "http://") + target.authority
                                + (target.originTarget == "*" ? std::string() : target.originTarget);
    }
    return std::nullopt;
}

asio::awaitable<bool> ClientConnection::handleConnect(RequestSink& sink, size_t headBytes)
{
    const http::RequestHead& head = *sink.head;
    Uri::RequestContext context;
    context.method = "CONNECT";
    const Uri uri = Uri::fromRequestTarget(head.target, context);
    if (!uri.host() || uri.host()->empty() || !uri.port() || *uri.port() == 0)
        co_return co_await answer(
            textResponse(400, "Bad Request", "CONNECT needs a host and a port.\n", ConnectionHeader::close), false);
    const net::AsciiHost ascii = net::toAsciiHost(*uri.host());
    if (!ascii.ok())
        co_return co_await answer(textResponse(400, "Bad Request",
                                               "Vardun cannot use the host name: " + ascii.error + ".\n",
                                               ConnectionHeader::close),
                                  false);
    TunnelTarget target {ascii.host, *uri.port(), {}, false, {}};

    // The CA host is served inside the tunnel; nothing goes out.
    const bool caHost = isCaHost(target.host);
    // The rules decide whether the tunnel is decrypted, where its server is
    // and whether it is recorded.
    bool decrypt = true;
    std::string dnsAddress;
    const rules::Rule* blockedBy = nullptr;
    std::shared_ptr<const rules::RuleBook> book; // holds blockedBy
    if (!caHost) {
        sharedClient(); // its process is sought while the server is reached
        book = rules_->current();
        if (!book->empty()) {
            if (book->testsApps())
                co_await awaitClientOwner();
            const std::string url(sink.assembler.message()->uri->string());
            const std::string host = net::normalizeHost(target.host);
            rules::RequestFacts facts;
            facts.url = url;
            facts.scheme = "https";
            facts.host = host;
            facts.port = target.port;
            facts.client = clientAddress();
            const flow::ClientInfo* client = book->testsApps() ? clientIfKnown() : nullptr;
            if (client) {
                facts.app = client->processName;
                facts.rootApp = client->rootProcessName;
            }
            const rules::GeneralRules& general = book->general();
            if (general.decryption)
                decrypt = general.decryption->resolve(facts).decrypts(host, target.port);
            if (general.dnsOverride)
                dnsAddress = general.dnsOverride->resolve(facts).addressFor(host, target.port).value_or("");
            if (general.certificates)
                target.ignoresCertificate = general.certificates->resolve(facts).ignores(host, target.port);
            if (general.logging)
                tunnelRecorded_ = general.logging->records(facts);
            // Of the rules, hiding concerns the tunnel itself, and a block
            // of a tunnel that is not decrypted (whose requests nobody
            // sees); the requests inside a decrypted one are chosen for one
            // by one.
            for (const rules::Rule* rule : book->rulesFor(facts))
                for (const rules::Action& action : rule->actions) {
                    if (std::holds_alternative<rules::action::Hide>(action))
                        tunnelRecorded_ = false;
                    if (std::holds_alternative<rules::action::Block>(action) && !decrypt && !blockedBy)
                        blockedBy = rule;
                }
        }
    }
    if (blockedBy) {
        const bool goOn = co_await blockTunnel(sink, headBytes, *blockedBy);
        co_return goOn;
    }
    // Otherwise the server is reached first, so that a client is told the
    // real reason when it cannot be, not a broken tunnel. A kept secured
    // connection to it says as much: it is taken instead, and none is opened
    // unless the client turns out to need another (see intercept).
    std::optional<net::Connection> upstream;
    target.address = dnsAddress;
    const bool mayIntercept = decrypt && tls::currentAuthority() != nullptr;
    if (!caHost) {
        std::optional<std::string> failure;
        bool timedOut = false;
        if (mayIntercept)
            upstream = takeKeptForTunnel(target);
        if (!upstream)
            upstream = co_await reachTunnelServer(target, failure, timedOut);
        co_await awaitClientOwner();
        if (failure) {
            const bool goOn = co_await refuseTunnel(sink, headBytes, target, *failure, timedOut);
            co_return goOn;
        }
    }

    // The client's first bytes decide whether the tunnel is decrypted (a
    // TLS ClientHello) or relayed. A client that closes before sending any
    // leaves no flow.
    prepared_ = std::move(upstream); // abort() closes it meanwhile
    const bool answered = co_await answer(std::string(kEstablished), true);
    if (!answered) {
        dropPrepared();
        co_return false;
    }
    if (input_.empty()) {
        // A client silent after its CONNECT holds two descriptors: it is
        // idle, and among the first closed when descriptors run out.
        size_t n = 0;
        try {
            n = co_await fillWhileIdle(timeouts::clientIdle, false);
        } catch (const std::exception& e) {
            logClientEnd(peer_, "waiting after its CONNECT", e);
        }
        if (n == 0) {
            dropPrepared();
            co_return false;
        }
    }
    upstream = std::exchange(prepared_, std::nullopt);
    const bool tls = input_.data()[0] == 0x16;
    const bool canIntercept = tls && decrypt && tls::currentAuthority() != nullptr;
    if (caHost) {
        if (canIntercept) {
            co_await intercept(std::move(target), std::nullopt, nullptr, 0);
        } else if (!tls) {
            tunnel_ = std::move(target);
            co_await serve();
        }
        co_return false;
    }
    if (canIntercept) {
        co_await intercept(std::move(target), std::move(upstream), &sink, headBytes);
        co_return false;
    }
    if (heldKey_) {
        // Not TLS after all: the kept connection is of no use to a relay,
        // which gets its own. The client has its 200 already, so a server
        // that cannot be reached now ends the tunnel, recorded.
        prepared_ = std::move(upstream);
        dropPrepared();
        std::optional<std::string> failure;
        bool timedOut = false;
        upstream = co_await reachTunnelServer(target, failure, timedOut);
        if (failure) {
            recordRefusedHandshake(sink, headBytes, net::Connection {}, *failure);
            co_return false;
        }
    }
    if (!tls && decrypt && input_.data()[0] == kHttp2Preface[0]) {
        // Plain HTTP/2 (h2c) through the tunnel, as gRPC's plaintext
        // channels send it through a proxy: its streams are flows.
        const bool preface = co_await startsWithHttp2Preface();
        if (preface) {
            tunnel_ = std::move(target);
            prepared_ = std::move(upstream);
            co_await serveHttp2();
            prepared_.reset();
            co_return false;
        }
    }
    co_await tunnelRaw(sink, headBytes, std::move(*upstream));
    co_return false;
}

std::optional<net::Connection> ClientConnection::takeKeptForTunnel(const TunnelTarget& target)
{
    // The name a browser's ClientHello carries; none for an IP address.
    const PoolKey key {net::normalizeHost(target.host),
                       target.port,
                       true,
                       net::isIpLiteral(target.host) ? std::string() : target.host,
                       target.address,
                       !target.ignoresCertificate,
                       false,
                       net::currentUpstreamConfig(),
                       &executor().context()};
    auto kept = server_.upstreamPool().takeAnyName(key);
    if (!kept)
        return std::nullopt;
    heldKey_ = std::move(kept->first);
    preparedUnverified_ = target.ignoresCertificate;
    return std::move(kept->second);
}

void ClientConnection::dropPrepared()
{
    if (!heldKey_) {
        prepared_.reset();
        return;
    }
    std::optional<PoolKey> key = std::exchange(heldKey_, std::nullopt);
    std::optional<net::Connection> held = std::exchange(prepared_, std::nullopt);
    if (held && held->stream && !aborted_ && looksOpen(*held->stream))
        server_.upstreamPool().put(std::move(*key), std::move(*held));
}

asio::awaitable<std::optional<net::Connection>> ClientConnection::reachTunnelServer(const TunnelTarget& target,
                                                                                    std::optional<std::string>& failure,
                                                                                    bool& timedOut)
{
    net::ConnectRequest request;
    request.host = target.host;
    request.port = target.port;
    request.encryptedTraffic = true;
    request.address = target.address;
    try {
        auto connecting = net::connect(std::move(request));
        co_return co_await connectUpstream(std::move(connecting));
    } catch (const net::ConnectError& e) {
        failure = e.what();
        timedOut = e.kind == net::ConnectErrorKind::timeout;
    } catch (const std::exception& e) {
        failure = describe(e);
    }
    co_return std::nullopt;
}

std::shared_ptr<flow::Flow> ClientConnection::connectFlow(RequestSink& sink, size_t headBytes)
{
    auto flow = std::make_shared<flow::Flow>(sharedClient());
    flow->setRequest(sink.assembler.message());
    flow->setUpgradeRequested(true);
    flow->addUploaded(static_cast<int64_t>(headBytes));
    return flow;
}

asio::awaitable<bool> ClientConnection::refuseTunnel(RequestSink& sink, size_t headBytes, const TunnelTarget& target,
                                                     const std::string& message, bool timedOut)
{
    auto flow = connectFlow(sink, headBytes);
    const auto request = flow->request();
    flow::FlowReporter reporter = tunnelReporter(flow);
    const std::string wire = gatewayFailureResponse(timedOut, connectFailureText(target.host, target.port, message),
                                                    ConnectionHeader::close);
    flow->setError(message);
    auto parsed = http::parseMessage(http::Message::Kind::response, wire, request.get(), 0, server_.bodies());
    flow->setResponse(parsed.message);
    flow->addDownloaded(static_cast<int64_t>(wire.size()));
    reporter.connectFailExposed();
    co_await answer(wire, false);
    co_return false;
}

asio::awaitable<void> ClientConnection::intercept(TunnelTarget target, std::optional<net::Connection> upstream,
                                                  RequestSink* sink, size_t headBytes)
{
    auto tls = std::make_unique<net::TlsStream>(std::move(client_->socket()), server_.interception().get(),
                                                input_.take());
    net::TlsStream& stream = *tls;
    // Without a server name in the ClientHello the leaf is made for the
    // CONNECT host.
    const std::string fallback = net::normalizeHost(target.host);
    setFallbackHost(stream.nativeHandle(), &fallback);
    client_ = std::move(tls);
    // Kept for the first request inside; abort() closes it meanwhile.
    prepared_ = std::move(upstream);
    // With a server connection made, the client gets the protocol its server
    // speaks: the handshake pauses after the ClientHello for us to ask.
    ServerFirst serverFirst;
    // Kept for the flow of a refused handshake, should asking the server
    // have cost its connection.
    net::Connection reached;
    if (prepared_) {
        askServerFirst(stream.nativeHandle(), &serverFirst);
        reached.remoteAddress = prepared_->remoteAddress;
        reached.remoteIp = prepared_->remoteIp;
    }
    std::optional<std::string> refused;
    try {
        // The deadline and the handshake's own end decide once, on this
        // stream: no timer or coroutine beside it.
        net::OpEnd end = co_await stream.handshakeAsServerWithin(deadlines_.clientHandshake);
        if (end == net::OpEnd::done && stream.pausedAfterClientHello()) {
            co_await secureUpstreamFirst(target, serverFirst);
            end = co_await stream.handshakeAsServerWithin(deadlines_.clientHandshake);
        }
        if (end != net::OpEnd::done)
            throw TimeoutError("TLS handshake timed out");
    } catch (const std::exception& e) {
        refused = aborted_ ? std::string("the proxy was stopped")
                           : describeClientHandshakeFailure(stream.nativeHandle(), e, deadlines_.clientHandshake);
    }
    askServerFirst(stream.nativeHandle(), nullptr);
    setFallbackHost(stream.nativeHandle(), nullptr);
    if (refused) {
        // Nothing was asked of the server; the flow says why the client
        // went no further (most often: it does not trust our certificate).
        if (sink && (prepared_ || !reached.remoteAddress.empty()))
            recordRefusedHandshake(*sink, headBytes, prepared_ ? *prepared_ : reached, *refused);
        dropPrepared();
        co_return;
    }
    target.sni = stream.sniHost().value_or("");
    // A held connection kept under another server name, or made without
    // offering HTTP/2 for a client that speaks it (its server is offered
    // it), or closed by its server meanwhile, goes: the first request
    // connects as usual.
    if (heldKey_
        && (heldKey_->sni != target.sni || (stream.alpnProtocol() == "h2" && !heldKey_->offeredHttp2) || !prepared_
            || !looksOpen(*prepared_->stream)))
        dropPrepared();
    tunnel_ = std::move(target);
    scheme_ = "https";
    if (stream.alpnProtocol() == "h2")
        co_await serveHttp2();
    else
        co_await serve();
    dropPrepared(); // no request came
}

asio::awaitable<void> ClientConnection::secureUpstreamFirst(const TunnelTarget& target, ServerFirst& serverFirst)
{
    serverFirst.asked = true;
    if (!prepared_ || aborted_)
        co_return;
    if (heldKey_) {
        // Taken at the CONNECT for the name a browser sends. One made
        // offering HTTP/2 speaks HTTP/1.1 (the server chose it): it fits
        // either client; one made without the offer does not tell what the
        // server would choose for a client that offers it.
        if (heldKey_->sni == serverFirst.serverName && (heldKey_->offeredHttp2 || !serverFirst.offersHttp2)) {
            serverFirst.serverChoseHttp2 = false;
            co_return;
        }
        dropPrepared();
    }
    const PoolKey key {net::normalizeHost(target.host),
                       target.port,
                       true,
                       serverFirst.serverName,
                       target.address,
                       !target.ignoresCertificate,
                       false,
                       net::currentUpstreamConfig(),
                       &executor().context()};
    // A connection to the same server kept from an earlier tunnel, as the
    // tunnel's requests would take one, spares a new handshake with it; the
    // one made for the CONNECT goes. Not for a client that offers HTTP/2:
    // the server is asked whether it speaks it.
    if (!serverFirst.offersHttp2) {
        if (std::optional<net::Connection> kept = server_.upstreamPool().take(key)) {
            if (prepared_)
                prepared_->stream->close();
            prepared_ = std::move(kept);
            preparedUnverified_ = target.ignoresCertificate;
            serverFirst.serverChoseHttp2 = false;
            co_return;
        }
    }
    net::ConnectRequest request;
    request.host = target.host;
    request.port = target.port;
    request.tls = true;
    request.encryptedTraffic = true;
    request.sni = serverFirst.serverName;
    // A server known to take only h2 is offered it for a client that does
    // not speak it too: the client still gets HTTP/1.1, translated for.
    request.offerHttp2 = serverFirst.offersHttp2 || server_.upstreamPool().speaksOnlyHttp2(key);
    request.verifyCertificate = !target.ignoresCertificate;
    request.address = target.address;
    preparedUnverified_ = target.ignoresCertificate;
    try {
        bool http2Only = false;
        try {
            // Without the CONNECT's own connection (a held one did not fit) a
            // new one is made.
            auto securing = prepared_ ? net::startTls(std::move(*prepared_), request) : net::connect(request);
            prepared_ = co_await connectUpstream(std::move(securing));
        } catch (const net::ConnectError& e) {
            if (!e.protocolRefused || request.offerHttp2)
                throw;
            http2Only = true;
        }
        if (http2Only) {
            // It refused HTTP/1.1 alone: it speaks only h2. The CONNECT's
            // connection went with the refusal; a new one offers both.
            prepared_.reset();
            server_.upstreamPool().noteHttp2Only(key);
            request.offerHttp2 = true;
            auto connecting = net::connect(request);
            prepared_ = co_await connectUpstream(std::move(connecting));
        }
        serverFirst.serverChoseHttp2 = prepared_->http2;
    } catch (const net::ConnectError& e) {
        // The connection is gone. A time-out or a refused certificate
        // becomes the first request's failure, since asking again would
        // only repeat it; after anything else that request connects anew.
        prepared_.reset();
        if (e.certificateRefused || e.kind == net::ConnectErrorKind::timeout)
            preparedFailure_ = PreparedFailure {e.what(), e.kind == net::ConnectErrorKind::timeout,
                                                e.certificateRefused};
    } catch (const std::exception&) {
        prepared_.reset();
    }
}

asio::awaitable<bool> ClientConnection::blockTunnel(RequestSink& sink, size_t headBytes, const rules::Rule& rule)
{
    auto flow = connectFlow(sink, headBytes);
    flow->setRulesModified(true);
    flow::FlowReporter reporter = tunnelReporter(flow);
    const LocalAnswer blocked = blockAnswer(rule);
    std::string wire = "HTTP/1.1 403 Forbidden\r\n";
    for (const auto& field : blocked.headers)
        wire += field.name + ": " + field.value + "\r\n";
    wire += "Content-Length: " + std::to_string(blocked.body.size()) + "\r\nConnection: close\r\n\r\n" + blocked.body;
    reporter.newRequest();
    reporter.requestEnd();
    auto parsed = http::parseMessage(http::Message::Kind::response, wire, flow->request().get(), 0, server_.bodies());
    flow->setResponse(parsed.message);
    flow->addDownloaded(static_cast<int64_t>(wire.size()));
    reporter.newResponse();
    // The client's process is found by its connection, which the answer ends.
    if (clientOwnerPending())
        co_await awaitClientOwner();
    co_await answer(wire, false);
    reporter.responseEnd();
    reporter.tunnelEnd();
    co_return false;
}

void ClientConnection::recordRefusedHandshake(RequestSink& sink, size_t headBytes, const net::Connection& upstream,
                                              const std::string& error)
{
    auto flow = connectFlow(sink, headBytes);
    flow::FlowReporter reporter = tunnelReporter(flow);
    flow->setDestination(upstream.remoteAddress, upstream.remoteIp);
    flow->addDownloaded(static_cast<int64_t>(kEstablished.size()));
    flow->setResponse(establishedResponse(*flow->request(), server_.bodies()));
    flow->setError(error);
    reporter.connectFailExposed();
}

asio::awaitable<void> ClientConnection::tunnelRaw(RequestSink& sink, size_t headBytes, net::Connection upstream)
{
    auto flow = connectFlow(sink, headBytes);
    flow::FlowReporter reporter = tunnelReporter(flow);
    flow->addDownloaded(static_cast<int64_t>(kEstablished.size()));
    auto established = establishedResponse(*flow->request(), server_.bodies());

    flow->setDestination(upstream.remoteAddress, upstream.remoteIp);
    reporter.newRequest();
    reporter.requestEnd();
    flow->setResponse(std::move(established));
    reporter.newResponse();
    reporter.responseEnd();

    activeUpstream_ = upstream.stream.get();
    RelayCounters counters;
    counters.toServer = [flow](size_t n) { flow->addUploaded(static_cast<int64_t>(n)); };
    counters.toClient = [flow](size_t n) { flow->addDownloaded(static_cast<int64_t>(n)); };
    if (!aborted_) {
        try {
            co_await relay(*client_, input_.take(), *upstream.stream, std::string(), counters);
        } catch (const std::exception& e) {
            // A reset ends a tunnel as well as a close does.
            logClientEnd(peer_, "relaying its tunnel", e);
        }
    }
    activeUpstream_ = nullptr;
    reporter.tunnelEnd();
}

uint64_t requestsRouted()
{
    return routes.load(std::memory_order_relaxed);
}

} // namespace ostra::proxy
