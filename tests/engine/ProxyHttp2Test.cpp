// HTTP/2 through the proxy: clients that choose h2 in a decrypted tunnel,
// each stream recorded as a flow of its own, the server reached over
// HTTP/1.1.

#include "H2Peers.h"
#include "ProxyTestSupport.h"
#include "support/Chunked.h"
#include "support/Gzip.h"
#include "support/Sanitizers.h"

#include "tests/support/TestSupport.h"

#include "http/MessageFactory.h"
#include "text/StringOrder.h"
#include "tls/LeafCertificate.h"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ostra::http {
// Fields as text in failures.
inline void PrintTo(const HeaderField& field, std::ostream* out)
{
    *out << field.name << ": " << field.value;
}
} // namespace ostra::http

namespace {

using namespace proxytest;

class ProxyHttp2Test : public ProxyTestBase {};

std::string httpsUrl(uint16_t port, std::string_view path)
{
    return "https://localhost:" + std::to_string(port) + std::string(path);
}

// A client that names no server (SNI) is offered h2 without its server
// being asked first: an HTTP/2 client of an HTTP/1.1-only server is then
// translated for.
constexpr std::string_view kUnnamed = "127.0.0.1";

std::vector<std::string> curlThroughProxy(const std::string& proxy, std::vector<std::string> args)
{
    std::vector<std::string> all {"-x", proxy, "--cacert", authorities().proxyPemPath};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

uint16_t freeLoopbackPort()
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

// Established TCP connections of this host to 127.0.0.1:`port`.
int connectionsTo(uint16_t port)
{
    const std::string wanted = tcpLoopbackAddress(port);
    return countTcpRows([&](const TcpRow& row) { return row.remote == wanted && row.state == "01"; });
}

// Whether a connection accepted on 127.0.0.1:`port` holds bytes unread (an
// origin that holds the handshake after the ClientHello came).
bool helloHeldAt(uint16_t port)
{
    const std::string wanted = tcpLoopbackAddress(port);
    return countTcpRows([&](const TcpRow& row) {
               return row.local == wanted && row.state == "01"
                      && row.queues.substr(row.queues.find(':') + 1) != "00000000";
           })
           > 0;
}

bool acceptsConnections(uint16_t port)
{
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return !ec;
}

// Debian's nginx over TLS with h2 on loopback, with a certificate for
// "localhost" from the origin CA. Serves www/: hello.txt, and index.html
// with `kSubresources` images under r/.
class NginxOrigin {
public:
    static constexpr int kSubresources = 100;

    NginxOrigin()
    {
        const auto [cert, key] = originCertificate();
        const auto dir = scratchDirectory("h2-nginx");
        std::filesystem::create_directories(dir / "www" / "r");
        std::ofstream(dir / "www" / "hello.txt") << "hello from nginx\n";
        std::ofstream page(dir / "www" / "index.html");
        page << "<!doctype html><title>many</title>\n";
        for (int i = 0; i < kSubresources; ++i) {
            std::ofstream(dir / "www" / "r" / (std::to_string(i) + ".svg"))
                << "<svg xmlns='http://www.w3.org/2000/svg' width='2' height='2'><text>" << i << "</text></svg>";
            page << "<img src='/r/" << i << ".svg'>\n";
        }
        page.close();
        port_ = freeLoopbackPort();
        const std::string d = dir.string();
        std::ofstream(dir / "nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d
            << "/error.log;\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n"
            << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n  types { text/html html; image/svg+xml svg; text/plain txt; }\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << " ssl http2;\n    ssl_certificate " << cert
            << ";\n    ssl_certificate_key " << key << ";\n    root " << d << "/www;\n  }\n}\n";
        child_.pid = fork();
        if (child_.pid == 0) {
            const std::string conf = d + "/nginx.conf";
            execl("/usr/sbin/nginx", "nginx", "-p", d.c_str(), "-c", conf.c_str(), "-e", (d + "/error.log").c_str(),
                  nullptr);
            _exit(127);
        }
        for (int i = 0; i < 200 && !acceptsConnections(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    uint16_t port() const { return acceptsConnections(port_) ? port_ : 0; }

private:
    ChildProcess child_;
    uint16_t port_ = 0;
};

bool hasField(const ostra::http::HeaderList& fields, std::string_view name, std::string_view value)
{
    for (const auto field : fields)
        if (field.name == name && field.value == value)
            return true;
    return false;
}

TEST_F(ProxyHttp2Test, AnHttp2ClientIsServedStreamByStreamByAnHttp11Server)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    struct Case {
        const char* name;
        std::vector<std::string> curlArgs; // before the URL
        const char* path;
        std::string body; // what curl prints
        uint16_t status;
        std::string recordedBody; // of the response
    };
    const std::string big(3 * 1024 * 1024, 'x');
    const std::vector<Case> cases {
        {"get", {}, "/hello", "hello, world", 200, "hello, world"},
        {"post", {"-d", "posted"}, "/echo", "posted", 200, "posted"},
        {"chunked answer", {}, "/chunked", "abcdefg", 200, "abcdefg"},
        {"no content", {}, "/nocontent", "", 204, ""},
        {"head", {"-I"}, "/hello", "", 200, ""},
        {"until close", {}, "/close", "until the end", 200, "until the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const std::string url = httpsUrlOf(kUnnamed, origin.port(), c.path);
        std::vector<std::string> args {"--http2", "-w", "\n%{http_version} %{http_code}"};
        args.insert(args.end(), c.curlArgs.begin(), c.curlArgs.end());
        args.push_back(url);
        const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), args));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string trailer = "\n2 " + std::to_string(c.status);
        ASSERT_TRUE(result.out.ends_with(trailer)) << result.out;
        if (c.curlArgs.empty() || c.curlArgs[0] != "-I") {
            EXPECT_EQ(result.out.substr(0, result.out.size() - trailer.size()), c.body);
        }

        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(kinds(events),
                  (std::vector<Kind> {Kind::newRequest, Kind::requestEnd, Kind::newResponse, Kind::responseEnd}));
        const auto& request = events[0].request;
        EXPECT_EQ(request->version, ostra::http::HttpVersion::http2);
        // The head as the client sent it, pseudo-headers first.
        ASSERT_GE(request->headers.size(), 4u);
        EXPECT_EQ(request->headers[0].name, ":method");
        EXPECT_TRUE(hasField(request->headers, ":path", c.path));
        EXPECT_TRUE(hasField(request->headers, ":scheme", "https"));
        EXPECT_TRUE(hasField(request->headers, ":authority", "127.0.0.1:" + std::to_string(origin.port())));
        EXPECT_EQ(events[2].response->status, c.status);
        EXPECT_EQ(bodyText(events[2].response), c.recordedBody);
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    }
    // The server got ordinary HTTP/1.1 requests with their Host.
    for (const OriginRequest& request : origin.requests()) {
        EXPECT_EQ(request.head.versionMinor, 1);
        EXPECT_EQ(headerValue(request.head.headers, "Host"), "127.0.0.1:" + std::to_string(origin.port()));
    }
}

// HTTP/2 has no Transfer-Encoding: a coding an HTTP/1.1 server applied
// besides chunked is undone for an HTTP/2 client, which could not tell the
// bytes were coded; one that cannot be undone fails the answer instead.
TEST_F(ProxyHttp2Test, TransferCodingsBesideChunkedAreUndoneForHttp2Clients)
{
    const std::string text = "a body coded for its transfer, " + std::string(4000, 'z');
    const std::string coded = ostra::test::gzip(text);
    std::string noisy(8000, ' ');
    std::mt19937 random(7);
    for (char& c : noisy)
        c = static_cast<char>('a' + random() % 26);
    const std::string noisyCoded = ostra::test::gzip(noisy);
    OriginTls tls(authorities().origin);
    Origin origin(
        [&](OriginConnection& c) -> asio::awaitable<bool> {
            co_await c.readBody();
            const std::string path = c.request().head.target;
            // Whole answers made first: no temporaries inside an awaited call.
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
            if (path == "/gzip-chunked") {
                // The length is the coded body's, and chunked framing wins.
                answer += "Transfer-Encoding: gzip, chunked\r\nContent-Length: " + std::to_string(coded.size())
                          + "\r\n\r\n"
                          + ostra::test::chunked({std::string_view(coded).substr(0, coded.size() / 2),
                                                  std::string_view(coded).substr(coded.size() / 2)});
            } else if (path == "/gzip-close") {
                answer += "Transfer-Encoding: gzip\r\n\r\n" + coded;
            } else if (path == "/gzip-close-cut") {
                answer += "Transfer-Encoding: gzip\r\n\r\n" + coded.substr(0, coded.size() / 2);
            } else if (path == "/gzip-close-corrupt") {
                // Past the first slice undone before the head goes.
                answer += "Transfer-Encoding: gzip\r\n\r\n" + noisyCoded.substr(0, 3000)
                          + std::string(noisyCoded.size() - 3000, '\xff');
            } else if (path == "/unknown") {
                answer += "Transfer-Encoding: compress, chunked\r\n\r\n" + ostra::test::chunked({"abc"});
            } else {
                answer += "Transfer-Encoding: gzip, chunked\r\n\r\n" + ostra::test::chunked({"not gzip at all"});
            }
            co_await c.send(answer);
            co_return !path.starts_with("/gzip-close");
        },
        tls.context);
    struct Case {
        const char* name;
        const char* path;
        uint16_t status;  // 0: the stream is reset after the head
        std::string body; // what the client got
    };
    const std::vector<Case> cases {
        {"gzip, chunked", "/gzip-chunked", 200, text},
        {"gzip until the close", "/gzip-close", 200, text},
        {"a coding the proxy does not know", "/unknown", 502, ""},
        {"corrupt data", "/corrupt", 502, ""},
        {"gzip until the close, cut short", "/gzip-close-cut", 0, ""},
        {"gzip until the close, corrupt after its start", "/gzip-close-corrupt", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const std::string url = httpsUrlOf(kUnnamed, origin.port(), c.path);
        const CurlResult result = runCurl(curlThroughProxy(
            proxyUrl(), {"--http2", "-s", "-D", "-", "--suppress-connect-headers", "-w", "\n%{http_code}", url}));
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        if (c.status == 0) {
            // Not taken for whole.
            EXPECT_NE(result.exitCode, 0) << result.err;
            EXPECT_NE(events[0].flow->error().value_or("").find("transfer coding"), std::string::npos)
                << events[0].flow->error().value_or("");
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err << events[0].flow->error().value_or("");
        EXPECT_TRUE(result.out.starts_with("HTTP/2 " + std::to_string(c.status))) << result.out;
        EXPECT_TRUE(result.out.ends_with("\n" + std::to_string(c.status))) << result.out;
        if (c.status != 200) {
            EXPECT_NE(events[0].flow->error().value_or("").find("transfer coding"), std::string::npos)
                << events[0].flow->error().value_or("");
            continue;
        }
        // Without the coded body's length.
        const std::string headers = result.out.substr(0, result.out.find("\r\n\r\n"));
        EXPECT_EQ(headers.find("content-length"), std::string::npos) << headers;
        const std::string body = result.out.substr(headers.size() + 4);
        EXPECT_EQ(body, c.body + "\n200");
        // The flow records the answer as the server sent it.
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        EXPECT_NE(headerValue(events[2].response->headers, "Transfer-Encoding").find("gzip"), std::string::npos);
        EXPECT_EQ(events[2].response->body->raw().snapshot().bytes().size(), coded.size());
    }
}

// curl's arguments for a WebSocket upgrade to `url` over HTTP/1.1; it
// writes the answer's status alone.
std::vector<std::string> webSocketUpgradeArgs(const std::string& url)
{
    return {"--http1.1", "-s",
            "-o",        "/dev/null",
            "-w",        "%{http_code}",
            "-H",        "Connection: Upgrade",
            "-H",        "Upgrade: websocket",
            "-H",        "Sec-WebSocket-Version: 13",
            "-H",        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
            url};
}

// Sets the peak resident size (VmHWM) back to the present one (test and
// proxy are one process), and answers it; none where the kernel will not.
std::optional<size_t> resetPeakResidentKib()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    if (!(clearRefs << "5" << std::flush))
        return std::nullopt;
    return statusKib(0, "VmHWM");
}

TEST_F(ProxyHttp2Test, ACodedBodyThatExpandsHugelyGoesOnWithinBoundedMemory)
{
    // 100 MB of zeros in about 100 KB, and the same coded twice, which no
    // real body is: one KiB of it would make hundreds of MiB.
    std::string coded;
    std::string twice;
    {
        const std::string zeros(100 * 1000 * 1000, '\0');
        coded = ostra::test::gzip(zeros);
        twice = ostra::test::gzip(coded);
    }
    OriginTls tls(authorities().origin);
    Origin origin(
        [&](OriginConnection& c) -> asio::awaitable<bool> {
            co_await c.readBody();
            const std::string& body = c.request().head.target == "/twice" ? twice : coded;
            const std::string codings = c.request().head.target == "/twice" ? "gzip, gzip" : "gzip";
            std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: " + codings + "\r\n\r\n" + body;
            co_await c.send(answer);
            co_return false;
        },
        tls.context);
    struct Case {
        const char* name;
        const char* path;
        std::string out; // status and size the client got
    };
    const std::vector<Case> cases {
        {"gzip", "/once", "200 100000000"},
        {"gzip, gzip", "/twice", "502"},
    };
    if (!resetPeakResidentKib())
        VARDUN_SKIP_BY_DESIGN() << "the peak resident size cannot be reset here (/proc/self/clear_refs, VmHWM): "
                                   "the memory this test bounds cannot be measured";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const std::optional<size_t> before = resetPeakResidentKib();
        ASSERT_TRUE(before) << "the peak resident size could be reset once, not again";
        const std::string url = httpsUrlOf(kUnnamed, origin.port(), c.path);
        const CurlResult result = runCurl(curlThroughProxy(
            proxyUrl(), {"--http2", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url}));
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
        if (c.out.starts_with("502")) {
            EXPECT_NE(events[0].flow->error().value_or("").find("expands past"), std::string::npos)
                << events[0].flow->error().value_or("");
        } else {
            EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        }
        const std::optional<size_t> peak = statusKib(0, "VmHWM");
        ASSERT_TRUE(peak);
#ifndef OSTRA_TEST_ADDRESS_SANITIZER
        // AddressSanitizer keeps freed blocks (up to 256 MiB) out of reuse, so
        // its peak says nothing of what the proxy holds.
        EXPECT_LT(*peak > *before ? *peak - *before : 0, 48u * 1024) << "KiB more at the peak";
#endif
    }
}

TEST_F(ProxyHttp2Test, ManyStreamsOfOneConnectionAreFlowsOfTheirOwn)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    // curl waits for its first connection and multiplexes the others on it.
    // With --parallel-immediate it started them all at once, and curl 7.88
    // then at times failed its own transfers on the connection still being
    // set up ("send: no filter connected"), more often on a loaded machine.
    std::vector<std::string> args {"--http2", "-Z", "--parallel-max", "20"};
    std::vector<std::string> urls;
    for (int i = 0; i < 20; ++i) {
        urls.push_back(httpsUrlOf(kUnnamed, origin.port(), "/hello?n=" + std::to_string(i)));
        args.push_back(urls.back());
    }
    // One large answer among them: the others are not held up behind it.
    urls.push_back(httpsUrlOf(kUnnamed, origin.port(), "/big/2000000"));
    args.push_back(urls.back());
    args.insert(args.end(), {"-o", "/dev/null"});
    const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), args));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> clients;
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http2);
        EXPECT_EQ(events[2].response->status, 200);
        clients.insert(events[0].flow->client().sourceAddr);
    }
    EXPECT_EQ(clients.size(), 1u) << "streams of one connection";
    const auto big = waitForFlow(urls.back(), Kind::responseEnd);
    ASSERT_EQ(big.size(), 4u);
    EXPECT_EQ(big[2].response->body->raw().snapshot().bytes().size(), 2000000u);
}

TEST_F(ProxyHttp2Test, ClientsOfferingOnlyHttp11KeepIt)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    // A server that speaks both would choose h2 if it were offered.
    NginxOrigin nginx;
    ASSERT_NE(nginx.port(), 0);
    struct Case {
        const char* name;
        std::string url;
        std::string body;
    };
    const std::vector<Case> cases {
        {"HTTP/1.1-only server", httpsUrl(origin.port(), "/hello"), "hello, world"},
        {"server speaking both", httpsUrl(nginx.port(), "/hello.txt"), "hello from nginx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurlResult result = runCurl(
            curlThroughProxy(proxyUrl(), {"--http1.1", "-w", "\n%{http_version}", c.url}));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.body + "\n1.1");
        const auto events = waitForFlow(c.url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http11);
        EXPECT_EQ(events[2].response->version, ostra::http::HttpVersion::http11);
    }
}

// A server that speaks only h2 refuses an offer of HTTP/1.1 alone (the TLS
// alert no_application_protocol): the proxy asks it again offering h2, and
// translates for the HTTP/1.1 client. Asked first during the client's
// handshake (the client names it) or by the first request (it does not).
TEST_F(ProxyHttp2Test, AnHttp11ClientOfAServerThatSpeaksOnlyH2IsTranslatedFor)
{
    H2Origin named({"--h2-only"});
    H2Origin unnamed(H2Origin::Transport::tls, 0, kUnnamed, {"--h2-only"});
    ASSERT_NE(named.port(), 0);
    ASSERT_NE(unnamed.port(), 0);
    using Fields = std::vector<ostra::http::HeaderField>;
    const Fields grpcOk {{"grpc-status", "0"}, {"grpc-message", "ok"}};
    struct Case {
        const char* name;
        std::vector<std::string> curlArgs;
        const char* path;
        std::string body;
        std::string framing; // the field that frames the body for the client, in lower case
        Fields trailers;     // recorded; a chunked answer's reach the client too
    };
    const std::vector<Case> cases {
        {"with a length", {}, "/hello", "hello over h2", "content-length: 13", {}},
        {"without a length, trailers after it",
         {},
         "/trailers",
         "body before trailers",
         "transfer-encoding: chunked",
         grpcOk},
        {"with a length, trailers recorded",
         {},
         "/trailers?length",
         "body before trailers",
         "content-length: 20",
         grpcOk},
        {"a request body", {"-d", "posted"}, "/echo", "posted", "transfer-encoding: chunked", {}},
        {"a request body after 100-continue",
         {"-H", "Expect: 100-continue", "-d", "asked first"},
         "/echo",
         "asked first",
         "transfer-encoding: chunked",
         {}},
        // Passed on coded, as from an HTTP/1.1 server (curl undoes it), and
        // recorded with its coding, so that the flow reads plain.
        {"gzip-coded", {"--compressed"}, "/gzip", "plain behind gzip", "transfer-encoding: chunked", {}},
        {"gzip-coded, with a length", {"--compressed"}, "/gzip?length", "plain behind gzip", "content-length: 37", {}},
    };
    for (const H2Origin* origin : {&named, &unnamed}) {
        const std::string_view host = origin == &named ? "localhost" : kUnnamed;
        SCOPED_TRACE(host);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EngineEvents::shared().clear();
            const std::string url = httpsUrlOf(host, origin->port(), c.path);
            std::vector<std::string> args {"--http1.1",        "-s", "-i", "--suppress-connect-headers", "-w",
                                           "\n%{http_version}"};
            args.insert(args.end(), c.curlArgs.begin(), c.curlArgs.end());
            args.push_back(url);
            const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), args));
            ASSERT_EQ(result.exitCode, 0) << result.err;
            // After the interim answer, when one was asked for.
            constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            const std::string out = result.out.substr(result.out.starts_with(kContinue) ? kContinue.size() : 0);
            EXPECT_TRUE(out.starts_with("HTTP/1.1 200 OK\r\n")) << result.out;
            const std::string head = out.substr(0, out.find("\r\n\r\n") + 2);
            EXPECT_NE(ostra::asciiLower(head).find("\r\n" + c.framing + "\r\n"), std::string::npos) << result.out;
            EXPECT_NE(out.find("\r\n\r\n" + c.body), std::string::npos) << result.out;
            EXPECT_TRUE(out.ends_with("\n1.1")) << result.out;
            if (c.framing.starts_with("transfer-encoding")) {
                for (const auto& field : c.trailers) {
                    EXPECT_NE(out.find(field.name + ": " + field.value), std::string::npos) << result.out;
                }
            }

            const auto events = waitForFlow(url, Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u);
            EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
            EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http11);
            // The answer as the server sent it.
            const auto& response = events[2].response;
            EXPECT_EQ(response->version, ostra::http::HttpVersion::http2);
            ASSERT_FALSE(response->headers.empty());
            EXPECT_EQ(response->headers[0].name, ":status");
            EXPECT_EQ(response->headers[0].value, "200");
            EXPECT_EQ(std::string(response->body->decoded().bytes), c.body);
            EXPECT_EQ(response->trailers() ? response->trailers()->toVector() : Fields {}, c.trailers);
        }
        // Only the first request's handshake was refused: the server is
        // remembered, and later tunnels offer it h2 at once.
        EXPECT_EQ(origin->ask("/refused-hellos"), 1);
    }

    // An https URL asked of the proxy itself, twice on one connection: only
    // the first request pays a refused handshake.
    H2Origin direct({"--h2-only"});
    ASSERT_NE(direct.port(), 0);
    RawClient client(port_);
    const std::string authority = "localhost:" + std::to_string(direct.port());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.send("GET https://" + authority + "/hello HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, "hello over h2");
    }
    EXPECT_EQ(direct.ask("/refused-hellos"), 1);
    // HTTP/2 has no Transfer-Encoding: a request body coded besides chunked
    // is refused rather than passed on unlabelled.
    ASSERT_TRUE(client.send("POST https://" + authority + "/echo HTTP/1.1\r\nHost: " + authority
                            + "\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
    const auto refused = client.readResponse("POST");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 502);
    EXPECT_NE(refused->body.find("transfer coding"), std::string::npos) << refused->body;

    // A WebSocket upgrade stays HTTP/1.1, which such a server refuses: the
    // flow says why.
    for (const H2Origin* origin : {&named, &unnamed}) {
        const std::string_view host = origin == &named ? "localhost" : kUnnamed;
        SCOPED_TRACE(host);
        EngineEvents::shared().clear();
        const std::string url = httpsUrlOf(host, origin->port(), "/socket");
        const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), webSocketUpgradeArgs(url)));
        EXPECT_EQ(result.out, "502");
        const auto events = waitForFlow(url, Kind::connectFailExposed);
        ASSERT_FALSE(events.empty());
        EXPECT_NE(events[0].flow->error().value_or("").find("the server speaks only HTTP/2"), std::string::npos)
            << events[0].flow->error().value_or("");
    }
}

// The server is named by the Host field, which a client's Connection field
// may list: HTTP/2's :authority is made from it all the same.
TEST_F(ProxyHttp2Test, AnHttp11ClientsHostIsTheAuthorityWhateverItsConnectionFieldLists)
{
    H2Origin origin({"--h2-only"});
    ASSERT_NE(origin.port(), 0);
    const std::string authority = "localhost:" + std::to_string(origin.port());
    for (const char* connection : {"keep-alive, Host", "host"}) {
        SCOPED_TRACE(connection);
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET https://" + authority + "/seen HTTP/1.1\r\nHost: " + authority
                                + "\r\nConnection: " + connection + "\r\nAccept: */*\r\n\r\n"));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        ASSERT_EQ(response->status, 200) << response->body;
        const auto seen = nlohmann::json::parse(response->body, nullptr, false);
        ASSERT_TRUE(seen.is_array()) << response->body;
        EXPECT_NE(std::find(seen.begin(), seen.end(), nlohmann::json::array({":authority", authority})), seen.end())
            << response->body;
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& pair) { return pair[0] == "host"; }), 0)
            << response->body;
    }
}

TEST_F(ProxyHttp2Test, AnHttp11ClientHasALengthFramedBodyBeforeTheServerSendsItsTrailers)
{
    H2Origin origin({"--h2-only"});
    ASSERT_NE(origin.port(), 0);
    EngineEvents::shared().clear();
    // The trailers come 4 s after the body: the client has the body long
    // before, and the flow records them.
    const std::string url = httpsUrlOf("localhost", origin.port(), "/trailers-later/4000");
    const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), {"--http1.1", "-s", "--max-time", "2", url}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "before trailers");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    const auto& trailers = events[2].response->trailers();
    ASSERT_NE(trailers, nullptr);
    EXPECT_EQ(trailers->toVector(), (std::vector<ostra::http::HeaderField> {{"grpc-status", "0"}}));
}

TEST_F(ProxyHttp2Test, AnUpgradeGoesOverHttp11ToAServerThatTookOnlyH2OnceAndNowSpeaksBoth)
{
    H2Origin origin(H2Origin::Transport::tls, 0, "localhost", {"--h2-only-once"});
    ASSERT_NE(origin.port(), 0);
    // Its refusal is remembered: the next client handshake is secured
    // offering h2 too, which the server now chooses.
    const CurlResult first = runCurl(curlThroughProxy(
        proxyUrl(), {"--http1.1", "-s", "-o", "/dev/null", httpsUrlOf("localhost", origin.port(), "/hello")}));
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // The upgrade goes over a new connection offering HTTP/1.1 alone (the
    // server answers any HTTP/1.1 request "hello").
    const CurlResult result = runCurl(
        curlThroughProxy(proxyUrl(), webSocketUpgradeArgs(httpsUrlOf("localhost", origin.port(), "/socket"))));
    EXPECT_EQ(result.out, "200") << result.err;
}

TEST_F(ProxyHttp2Test, AClientNamingItsServerIsOfferedWhatThatServerChose)
{
    OriginTls tls(authorities().origin);
    Origin h1(standardHandler, tls.context);
    H2Origin h2;
    ASSERT_NE(h2.port(), 0);
    // A server whose certificate we refuse cannot be asked: the client gets
    // our own choice, and the request's flow the reason.
    OriginTls strangerTls(authorities().stranger);
    Origin refused(standardHandler, strangerTls.context);
    struct Case {
        const char* name;
        uint16_t port;
        std::string_view host;
        const char* negotiated; // curl's %{http_version}
        ostra::http::HttpVersion recorded;
        uint16_t status;
    };
    const std::vector<Case> cases {
        {"HTTP/1.1-only server", h1.port(), "localhost", "1.1", ostra::http::HttpVersion::http11, 200},
        {"server choosing h2", h2.port(), "localhost", "2", ostra::http::HttpVersion::http2, 200},
        {"no server name: not asked", h1.port(), kUnnamed, "2", ostra::http::HttpVersion::http2, 200},
        {"server that cannot be asked", refused.port(), "localhost", "2", ostra::http::HttpVersion::http2, 502},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const std::string url = httpsUrlOf(c.host, c.port, "/hello");
        const CurlResult result = runCurl(curlThroughProxy(
            proxyUrl(), {"--http2", "-s", "-o", "/dev/null", "-w", "%{http_version} %{http_code}", url}));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, std::string(c.negotiated) + " " + std::to_string(c.status));
        const auto events = waitForFlow(url, c.status == 502 ? Kind::connectFailExposed : Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].request->version, c.recorded);
        if (c.status == 502)
            EXPECT_NE(events[0].flow->error().value_or("").find("certificate verify failed"), std::string::npos);
        else
            EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    }
    // The HTTP/1.1 server saw one connection per client: the one asked first
    // carried the request.
    EXPECT_EQ(h1.accepted(), 2);
}

TEST_F(ProxyHttp2Test, ARequestBodyWithoutLengthGoesOnChunkedWithItsTrailers)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    auto seen = runH2Client(port_, origin.port(), "upload");
    EXPECT_EQ(seen["upload"]["status"], 200) << seen.dump();
    EXPECT_EQ(seen["upload"]["body"], "one two three");
    const auto events = waitForFlow(httpsUrl(origin.port(), "/echo"), Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(bodyText(events[0].request), "one two three");
    const auto requests = origin.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].rawHead.find("Transfer-Encoding: chunked"), std::string::npos) << requests[0].rawHead;
}

// Streams of one connection one after the other, each unlike the one
// before: nothing of an earlier stream (its trailers, chunked framing,
// cookies, a head too large) reaches a later one, on the wire or in its
// record, which holds the head as the client sent it.
TEST_F(ProxyHttp2Test, EachStreamOfAConnectionStartsClean)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    auto seen = runH2Client(port_, origin.port(), "turns");
    EXPECT_EQ(seen["upload"]["body"], "body of one") << seen.dump().substr(0, 400);
    EXPECT_EQ(seen["cookies"]["status"], 200);
    EXPECT_EQ(seen["large"]["status"], 431);
    EXPECT_EQ(seen["plain"]["status"], 200);
    const std::string cookiesHead = seen["cookies"]["body"];
    const std::string plainHead = seen["plain"]["body"];
    EXPECT_NE(cookiesHead.find("x-turn: 2\r\n"), std::string::npos) << cookiesHead;
    EXPECT_NE(cookiesHead.find("cookie: a=1; b=2\r\n"), std::string::npos) << cookiesHead;
    EXPECT_NE(plainHead.find("x-turn: 4\r\n"), std::string::npos) << plainHead;
    for (const std::string& head : {cookiesHead, plainHead}) {
        SCOPED_TRACE(head);
        for (const char* leftover : {"Transfer-Encoding", "x-checksum", "x-turn: 1", "x-big", "x-turn: 3"})
            EXPECT_EQ(head.find(leftover), std::string::npos) << leftover;
    }
    EXPECT_EQ(plainHead.find("cookie"), std::string::npos);

    using Fields = std::vector<ostra::http::HeaderField>;
    const std::string authority = "localhost:" + std::to_string(origin.port());
    const auto recorded = [&](const std::string& path) {
        const auto events = waitForFlow(httpsUrl(origin.port(), path), Kind::responseEnd);
        EXPECT_EQ(events.size(), 4u) << path;
        return events;
    };
    const auto upload = recorded("/echo");
    ASSERT_EQ(upload.size(), 4u);
    ASSERT_NE(upload[0].request->trailers(), nullptr);
    EXPECT_EQ(upload[0].request->trailers()->toVector(), (Fields {{"x-checksum", "1"}}));
    EXPECT_EQ(bodyText(upload[0].request), "body of one");
    const auto cookies = recorded("/seen?turn=cookies");
    ASSERT_EQ(cookies.size(), 4u);
    EXPECT_EQ(cookies[0].request->version, ostra::http::HttpVersion::http2);
    EXPECT_EQ(cookies[0].request->headers.toVector(), (Fields {{":method", "GET"},
                                                               {":scheme", "https"},
                                                               {":authority", authority},
                                                               {":path", "/seen?turn=cookies"},
                                                               {"x-turn", "2"},
                                                               {"cookie", "a=1"},
                                                               {"cookie", "b=2"}}));
    EXPECT_EQ(cookies[0].request->trailers(), nullptr);
    EXPECT_EQ(cookies[2].response->version, ostra::http::HttpVersion::http11);
    const auto plain = recorded("/seen?turn=plain");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0].request->headers.toVector(), (Fields {{":method", "GET"},
                                                             {":scheme", "https"},
                                                             {":authority", authority},
                                                             {":path", "/seen?turn=plain"},
                                                             {"x-turn", "4"}}));
    EXPECT_EQ(plain[0].request->uri->string(), httpsUrl(origin.port(), "/seen?turn=plain"));
}

TEST_F(ProxyHttp2Test, AStreamTheClientCancelsFailsAloneWithTheCodeAsItsError)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    auto seen = runH2Client(port_, origin.port(), "cancel");
    EXPECT_EQ(seen["other"]["status"], 200) << seen.dump();
    EXPECT_EQ(seen["other"]["body"], "hello, world");
    const auto events = waitForFlow(httpsUrl(origin.port(), "/big/50000000"), Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].flow->error().value_or(""), "the client reset the stream (CANCEL)");
    // Far less than the whole answer was read from the server: the client's
    // window held it back.
    EXPECT_LT(events[0].flow->downloaded(), 10'000'000);
}

// An HTTP call sent directly (no proxy) with version 2, as the composer and
// repeats send them. Answers the call's flow events, or none.
std::vector<EngineEvent> callOverHttp2(const std::string& url)
{
    ostra_http_call* call = ostra_http_call_new();
    const auto set = [&](auto setter, std::string_view text) {
        setter(call, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    };
    set(ostra_http_call_set_method, "GET");
    set(ostra_http_call_set_url, url);
    ostra_http_call_set_validate_tls(call, false);
    ostra_http_call_set_version(call, 2);
    ostra_error* error = nullptr;
    ostra_http_call_send(call, &error);
    ostra_http_call_free(call);
    EXPECT_EQ(error, nullptr);
    if (error) {
        ostra_error_free(error);
        return {};
    }
    return waitForFlow(url, Kind::responseEnd);
}

TEST_F(ProxyHttp2Test, CallsAskingForHttp2SpeakItToServersThatChooseItAndHttp11ToOthers)
{
    H2Origin h2;
    ASSERT_NE(h2.port(), 0);
    OriginTls tls(authorities().origin);
    Origin h1(standardHandler, tls.context);
    struct Case {
        const char* name;
        uint16_t port;
        ostra::http::HttpVersion version;
        std::string body;
        const char* firstRequestField;
        // The answer as the server sent it (null: not looked at).
        const char* firstResponseField = nullptr;
    };
    const std::vector<Case> cases {
        {"server choosing h2", h2.port(), ostra::http::HttpVersion::http2, "hello over h2", ":method", ":status"},
        {"server of HTTP/1.1 only", h1.port(), ostra::http::HttpVersion::http11, "hello, world", "Host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const auto events = callOverHttp2(httpsUrl(c.port, "/hello"));
        ASSERT_EQ(events.size(), 4u);
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        const auto& request = events[0].request;
        const auto& response = events[2].response;
        EXPECT_EQ(request->version, c.version);
        EXPECT_EQ(response->version, c.version);
        ASSERT_FALSE(request->headers.empty());
        EXPECT_EQ(request->headers[0].name, c.firstRequestField);
        EXPECT_EQ(request->method, "GET");
        ASSERT_TRUE(request->uri);
        EXPECT_EQ(request->uri->string(), httpsUrl(c.port, "/hello"));
        if (c.firstResponseField) {
            ASSERT_FALSE(response->headers.empty());
            EXPECT_EQ(response->headers[0].name, c.firstResponseField);
            EXPECT_EQ(response->header("content-length").value_or(""), "13");
        }
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(bodyText(response), c.body);
        EXPECT_TRUE(EngineEvents::shared().waitUntil([](const auto& all) {
            return std::any_of(all.begin(), all.end(),
                               [](const EngineEvent& e) { return e.kind == Kind::callSuccess && e.status == 200; });
        }));
    }
}

TEST_F(ProxyHttp2Test, AnHttp2ServerIsReachedOverHttp2AndRecordedAsItAnswered)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    struct Case {
        const char* name;
        std::vector<std::string> curlArgs;
        const char* path;
        std::string body;
        const char* status = "200";
    };
    const std::vector<Case> cases {
        {"get", {}, "/hello", "hello over h2"},
        {"post", {"-d", "posted"}, "/echo", "posted"},
        {"trailers", {}, "/trailers", "body before trailers"},
        {"interim answer, then one without length", {}, "/early", "after early hints"},
        {"head that ends the stream", {}, "/headers-only", ""},
        {"no content", {}, "/no-content", "", "204"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const std::string url = httpsUrl(origin.port(), c.path);
        std::vector<std::string> args {"--http2", "-w", "\n%{http_version}"};
        args.insert(args.end(), c.curlArgs.begin(), c.curlArgs.end());
        args.push_back(url);
        const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), args));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.body + "\n2");
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        const auto& response = events[2].response;
        EXPECT_EQ(response->version, ostra::http::HttpVersion::http2);
        ASSERT_FALSE(response->headers.empty());
        EXPECT_EQ(response->headers[0].name, ":status");
        EXPECT_EQ(response->headers[0].value, c.status);
        EXPECT_EQ(bodyText(response), c.body);
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    }
    // What the server got: the client's request in HTTP/2's own form.
    const std::string url = httpsUrl(origin.port(), "/seen");
    const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), {"--http2", url}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto seen = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(seen.is_array()) << result.out;
    const auto has = [&](const std::string& name, const std::string& value) {
        return std::find(seen.begin(), seen.end(), nlohmann::json::array({name, value})) != seen.end();
    };
    EXPECT_TRUE(has(":authority", "localhost:" + std::to_string(origin.port()))) << result.out;
    EXPECT_TRUE(has(":path", "/seen")) << result.out;
    EXPECT_TRUE(has(":scheme", "https")) << result.out;
    EXPECT_TRUE(has("te", "trailers")) << result.out;
}

TEST_F(ProxyHttp2Test, NginxOverH2IsReachedAndRecordedAsHttp2)
{
    NginxOrigin nginx;
    ASSERT_NE(nginx.port(), 0) << "nginx did not start";
    struct Case {
        const char* name;
        std::vector<std::string> curlArgs;
        const char* path;
        uint16_t status;
        std::string body;
    };
    const std::vector<Case> cases {
        {"file", {}, "/hello.txt", 200, "hello from nginx\n"},
        {"missing", {}, "/nothing-here", 404, ""},
        {"head", {"-I"}, "/hello.txt", 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const std::string url = httpsUrl(nginx.port(), c.path);
        std::vector<std::string> args {"--http2", "-s", "-o", "/dev/null", "-w", "%{http_version} %{http_code}"};
        args.insert(args.end(), c.curlArgs.begin(), c.curlArgs.end());
        args.push_back(url);
        const CurlResult result = runCurl(curlThroughProxy(proxyUrl(), args));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "2 " + std::to_string(c.status));
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http2);
        const auto& response = events[2].response;
        EXPECT_EQ(response->version, ostra::http::HttpVersion::http2);
        ASSERT_FALSE(response->headers.empty());
        EXPECT_EQ(response->headers[0].name, ":status");
        EXPECT_EQ(response->status, c.status);
        if (c.status == 200 && c.curlArgs.empty()) {
            EXPECT_EQ(bodyText(response), c.body);
        }
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    }
}

// The base64 SHA-256 of a PEM certificate's public key, as Chromium's
// --ignore-certificate-errors-spki-list takes it.
std::string spkiHash(const std::string& pemPath)
{
    std::string hash = outputOf("openssl x509 -in '" + pemPath
                                + "' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary "
                                  "| base64");
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash;
}

TEST_F(ProxyHttp2Test, HeadlessChromiumLoadsAPageOfAHundredSubresourcesOverH2)
{
    if (const auto missing = vardun::testing::notInstalled({"/usr/bin/chromium"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    NginxOrigin nginx;
    ASSERT_NE(nginx.port(), 0) << "nginx did not start";
    // Chromium takes the proxy's leaf for "localhost" by its key.
    const std::string leaf = scratchDirectory("h2-chromium-leaf").string() + "/leaf.pem";
    outputOf("openssl s_client -proxy 127.0.0.1:" + std::to_string(port_)
             + " -connect localhost:" + std::to_string(nginx.port())
             + " -servername localhost </dev/null 2>/dev/null | openssl x509 > '" + leaf + "'");
    const std::string profile = scratchDirectory("h2-chromium-profile").string();
    const std::string page = httpsUrl(nginx.port(), "/index.html");
    // Only loopback: the browser's own requests to its vendor bypass the
    // proxy and resolve to nothing.
    const std::string dom = outputOf(
        "timeout 120 /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-background-networking "
        "--disable-component-update --no-first-run --disable-sync --disable-default-apps --disable-extensions "
        "--user-data-dir='"
        + profile + "' --proxy-server=http://127.0.0.1:" + std::to_string(port_)
        + " '--proxy-bypass-list=<-loopback>;*.google.com;*.googleapis.com;*.gstatic.com'"
          " '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1'"
          " --ignore-certificate-errors-spki-list="
        + spkiHash(leaf) + " --dump-dom '" + page + "' 2>/dev/null");
    ASSERT_NE(dom.find("<title>many</title>"), std::string::npos) << dom;

    std::vector<std::string> urls {page};
    for (int i = 0; i < NginxOrigin::kSubresources; ++i)
        urls.push_back(httpsUrl(nginx.port(), "/r/" + std::to_string(i) + ".svg"));
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http2);
        EXPECT_EQ(events[2].response->version, ostra::http::HttpVersion::http2);
        EXPECT_EQ(events[2].response->status, 200);
    }
}

TEST_F(ProxyHttp2Test, HowAServerEndsAStreamReachesThatStreamAlone)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // All at once on one client connection, and so on one server connection.
    auto seen = runH2Client(port_, origin.port(), "paths --paths /reset,/cancel,/hello,/trailers,/refuse,/big/1000000");
    // Each code reaches the client as the server sent it, before its answer
    // or in its midst.
    EXPECT_EQ(seen["/reset"]["reset"], 11) << seen.dump(); // ENHANCE_YOUR_CALM
    EXPECT_EQ(seen["/cancel"]["reset"], 8) << seen.dump(); // CANCEL
    EXPECT_EQ(seen["/hello"]["body"], "hello over h2");
    EXPECT_EQ(seen["/trailers"]["body"], "body before trailers");
    EXPECT_EQ(seen["/trailers"]["trailers"], nlohmann::json::parse(R"([["grpc-status","0"],["grpc-message","ok"]])"));
    // A refused stream was never processed: asked again, once.
    EXPECT_EQ(seen["/refuse"]["status"], 200);
    EXPECT_EQ(seen["/refuse"]["body"], "answered the second time");
    EXPECT_EQ(seen["/big/1000000"]["body"].get<std::string>().size(), 1000000u);

    const auto reset = waitForFlow(httpsUrl(origin.port(), "/reset"), Kind::responseEnd);
    ASSERT_FALSE(reset.empty());
    EXPECT_EQ(reset[0].flow->error().value_or(""), "the server reset the stream (ENHANCE_YOUR_CALM)");
    const auto cancelled = waitForFlow(httpsUrl(origin.port(), "/cancel"), Kind::responseEnd);
    ASSERT_FALSE(cancelled.empty());
    EXPECT_EQ(cancelled[0].flow->error().value_or(""), "the server reset the stream (CANCEL)");
    const auto refused = waitForFlow(httpsUrl(origin.port(), "/refuse"), Kind::responseEnd);
    ASSERT_FALSE(refused.empty());
    EXPECT_FALSE(refused[0].flow->error().has_value());
}

TEST_F(ProxyHttp2Test, StoppingTheProxyTellsHttp2ServersWithAGoaway)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    const CurlResult through = runCurl(curlThroughProxy(proxyUrl(), {"--http2", httpsUrl(origin.port(), "/hello")}));
    ASSERT_EQ(through.exitCode, 0) << through.err;
    stopProxies();
    // Asked directly: the proxy's server connection ended with a GOAWAY,
    // not by a bare close.
    std::string told;
    for (int attempt = 0; attempt < 100 && told != "1"; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        told = runCurl({"--http2", "-k", httpsUrl(origin.port(), "/goaways")}).out;
    }
    EXPECT_EQ(told, "1");
}

TEST_F(ProxyHttp2Test, StreamsBeforeAGoawayFinishAndTheOthersFailWithoutEndingTheClientConnection)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    auto seen = runH2Client(port_, origin.port(), "paths --paths /big/2000000,/goaway,/hello");
    EXPECT_EQ(seen["/big/2000000"]["body"].get<std::string>().size(), 2000000u) << seen.dump().substr(0, 400);
    // Refused by every connection it is tried on: the client is told so, and
    // may ask again.
    EXPECT_EQ(seen["/goaway"]["reset"], 7) << seen.dump().substr(0, 400); // REFUSED_STREAM
    const auto goaway = waitForFlow(httpsUrl(origin.port(), "/goaway"), Kind::responseEnd);
    ASSERT_FALSE(goaway.empty());
    EXPECT_EQ(goaway[0].flow->error().value_or(""), "the server refused the stream (REFUSED_STREAM)");
}

TEST_F(ProxyHttp2Test, PlainHttp2WithPriorKnowledgeIsRecognisedAndForwardedAsSpoken)
{
    H2Origin origin(H2Origin::Transport::plain);
    ASSERT_NE(origin.port(), 0);
    const std::string url = "http://localhost:" + std::to_string(origin.port()) + "/hello";
    struct Case {
        const char* name;
        std::function<std::string()> fetch; // the body the client got
    };
    const std::vector<Case> cases {
        {"inside a CONNECT tunnel (curl -p)",
         [&] {
             const CurlResult result = runCurl({"-x", proxyUrl(), "-p", "--http2-prior-knowledge", url});
             EXPECT_EQ(result.exitCode, 0) << result.err;
             return result.out;
         }},
        {"on the listener itself",
         [&] {
             auto seen = runH2Client(port_, origin.port(), "paths --direct --paths /hello");
             EXPECT_EQ(seen["/hello"]["status"], 200) << seen.dump();
             return seen["/hello"]["body"].get<std::string>();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        EXPECT_EQ(c.fetch(), "hello over h2");
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].request->version, ostra::http::HttpVersion::http2);
        EXPECT_TRUE(hasField(events[0].request->headers, ":scheme", "http"));
        EXPECT_EQ(events[2].response->version, ostra::http::HttpVersion::http2);
        EXPECT_EQ(bodyText(events[2].response), "hello over h2");
    }
}

TEST_F(ProxyHttp2Test, TrailersGoBothWaysBetweenHttp2Peers)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // The origin answers the request's trailers with the same trailers.
    auto seen = runH2Client(port_, origin.port(), "upload");
    EXPECT_EQ(seen["upload"]["body"], "one two three") << seen.dump();
    EXPECT_EQ(seen["upload"]["trailers"], nlohmann::json::parse(R"([["x-checksum","42"]])"));
    // Both are recorded after their bodies, and handed out by the C API.
    const auto events = waitForFlow(httpsUrl(origin.port(), "/echo"), Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    for (const auto& message : {events[0].request, events[2].response}) {
        ASSERT_NE(message->trailers(), nullptr);
        EXPECT_EQ(message->trailers()->toVector(), (std::vector<ostra::http::HeaderField> {{"x-checksum", "42"}}));
        ostra_message* handle = ostra::http::makeMessageHandle(message);
        ostra_header_field_vec fields = ostra_message_get_trailers(handle);
        ASSERT_EQ(fields.len, 1u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(fields.ptr[0].name), fields.ptr[0].name_len), "x-checksum");
        ostra_header_fields_free(&fields);
        ostra_message_free(handle);
    }
}

// Trailers after a body framed by its content-length, or after none: the
// HTTP/1.1 text the exchange reads has no place for them, yet they are
// recorded and go on to an HTTP/2 peer, the length kept as sent. An
// HTTP/1.1 server gets the body with its length and no trailers.
TEST_F(ProxyHttp2Test, TrailersAfterABodyOfKnownLengthAreRecordedAndReachHttp2Peers)
{
    H2Origin h2;
    ASSERT_NE(h2.port(), 0);
    OriginTls tls(authorities().origin);
    Origin h1(standardHandler, tls.context);
    using Fields = std::vector<ostra::http::HeaderField>;
    const Fields none;
    const Fields checksum {{"x-checksum", "42"}};
    const Fields grpc {{"grpc-status", "0"}};
    const Fields grpcOk {{"grpc-status", "0"}, {"grpc-message", "ok"}};
    struct Case {
        const char* name;
        uint16_t port;
        std::string_view host;
        std::string post; // arguments of h2_client.py's post
        const char* path;
        std::string body;                         // the answer's
        std::string contentLength;                // the answer's, as the client got it
        std::optional<std::string> requestLength; // as the HTTP/2 server got it
        Fields clientTrailers;                    // what the client got
        Fields requestTrailers;                   // recorded
        Fields responseTrailers;                  // recorded
    };
    const std::vector<Case> cases {
        // The origin answers the request's trailers with the same.
        {"request with a length, to an HTTP/2 server", h2.port(), "localhost",
         "--path /mirror --body abc --length --trailers", "/mirror", "abc", "", "3", checksum, checksum, checksum},
        {"request of length 0, to an HTTP/2 server", h2.port(), "localhost", "--path /mirror --length --trailers",
         "/mirror", "", "", "0", checksum, checksum, checksum},
        {"answer with a length, from an HTTP/2 server", h2.port(), "localhost", "--path /trailers?length",
         "/trailers?length", "body before trailers", "20", std::nullopt, grpcOk, none, grpcOk},
        {"answer of length 0, from an HTTP/2 server", h2.port(), "localhost", "--path /mirror?length", "/mirror?length",
         "", "0", "none", grpc, none, grpc},
        {"request with a length, to an HTTP/1.1 server", h1.port(), kUnnamed,
         "--path /echo --body abc --length --trailers", "/echo", "abc", "3", std::nullopt, none, checksum, none},
    };
    const auto fieldsOf = [](const nlohmann::json& pairs) {
        Fields fields;
        for (const auto& pair : pairs)
            fields.push_back({pair[0].get<std::string>(), pair[1].get<std::string>()});
        return fields;
    };
    const auto recordedTrailers = [](const std::shared_ptr<ostra::http::Message>& message) {
        return message->trailers() ? message->trailers()->toVector() : Fields {};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        auto seen = runH2Client(port_, c.port, "post " + c.post, c.host)["post"];
        EXPECT_EQ(seen["status"], 200) << seen.dump();
        EXPECT_TRUE(seen["ended"].get<bool>());
        EXPECT_EQ(seen["body"], c.body);
        const Fields headers = fieldsOf(seen["headers"]);
        const auto field = [&](std::string_view name) {
            const auto* found = ostra::http::findHeader(headers, name);
            return found ? found->value : std::string();
        };
        EXPECT_EQ(field("content-length"), c.contentLength);
        if (c.requestLength) {
            EXPECT_EQ(field("x-request-length"), *c.requestLength);
        }
        EXPECT_EQ(fieldsOf(seen["trailers"]), c.clientTrailers);

        const auto events = waitForFlow(httpsUrlOf(c.host, c.port, c.path), Kind::responseEnd);
        ASSERT_EQ(events.size(), 4u);
        EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
        EXPECT_EQ(recordedTrailers(events[0].request), c.requestTrailers);
        EXPECT_EQ(recordedTrailers(events[2].response), c.responseTrailers);
        EXPECT_EQ(bodyText(events[2].response), c.body);
    }
    // The HTTP/1.1 server got the body framed as the client framed it.
    const auto requests = h1.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].rawHead.find("content-length: 3\r\n"), std::string::npos) << requests[0].rawHead;
    EXPECT_EQ(requests[0].rawHead.find("Transfer-Encoding"), std::string::npos) << requests[0].rawHead;
    EXPECT_EQ(requests[0].body, "abc");

    // The engine's own calls record them too.
    EngineEvents::shared().clear();
    const auto call = callOverHttp2(httpsUrl(h2.port(), "/trailers?length"));
    ASSERT_EQ(call.size(), 4u);
    EXPECT_EQ(bodyText(call[2].response), "body before trailers");
    EXPECT_EQ(recordedTrailers(call[2].response), grpcOk);
}

TEST_F(ProxyHttp2Test, AServerAtItsStreamLimitGetsTheOthersInTurn)
{
    H2Origin origin(H2Origin::Transport::tls, 2);
    ASSERT_NE(origin.port(), 0);
    std::string paths;
    for (int i = 0; i < 8; ++i)
        paths += (i ? "," : "") + std::string("/big/") + std::to_string(300000 + i);
    auto seen = runH2Client(port_, origin.port(), "paths --paths " + paths);
    for (int i = 0; i < 8; ++i) {
        const std::string path = "/big/" + std::to_string(300000 + i);
        SCOPED_TRACE(path);
        EXPECT_EQ(seen[path]["status"], 200);
        EXPECT_EQ(seen[path]["body"].get<std::string>().size(), 300000u + i);
    }
}

// The position of the first event of `kind`, of those reported so far, for
// a flow whose request's URL `matches`.
size_t firstEventAt(Kind kind, const std::function<bool(std::string_view)>& matches)
{
    const auto events = EngineEvents::shared().snapshot();
    std::vector<ostra::flow::Uuid> ids;
    for (const auto& e : events)
        if (e.request && e.request->uri && matches(e.request->uri->string()))
            ids.push_back(e.id);
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].kind == kind && std::find(ids.begin(), ids.end(), events[i].id) != ids.end())
            return i;
    return events.size();
}

// A client naming no server gets h2 before its server was reached: its
// first streams all come while the server connection is being made. The
// origins hold each TLS handshake a while, so that they really wait.
TEST_F(ProxyHttp2Test, StreamsComingWhileTheServerConnectionIsMadeWaitForIt)
{
    const std::vector<std::string> stalled {"--stall-handshake", "700"};
    OriginTls tls(authorities().origin);
    Origin h1(standardHandler, tls.context);
    // One origin per case: a connection of an earlier case is not reused.
    H2Origin h2(H2Origin::Transport::tls, 0, kUnnamed, stalled);
    H2Origin h2Again(H2Origin::Transport::tls, 0, kUnnamed, stalled);
    // Certified for "localhost" only: reached as 127.0.0.1 it is refused.
    H2Origin misnamed(H2Origin::Transport::tls, 0, "localhost", stalled);
    ASSERT_NE(h2.port(), 0);
    ASSERT_NE(h2Again.port(), 0);
    ASSERT_NE(misnamed.port(), 0);
    struct Case {
        const char* name;
        uint16_t port;
        const char* path; // "?n" added per stream
        const char* cancel;
        uint16_t status;
        const char* body;
        bool counts; // one connection for the burst
    };
    const std::vector<Case> cases {
        // Every answer tells how many connections were made so far.
        {"h2 server", h2.port(), "/accepted", "", 200, "1", true},
        {"h2 server, a waiting stream cancelled", h2Again.port(), "/accepted", "/accepted?9", 200, "1", true},
        {"HTTP/1.1-only server", h1.port(), "/hello", "", 200, "hello, world", false},
        {"a refused certificate", misnamed.port(), "/accepted", "", 502, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        std::string paths;
        for (int i = 0; i < 10; ++i)
            paths += (i ? "," : "") + std::string(c.path) + "?" + std::to_string(i);
        std::string scenario = "paths --paths " + paths;
        if (*c.cancel)
            scenario += std::string(" --cancel ") + c.cancel;
        auto seen = runH2Client(port_, c.port, scenario, kUnnamed);
        std::optional<std::string> firstError;
        for (int i = 0; i < 10; ++i) {
            const std::string path = std::string(c.path) + "?" + std::to_string(i);
            SCOPED_TRACE(path);
            if (path == c.cancel)
                continue;
            EXPECT_EQ(seen[path]["status"], c.status) << seen.dump().substr(0, 600);
            if (c.body) {
                EXPECT_EQ(seen[path]["body"], c.body);
            }
            const auto events = waitForFlow(httpsUrlOf(kUnnamed, c.port, path),
                                            c.status == 502 ? Kind::connectFailExposed : Kind::responseEnd);
            ASSERT_FALSE(events.empty());
            if (c.status != 502)
                continue;
            // Each stream gets the error the connection failed with.
            const std::string error = events[0].flow->error().value_or("");
            EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
            EXPECT_EQ(error, firstError.value_or(error));
            firstError = error;
        }
        if (*c.cancel) {
            const std::string url = httpsUrlOf(kUnnamed, c.port, c.cancel);
            // Reported as a flow that reached no server.
            const auto cancelled = waitForFlow(url, Kind::connectFailExposed);
            ASSERT_FALSE(cancelled.empty());
            EXPECT_EQ(cancelled[0].flow->error().value_or(""), "the client reset the stream (CANCEL)");
            // Its wait ended with the stream, while the others still waited
            // (a flow is reported once its server connection is made).
            const std::string others = httpsUrlOf(kUnnamed, c.port, c.path);
            EXPECT_LT(
                firstEventAt(Kind::connectFailExposed, [&](std::string_view u) { return u == url; }),
                firstEventAt(Kind::newRequest, [&](std::string_view u) { return u.starts_with(others) && u != url; }));
        }
        // One connection was made for the burst and none after it: asked
        // directly, the origin counts that one and the question's own.
        if (c.counts) {
            EXPECT_EQ(runCurl({"--http2", "-k", httpsUrlOf(kUnnamed, c.port, "/accepted")}).out, "2");
        }
    }
}

// Once a server chose HTTP/1.1 with h2 offered, the next streams to it make
// their connections at once instead of waiting for one to see what it
// chooses. The origin tells each connection how many handshakes were done
// when it was accepted, holding each handshake a while, and closes each
// connection after its answer.
TEST_F(ProxyHttp2Test, StreamsToAServerThatChoseHttp11DoNotWaitForOneAnother)
{
    H2Origin origin(H2Origin::Transport::tls, 0, kUnnamed, {"--http1", "--stall-handshake", "700"});
    ASSERT_NE(origin.port(), 0);
    std::string paths;
    for (int i = 0; i < 5; ++i)
        paths += (i ? "," : "") + std::string("/handshaken?") + std::to_string(i);
    const auto answers = [&] {
        auto seen = runH2Client(port_, origin.port(), "paths --paths " + paths, kUnnamed);
        std::multiset<std::string> bodies;
        for (const auto& [path, stream] : seen.items())
            bodies.insert(stream["body"].get<std::string>());
        return bodies;
    };
    // The first time the others wait for the first one's handshake.
    EXPECT_EQ(answers().size(), 5u);
    // Then all are made while the first one's handshake is held: none was
    // done but the five before.
    EXPECT_EQ(answers(), (std::multiset<std::string> {"5", "5", "5", "5", "5"}));
}

// A server that cuts every stream of its connection at once (a GOAWAY that
// processed none of them, or each refused): they are asked again together
// on one new connection, not each on its own.
TEST_F(ProxyHttp2Test, StreamsAskedAgainAfterTheServerCutThemShareOneNewConnection)
{
    for (const char* cut : {"goaway", "refuse"}) {
        SCOPED_TRACE(cut);
        H2Origin origin;
        ASSERT_NE(origin.port(), 0);
        std::string paths;
        for (int i = 0; i < 10; ++i)
            paths += (i ? "," : "") + std::string("/burst-") + cut + "/10?" + std::to_string(i);
        auto seen = runH2Client(port_, origin.port(), "paths --paths " + paths);
        // Each answer tells how many connections the origin had accepted.
        for (const auto& [path, stream] : seen.items()) {
            SCOPED_TRACE(path);
            EXPECT_EQ(stream["status"], 200) << seen.dump().substr(0, 400);
            EXPECT_EQ(stream["body"], "2");
        }
        EXPECT_EQ(runCurl({"--http2", "-k", httpsUrl(origin.port(), "/accepted")}).out, "3");
    }
}

// Stopping the proxy while streams wait for their server connection ends
// the wait, the connection being made and the client's connection at once.
TEST_F(ProxyHttp2Test, StoppingTheProxyEndsStreamsWaitingForTheServerConnection)
{
    // Held far longer than the test waits: only the stop can end them.
    H2Origin origin(H2Origin::Transport::tls, 0, kUnnamed, {"--stall-handshake", "120000"});
    ASSERT_NE(origin.port(), 0);
    std::string paths;
    for (int i = 0; i < 10; ++i)
        paths += (i ? "," : "") + std::string("/hello?") + std::to_string(i);
    // Its connection ends under it: what it printed does not matter.
    const auto script = vardun::testing::sourceRoot() / "tests/engine/tools/h2_client.py";
    const std::string command = "timeout 60 /usr/bin/python3 '" + script.string() + "' --proxy " + std::to_string(port_)
                                + " --port " + std::to_string(origin.port()) + " --host " + std::string(kUnnamed)
                                + " --cafile '" + authorities().proxyPemPath + "' paths --paths " + paths
                                + " >/dev/null 2>&1";
    std::jthread client([&] { outputOf(command); });
    // The first stream's handshake is under way (its ClientHello sits
    // unread at the origin), so the streams that came with it wait.
    bool held = false;
    for (int i = 0; i < 400 && !held; ++i) {
        held = helloHeldAt(origin.port());
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(held);
    stopProxies();
    // Each stream that came is a flow that reached no server.
    const std::string prefix = httpsUrlOf(kUnnamed, origin.port(), "/hello?");
    const auto ours = [&](const EngineEvent& e) {
        return e.request && e.request->uri && e.request->uri->string().starts_with(prefix);
    };
    EXPECT_TRUE(EngineEvents::shared().waitUntil(
        [&](const std::vector<EngineEvent>& events) { return std::any_of(events.begin(), events.end(), ours); }));
    client.join();
    for (int i = 0; i < 400 && connectionsTo(origin.port()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(connectionsTo(origin.port()), 0);
    for (const auto& e : EngineEvents::shared().snapshot()) {
        if (!ours(e))
            continue;
        SCOPED_TRACE(std::string(e.request->uri->string()));
        EXPECT_EQ(e.kind, Kind::connectFailExposed);
        EXPECT_EQ(e.flow->error().value_or(""), "the proxy was stopped");
    }
}

TEST_F(ProxyHttp2Test, HeaderBlocksOverSeveralFramesPassAndTooLargeOnesAreRefused)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    struct Case {
        int size;
        int status;
    };
    for (const Case c : {Case {40000, 200}, Case {100000, 431}}) {
        SCOPED_TRACE(c.size);
        auto seen = runH2Client(port_, origin.port(), "headers --size " + std::to_string(c.size));
        EXPECT_EQ(seen["headers"]["status"], c.status) << seen.dump().substr(0, 300);
    }
}

// Heads of HTTP/2 peers reach the exchange as fields the session already
// checked: they are still held to the bounds an HTTP/1.1 head has, counted
// with the fields the proxy adds (Host to a request, Transfer-Encoding to
// an answer without a length), whichever side sent them.
TEST_F(ProxyHttp2Test, HeadsOfHttp2PeersAreHeldToTheFieldCountOfAnHttp11Head)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    struct Case {
        std::string scenario;
        int status;
    };
    const Case cases[] = {
        {"counted --size 255", 200},         // and Host: 256
        {"counted --size 256", 431},         // 257
        {"counted --path /fields/254", 200}, // and content-type, transfer-encoding: 256
        {"counted --path /fields/255", 502}, // 257
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto seen = runH2Client(port_, origin.port(), c.scenario);
        EXPECT_EQ(seen["status"], c.status) << seen.dump().substr(0, 300);
    }
}

// What a client sends that no HTTP/1.1 head could carry (line breaks, NUL,
// other control bytes, white space at the ends, upper-case names) never
// reaches the server, now that the exchange takes the head unchecked: an
// upper-case name resets its stream (PROTOCOL_ERROR) before any flow
// begins; the other streams go on without the field, and their flows
// record the head as it went.
TEST_F(ProxyHttp2Test, FieldsAnHttp11HeadCouldNotCarryNeverReachTheServer)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    EngineEvents::shared().clear();
    const auto streams = runH2Client(port_, origin.port(), "counted --sensitive");
    ASSERT_EQ(streams.size(), 8u) << streams.dump().substr(0, 300);
    const std::string resetName = "X-Upper";
    for (const auto& [name, seen] : streams.items()) {
        SCOPED_TRACE(name);
        if (name == resetName) {
            EXPECT_EQ(seen["reset"], 1) << seen.dump().substr(0, 300); // PROTOCOL_ERROR
            EXPECT_TRUE(seen["status"].is_null()) << seen.dump().substr(0, 300);
            continue;
        }
        EXPECT_TRUE(seen["reset"].is_null()) << seen.dump().substr(0, 300);
        ASSERT_EQ(seen["status"], 200) << seen.dump().substr(0, 300);
        const auto received = nlohmann::json::parse(seen["body"].get<std::string>(), nullptr, false);
        ASSERT_FALSE(received.is_discarded()) << seen["body"];
        std::set<std::string> names;
        for (const auto& pair : received)
            names.insert(pair[0].get<std::string>());
        EXPECT_TRUE(names.contains("x-f-0"));
        // A tab inside a value is allowed.
        EXPECT_EQ(names.contains(name), name == "x-kept");
    }

    // The streams went one after the other, the reset one before the last:
    // once the others' flows ended, any flow of its own would have begun.
    const size_t answered = streams.size() - 1;
    const auto ended = [&](const std::vector<EngineEvent>& events) {
        return std::count_if(events.begin(), events.end(),
                             [](const EngineEvent& e) { return e.kind == Kind::responseEnd; })
               == static_cast<std::ptrdiff_t>(answered);
    };
    ASSERT_TRUE(EngineEvents::shared().waitUntil(ended, std::chrono::seconds(20)));
    EXPECT_EQ(flowCount(), answered);
    std::multiset<std::string> recorded; // the fields of the client's own, in every flow
    for (const EngineEvent& e : EngineEvents::shared().snapshot()) {
        if (e.kind != Kind::newRequest)
            continue;
        EXPECT_FALSE(e.flow->error().has_value()) << *e.flow->error();
        for (const auto& field : e.request->headers.toVector()) {
            const bool own = field.name.size() > 2 && std::tolower(static_cast<unsigned char>(field.name[0])) == 'x'
                             && field.name[1] == '-';
            if (own && field.name != "x-f-0")
                recorded.insert(field.name + ": " + field.value);
        }
    }
    EXPECT_EQ(recorded, (std::multiset<std::string> {"x-kept: a\tb"}));
}

TEST_F(ProxyHttp2Test, AHeaderBlockOverSixteenContinuationsIsReadAndOneMoreEndsTheConnection)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // The proxy lets as many CONTINUATION frames follow a HEADERS frame as
    // the largest block it reads takes in 16 KiB frames, however small the
    // client makes them.
    struct Case {
        int continuations;
        bool answered;
    };
    for (const Case c : {Case {1, true}, Case {16, true}, Case {17, false}}) {
        SCOPED_TRACE(c.continuations);
        auto seen = runH2Client(port_, origin.port(), "split --size " + std::to_string(c.continuations));
        if (c.answered) {
            EXPECT_EQ(seen["split"]["status"], 200) << seen.dump().substr(0, 300);
            EXPECT_EQ(seen["split"]["body"], "hello over h2");
        } else {
            EXPECT_TRUE(seen["split"]["status"].is_null()) << seen.dump().substr(0, 300);
            EXPECT_EQ(seen["open"], false);
        }
    }
}

TEST_F(ProxyHttp2Test, AFieldTooLargeToDecodeEndsOnlyItsStream)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // nghttp2 decodes no string coded in over 64 KiB: it would end the
    // connection. The client codes its field with Huffman's code, so sizes
    // between 40 and 64 KiB come as less than they decode to.
    struct Case {
        int size;
        int status;
    };
    for (const Case c : {Case {60000, 200}, Case {70000, 431}, Case {100000, 431}})
        for (const char* kind : {"", " --sensitive"}) {
            SCOPED_TRACE(std::to_string(c.size) + (*kind ? " never indexed" : " added to the client's table"));
            auto seen = runH2Client(port_, origin.port(), "oversized --size " + std::to_string(c.size) + kind);
            EXPECT_EQ(seen["huge"]["status"], c.status) << seen.dump().substr(0, 400);
            EXPECT_EQ(seen["normal"]["body"], "hello over h2");
            // The connection goes on, its header table still in step.
            EXPECT_EQ(seen["open"], true);
            EXPECT_EQ(seen["after"]["status"], 200);
            EXPECT_EQ(seen["after"]["body"], "hello over h2");
        }
}

TEST_F(ProxyHttp2Test, AHeaderBlockWithoutEndEndsItsConnection)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    // CONTINUATION frames that never end their block, far past what the
    // proxy holds of one.
    auto seen = runH2Client(port_, origin.port(), "flood --size 8000000");
    EXPECT_EQ(seen["goaway"], 11) << seen.dump(); // ENHANCE_YOUR_CALM
    EXPECT_EQ(flowCount(), 0u);                   // its stream never began
}

TEST_F(ProxyHttp2Test, AReaderThatWithholdsItsWindowHoldsTheServerBack)
{
    H2Origin origin;
    ASSERT_NE(origin.port(), 0);
    auto seen = runH2Client(port_, origin.port(), "stall");
    // The client's window and our own hold on the stream bound what came.
    EXPECT_LE(seen["received"].get<int>(), 1024 * 1024) << seen.dump();
    const auto events = waitForFlow(httpsUrl(origin.port(), "/big/50000000"), Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    // Read from the server: at most the windows and buffers on the way,
    // far from the 50 MB on offer.
    EXPECT_LT(events[0].flow->downloaded(), 4 * 1024 * 1024);
}

TEST_F(ProxyHttp2Test, StreamsOfAConnectionHoldABoundedAnswerTogetherAndAllEndOnceRead)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    // More streams at once than the proxy once allowed, whose answers are
    // far larger than the windows the client leaves shut at first.
    constexpr int kStreams = 300;
    constexpr int64_t kSize = 300000;
    const std::filesystem::path signalDir = scratchDirectory("h2-hold");
    // From a repeated run: the test would take them for this client's.
    std::filesystem::remove(signalDir / "held");
    std::filesystem::remove(signalDir / "go");
    nlohmann::json seen;
    std::thread client([&] {
        seen = runH2Client(port_, origin.port(),
                           "hold --size " + std::to_string(kStreams) + " --paths /big/" + std::to_string(kSize)
                               + " --signal-dir '" + signalDir.string() + "'",
                           kUnnamed);
    });
    // The bound only ends a failing run: 300 connections to the server
    // take long under a sanitizer on a loaded machine.
    const auto waitFor = [](const std::function<bool()>& done) {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
             !done() && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    const bool held = waitFor([&] { return std::filesystem::exists(signalDir / "held"); });
    // What the proxy read of its servers, once every stream's answer began
    // and nothing moved for a while: what it holds, with what the client got.
    const auto downloaded = [] {
        std::pair<int, int64_t> total {0, 0};
        for (const auto& event : EngineEvents::shared().snapshot())
            if (event.kind == Kind::newRequest && event.flow && event.flow->downloaded() > 0) {
                ++total.first;
                total.second += event.flow->downloaded();
            }
        return total;
    };
    std::pair<int, int64_t> last {-1, -1};
    int still = 0;
    waitFor([&] {
        const auto now = downloaded();
        still = now == last ? still + 1 : 0;
        last = now;
        return now.first == kStreams && still >= 10;
    });
    std::ofstream(signalDir / "go") << "go";
    client.join();
    ASSERT_TRUE(seen.is_object());
    ASSERT_TRUE(held) << seen.dump();
    EXPECT_EQ(last.first, kStreams);
    const int64_t received = seen.value("held_received", 0);
    EXPECT_LE(received, 65535) << seen.dump(); // the client's connection window
    // The connection's bound and a small write of each stream beyond it;
    // each stream holding its own share would be tens of megabytes.
    const int64_t bound = 1024 * 1024 + kStreams * 4 * 1024 + 256 * 1024;
    EXPECT_LE(last.second - received, bound) << "held " << last.second - received;
    EXPECT_EQ(seen.value("streams", 0), kStreams) << seen.dump();
    EXPECT_EQ(seen.value("ended", 0), kStreams) << seen.dump();
    EXPECT_EQ(seen.value("smallest", 0), kSize);
    EXPECT_EQ(seen.value("largest", 0), kSize);
    EXPECT_EQ(seen["statuses"], nlohmann::json::array({200})) << seen.dump();
}

TEST_F(ProxyHttp2Test, AStreamTheClientReadsIsNotHeldUpBehindStreamsItLeavesUnread)
{
    OriginTls tls(authorities().origin);
    Origin origin(standardHandler, tls.context);
    // Forty unread answers would hold far more than the connection's share
    // of answers: a stream read as it comes still gets through.
    auto seen = runH2Client(port_, origin.port(), "bypass --size 40 --paths /big/300000", kUnnamed);
    ASSERT_TRUE(seen.is_object());
    EXPECT_EQ(seen.value("status", 0), 200) << seen.dump();
    EXPECT_TRUE(seen.value("ended", false)) << seen.dump();
    EXPECT_EQ(seen.value("size", 0), 2000000) << seen.dump();
}

TEST_F(ProxyHttp2Test, GrpcCallsOfEveryKindPassAndAreRecordedAsGrpc)
{
    const auto [cert, key] = originCertificate();
    struct Case {
        const char* name;
        std::string args;
        const char* scheme;
    };
    const std::vector<Case> cases {
        {"TLS, decrypted", "--cert '" + cert + "' --key '" + key + "' --cafile '" + authorities().proxyPemPath + "'",
         "https"},
        {"plaintext h2c inside CONNECT", "", "http"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineEvents::shared().clear();
        const auto script = vardun::testing::sourceRoot() / "tests/engine/tools/grpc_check.py";
        const std::string command = "env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u grpc_proxy "
                                    "-u no_proxy -u NO_PROXY -u no_grpc_proxy timeout 60 /usr/bin/python3 '"
                                    + script.string() + "' --proxy " + std::to_string(port_) + " " + c.args + " 2>&1";
        const std::string out = outputOf(command);
        // The report is the last line; a client that died printed none.
        const size_t report = out.rfind('{');
        ASSERT_NE(report, std::string::npos) << out;
        auto seen = nlohmann::json::parse(out.substr(report), nullptr, false);
        ASSERT_FALSE(seen.is_discarded()) << out;
        EXPECT_EQ(seen["unary"], "089601") << out;
        EXPECT_EQ(seen["server_stream"], nlohmann::json::parse(R"(["0896011800","0896011801","0896011802"])"));
        EXPECT_EQ(seen["client_stream"], "0896011205" + std::string("68656c6c6f"));
        EXPECT_EQ(seen["bidi"], nlohmann::json::parse(R"(["089601","120568656c6c6f","089601"])"));
        EXPECT_EQ(seen["cancelled"], true);
        EXPECT_EQ(seen["deadline"], "DEADLINE_EXCEEDED");

        const std::string base = std::string(c.scheme) + "://localhost:" + std::to_string(seen["port"].get<int>())
                                 + "/vardun.test.Echo/";
        const auto stream = waitForFlow(base + "ServerStream", Kind::responseEnd);
        ASSERT_EQ(stream.size(), 4u);
        EXPECT_EQ(stream[0].request->version, ostra::http::HttpVersion::http2);
        EXPECT_EQ(stream[0].request->detection().detected, ostra::ResourceType::grpc);
        EXPECT_EQ(stream[2].response->detection().detected, ostra::ResourceType::grpc);
        // The messages as text, and the status after them.
        ostra_msg_body body {stream[2].response->body.share(stream[2].response)};
        ostra_error* error = nullptr;
        ostra_formatting_options layout {};
        layout.indent_width = 2;
        ostra_web_string_result text = ostra_msg_body_get_web_string_formatted(&body, OSTRA_RESOURCE_TYPE_GRPC, layout,
                                                                               &error);
        ASSERT_NE(text.ptr, nullptr);
        // All ASCII: kept one byte per character.
        ASSERT_TRUE(ostra_web_string_is_ascii(text.ptr));
        const std::string utf8(reinterpret_cast<const char*>(ostra_web_string_get_ascii_buf(text.ptr)),
                               ostra_web_string_len(text.ptr));
        ostra_web_string_free(text.ptr);
        EXPECT_EQ(utf8, "Message 1 (5 bytes)\n  1: 150\n  3: 0\nMessage 2 (5 bytes)\n  1: 150\n  3: 1\n"
                        "Message 3 (5 bytes)\n  1: 150\n  3: 2\n");
        ASSERT_NE(stream[2].response->trailers(), nullptr);
        EXPECT_EQ(headerValue(*stream[2].response->trailers(), "grpc-status"), "0");

        for (const char* method : {"Unary", "ClientStream", "Bidi"}) {
            const auto events = waitForFlow(base + method, Kind::responseEnd);
            ASSERT_EQ(events.size(), 4u) << method;
            EXPECT_FALSE(events[0].flow->error().has_value()) << method << ": " << *events[0].flow->error();
        }
        // The cancelled call and the one past its deadline: the client's
        // CANCEL is the flow's end.
        const auto slow = waitForFlow(base + "Slow", Kind::responseEnd);
        ASSERT_FALSE(slow.empty());
        EXPECT_EQ(slow[0].flow->error().value_or(""), "the client reset the stream (CANCEL)");
    }
}

} // namespace
