// A load generator for the proxy benchmarks: HTTP and HTTPS, direct or
// through a forward proxy (absolute-form for HTTP, CONNECT then TLS for
// HTTPS), keep-alive over N connections or a new connection per request,
// for a fixed time or a fixed number of requests. Prints one JSON line:
// requests per second, latency percentiles, errors and bytes.
//
//   vardun_load --url https://127.0.0.1:8443/100b [--proxy http://127.0.0.1:9090]
//               [--connections 16] [--duration 10] [--requests N] [--new-connection [--resume]]
//               [--expect-bytes 100] [--cafile origin-ca.pem] [--idle N] [--connect-to HOST:PORT]
//
// --connect-to: connections go to HOST:PORT instead of the URL's address,
// while the Host header, the TLS server name and the certificate check
// stay the URL's: the same load to a server that stands in for the origin
// (a TLS-terminating reverse proxy). Not with --proxy.
//
// --resume: each connection offers the TLS session of the one before it (a
// browser's way), so that a new connection per request resumes from the
// server's ticket instead of a full handshake.
//
// --idle N (also --idle=N) first opens N more connections to the proxy (or
// the server) that send nothing and holds them through the run; the JSON
// then says how many were opened and how many were still open at the end.
//
// With --requests the run ends when that many requests have been answered
// (or failed), or when an explicit --duration passes first. Threads: one per
// connection up to the CPUs this process may run on (taskset counts).

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <netdb.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Url {
    bool tls = false;
    std::string host;
    std::string port;
    std::string target = "/";
    std::string text;
};

std::optional<Url> parseUrl(const std::string& text)
{
    Url url;
    url.text = text;
    std::string rest;
    if (text.rfind("http://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("https://", 0) == 0) {
        url.tls = true;
        rest = text.substr(8);
    } else {
        return std::nullopt;
    }
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos)
        url.target = rest.substr(slash);
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos) {
        url.host = authority;
        url.port = url.tls ? "443" : "80";
    } else {
        url.host = authority.substr(0, colon);
        url.port = authority.substr(colon + 1);
    }
    if (url.host.empty())
        return std::nullopt;
    return url;
}

struct Options {
    Url url;
    std::optional<Url> proxy;
    std::optional<Url> connectTo;
    int connections = 16;
    double duration = 10;
    bool durationGiven = false;
    std::optional<uint64_t> requests;
    bool newConnection = false;
    bool resume = false;
    std::optional<uint64_t> expectBytes;
    std::string caFile;
    int idle = 0;
};

// Where connections go: the proxy, the stand-in for the origin, or the origin.
const Url& firstHop(const Options& options)
{
    return options.proxy ? *options.proxy : options.connectTo ? *options.connectTo : options.url;
}

struct Totals {
    std::mutex mutex;
    std::vector<uint32_t> latenciesMicros;
    uint64_t requests = 0;
    uint64_t errors = 0;
    uint64_t wrongSize = 0;
    uint64_t bytes = 0;
    uint64_t connections = 0;
    std::string firstError;
    // Tickets left when the run has a fixed number of requests.
    std::atomic<int64_t> remaining {0};
};

using TlsStream = ssl::stream<beast::tcp_stream>;

// Handshakes that resumed a session (--resume), over all connections.
std::atomic<uint64_t> resumedHandshakes {0};

class Connection {
public:
    Connection(asio::any_io_executor executor, ssl::context& tls, const Options& options)
        : executor_(executor), tls_(tls), options_(options)
    {
        // The parser reads at most the free capacity: a small buffer means
        // 512-byte reads and a load generator slower than the proxy.
        buffer_.reserve(64 * 1024);
    }

    ~Connection()
    {
        if (session_)
            SSL_SESSION_free(session_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return plain_ || secure_; }
    void close()
    {
        if (secure_ && options_.resume) {
            // Read by now: a TLS 1.3 ticket comes before the response.
            if (SSL_SESSION* session = SSL_get1_session(secure_->native_handle())) {
                if (session_)
                    SSL_SESSION_free(session_);
                session_ = session;
            }
            // The answer was read whole: a connection freed without the
            // shutdown flags would mark its session not resumable.
            SSL_set_shutdown(secure_->native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        }
        plain_.reset();
        secure_.reset();
        buffer_.clear(); // nothing read on one connection belongs to the next
    }

    asio::awaitable<void> open()
    {
        const Url& hop = firstHop(options_);
        tcp::resolver resolver(executor_);
        auto endpoints = co_await resolver.async_resolve(hop.host, hop.port, asio::use_awaitable);
        beast::tcp_stream stream(executor_);
        co_await stream.async_connect(endpoints, asio::use_awaitable);
        stream.socket().set_option(tcp::no_delay(true));
        if (!options_.url.tls) {
            plain_.emplace(std::move(stream));
            co_return;
        }
        if (options_.proxy) {
            const std::string authority = options_.url.host + ":" + options_.url.port;
            http::request<http::empty_body> connect(http::verb::connect, authority, 11);
            connect.set(http::field::host, authority);
            co_await http::async_write(stream, connect, asio::use_awaitable);
            beast::flat_buffer buffer;
            http::response_parser<http::empty_body> parser;
            parser.skip(true); // a CONNECT answer has no body
            co_await http::async_read_header(stream, buffer, parser, asio::use_awaitable);
            if (parser.get().result() != http::status::ok)
                throw std::runtime_error("CONNECT answered " + std::to_string(parser.get().result_int()));
        }
        secure_.emplace(std::move(stream), tls_);
        if (!SSL_set_tlsext_host_name(secure_->native_handle(), options_.url.host.c_str()))
            throw std::runtime_error("SNI refused");
        secure_->set_verify_callback(ssl::host_name_verification(options_.url.host));
        if (session_ && SSL_SESSION_is_resumable(session_))
            SSL_set_session(secure_->native_handle(), session_);
        co_await secure_->async_handshake(ssl::stream_base::client, asio::use_awaitable);
        if (SSL_session_reused(secure_->native_handle()) == 1)
            resumedHandshakes.fetch_add(1, std::memory_order_relaxed);
    }

    // One request; answers the body bytes.
    asio::awaitable<uint64_t> exchange()
    {
        const bool absoluteForm = options_.proxy && !options_.url.tls;
        http::request<http::empty_body> request(http::verb::get, absoluteForm ? options_.url.text : options_.url.target,
                                                11);
        request.set(http::field::host, options_.url.host + ":" + options_.url.port);
        request.set(http::field::user_agent, "vardun-load");
        if (options_.newConnection)
            request.set(http::field::connection, "close");
        uint64_t received = 0;
        if (plain_)
            received = co_await exchangeOn(*plain_, request);
        else
            received = co_await exchangeOn(*secure_, request);
        co_return received;
    }

private:
    template <class Stream>
    asio::awaitable<uint64_t> exchangeOn(Stream& stream, const http::request<http::empty_body>& request)
    {
        co_await http::async_write(stream, request, asio::use_awaitable);
        http::response_parser<http::buffer_body> parser;
        parser.body_limit(boost::none);
        co_await http::async_read_header(stream, buffer_, parser, asio::use_awaitable);
        if (parser.get().result_int() != 200)
            throw std::runtime_error("status " + std::to_string(parser.get().result_int()));
        uint64_t received = 0;
        char chunk[64 * 1024];
        while (!parser.is_done()) {
            parser.get().body().data = chunk;
            parser.get().body().size = sizeof chunk;
            beast::error_code ec;
            co_await http::async_read(stream, buffer_, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec && ec != http::error::need_buffer)
                throw beast::system_error(ec);
            received += sizeof chunk - parser.get().body().size;
        }
        if (!parser.get().keep_alive())
            close();
        co_return received;
    }

    asio::any_io_executor executor_;
    ssl::context& tls_;
    const Options& options_;
    std::optional<beast::tcp_stream> plain_;
    std::optional<TlsStream> secure_;
    SSL_SESSION* session_ = nullptr; // the last connection's, for --resume
    beast::flat_buffer buffer_;
};

asio::awaitable<void> worker(ssl::context& tls, const Options& options, Clock::time_point deadline, Totals& totals)
{
    auto executor = co_await asio::this_coro::executor;
    Connection connection(executor, tls, options);
    std::vector<uint32_t> latencies;
    latencies.reserve(1 << 16);
    uint64_t requests = 0, errors = 0, wrongSize = 0, bytes = 0, connects = 0;
    std::string firstError;
    while (Clock::now() < deadline) {
        if (options.requests && totals.remaining.fetch_sub(1, std::memory_order_relaxed) <= 0)
            break;
        const auto start = Clock::now();
        try {
            if (!connection.isOpen()) {
                co_await connection.open();
                ++connects;
            }
            const uint64_t received = co_await connection.exchange();
            latencies.push_back(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()));
            ++requests;
            bytes += received;
            if (options.expectBytes && received != *options.expectBytes)
                ++wrongSize;
            if (options.newConnection)
                connection.close();
        } catch (const std::exception& e) {
            ++errors;
            if (firstError.empty())
                firstError = e.what();
            connection.close();
        }
    }
    std::lock_guard lock(totals.mutex);
    totals.latenciesMicros.insert(totals.latenciesMicros.end(), latencies.begin(), latencies.end());
    totals.requests += requests;
    totals.errors += errors;
    totals.wrongSize += wrongSize;
    totals.bytes += bytes;
    totals.connections += connects;
    if (totals.firstError.empty())
        totals.firstError = firstError;
}

[[noreturn]] void usage(const std::string& problem)
{
    std::cerr << "vardun_load: " << problem << "\n"
              << "usage: vardun_load --url URL [--proxy http://HOST:PORT] [--connections N] [--duration SECONDS]\n"
                 "                   [--requests N] [--new-connection [--resume]] [--expect-bytes N] [--cafile FILE]\n"
                 "                   [--idle N] [--connect-to HOST:PORT]\n";
    std::exit(2);
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    bool haveUrl = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--url") {
            auto url = parseUrl(value());
            if (!url)
                usage("the URL must be http:// or https://");
            options.url = *url;
            haveUrl = true;
        } else if (arg == "--proxy") {
            auto proxy = parseUrl(value());
            if (!proxy || proxy->tls)
                usage("the proxy must be http://HOST:PORT");
            options.proxy = *proxy;
        } else if (arg == "--connect-to") {
            auto to = parseUrl("http://" + value());
            if (!to || to->target != "/")
                usage("--connect-to must be HOST:PORT");
            options.connectTo = *to;
        } else if (arg == "--connections") {
            options.connections = std::max(1, std::atoi(value().c_str()));
        } else if (arg == "--duration") {
            options.duration = std::max(0.1, std::atof(value().c_str()));
            options.durationGiven = true;
        } else if (arg == "--requests") {
            const uint64_t count = std::strtoull(value().c_str(), nullptr, 10);
            if (count == 0 || count > static_cast<uint64_t>(INT64_MAX / 2))
                usage("--requests must be a positive count");
            options.requests = count;
        } else if (arg == "--new-connection") {
            options.newConnection = true;
        } else if (arg == "--resume") {
            options.resume = true;
        } else if (arg == "--expect-bytes") {
            options.expectBytes = std::strtoull(value().c_str(), nullptr, 10);
        } else if (arg == "--cafile") {
            options.caFile = value();
        } else if (arg == "--idle" || arg.rfind("--idle=", 0) == 0) {
            const std::string count = arg == "--idle" ? value() : arg.substr(7);
            options.idle = std::max(0, std::atoi(count.c_str()));
        } else {
            usage("unknown option " + arg);
        }
    }
    if (!haveUrl)
        usage("--url is required");
    if (options.proxy && options.connectTo)
        usage("--connect-to and --proxy exclude each other");
    if (options.requests && !options.durationGiven)
        options.duration = 24.0 * 60 * 60;
    return options;
}

// The CPUs this process may run on, so a run pinned with taskset does not
// start more threads than it has cores.
unsigned usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Connections that only sit there: opened with plain blocking connects
// before the timed run. Answers the descriptors (fewer when the system ran
// out).
std::vector<int> openIdleConnections(const Url& to, int count)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<int> fds;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(to.host.c_str(), to.port.c_str(), &hints, &found) != 0 || !found)
        return fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    ::freeaddrinfo(found);
    return fds;
}

// Those the peer has not closed (nothing to read, no end).
size_t stillOpen(const std::vector<int>& fds)
{
    size_t open = 0;
    for (int fd : fds) {
        char byte = 0;
        const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            ++open;
    }
    return open;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    ssl::context tls(ssl::context::tls_client);
    tls.set_verify_mode(ssl::verify_peer);
    if (!options.caFile.empty())
        tls.load_verify_file(options.caFile);
    else
        tls.set_default_verify_paths();

    const unsigned threads = std::max(1u, std::min<unsigned>(usableCpus(), static_cast<unsigned>(options.connections)));
    asio::io_context io(static_cast<int>(threads));
    const std::vector<int> idle = openIdleConnections(firstHop(options), options.idle);
    Totals totals;
    if (options.requests)
        totals.remaining.store(static_cast<int64_t>(*options.requests));
    const auto started = Clock::now();
    const auto deadline =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.duration));
    for (int i = 0; i < options.connections; ++i) {
        // Each connection on its own strand: its steps never run at once.
        asio::co_spawn(asio::make_strand(io), worker(tls, options, deadline, totals), asio::detached);
    }
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back([&io] { io.run(); });
    for (auto& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const size_t idleHeld = stillOpen(idle);
    for (int fd : idle)
        ::close(fd);

    auto& l = totals.latenciesMicros;
    std::sort(l.begin(), l.end());
    auto percentile = [&](double p) -> uint32_t {
        if (l.empty())
            return 0;
        return l[std::min(l.size() - 1, static_cast<size_t>(p * static_cast<double>(l.size())))];
    };
    std::printf("{\"requests\":%llu,\"seconds\":%.3f,\"rps\":%.1f,\"p50_us\":%u,\"p99_us\":%u,\"errors\":%llu,"
                "\"wrong_size\":%llu,\"bytes\":%llu,\"mb_per_s\":%.1f,\"connections_opened\":%llu,"
                "\"idle_opened\":%zu,\"idle_held\":%zu,\"resumed\":%llu}\n",
                static_cast<unsigned long long>(totals.requests), seconds,
                static_cast<double>(totals.requests) / seconds, percentile(0.5), percentile(0.99),
                static_cast<unsigned long long>(totals.errors), static_cast<unsigned long long>(totals.wrongSize),
                static_cast<unsigned long long>(totals.bytes), static_cast<double>(totals.bytes) / seconds / 1e6,
                static_cast<unsigned long long>(totals.connections), idle.size(), idleHeld,
                static_cast<unsigned long long>(resumedHandshakes.load()));
    if (!totals.firstError.empty())
        std::fprintf(stderr, "first error: %s\n", totals.firstError.c_str());
    return totals.requests > 0 ? 0 : 1;
}
