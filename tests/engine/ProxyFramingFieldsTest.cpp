// A Connection field may name the fields that frame the message
// (Transfer-Encoding, Content-Length). The proxy frames the body it passes
// on as it read it, so those fields go on with it: dropped, they would leave
// a client reading a chunked answer as raw bytes until a close that never
// comes, and a server taking a request's body for the next request.

#include "H2Peers.h"
#include "ProxyTestSupport.h"

#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {
// Compiled in one batch with the other engine tests: names of its own.
namespace framingfields {

using namespace proxytest;

const std::string kChunks = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";

struct AnswerCase {
    const char* name;
    std::string fields; // after the status line, with the empty line
    std::string body;   // as the server writes it
    bool closes = false;
};

const std::vector<AnswerCase>& answerCases()
{
    static const std::vector<AnswerCase> cases {
        {"naming Transfer-Encoding, chunked", "Connection: Transfer-Encoding\r\nTransfer-Encoding: chunked\r\n\r\n",
         kChunks},
        // Read by its chunks; the length goes.
        {"naming Transfer-Encoding, chunked with a length too",
         "Connection: Transfer-Encoding\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", kChunks},
        {"naming Content-Length, with a length", "Connection: Content-Length\r\nContent-Length: 11\r\n\r\n",
         "hello world"},
        {"naming Content-Length, chunked", "Connection: Content-Length\r\nTransfer-Encoding: chunked\r\n\r\n", kChunks},
        {"naming both, chunked",
         "Connection: keep-alive, transfer-encoding, content-length\r\nTransfer-Encoding: chunked\r\n\r\n", kChunks},
        {"naming Transfer-Encoding, with a length", "Connection: Transfer-Encoding\r\nContent-Length: 11\r\n\r\n",
         "hello world"},
        {"neither, ended by the close", "Connection: close\r\n\r\n", "hello world", true},
    };
    return cases;
}

// /answer/N answers with case N; any other path as the standard origin.
asio::awaitable<bool> answeringHandler(OriginConnection& c)
{
    const std::string& target = c.request().head.target;
    if (!target.starts_with("/answer/")) {
        const bool goOn = co_await standardHandler(c);
        co_return goOn;
    }
    co_await c.readBody();
    const AnswerCase& answer = answerCases().at(std::stoul(target.substr(8)));
    co_await c.send("HTTP/1.1 200 OK\r\n" + answer.fields + answer.body);
    co_return !answer.closes;
}

class ProxyFramingFieldsTest : public ProxyTestBase {};

// The flow records the server's answer whole, without an error.
void expectRecordedWhole(const std::string& url)
{
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    EXPECT_EQ(events[2].response->status, 200);
    EXPECT_EQ(bodyText(events[2].response), "hello world");
}

TEST_F(ProxyFramingFieldsTest, AnAnswerWhoseConnectionFieldNamesItsFramingReachesAnHttp11ClientFramed)
{
    Origin origin(answeringHandler);
    const auto& cases = answerCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/answer/" + std::to_string(i);
        RawClient client(port_);
        ASSERT_TRUE(client.send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const auto response = client.readResponse("GET", std::chrono::seconds(10));
        ASSERT_TRUE(response);
        EXPECT_TRUE(response->complete);
        EXPECT_EQ(response->body, "hello world");
        if (cases[i].closes) {
            EXPECT_TRUE(client.closedByPeer());
        } else {
            // Framed, the answer leaves the connection in step for the next.
            ASSERT_TRUE(client.send("GET http://127.0.0.1:" + std::to_string(origin.port())
                                    + "/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            const auto next = client.readResponse("GET", std::chrono::seconds(10));
            ASSERT_TRUE(next);
            EXPECT_EQ(next->body, "hello, world");
        }
        expectRecordedWhole(url);
    }
}

TEST_F(ProxyFramingFieldsTest, AnAnswerWhoseConnectionFieldNamesItsFramingReachesAnHttp2ClientWhole)
{
    OriginTls tls(authorities().origin);
    Origin origin(answeringHandler, tls.context);
    const auto& cases = answerCases();
    std::string paths;
    for (size_t i = 0; i < cases.size(); ++i)
        paths += (i ? "," : "") + std::string("/answer/") + std::to_string(i);
    // All on one client connection, which the server's HTTP/1.1 answers
    // reach translated.
    auto seen = runH2Client(port_, origin.port(), "paths --paths " + paths);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string path = "/answer/" + std::to_string(i);
        auto& stream = seen[path];
        EXPECT_EQ(stream["status"], 200) << seen.dump();
        EXPECT_EQ(stream["body"], "hello world");
        EXPECT_EQ(stream["ended"], true);
        EXPECT_EQ(stream["reset"], nullptr);
        expectRecordedWhole(httpsUrlOf("localhost", origin.port(), path));
    }
}

TEST_F(ProxyFramingFieldsTest, ARequestWhoseConnectionFieldNamesItsFramingReachesTheServerFramed)
{
    Origin origin(standardHandler);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    struct Case {
        const char* name;
        std::string fields;
        std::string body;
    };
    const std::vector<Case> cases {
        {"naming Transfer-Encoding, chunked", "Connection: Transfer-Encoding\r\nTransfer-Encoding: chunked\r\n",
         kChunks},
        {"naming Content-Length, with a length", "Connection: Content-Length\r\nContent-Length: 11\r\n", "hello world"},
        {"naming both, chunked", "Connection: Transfer-Encoding, Content-Length\r\nTransfer-Encoding: chunked\r\n",
         kChunks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(port_);
        // Without its framing, the server would read the body as the
        // start of the next request.
        ASSERT_TRUE(client.send("POST " + base + "/echo HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields + "\r\n" + c.body
                                + "GET " + base + "/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const auto echoed = client.readResponse("POST", std::chrono::seconds(10));
        ASSERT_TRUE(echoed);
        EXPECT_EQ(echoed->body, "hello world");
        const auto next = client.readResponse("GET", std::chrono::seconds(10));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, "hello, world");
    }
    std::vector<std::string> asked;
    for (const auto& request : origin.requests())
        asked.push_back(request.head.method + " " + request.head.target);
    EXPECT_EQ(asked, (std::vector<std::string> {"POST /echo", "GET /hello", "POST /echo", "GET /hello", "POST /echo",
                                                "GET /hello"}));
}

} // namespace framingfields
} // namespace
