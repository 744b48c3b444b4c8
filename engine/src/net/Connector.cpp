#include "net/Connector.h"

#include "http/Http1Parser.h"
#include "net/Descriptors.h"
#include "net/Idna.h"
#include "net/TlsClient.h"
#include "net/TlsStream.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace ostra::net {

namespace {

using boost::system::error_code;
using boost::system::system_error;
using Kind = UpstreamProxyConfig::Kind;

constexpr int kShortageRetries = 20;
std::atomic<DescriptorShortageHandler*> shortageHandler {nullptr};

void relieveDescriptorShortage()
{
    if (auto* handler = shortageHandler.load())
        handler->relieveDescriptorShortage();
}

// What the attempt is doing, for the message when time runs out.
enum class Stage { starting, resolving, connecting, proxyHandshake, tlsHandshake };

const char* stageText(Stage stage)
{
    switch (stage) {
    case Stage::starting:
    case Stage::resolving:
        return "while resolving the name";
    case Stage::connecting:
        return "while connecting";
    case Stage::proxyHandshake:
        return "while waiting for the upstream proxy";
    case Stage::tlsHandshake:
        return "during the TLS handshake";
    }
    return "";
}

// Text from a peer or a caller, safe to put in a message: printable ASCII,
// others as "?", cut short.
std::string printable(std::string_view text, size_t limit = 128)
{
    std::string out;
    for (const char c : text.substr(0, limit))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (text.size() > limit)
        out += "...";
    return out;
}

struct Plan {
    std::string host;    // without brackets
    std::string address; // the DNS override, without brackets; empty: the host is looked up
    uint16_t port = 0;
    bool tls = false;
    bool verify = true;
    bool offerHttp2 = false;
    std::string sni;        // empty: none
    std::string verifyHost; // the name or address the certificate must be valid for
    Kind kind = Kind::direct;
    std::optional<UpstreamProxy> proxy;
    std::chrono::milliseconds timeout {0};

    std::string target() const { return hostAndPort(host, port); }
    const std::string& dialHost() const { return address.empty() ? host : address; }
};

Plan makePlan(const ConnectRequest& request)
{
    std::string_view host = request.host;
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);

    Plan plan;
    plan.port = request.port;
    plan.tls = request.tls;
    plan.verify = request.verifyCertificate;
    plan.offerHttp2 = request.offerHttp2;
    plan.timeout = request.timeout;
    if (!request.address.empty()) {
        std::string_view address = request.address;
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        if (!isIpLiteral(address))
            throw ConnectError(ConnectErrorKind::other,
                               "the DNS override \"" + printable(request.address) + "\" is not an IP address");
        plan.address = std::string(address);
    }

    if (host.empty())
        throw ConnectError(ConnectErrorKind::other, "no host to connect to");
    // The one place where names become what is looked up and sent (SNI,
    // CONNECT, SOCKS5, exceptions): their ASCII form.
    AsciiHost ascii = toAsciiHost(host);
    if (!ascii.ok())
        throw ConnectError(ConnectErrorKind::other, "invalid host name \"" + printable(host) + "\": " + ascii.error);
    plan.host = std::move(ascii.host);
    const bool literal = isIpLiteral(plan.host);
    // Characters that cannot be in a host, and would change the meaning of
    // the CONNECT line or of a SOCKS request if they were let through.
    bool valid = plan.host.size() <= 255 && (literal || (!bracketed && plan.host.find(':') == std::string::npos));
    for (const char c : plan.host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || std::string_view("/\\?#@[]").find(c) != std::string_view::npos)
            valid = false;
    }
    if (!valid)
        throw ConnectError(ConnectErrorKind::other, "invalid host name \"" + printable(plan.host) + "\"");
    if (plan.port == 0)
        throw ConnectError(ConnectErrorKind::other, "invalid port 0 for " + printable(plan.host));

    // Names go in SNI without a trailing dot; addresses never do.
    std::string name = plan.host;
    if (!request.sni.empty()) {
        AsciiHost sni = toAsciiHost(request.sni);
        if (!sni.ok())
            throw ConnectError(ConnectErrorKind::other, "invalid server name \"" + printable(request.sni) + "\"");
        name = std::move(sni.host);
    }
    if (isIpLiteral(name)) {
        plan.verifyHost = name;
    } else {
        if (name.size() > 1 && name.back() == '.')
            name.pop_back();
        plan.sni = name;
        plan.verifyHost = name;
    }

    const std::shared_ptr<const UpstreamProxyConfig> upstream = request.upstream ? request.upstream
                                                                                 : currentUpstreamConfig();
    if (const UpstreamProxy* proxy = upstream->route(plan.host, request.encryptedTraffic || request.tls, &plan.kind)) {
        plan.proxy = *proxy;
        if (needsAsciiConversion(proxy->host)) {
            AsciiHost proxyHost = toAsciiHost(proxy->host);
            if (!proxyHost.ok())
                throw ConnectError(ConnectErrorKind::proxy, "invalid upstream proxy host \"" + printable(proxy->host)
                                                                + "\": " + proxyHost.error);
            plan.proxy->host = std::move(proxyHost.host);
        }
    }
    return plan;
}

// Shared by the coroutine that makes the connection and the one that waits
// for it with the deadline; both run on one strand.
struct Attempt {
    explicit Attempt(const asio::any_io_executor& strand) : timer(strand) {}

    asio::steady_timer timer; // the deadline; cancelled when the work ends
    asio::cancellation_signal cancel;
    Stage stage = Stage::starting;
    bool done = false;
    std::exception_ptr error;
    Connection result;
};

// RFC 6761: names under "invalid" never resolve; answered here, so asking
// never leaves the machine.
bool isReservedInvalidName(std::string_view host)
{
    const std::string name = normalizeHost(host);
    return name == "invalid" || name.ends_with(".invalid");
}

ConnectError resolveFailure(const std::string& host, const UpstreamProxy* proxy, const error_code& ec)
{
    std::string message = proxy ? "could not resolve upstream proxy host " + printable(host)
                                : "could not resolve host " + printable(host);
    if (ec && ec != asio::error::host_not_found && ec != asio::error::no_data)
        message += ": " + ec.message();
    return ConnectError(proxy ? ConnectErrorKind::proxy : ConnectErrorKind::dns, message);
}

ConnectError connectFailure(const std::string& host, uint16_t port, bool literal,
                            const std::vector<tcp::endpoint>& tried, const error_code& ec, const UpstreamProxy* proxy)
{
    // "127.0.0.1:9", or for a name "localhost:9 (::1, 127.0.0.1)".
    std::string peer;
    if (literal && !tried.empty()) {
        peer = formatEndpoint(tried.front());
    } else {
        peer = hostAndPort(printable(host), port) + " (";
        for (size_t i = 0; i < tried.size(); ++i)
            peer += (i ? ", " : "") + formatAddress(tried[i].address());
        peer += ")";
    }
    if (proxy)
        peer = "upstream proxy " + peer;
    const ConnectErrorKind proxyOr = proxy ? ConnectErrorKind::proxy : ConnectErrorKind::other;
    if (ec == asio::error::connection_refused)
        return ConnectError(proxy ? proxyOr : ConnectErrorKind::refused, "connection refused by " + peer);
    if (ec == asio::error::network_unreachable || ec == asio::error::host_unreachable)
        return ConnectError(proxy ? proxyOr : ConnectErrorKind::unreachable,
                            "could not reach " + peer + ": " + ec.message());
    if (ec == asio::error::timed_out)
        return ConnectError(proxy ? proxyOr : ConnectErrorKind::timeout, "timed out connecting to " + peer);
    return ConnectError(proxyOr, "could not connect to " + peer + ": " + ec.message());
}

// A failed read or write during a proxy handshake. Cancellation passes as is.
[[noreturn]] void throwHandshakeFailure(const system_error& e, const std::string& who)
{
    if (e.code() == asio::error::operation_aborted)
        throw e;
    if (e.code() == asio::error::eof)
        throw ConnectError(ConnectErrorKind::proxy, who + " closed the connection during the handshake");
    throw ConnectError(ConnectErrorKind::proxy, who + " failed during the handshake: " + e.code().message());
}

asio::awaitable<tcp::socket> openTcp(const std::string& host, uint16_t port, const UpstreamProxy* proxy,
                                     Attempt& attempt, asio::any_io_executor io)
{
    std::vector<tcp::endpoint> endpoints;
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    const bool literal = !ec;
    if (literal) {
        endpoints.emplace_back(address, port);
    } else {
        attempt.stage = Stage::resolving;
        if (isReservedInvalidName(host))
            throw resolveFailure(host, proxy, {});
        tcp::resolver resolver(io);
        const tcp::resolver::results_type results = co_await resolver.async_resolve(
            host, std::to_string(port), tcp::resolver::numeric_service, asio::redirect_error(asio::use_awaitable, ec));
        if (ec == asio::error::operation_aborted)
            throw system_error(ec);
        if (ec)
            throw resolveFailure(host, proxy, ec);
        for (const auto& entry : results)
            endpoints.push_back(entry.endpoint());
        if (endpoints.empty())
            throw resolveFailure(host, proxy, {});
    }

    // Every address in the resolver's order; the last failure is reported.
    attempt.stage = Stage::connecting;
    std::vector<tcp::endpoint> tried;
    for (const tcp::endpoint& endpoint : endpoints) {
        tcp::socket socket(io);
        ec = openSocket(socket, endpoint.protocol());
        if (!ec)
            co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
        for (int retry = 0; retry < kShortageRetries && isDescriptorShortage(ec); ++retry) {
            relieveDescriptorShortage();
            asio::steady_timer pause(io, kShortagePause);
            error_code paused;
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, paused));
            if (paused == asio::error::operation_aborted) {
                ec = paused;
                break;
            }
            socket = tcp::socket(io);
            ec = openSocket(socket, endpoint.protocol());
            if (!ec)
                co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!ec) {
            error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            co_return socket;
        }
        if (ec == asio::error::operation_aborted)
            throw system_error(ec);
        tried.push_back(endpoint);
    }
    throw connectFailure(host, port, literal, tried, ec, proxy);
}

std::string basicCredentials(const UpstreamProxy& proxy)
{
    const std::string plain = proxy.username.value_or("") + ":" + proxy.password.value_or("");
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    encoded.resize(static_cast<size_t>(n));
    return "Basic " + encoded;
}

// The proxy's answer to CONNECT: interim 1xx heads are skipped.
struct TunnelReply final : http::Http1Parser::Sink {
    std::optional<http::ResponseHead> head;
    std::optional<http::ParseError> error;

    void onResponseHead(http::ResponseHead&& response) override
    {
        if (response.status >= 200 || response.status == 101)
            head = std::move(response);
    }
    void onError(const http::ParseError& e) override { error = e; }
};

// Sends CONNECT and reads the answer; answers the bytes that came after its
// head (already the server's).
asio::awaitable<std::string> openHttpTunnel(tcp::socket& socket, const Plan& plan, const UpstreamProxy& proxy)
{
    const std::string who = "upstream proxy " + printable(proxy.displayName());
    const std::string target = hostAndPort(plan.dialHost(), plan.port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (proxy.hasCredentials())
        request += "Proxy-Authorization: " + basicCredentials(proxy) + "\r\n";
    request += "\r\n";

    http::Http1Parser parser(http::Http1Parser::Kind::Response);
    parser.setRequestMethod("CONNECT");
    TunnelReply reply;
    std::array<uint8_t, 4096> buffer;
    size_t used = 0;
    size_t received = 0;
    try {
        co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
        while (!reply.head && !reply.error) {
            error_code ec;
            received = co_await socket.async_read_some(asio::buffer(buffer),
                                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec == asio::error::eof)
                throw ConnectError(ConnectErrorKind::proxy, who + " closed the connection before answering CONNECT");
            if (ec)
                throw system_error(ec);
            used = parser.feed(std::span<const uint8_t>(buffer.data(), received), reply);
        }
    } catch (const system_error& e) {
        throwHandshakeFailure(e, who);
    }
    if (reply.error)
        throw ConnectError(ConnectErrorKind::proxy,
                           who + " sent an invalid answer to CONNECT: " + reply.error->message);
    const http::ResponseHead& head = *reply.head;
    if (head.status < 200 || head.status > 299 || parser.state() != http::Http1Parser::State::Tunnel) {
        std::string status = std::to_string(head.status);
        if (!head.reason.empty())
            status += " " + printable(head.reason);
        throw ConnectError(ConnectErrorKind::proxy, who + " refused the tunnel: " + status);
    }
    co_return std::string(buffer.begin() + static_cast<std::ptrdiff_t>(used),
                          buffer.begin() + static_cast<std::ptrdiff_t>(received));
}

const char* socksReplyText(uint8_t code)
{
    switch (code) {
    case 1:
        return "general SOCKS server failure";
    case 2:
        return "connection not allowed by ruleset";
    case 3:
        return "network unreachable";
    case 4:
        return "host unreachable";
    case 5:
        return "connection refused";
    case 6:
        return "TTL expired";
    case 7:
        return "command not supported";
    case 8:
        return "address type not supported";
    default:
        return nullptr;
    }
}

// RFC 1928 CONNECT, with RFC 1929 user name and password when the proxy has
// credentials. Names are sent for the proxy to resolve.
asio::awaitable<void> openSocksTunnel(tcp::socket& socket, const Plan& plan, const UpstreamProxy& proxy)
{
    const std::string who = "upstream SOCKS5 proxy " + printable(proxy.displayName());
    const bool withCredentials = proxy.hasCredentials();
    const std::string username = proxy.username.value_or("");
    const std::string password = proxy.password.value_or("");
    if (username.size() > 255 || password.size() > 255)
        throw ConnectError(ConnectErrorKind::proxy, who + ": the user name or password is longer than 255 bytes");

    std::vector<uint8_t> request {5, 1, 0};
    error_code ec;
    const std::string& host = plan.dialHost();
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec && address.is_v4()) {
        request.push_back(1);
        const auto bytes = address.to_v4().to_bytes();
        request.insert(request.end(), bytes.begin(), bytes.end());
    } else if (!ec) {
        request.push_back(4);
        const auto bytes = address.to_v6().to_bytes();
        request.insert(request.end(), bytes.begin(), bytes.end());
    } else {
        if (host.size() > 255)
            throw ConnectError(ConnectErrorKind::other, "the host name is too long for a SOCKS5 proxy");
        request.push_back(3);
        request.push_back(static_cast<uint8_t>(host.size()));
        request.insert(request.end(), host.begin(), host.end());
    }
    request.push_back(static_cast<uint8_t>(plan.port >> 8));
    request.push_back(static_cast<uint8_t>(plan.port & 0xFF));

    try {
        const std::vector<uint8_t> greeting = withCredentials ? std::vector<uint8_t> {5, 2, 0, 2}
                                                              : std::vector<uint8_t> {5, 1, 0};
        co_await asio::async_write(socket, asio::buffer(greeting), asio::use_awaitable);
        std::array<uint8_t, 2> choice {};
        co_await asio::async_read(socket, asio::buffer(choice), asio::use_awaitable);
        if (choice[0] != 5)
            throw ConnectError(ConnectErrorKind::proxy, who + " is not a SOCKS5 proxy");
        if (choice[1] == 0xFF)
            throw ConnectError(ConnectErrorKind::proxy,
                               withCredentials ? who + " accepts none of the offered authentication methods"
                                               : who + " requires a user name and password");
        if (choice[1] == 2 && withCredentials) {
            std::vector<uint8_t> login {1, static_cast<uint8_t>(username.size())};
            login.insert(login.end(), username.begin(), username.end());
            login.push_back(static_cast<uint8_t>(password.size()));
            login.insert(login.end(), password.begin(), password.end());
            co_await asio::async_write(socket, asio::buffer(login), asio::use_awaitable);
            std::array<uint8_t, 2> status {};
            co_await asio::async_read(socket, asio::buffer(status), asio::use_awaitable);
            if (status[1] != 0)
                throw ConnectError(ConnectErrorKind::proxy, who + " rejected the user name and password");
        } else if (choice[1] != 0) {
            throw ConnectError(ConnectErrorKind::proxy, who + " chose an authentication method that was not offered");
        }

        co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
        std::array<uint8_t, 4> reply {};
        co_await asio::async_read(socket, asio::buffer(reply), asio::use_awaitable);
        if (reply[0] != 5)
            throw ConnectError(ConnectErrorKind::proxy, who + " sent an invalid answer");
        if (reply[1] != 0) {
            const char* text = socksReplyText(reply[1]);
            throw ConnectError(ConnectErrorKind::proxy, who + " could not connect to " + plan.target() + ": "
                                                            + (text ? text : "reply code " + std::to_string(reply[1])));
        }
        // The address the proxy bound: read past it.
        size_t rest = 0;
        if (reply[3] == 1) {
            rest = 4 + 2;
        } else if (reply[3] == 4) {
            rest = 16 + 2;
        } else if (reply[3] == 3) {
            std::array<uint8_t, 1> length {};
            co_await asio::async_read(socket, asio::buffer(length), asio::use_awaitable);
            rest = length[0] + 2u;
        } else {
            throw ConnectError(ConnectErrorKind::proxy, who + " sent an invalid answer");
        }
        std::array<uint8_t, 257> bound {};
        co_await asio::async_read(socket, asio::buffer(bound.data(), rest), asio::use_awaitable);
    } catch (const system_error& e) {
        throwHandshakeFailure(e, who);
    }
}

asio::awaitable<std::unique_ptr<Stream>> startTls(tcp::socket socket, std::string initialBytes, const Plan& plan,
                                                  Attempt& attempt, Connection& connection)
{
    attempt.stage = Stage::tlsHandshake;
    auto stream = std::make_unique<TlsStream>(std::move(socket), clientContext(), std::move(initialBytes));
    if (plan.offerHttp2) {
        static constexpr unsigned char kBoth[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        SSL_set_alpn_protos(stream->nativeHandle(), kBoth, sizeof kBoth);
    }
    const std::string prefix = "TLS handshake with " + printable(plan.host) + " failed: ";
    // A session is only kept for a name whose certificate was checked.
    if (plan.verify)
        stream->offerResumption(plan.target() + " " + plan.sni + " " + plan.verifyHost);
    try {
        if (plan.verify)
            co_await stream->handshakeAsClient(plan.sni, plan.verifyHost);
        else
            co_await stream->handshakeWithoutVerification(plan.sni);
    } catch (const TlsError& e) {
        ConnectError error(ConnectErrorKind::tls, prefix + e.what());
        error.certificateRefused = e.verifyResult != X509_V_OK;
        error.protocolRefused = e.protocolRefused;
        throw error;
    }
    connection.tlsVersion = stream->tlsVersion();
    connection.http2 = stream->alpnProtocol() == "h2";
    co_return stream;
}

void setRemote(Connection& connection, const tcp::socket& socket)
{
    error_code ec;
    const tcp::endpoint endpoint = socket.remote_endpoint(ec);
    if (ec)
        return;
    connection.remoteAddress = formatEndpoint(endpoint);
    connection.remoteIp = formatAddress(endpoint.address());
}

asio::awaitable<Connection> establish(Plan plan, std::shared_ptr<Attempt> attempt, asio::any_io_executor io)
{
    Connection connection;
    const UpstreamProxy* proxy = plan.proxy ? &*plan.proxy : nullptr;
    // Plain statements: GCC 12 miscompiles co_await inside ?:.
    tcp::socket socket(io);
    if (proxy)
        socket = co_await openTcp(proxy->host, proxy->port, proxy, *attempt, io);
    else
        socket = co_await openTcp(plan.dialHost(), plan.port, nullptr, *attempt, io);
    setRemote(connection, socket);

    std::string initialBytes;
    switch (plan.kind) {
    case Kind::direct:
        break;
    case Kind::http:
        // Plain HTTP: the caller sends its requests to the proxy.
        connection.viaHttpProxy = true;
        if (proxy->hasCredentials())
            connection.proxyAuthorization = basicCredentials(*proxy);
        connection.stream = makeTcpStream(std::move(socket));
        co_return connection;
    case Kind::https:
        attempt->stage = Stage::proxyHandshake;
        initialBytes = co_await openHttpTunnel(socket, plan, *proxy);
        break;
    case Kind::socks5:
        attempt->stage = Stage::proxyHandshake;
        co_await openSocksTunnel(socket, plan, *proxy);
        break;
    }
    if (plan.tls)
        connection.stream = co_await startTls(std::move(socket), std::move(initialBytes), plan, *attempt, connection);
    else
        connection.stream = makeTcpStream(std::move(socket), std::move(initialBytes));
    co_return connection;
}

// Every failure leaves as a ConnectError, except a cancellation.
[[noreturn]] void rethrowFailure(const std::exception_ptr& error, const Plan& plan)
{
    const std::string prefix = "could not connect to " + printable(plan.target()) + ": ";
    try {
        std::rethrow_exception(error);
    } catch (const ConnectError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const system_error& e) {
        if (e.code() == asio::error::operation_aborted)
            throw;
        throw ConnectError(ConnectErrorKind::other, prefix + e.code().message());
    } catch (const std::exception& e) {
        throw ConnectError(ConnectErrorKind::other, prefix + e.what());
    }
}

// Puts TLS on a connection made without it.
asio::awaitable<Connection> secure(Plan plan, std::shared_ptr<Attempt> attempt, std::shared_ptr<Connection> connection)
{
    std::string unread = connection->stream->takeUnread();
    tcp::socket socket = std::move(connection->stream->socket());
    connection->stream = co_await startTls(std::move(socket), std::move(unread), plan, *attempt, *connection);
    co_return std::move(*connection);
}

// The work of one attempt: establish or secure.
using Work = std::function<asio::awaitable<Connection>(const Plan&, std::shared_ptr<Attempt>)>;

// Runs on a strand of the caller's executor. The work runs on its own, so
// that the deadline (or the caller's cancellation) answers at once even while
// the work waits for something that cannot be cancelled (a name lookup); the
// work is then cancelled and its late result dropped.
asio::awaitable<Connection> runOnStrand(Plan plan, Work work)
{
    const asio::any_io_executor strand = co_await asio::this_coro::executor;
    auto attempt = std::make_shared<Attempt>(strand);
    if (plan.timeout.count() > 0)
        attempt->timer.expires_after(plan.timeout);
    else
        attempt->timer.expires_at(asio::steady_timer::time_point::max());

    asio::co_spawn(strand, work(plan, attempt),
                   asio::bind_cancellation_slot(attempt->cancel.slot(),
                                                [attempt](std::exception_ptr error, Connection connection) {
                                                    attempt->done = true;
                                                    attempt->error = std::move(error);
                                                    attempt->result = std::move(connection);
                                                    attempt->timer.cancel();
                                                }));

    error_code ec;
    if (!attempt->done)
        co_await attempt->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (!attempt->done) {
        attempt->cancel.emit(asio::cancellation_type::terminal);
        if (ec == asio::error::operation_aborted)
            throw system_error(ec); // our caller gave up
        std::string message = "timed out connecting to " + printable(plan.target());
        if (plan.proxy)
            message += " through upstream proxy " + printable(plan.proxy->displayName());
        message += std::string(" (") + stageText(attempt->stage) + ")";
        throw ConnectError(ConnectErrorKind::timeout, message);
    }
    if (attempt->error)
        rethrowFailure(attempt->error, plan);
    co_return std::move(attempt->result);
}

// Runs `work` on a strand of its own, passing the caller's cancellation on.
asio::awaitable<Connection> runCancellable(Plan plan, Work work)
{
    const asio::any_io_executor io = co_await asio::this_coro::executor;
    const asio::any_io_executor strand = asio::make_strand(io);
    // The caller's cancellation arrives on the caller's thread; the work's
    // handlers may only be touched on its strand, so it is passed there.
    auto signal = std::make_shared<asio::cancellation_signal>();
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    asio::cancellation_slot slot = state.slot();
    if (slot.is_connected())
        slot.assign([signal, strand](asio::cancellation_type type) {
            asio::post(strand, [signal, type] { signal->emit(type); });
        });
    auto token = asio::bind_cancellation_slot(signal->slot(), asio::use_awaitable);
    Connection connection = co_await asio::co_spawn(strand, runOnStrand(std::move(plan), std::move(work)), token);
    if (slot.is_connected())
        slot.clear();
    co_return connection;
}

} // namespace

bool isDescriptorShortage(const boost::system::error_code& ec)
{
    return ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system;
}

void setDescriptorShortageHandler(DescriptorShortageHandler* handler)
{
    shortageHandler.store(handler);
}

void clearDescriptorShortageHandler(DescriptorShortageHandler* handler)
{
    shortageHandler.compare_exchange_strong(handler, nullptr);
}

asio::awaitable<Connection> connect(ConnectRequest request)
{
    const asio::any_io_executor io = co_await asio::this_coro::executor;
    Plan plan = makePlan(request);
    Work work = [io](const Plan& plan, std::shared_ptr<Attempt> attempt) {
        return establish(plan, std::move(attempt), io);
    };
    co_return co_await runCancellable(std::move(plan), std::move(work));
}

asio::awaitable<Connection> startTls(Connection connection, ConnectRequest request)
{
    request.tls = true;
    Plan plan = makePlan(request);
    auto held = std::make_shared<Connection>(std::move(connection));
    Work work = [held](const Plan& plan, std::shared_ptr<Attempt> attempt) {
        return secure(plan, std::move(attempt), held);
    };
    co_return co_await runCancellable(std::move(plan), std::move(work));
}

} // namespace ostra::net
