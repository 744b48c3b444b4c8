// The user's rules on the wire: each action and each general file through
// the real proxy against loopback origins, plain and decrypted, with what the
// flows record.

#include "H2Peers.h"
#include "ProxyTestSupport.h"
#include "RulesTestSupport.h"

#include "support/Gzip.h"

#include "mime/ResourceType.h"
#include "platform/Logger.h"
#include "proxy/RuleApplication.h"
#include "rules/LiveRules.h"
#include "rules/RulesTemplates.h"
#include "text/Regex.h"

#include <algorithm>
#include <fstream>

namespace {

using namespace proxytest;
namespace rules = ostra::rules;
namespace action = ostra::rules::action;
namespace fs = std::filesystem;

// ---- books made by hand ------------------------------------------------------

std::shared_ptr<const ostra::Regex> ruleRegex(std::string_view pattern)
{
    return std::make_shared<const ostra::Regex>(pattern, ostra::Regex::defaultConfig());
}

template <class Settings>
rules::Scoped<Settings> scoped(Settings defaults)
{
    rules::Scoped<Settings> out;
    out.defaults = std::move(defaults);
    return out;
}

// ---- the origins ----------------------------------------------------------------

// The standard paths, and (any query): /seen answers the head the server
// received, /xrule sends an X-Rule field, /old "old value", /debug a JSON
// text with "debug" false; /gzip is a gzip-coded text.
asio::awaitable<bool> rulesHandler(OriginConnection& c)
{
    const auto& head = c.request().head;
    if (head.target.starts_with("/seen")) {
        co_await c.readBody();
        const std::string seen = okResponse(c.request().rawHead, {}, c.wantsClose());
        co_await c.send(seen);
        co_return !c.wantsClose();
    }
    if (head.target.starts_with("/xrule")) {
        co_await c.readBody();
        co_await c.send(okResponse("tagged", "X-Rule: from the origin\r\n"));
        co_return true;
    }
    if (head.target.starts_with("/old")) {
        co_await c.readBody();
        co_await c.send(okResponse("old value"));
        co_return true;
    }
    if (head.target.starts_with("/debug")) {
        co_await c.readBody();
        co_await c.send(okResponse("{\"debug\" : false}"));
        co_return true;
    }
    if (head.target == "/gzip") {
        co_await c.readBody();
        const std::string coded = ostra::test::gzip("hello, gzip world");
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: "
                        + std::to_string(coded.size()) + "\r\n\r\n" + coded);
        co_return true;
    }
    co_return co_await standardHandler(c);
}

// ---- the client ---------------------------------------------------------------

struct Fetched {
    int exitCode = -1;
    uint16_t status = 0;
    std::vector<ostra::http::HeaderField> headers; // of the final answer
    std::string body;
    std::string error;

    std::string field(std::string_view name) const
    {
        const auto* f = ostra::http::findHeader(headers, name);
        return f ? f->value : "<none>";
    }
};

// Trusted by curl: the proxy's CA (decrypted tunnels) and the origins' (a
// tunnel relayed as it is).
const std::string& caBundle()
{
    static const std::string path = [] {
        const auto dir = scratchDirectory("vardun-rules-proxy");
        const std::string file = (dir / "bundle.pem").string();
        std::ofstream out(file, std::ios::binary);
        for (const auto& ca : {authorities().proxy, authorities().origin}) {
            const auto pem = ca->encode(ostra::tls::Encoding::pem);
            out.write(reinterpret_cast<const char*>(pem.data()), static_cast<std::streamsize>(pem.size()));
        }
        return file;
    }();
    return path;
}

Fetched fetch(uint16_t proxyPort, const std::string& url, std::vector<std::string> extra = {})
{
    static std::atomic<int> counter {0};
    const auto dir = scratchDirectory("vardun-rules-proxy");
    const std::string stem = (dir / ("fetch-" + std::to_string(counter++))).string();
    std::vector<std::string> args = {"-x",          "http://127.0.0.1:" + std::to_string(proxyPort),
                                     "--cacert",    caBundle(),
                                     "-D",          stem + ".head",
                                     "-o",          stem + ".body",
                                     "-w",          "%{http_code}",
                                     "--path-as-is"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url);
    const CurlResult result = runCurl(args);
    Fetched out;
    out.exitCode = result.exitCode;
    out.error = result.err;
    out.status = static_cast<uint16_t>(std::atoi(result.out.c_str()));
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    out.body = slurp(stem + ".body");
    // The last head in the dump is the final answer (a CONNECT's 200 and
    // interim answers come first).
    const std::string heads = slurp(stem + ".head");
    size_t start = 0;
    for (size_t at = heads.find("\r\n\r\n"); at != std::string::npos && at + 4 < heads.size();
         at = heads.find("\r\n\r\n", at + 4))
        start = at + 4;
    std::istringstream lines(heads.substr(start));
    std::string line;
    std::getline(lines, line); // status line
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        out.headers.push_back({line.substr(0, colon), value});
    }
    fs::remove(stem + ".head");
    fs::remove(stem + ".body");
    return out;
}

// The one flow that ended since the events were cleared (its response
// ended, or it failed to connect).
std::vector<EngineEvent> waitForOnlyFlow()
{
    std::optional<ostra::flow::Uuid> id;
    EngineEvents::shared().waitUntil([&](const std::vector<EngineEvent>& events) {
        for (const auto& e : events)
            if (e.kind == Kind::responseEnd || e.kind == Kind::connectFailExposed) {
                id = e.id;
                return true;
            }
        return false;
    });
    return id ? EngineEvents::shared().forFlow(*id) : std::vector<EngineEvent>();
}

std::shared_ptr<ostra::http::Message> eventMessage(const std::vector<EngineEvent>& events, Kind kind)
{
    for (const auto& e : events)
        if (e.kind == kind || e.kind == Kind::connectFailExposed)
            return kind == Kind::newRequest ? e.request : e.response;
    return nullptr;
}

// Whether a flow whose URL holds `needle` was reported (since the events
// were cleared).
bool flowRecordedFor(std::string_view needle)
{
    for (const auto& e : EngineEvents::shared().snapshot())
        if ((e.kind == Kind::newRequest || e.kind == Kind::connectFailExposed) && e.request && e.request->uri
            && e.request->uri->string().find(needle) != std::string_view::npos)
            return true;
    return false;
}

class RulesProxyTest : public RulesTestBase {
protected:
    static fs::path localFolder()
    {
        static const fs::path folder = [] {
            const fs::path dir = scratchDirectory("vardun-rules-proxy") / "www";
            fs::create_directories(dir / "sub");
            std::ofstream(dir / "local.json") << "{\"local\":1}";
            std::ofstream(dir / "sub" / "page.html") << "<p>local page</p>";
            std::ofstream(dir.parent_path() / "secret.txt") << "secret";
            return dir;
        }();
        return folder;
    }
};

// ---- every action, plain and decrypted ---------------------------------------------

TEST_F(RulesProxyTest, EachActionDoesOnTheWireWhatItSays)
{
    Origin plain(rulesHandler);
    OriginTls tls(authorities().origin);
    Origin secure(rulesHandler, tls.context);
    Origin other(rulesHandler);
    const std::string otherOrigin = "http://127.0.0.1:" + std::to_string(other.port());

    struct Case {
        const char* name;
        std::vector<rules::Action> actions;
        std::string path;
        uint16_t status;
        std::string body;             // exact, unless empty and `contains` says what to find
        std::vector<std::string> has; // in the body the client got
        std::vector<std::string> lacks;
        std::pair<std::string, std::string> field; // of the answer; "<none>" for absent
        bool reachesOrigin = true;
    };
    const std::vector<Case> cases = {
        {"block",
         {action::Block {}},
         "/hello",
         403,
         "Blocked by the Vardun rule \"Tests/Case\".\n",
         {},
         {},
         {"Content-Type", "text/plain; charset=utf-8"},
         false},
        {"respond",
         {action::Respond {200, {{"content-type", "application/json"}}, "{\"ok\":true}"}},
         "/hello",
         200,
         "{\"ok\":true}",
         {},
         {},
         {"content-type", "application/json"},
         false},
        {"respond without a body",
         {action::Respond {204, {}, std::nullopt}},
         "/hello",
         204,
         "",
         {},
         {},
         {"Content-Length", "<none>"},
         false},
        {"map_local, a file",
         {action::MapLocal {localFolder() / "local.json", std::nullopt, {}, std::nullopt}},
         "/anything",
         200,
         "{\"local\":1}",
         {},
         {},
         {"Content-Type", "application/json"},
         false},
        {"map_local, a folder",
         {action::MapLocal {localFolder(), 203, {{"x-rule", "map-local"}}, std::nullopt}},
         "/sub/page.html",
         203,
         "<p>local page</p>",
         {},
         {},
         {"x-rule", "map-local"},
         false},
        {"map_local never leaves its folder",
         {action::MapLocal {localFolder(), std::nullopt, {}, std::nullopt}},
         "/..%2fsecret.txt",
         404,
         "",
         {"no file"},
         {"secret"},
         {"Content-Type", "text/plain; charset=utf-8"},
         false},
        {"map_remote",
         {action::MapRemote {otherOrigin + "${path_and_query}"}},
         "/seen?x=1",
         200,
         "",
         {"GET /seen?x=1 HTTP/1.1", "Host: 127.0.0.1:" + std::to_string(other.port())},
         {},
         {}},
        {"set_path", {action::SetPath {"/seen"}}, "/nothing", 200, "", {"GET /seen HTTP/1.1"}, {}, {}},
        {"set_path_and_query",
         {action::SetPathAndQuery {"/seen?debug=1"}},
         "/nothing?a=b",
         200,
         "",
         {"GET /seen?debug=1 HTTP/1.1"},
         {},
         {}},
        {"replace_in_path", {action::ReplaceInPath {"old-", ""}}, "/old-seen", 200, "", {"GET /seen HTTP/1.1"}, {}, {}},
        {"replace_in_path_regex",
         {action::ReplaceInPathRegex {ruleRegex("^/v[0-9]+/"), "/"}},
         "/v2/seen",
         200,
         "",
         {"GET /seen HTTP/1.1"},
         {},
         {}},
        {"set_query", {action::SetQuery {"b", "2"}}, "/seen?a=1", 200, "", {"GET /seen?a=1&b=2 HTTP/1.1"}, {}, {}},
        {"remove_query", {action::RemoveQuery {"utm"}}, "/seen?utm=1&a=2", 200, "", {"GET /seen?a=2 HTTP/1.1"}, {}, {}},
        {"set_request_header",
         {action::SetRequestHeader {"X-Debug", "1"}},
         "/seen",
         200,
         "",
         {"X-Debug: 1\r\n"},
         {},
         {}},
        {"remove_request_header",
         {action::RemoveRequestHeader {"user-agent"}},
         "/seen",
         200,
         "",
         {"GET /seen HTTP/1.1"},
         {"User-Agent"},
         {}},
        {"set_status", {action::SetStatus {201}}, "/hello", 201, "hello, world", {}, {}, {}},
        {"set_status to a status without a body", {action::SetStatus {204}}, "/hello", 204, "", {}, {}, {}},
        {"set_response_header",
         {action::SetResponseHeader {"X-Rule", "matched"}},
         "/hello",
         200,
         "hello, world",
         {},
         {},
         {"X-Rule", "matched"}},
        {"remove_response_header",
         {action::RemoveResponseHeader {"x-origin"}},
         "/hello",
         200,
         "hello, world",
         {},
         {},
         {"X-Origin", "<none>"}},
        {"set_body",
         {action::SetBody {"{\"ok\":true}"}},
         "/hello",
         200,
         "{\"ok\":true}",
         {},
         {},
         {"Content-Length", "11"}},
        {"replace_in_body",
         {action::ReplaceInBody {"world", "there"}},
         "/hello",
         200,
         "hello, there",
         {},
         {},
         {"Content-Length", "12"}},
        {"replace_in_body on a chunked body",
         {action::ReplaceInBody {"cde", "-"}},
         "/chunked",
         200,
         "ab-fg",
         {},
         {},
         {"Transfer-Encoding", "<none>"}},
        {"replace_in_body_regex on a gzip body",
         {action::ReplaceInBodyRegex {ruleRegex("g(zi)p"), "$1"}},
         "/gzip",
         200,
         "hello, zi world",
         {},
         {},
         {"Content-Encoding", "<none>"}},
        {"delay, both phases",
         {action::Delay {std::chrono::milliseconds(10), rules::Phase::request},
          action::Delay {std::chrono::milliseconds(10), rules::Phase::response}},
         "/hello",
         200,
         "hello, world",
         {},
         {},
         {}},
        {"response actions on a rule's own answer",
         {action::Respond {200, {}, "made here"}, action::ReplaceInBody {"here", "by a rule"},
          action::SetResponseHeader {"X-Rule", "1"}},
         "/hello",
         200,
         "made by a rule",
         {},
         {},
         {"X-Rule", "1"},
         false},
    };
    for (const bool https : {false, true}) {
        const std::string base = std::string(https ? "https" : "http")
                                 + "://127.0.0.1:" + std::to_string(https ? secure.port() : plain.port());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (https ? " (https)" : " (http)"));
            install({makeRule("Case", {hosts({"127.0.0.1:*"})}, c.actions)});
            EngineEvents::shared().clear();
            const size_t before = (https ? secure : plain).requests().size();
            const Fetched got = fetch(port_, base + c.path);
            ASSERT_EQ(got.exitCode, 0) << got.error;
            EXPECT_EQ(got.status, c.status);
            if (!c.body.empty() || c.has.empty()) {
                EXPECT_EQ(got.body, c.body);
            }
            for (const auto& text : c.has)
                EXPECT_NE(got.body.find(text), std::string::npos) << got.body;
            for (const auto& text : c.lacks)
                EXPECT_EQ(got.body.find(text), std::string::npos) << got.body;
            if (!c.field.first.empty()) {
                EXPECT_EQ(got.field(c.field.first), c.field.second);
            }
            if (!c.reachesOrigin) {
                EXPECT_EQ((https ? secure : plain).requests().size(), before);
            }

            // The flow says a rule changed it and records what the client got.
            const auto events = waitForOnlyFlow();
            ASSERT_FALSE(events.empty());
            EXPECT_TRUE(events[0].flow->isRulesModified());
            const auto response = eventMessage(events, Kind::newResponse);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->status, c.status);
            EXPECT_EQ(bodyText(response), got.body);
        }
    }
}

TEST_F(RulesProxyTest, TheRecordedRequestIsWhatWentToTheServer)
{
    Origin origin(rulesHandler);
    Origin other(rulesHandler);
    install({makeRule("Rewrite", {urls({"*/original*"})},
                      {action::MapRemote {"http://127.0.0.1:" + std::to_string(other.port()) + "/seen${path}"},
                       action::SetRequestHeader {"X-Added", "yes"}, action::SetQuery {"q", "1"}})});
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/original";
    const Fetched got = fetch(port_, url, {"-d", "posted body"});
    ASSERT_EQ(got.exitCode, 0) << got.error;
    EXPECT_EQ(origin.requests().size(), 0u);
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].head.target, "/seen/original?q=1");
    EXPECT_EQ(other.requests()[0].body, "posted body");

    const std::string sent = "http://127.0.0.1:" + std::to_string(other.port()) + "/seen/original?q=1";
    const auto events = waitForFlow(sent, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    const auto request = events[0].request;
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->header("X-Added").value_or(""), "yes");
    EXPECT_EQ(request->header("Host").value_or(""), "127.0.0.1:" + std::to_string(other.port()));
    EXPECT_EQ(bodyText(request), "posted body");
    const ostra_flow handle {events[0].flow};
    EXPECT_TRUE(ostra_flow_is_rules_modified(&handle));
    EXPECT_EQ(events[0].flow->destinationAddr().value_or(""), "127.0.0.1:" + std::to_string(other.port()));
}

// A flow the proxy answers itself names its client's process as a
// forwarded one does: the client may have gone once the answer is out, and
// with it the socket the process is found by.
TEST_F(RulesProxyTest, FlowsARuleAnswersNameTheClientsProcess)
{
    Origin origin(rulesHandler);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    const struct {
        const char* name;
        rules::Action action;
        uint16_t status;
    } cases[] = {
        {"block", action::Block {}, 403},
        {"respond", action::Respond {200, {}, "made"}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install({makeRule("Answer", {urls({"*/answered*"})}, {c.action})});
        const std::string url = base + "/answered-" + c.name;
        const Fetched got = fetch(port_, url);
        ASSERT_EQ(got.exitCode, 0) << got.error;
        EXPECT_EQ(got.status, c.status);
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        EXPECT_TRUE(events[0].flow->client().isLocal);
        EXPECT_EQ(events[0].flow->client().processName.value_or("<unknown>"), "curl");
        EXPECT_GT(events[0].flow->client().pid, 0);
    }
    EXPECT_TRUE(origin.requests().empty());

    // A tunnel blocked without decryption is answered by the proxy too.
    OriginTls tls(authorities().origin);
    Origin secure(rulesHandler, tls.context);
    rules::GeneralRules general;
    general.decryption = scoped(rules::DecryptionSettings {});
    install({makeRule("Block", {hosts({"127.0.0.1:*"})}, {action::Block {}})}, general);
    EXPECT_NE(fetch(port_, "https://127.0.0.1:" + std::to_string(secure.port()) + "/hello").exitCode, 0);
    const auto events = waitForFlow("127.0.0.1:" + std::to_string(secure.port()), Kind::tunnelEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].flow->client().processName.value_or("<unknown>"), "curl");
    EXPECT_EQ(secure.accepted(), 0);
}

TEST_F(RulesProxyTest, UntouchedExchangesAreNotMarked)
{
    Origin origin(rulesHandler);
    install({makeRule("Elsewhere", {hosts({"elsewhere.example"})}, {action::Block {}})});
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const Fetched got = fetch(port_, url);
    EXPECT_EQ(got.body, "hello, world");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events[0].flow->isRulesModified());
}

TEST_F(RulesProxyTest, RulesRunInOrderUntilOneStops)
{
    Origin origin(rulesHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    auto first = makeRule("First", {hosts({"127.0.0.1:*"})}, {action::SetResponseHeader {"X-Order", "first"}});
    auto second = makeRule("Second", {urls({"*/hello"})}, {action::SetResponseHeader {"X-Order", "second"}});
    auto unmatched = makeRule("Unmatched", {urls({"*/other"})}, {action::SetResponseHeader {"X-Order", "none"}});
    install({first, second, unmatched});
    EXPECT_EQ(fetch(port_, url).field("X-Order"), "second");

    first.actions.push_back(action::Stop {});
    install({first, second});
    EXPECT_EQ(fetch(port_, url).field("X-Order"), "first");

    // Within a rule, top to bottom.
    install({makeRule("One", {},
                      {action::SetResponseHeader {"X-Order", "a"}, action::SetResponseHeader {"X-Order", "b"}})});
    EXPECT_EQ(fetch(port_, url).field("X-Order"), "b");
}

TEST_F(RulesProxyTest, AppPatternsMatchTheClientsProcess)
{
    Origin origin(rulesHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    struct Case {
        const char* app;
        std::string expected;
    };
    for (const Case& c :
         {Case {"curl", "yes"}, Case {"c?rl", "yes"}, Case {"re:^cu", "yes"}, Case {"NoSuchProgram", "<none>"}}) {
        SCOPED_TRACE(c.app);
        install({makeRule("App", {apps({c.app})}, {action::SetResponseHeader {"X-App", "yes"}})});
        EXPECT_EQ(fetch(port_, url).field("X-App"), c.expected);
    }
}

TEST_F(RulesProxyTest, HiddenAndUnloggedExchangesPassButAreNotRecorded)
{
    Origin origin(rulesHandler);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    rules::GeneralRules general;
    general.logging.emplace();
    general.logging->log = true;
    general.logging->policies.push_back({false, {urls({"*/seen*"})}});
    install({makeRule("Hide", {urls({"*/hello"})}, {action::Hide {}})}, general);

    EXPECT_EQ(fetch(port_, base + "/hello").body, "hello, world");
    EXPECT_EQ(fetch(port_, base + "/seen?unlogged").status, 200);
    // A recorded exchange after them: by then both were decided.
    EXPECT_EQ(fetch(port_, base + "/echo", {"-d", "x"}).body, "x");
    ASSERT_FALSE(waitForFlow(base + "/echo", Kind::responseEnd).empty());
    EXPECT_FALSE(flowRecordedFor("/hello"));
    EXPECT_FALSE(flowRecordedFor("/seen"));
    EXPECT_EQ(origin.requests().size(), 3u);

    // With policy_override a later matching policy wins.
    general.logging->log = false;
    general.logging->policies = {{true, {urls({"*/seen*"})}}, {false, {urls({"*?secret"})}}};
    general.logging->policyOverride = true;
    install({}, general);
    EngineEvents::shared().clear();
    fetch(port_, base + "/seen?secret");
    fetch(port_, base + "/hello");
    fetch(port_, base + "/seen?shown");
    ASSERT_FALSE(waitForFlow(base + "/seen?shown", Kind::responseEnd).empty());
    EXPECT_FALSE(flowRecordedFor("secret"));
    EXPECT_FALSE(flowRecordedFor("/hello"));
}

TEST_F(RulesProxyTest, DecryptionDecidesPerHostAppAndClient)
{
    OriginTls tls(authorities().origin);
    Origin origin(rulesHandler, tls.context);
    const std::string url = "https://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const std::string tunnel = "127.0.0.1:" + std::to_string(origin.port());
    auto decryption = [](std::vector<const char*> include, std::vector<const char*> exclude) {
        rules::DecryptionSettings settings;
        for (const char* p : include)
            settings.include.emplace_back(p);
        for (const char* p : exclude)
            settings.exclude.emplace_back(p);
        return settings;
    };
    struct Case {
        const char* name;
        rules::Scoped<rules::DecryptionSettings> settings;
        bool decrypted;
    };
    auto withClient = scoped(decryption({"*"}, {}));
    withClient.clients.emplace_back(rules::ClientPattern("127.0.0.0/8"), decryption({}, {}));
    auto appFirst = withClient;
    appFirst.apps.emplace_back(rules::TextPattern("curl"), decryption({"127.0.0.1:*"}, {}));
    auto otherApp = withClient;
    otherApp.apps.emplace_back(rules::TextPattern("firefox"), decryption({"*"}, {}));
    const std::vector<Case> cases = {
        {"include everything", scoped(decryption({"*"}, {})), true},
        {"excluded", scoped(decryption({"*"}, {"127.0.0.1:*"})), false},
        {"an empty include decrypts nothing", scoped(decryption({}, {})), false},
        {"a client section", withClient, false},
        {"the app section first", appFirst, true},
        {"another app's section does not apply", otherApp, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rules::GeneralRules general;
        general.decryption = c.settings;
        install({}, general);
        EngineEvents::shared().clear();
        const Fetched got = fetch(port_, url);
        ASSERT_EQ(got.exitCode, 0) << got.error;
        EXPECT_EQ(got.body, "hello, world");
        if (c.decrypted) {
            EXPECT_FALSE(waitForFlow(url, Kind::responseEnd).empty());
        } else {
            // Relayed untouched: one flow, the tunnel.
            const auto events = waitForFlow(tunnel, Kind::tunnelEnd);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0].request->method, "CONNECT");
            EXPECT_GT(events[0].flow->uploaded(), 100);
            EXPECT_FALSE(flowRecordedFor("/hello"));
        }
    }
}

TEST_F(RulesProxyTest, ABlockedTunnelThatIsNotDecryptedIsRefused)
{
    OriginTls tls(authorities().origin);
    Origin origin(rulesHandler, tls.context);
    const std::string url = "https://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    rules::DecryptionSettings none;
    rules::GeneralRules general;
    general.decryption = scoped(none);
    install({makeRule("Block", {hosts({"127.0.0.1:*"})}, {action::Block {}})}, general);
    const Fetched got = fetch(port_, url);
    EXPECT_NE(got.exitCode, 0);
    EXPECT_EQ(origin.accepted(), 0);
    const auto events = waitForFlow("127.0.0.1:" + std::to_string(origin.port()), Kind::tunnelEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events[0].flow->isRulesModified());
    const auto response = eventMessage(events, Kind::newResponse);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403);
    EXPECT_EQ(bodyText(response), "Blocked by the Vardun rule \"Tests/Block\".\n");
}

TEST_F(RulesProxyTest, ADnsOverrideSendsAHostToItsAddressKeepingItsName)
{
    Origin plain(rulesHandler);
    OriginTls tls(authorities().origin);
    Origin secure(rulesHandler, tls.context);
    // Names under .invalid never resolve: only the override can reach them.
    rules::DnsOverrides overrides;
    overrides.entries.emplace_back(rules::HostPattern("*.vardun.invalid", rules::HostPattern::Portless::anyPort),
                                   "127.0.0.1");
    rules::GeneralRules general;
    general.dnsOverride = scoped(overrides);
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        install({}, general);
        const std::string url = std::string(https ? "https" : "http") + "://api.vardun.invalid:"
                                + std::to_string(https ? secure.port() : plain.port()) + "/seen";
        const Fetched got = fetch(port_, url);
        ASSERT_EQ(got.exitCode, 0) << got.error;
        EXPECT_EQ(got.status, 200);
        EXPECT_NE(got.body.find("Host: api.vardun.invalid:"), std::string::npos) << got.body;
        const auto events = waitForFlow(url, Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].flow->destinationIp().value_or(""), "127.0.0.1");

        install({});
        const Fetched unresolved = fetch(port_, url);
        EXPECT_NE(unresolved.status, 200);
    }
}

TEST_F(RulesProxyTest, IgnoredCertificatesAreNotCheckedButTheFlowKeepsItsTls)
{
    OriginTls tls(authorities().stranger);
    Origin origin(rulesHandler, tls.context);
    const std::string url = "https://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const Fetched refused = fetch(port_, url);
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.body.find("certificate verify failed"), std::string::npos);

    rules::CertificateSettings ignore;
    ignore.ignore.emplace_back("127.0.0.1:*");
    ignore.ignore.emplace_back("localhost:*");
    rules::GeneralRules general;
    general.certificates = scoped(ignore);
    install({}, general);
    EngineEvents::shared().clear();
    const Fetched got = fetch(port_, url);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, "hello, world");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    const uint32_t version = events[0].flow->serverTlsVersion();
    EXPECT_TRUE(version == 2 || version == 3) << version;

    // A client naming its server has it asked first, unchecked as well:
    // one connection serves the request.
    const int before = origin.accepted();
    const Fetched named = fetch(port_, "https://localhost:" + std::to_string(origin.port()) + "/hello");
    EXPECT_EQ(named.status, 200);
    EXPECT_EQ(origin.accepted(), before + 1);

    // Checked again once the rule goes: an unchecked connection is not reused.
    install({});
    EXPECT_EQ(fetch(port_, url).status, 502);
}

// Securing the server for the client's handshake failed (its certificate
// refused): the first request inside the tunnel fails so without asking the
// server again. A request a rule answers takes that failure with it, so the
// next one asks the server anew, over HTTP/1.1 as between HTTP/2 streams.
TEST_F(RulesProxyTest, ARequestARuleAnswersLetsTheNextOneAskTheServerAgain)
{
    OriginTls tls(authorities().stranger);
    Origin origin(rulesHandler, tls.context);
    install({makeRule("Block", {urls({"*/blocked"})}, {action::Block {}})});
    const std::string base = "https://localhost:" + std::to_string(origin.port());
    for (const char* http : {"--http1.1", "--http2"}) {
        SCOPED_TRACE(http);
        const int before = origin.accepted();
        // One curl, one tunnel: both requests go through it.
        const CurlResult result = runCurl({"-x", proxyUrl(), "--cacert", authorities().proxyPemPath, http, "-s", "-w",
                                           "%{http_version} %{http_code} ", "-o", "/dev/null", "-o", "/dev/null",
                                           base + "/blocked", base + "/hello"});
        const std::string version = std::string_view(http) == "--http2" ? "2" : "1.1";
        EXPECT_EQ(result.out, version + " 403 " + version + " 502 ") << result.err;
        // The tunnel's own connection, then the second request's.
        EXPECT_EQ(origin.accepted(), before + 2);
    }
}

// Heads the rules edited reach HTTP/2 peers on both sides as edited (an
// HTTP/2 stream checks them again; an unedited one was checked as it came),
// and fields no message may carry are not set at all.
TEST_F(RulesProxyTest, HeadsTheRulesEditReachHttp2PeersOnBothSides)
{
    H2Origin origin(H2Origin::Transport::plain);
    ASSERT_NE(origin.port(), 0);
    const std::string url = "http://localhost:" + std::to_string(origin.port()) + "/seen";
    install({makeRule("Edit", {hosts({"localhost:*"})},
                      {action::SetRequestHeader {"X-Rule", "asked"}, action::SetRequestHeader {"X-Bad", "a\r\nX-In: 1"},
                       action::SetRequestHeader {"X Bad", "yes"}, action::SetResponseHeader {"X-Rule", "answered"},
                       action::SetResponseHeader {"X-Bad", "a\r\nX-In: 1"}})});
    const CurlResult result = runCurl({"-x", proxyUrl(), "-p", "--http2-prior-knowledge", "-s", "-D", "-", url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("HTTP/2 200"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("x-rule: answered"), std::string::npos) << result.out;
    // The server's view of the request (its fields as JSON pairs).
    EXPECT_NE(result.out.find(R"(["x-rule", "asked"])"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("x-bad"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("x-in"), std::string::npos) << result.out;
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events[0].flow->error().has_value()) << *events[0].flow->error();
    EXPECT_TRUE(events[0].flow->isRulesModified());
}

TEST_F(RulesProxyTest, ContentMappingMarksTheMessages)
{
    Origin origin(rulesHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/echo";
    rules::ContentMappings mappings;
    mappings.entries.push_back({rules::TextPattern("*/echo"), "form", "json"});
    rules::GeneralRules general;
    general.contentMapping = scoped(mappings);
    install({}, general);
    fetch(port_, url, {"-d", "a=1"});
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].request->contentMapping.load(), static_cast<uint32_t>(ostra::ResourceType::form));
    const auto response = eventMessage(events, Kind::newResponse);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->contentMapping.load(), static_cast<uint32_t>(ostra::ResourceType::json));
    EXPECT_FALSE(events[0].flow->isRulesModified());
}

TEST_F(RulesProxyTest, ARuleThatSendsARequestBackToTheProxyIsAnsweredAsALoop)
{
    Origin origin(rulesHandler);
    install({makeRule("Loop", {hosts({"127.0.0.1:*"})},
                      {action::MapRemote {"http://127.0.0.1:" + std::to_string(port_) + "${path}"}})});
    const Fetched got = fetch(port_, "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello");
    ASSERT_EQ(got.exitCode, 0) << got.error;
    EXPECT_EQ(got.status, 508);
    EXPECT_NE(got.body.find("loop"), std::string::npos) << got.body;
    EXPECT_EQ(origin.requests().size(), 0u);

    // A DNS override that names the proxy's own address does the same.
    rules::DnsOverrides overrides;
    overrides.entries.emplace_back(rules::HostPattern("loop.vardun.invalid", rules::HostPattern::Portless::anyPort),
                                   "127.0.0.1");
    rules::GeneralRules general;
    general.dnsOverride = scoped(overrides);
    install({}, general);
    const Fetched overridden = fetch(port_, "http://loop.vardun.invalid:" + std::to_string(port_) + "/hello");
    EXPECT_EQ(overridden.status, 508);
}

TEST_F(RulesProxyTest, ABodyPastTheEditBoundPassesUnchanged)
{
    Origin origin(rulesHandler);
    install({makeRule("Edit", {}, {action::ReplaceInBody {"xxxx", "Z"}})});
    const size_t size = ostra::proxy::kBodyEditLimit + 100 * 1024;
    const Fetched got = fetch(port_,
                              "http://127.0.0.1:" + std::to_string(origin.port()) + "/big/" + std::to_string(size));
    ASSERT_EQ(got.exitCode, 0) << got.error;
    EXPECT_EQ(got.body.size(), size);
    EXPECT_EQ(got.body.find('Z'), std::string::npos);
}

TEST_F(RulesProxyTest, EditedBodiesKeepTheConnectionsFraming)
{
    Origin origin(rulesHandler);
    install({makeRule("Edit", {urls({"*/chunked", "*/gzip", "*/nocontent"})},
                      {action::ReplaceInBody {"e", "E"}, action::SetResponseHeader {"X-Edited", "1"}})});
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    struct Step {
        const char* path;
        const char* body;
        uint16_t status;
    };
    const Step steps[] = {
        {"/chunked", "abcdEfg", 200},    {"/gzip", "hEllo, gzip world", 200}, {"/nocontent", "", 204},
        {"/hello", "hello, world", 200}, {"/chunked", "abcdEfg", 200},
    };
    // One kept connection: each answer must end where its framing says.
    RawClient client(port_);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.path);
        ASSERT_TRUE(client.send(std::string("GET ") + base + step.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, step.status);
        EXPECT_EQ(response->body, step.body);
        EXPECT_EQ(headerValue(response->headers, "Transfer-Encoding"), "");
        EXPECT_EQ(headerValue(response->headers, "Content-Encoding"), "");
    }
    // An HTTP/1.0 client gets the edited body with its length.
    RawClient old(port_);
    ASSERT_TRUE(old.send("GET " + base + "/chunked HTTP/1.0\r\n\r\n"));
    const auto response = old.readResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "abcdEfg");
    EXPECT_EQ(headerValue(response->headers, "Content-Length"), "7");
}

// Rules that change a head make the flow's record of it anew: the trailers
// of a chunked body are recorded there too.
TEST_F(RulesProxyTest, TrailersStayInTheRecordsTheRulesMakeAnew)
{
    Origin origin(rulesHandler);
    install({makeRule("Tag", {urls({"*/chunked"})},
                      {action::SetRequestHeader {"X-Added", "yes"}, action::SetResponseHeader {"X-Edited", "1"}})});
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/chunked";
    RawClient client(port_);
    ASSERT_TRUE(client.send("POST " + url
                            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n"));
    const auto response = client.readResponse("POST");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "abcdefg");
    EXPECT_EQ(headerValue(response->headers, "X-Edited"), "1");
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_EQ(events.size(), 4u);
    using Fields = std::vector<ostra::http::HeaderField>;
    const auto& request = events[0].request;
    const auto& answer = events[2].response;
    EXPECT_EQ(request->header("X-Added").value_or(""), "yes");
    EXPECT_EQ(answer->header("X-Edited").value_or(""), "1");
    ASSERT_NE(request->trailers(), nullptr);
    EXPECT_EQ(request->trailers()->toVector(), (Fields {{"X-Sum", "1"}}));
    ASSERT_NE(answer->trailers(), nullptr);
    EXPECT_EQ(answer->trailers()->toVector(), (Fields {{"X-Checksum", "7"}}));
}

TEST_F(RulesProxyTest, AnswersOfTheRulesKeepTheConnection)
{
    Origin origin(rulesHandler);
    install({makeRule("Respond", {urls({"*/made"})}, {action::Respond {200, {}, "made"}})});
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    RawClient client(port_);
    for (const char* path : {"/made", "/hello", "/made"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(client.send(std::string("GET ") + base + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const auto response = client.readResponse();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, std::string(path) == "/made" ? "made" : "hello, world");
    }
}

// The length a mapped file had when it was opened is what the client is told
// and sent: a file that grows meanwhile sends no more (the kept connection
// stays in step), one that shrinks ends the connection instead of leaving
// the client waiting for bytes that never come.
TEST_F(RulesProxyTest, AMappedFileThatChangesWhileItIsSentKeepsItsLength)
{
    Origin origin(rulesHandler);
    // More than the proxy's socket can hold while the client reads nothing,
    // so the file is still being read when it changes.
    size_t sendBuffer = 4 * 1024 * 1024;
    {
        std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
        size_t least = 0, usual = 0, most = 0;
        if (limits >> least >> usual >> most)
            sendBuffer = std::max(sendBuffer, most);
    }
    const size_t size = sendBuffer + 8 * 1024 * 1024;
    const fs::path file = scratchDirectory("vardun-rules-proxy") / "changing.bin";
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    install({makeRule("Local", {urls({"*/changing"})}, {action::MapLocal {file, std::nullopt, {}, std::nullopt}})});
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(grows ? "grows" : "shrinks");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size, 'a');
        EngineEvents::shared().clear();
        RawClient client(port_);
        const int small = 64 * 1024;
        ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(client.send("GET " + base + "/changing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        std::string received;
        while (received.find("\r\n\r\n") == std::string::npos)
            ASSERT_GT(client.receive(received), 0);
        const size_t bodyStart = received.find("\r\n\r\n") + 4;
        EXPECT_NE(received.substr(0, bodyStart).find("Content-Length: " + std::to_string(size) + "\r\n"),
                  std::string::npos)
            << received.substr(0, bodyStart);
        const size_t already = received.size() - bodyStart;
        if (grows) {
            std::ofstream(file, std::ios::binary | std::ios::app) << std::string(1024 * 1024, 'Z');
            const std::string rest = client.receiveExactly(size - already);
            EXPECT_EQ(rest.size(), size - already);
            EXPECT_EQ(rest.find('Z'), std::string::npos);
            ASSERT_TRUE(client.send("GET " + base + "/hello HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            const auto next = client.readResponse();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->status, 200);
            EXPECT_EQ(next->body, "hello, world");
        } else {
            fs::resize_file(file, 1024);
            EXPECT_TRUE(client.closedByPeer());
            const auto events = waitForOnlyFlow();
            ASSERT_FALSE(events.empty());
            EXPECT_TRUE(events[0].flow->error().has_value());
        }
    }
}

// A status the rules change on an answer without a body: one that may have a
// body goes with an empty body's length, so a kept connection stays in step
// (a HEAD answer needs none); a 204 made here carries no length at all.
TEST_F(RulesProxyTest, AChangedStatusKeepsTheAnswerFramed)
{
    Origin origin(rulesHandler);
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    struct Case {
        const char* method;
        const char* path;
        int code;
        const char* length; // "" for none
        bool kept;
    };
    const Case cases[] = {
        {"GET", "/nocontent", 200, "0", true}, {"GET", "/notmodified", 404, "0", true},
        {"HEAD", "/nocontent", 200, "", true}, {"GET", "/notmodified", 304, "", true},
        {"GET", "/hello", 204, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " made " + std::to_string(c.code));
        install(
            {makeRule("Status", {urls({"*/nocontent", "*/notmodified", "*/hello"})}, {action::SetStatus {c.code}})});
        RawClient client(port_);
        ASSERT_TRUE(client.send(std::string(c.method) + " " + base + c.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        const auto response = client.readResponse(c.method);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, c.code);
        EXPECT_TRUE(response->complete);
        EXPECT_EQ(headerValue(response->headers, "Content-Length"), c.length);
        EXPECT_EQ(response->body, "");
        if (!c.kept) {
            EXPECT_TRUE(client.closedByPeer());
            continue;
        }
        ASSERT_TRUE(client.send("POST " + base + "/echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\n\r\nnext"));
        const auto next = client.readResponse();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
        EXPECT_EQ(next->body, "next");
    }
}

// A request delay comes before the answer a rule gives in the server's place
// as it comes before connecting. Only a lower bound: the proxy waits at
// least this long, however busy the machine.
TEST_F(RulesProxyTest, ARequestDelayComesBeforeTheRulesOwnAnswer)
{
    Origin origin(rulesHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    const std::chrono::milliseconds delay(300);
    const std::pair<const char*, rules::Action> answers[] = {
        {"block", action::Block {}},
        {"respond", action::Respond {200, {}, "made"}},
        {"map_local", action::MapLocal {localFolder() / "local.json", std::nullopt, {}, std::nullopt}},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        install({makeRule("Slow", {}, {action::Delay {delay, rules::Phase::request}, answer})});
        const auto start = std::chrono::steady_clock::now();
        const Fetched got = fetch(port_, url);
        const auto waited = std::chrono::steady_clock::now() - start;
        ASSERT_EQ(got.exitCode, 0) << got.error;
        EXPECT_NE(got.status, 0);
        EXPECT_GE(waited, delay);
    }
    EXPECT_EQ(origin.requests().size(), 0u);
}

TEST_F(RulesProxyTest, TheRulesThatAppliedAreLogged)
{
    struct Recording : vardun::platform::LogSink {
        void write(const vardun::platform::LogRecord& record) override
        {
            std::lock_guard lock(mutex);
            if (record.category == "Rules.Evaluation")
                lines.push_back(record.message);
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto sink = std::make_shared<Recording>();
    const auto previous = vardun::platform::Logger::setSink(sink);
    Origin origin(rulesHandler);
    install({makeRule("Tag", {}, {action::SetResponseHeader {"X-Tag", "1"}}),
             makeRule("Other", {urls({"*/nothing"})}, {action::Block {}})});
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    fetch(port_, url);
    const auto events = waitForFlow(url, Kind::responseEnd);
    vardun::platform::Logger::setSink(previous);
    ASSERT_FALSE(events.empty());
    std::lock_guard lock(sink->mutex);
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_NE(sink->lines[0].find("Tests/Tag"), std::string::npos) << sink->lines[0];
    EXPECT_EQ(sink->lines[0].find("Tests/Other"), std::string::npos) << sink->lines[0];
    EXPECT_NE(sink->lines[0].find(url), std::string::npos) << sink->lines[0];
}

// ---- rules read from a rules folder ----------------------------------------------

class RulesFolderProxyTest : public RulesProxyTest {
protected:
    void SetUp() override
    {
        RulesProxyTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "vardun-rules-folder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base_ = pattern;
        root_ = base_ / "rules";
        write("state.toml", "[profile]\nactive = \"Work\"\n");
        write("Work/state.toml", "");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
        RulesProxyTest::TearDown();
    }

    // As editors write: a temporary file renamed over the old one.
    void write(const fs::path& relative, std::string_view text)
    {
        const fs::path file = root_ / relative;
        fs::create_directories(file.parent_path());
        const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".swp");
        std::ofstream(temporary, std::ios::binary) << text;
        fs::rename(temporary, file);
    }

    static std::string tagRule(std::string_view value)
    {
        return "[match]\nhost = [\"127.0.0.1:*\"]\n\n[[action]]\nset_response_header = { name = \"X-Tag\", value = \""
               + std::string(value) + "\" }\n";
    }

    fs::path base_;
    fs::path root_;
};

TEST_F(RulesFolderProxyTest, AChangeOnDiskIsPickedUpWhileTrafficFlows)
{
    Origin origin(rulesHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    write("Work/Tags/Tag.toml", tagRule("one"));
    liveRules_->start(root_);
    EXPECT_EQ(fetch(port_, url).field("X-Tag"), "one");

    // Requests keep going while the file changes; the watcher swaps the
    // book in between two of them, each answered whole.
    write("Work/Tags/Tag.toml", tagRule("two"));
    std::string seen;
    for (int i = 0; i < 400 && seen != "two"; ++i) {
        const Fetched got = fetch(port_, url);
        ASSERT_EQ(got.body, "hello, world");
        seen = got.field("X-Tag");
        ASSERT_TRUE(seen == "one" || seen == "two") << seen;
        if (seen != "two")
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(seen, "two");
}

TEST_F(RulesFolderProxyTest, DisabledRuleSetsAndRulesDoNothing)
{
    Origin origin(rulesHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/hello";
    write("Work/Off/Tag.toml", tagRule("disabled set"));
    write("Work/Off/state.toml", "[ruleset]\nenabled = false\n");
    write("Work/On/Skipped.toml", tagRule("disabled rule"));
    write("Work/On/Used.toml", "[[action]]\nset_response_header = { name = \"X-Used\", value = \"yes\" }\n");
    write("Work/On/state.toml", "[ruleset]\ndisabled_rules = [\"Skipped\"]\n");
    liveRules_->start(root_);
    const Fetched got = fetch(port_, url);
    EXPECT_EQ(got.field("X-Tag"), "<none>");
    EXPECT_EQ(got.field("X-Used"), "yes");

    write("Work/On/state.toml", "");
    liveRules_->reload();
    EXPECT_EQ(fetch(port_, url).field("X-Tag"), "disabled rule");
}

// The rule template's action examples, uncommented one at a time in a rule
// of their own, as a user would: each does on the wire what its comment
// says. Names that are not ours go to loopback through a DNS override, and
// the template's example folder is a scratch one.
TEST_F(RulesFolderProxyTest, EveryActionExampleOfTheRuleTemplateDoesWhatItSays)
{
    Origin origin(rulesHandler);
    OriginTls tls(authorities().origin);
    Origin secure(rulesHandler, tls.context);
    const std::string port = std::to_string(origin.port());
    const std::string base = "http://127.0.0.1:" + port;
    const fs::path www = base_ / "www";
    fs::create_directories(www);
    std::ofstream(www / "index.html") << "<p>example</p>";

    // Examples: from a "# [[action]]" line to the end of its comment run.
    std::vector<std::string> examples;
    {
        std::istringstream lines {std::string(rules::ruleTemplate())};
        std::string line;
        std::string* current = nullptr;
        while (std::getline(lines, line)) {
            if (line == "# [[action]]") {
                examples.emplace_back("[[action]]\n");
                current = &examples.back();
            } else if (current && line.starts_with("# ")) {
                *current += line.substr(2) + "\n";
            } else {
                current = nullptr;
            }
        }
    }
    auto replaceAll = [](std::string text, std::string_view from, std::string_view to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };

    struct Expect {
        std::string path {};
        std::vector<std::string> curl {}; // more arguments
        uint16_t status = 200;
        std::string body {};                      // exact, when set
        std::string bodyHas {};                   // in the body
        std::string originTarget {};              // the target the origin got
        std::string originHas {}, originLacks {}; // in the head the origin got
        std::pair<std::string, std::string> field {};
        std::string flowUrl {}; // the recorded request's URL
        bool reachesOrigin = true;
        bool recorded = true;
        bool later = true; // the rule after it still runs
        bool secureOrigin = false;
    };
    const std::string seenHost = "Host: api.example.com:" + port;
    const std::vector<std::pair<std::string, Expect>> expected = {
        {"hide", {.path = "/hello?probe=1", .body = "hello, world", .recorded = false}},
        {"block",
         {.path = "/hello?probe=1",
          .status = 403,
          .body = "Blocked by the Vardun rule \"Examples/A\".\n",
          .reachesOrigin = false}},
        {"delay", {.path = "/hello?probe=1", .body = "hello, world"}},
        {"map_remote",
         {.path = "/hello?probe=1",
          .status = 0,
          .flowUrl = "https://api.example.com/hello?probe=1",
          .reachesOrigin = false}},
        {"map_remote",
         {.path = "/hello?probe=1",
          .status = 0,
          .flowUrl = "http://backup.example.com/hello?probe=1",
          .reachesOrigin = false}},
        {"map_local",
         {.path = "/index.html?probe=1",
          .body = "<p>example</p>",
          .field = {"Content-Type", "text/html"},
          .reachesOrigin = false}},
        {"map_local",
         {.path = "/any?probe=1", .body = "<p>example</p>", .field = {"x-rule", "map-local"}, .reachesOrigin = false}},
        {"respond", {.path = "/hello?probe=1", .status = 204, .body = "", .reachesOrigin = false}},
        {"respond",
         {.path = "/hello?probe=1",
          .body = "{\"ok\":true}",
          .field = {"content-type", "application/json"},
          .reachesOrigin = false}},
        {"set_scheme",
         {.path = "/hello?probe=1",
          .body = "hello, world",
          .flowUrl = "https://127.0.0.1:" + std::to_string(secure.port()) + "/hello?probe=1",
          .reachesOrigin = false,
          .secureOrigin = true}},
        {"set_host",
         {.path = "/seen?probe=1", .bodyHas = seenHost, .flowUrl = "http://api.example.com:" + port + "/seen?probe=1"}},
        {"set_host",
         {.path = "/hello?probe=1",
          .status = 0,
          .flowUrl = "http://[::1]:" + port + "/hello?probe=1",
          .reachesOrigin = false}},
        {"set_port",
         {.path = "/hello?probe=1",
          .status = 0,
          .flowUrl = "http://127.0.0.1:8443/hello?probe=1",
          .reachesOrigin = false}},
        {"set_authority",
         {.path = "/hello?probe=1",
          .status = 0,
          .flowUrl = "http://api.example.com:8443/hello?probe=1",
          .reachesOrigin = false}},
        {"set_path", {.path = "/v1/users?probe=1", .status = 404, .originTarget = "/v2/users?probe=1"}},
        {"set_path_and_query", {.path = "/v1/users?probe=1", .status = 404, .originTarget = "/v2/users?debug=1"}},
        {"replace_in_path", {.path = "/v1/x?probe=1", .status = 404, .originTarget = "/v2/x?probe=1"}},
        {"replace_in_path_regex",
         {.path = "/api/v3/x?probe=1", .status = 404, .originTarget = "/api/latest/x?probe=1"}},
        {"set_query", {.path = "/seen?probe=1", .originTarget = "/seen?probe=1&debug=1"}},
        {"remove_query", {.path = "/seen?probe=1&utm_source=mail", .originTarget = "/seen?probe=1"}},
        {"set_request_header", {.path = "/seen?probe=1", .originHas = "X-Debug: 1\r\n"}},
        {"remove_request_header", {.path = "/seen?probe=1", .curl = {"-H", "X-Debug: 1"}, .originLacks = "X-Debug"}},
        {"set_status", {.path = "/nothing?probe=1", .status = 200}},
        {"set_response_header", {.path = "/hello?probe=1", .field = {"X-Rule", "matched"}}},
        {"remove_response_header", {.path = "/xrule?probe=1", .field = {"X-Rule", "<none>"}}},
        {"set_body", {.path = "/hello?probe=1", .body = "{\"ok\":true}"}},
        {"replace_in_body", {.path = "/old?probe=1", .body = "new value"}},
        {"replace_in_body_regex", {.path = "/debug?probe=1", .body = "{\"debug\":true}"}},
        {"stop", {.path = "/hello?probe=1", .body = "hello, world", .later = false}},
    };
    ASSERT_EQ(examples.size(), expected.size()) << "the template's action examples changed";

    write("Work/dns_override.toml",
          "[override]\n\"api.example.com\" = \"127.0.0.1\"\n\"backup.example.com\" = \"127.0.0.1\"\n");
    const std::string match = "[match]\nurl = [\"re:[?&]probe=1\"]\n\n";
    write("Work/Examples/B.toml",
          match + "[[action]]\nset_response_header = { name = \"X-Later\", value = \"yes\" }\n");
    liveRules_->start(root_);
    for (size_t i = 0; i < examples.size(); ++i) {
        const auto& [key, e] = expected[i];
        SCOPED_TRACE(examples[i]);
        ASSERT_NE(examples[i].find("\n" + key + " = "), std::string::npos) << key;
        write("Work/Examples/A.toml", match + replaceAll(examples[i], "/Users/example/Rules/www", www.string()));
        liveRules_->reload();
        ASSERT_EQ(liveRules_->current()->rules().size(), 2u);

        const size_t before = origin.requests().size();
        const std::string url = (e.secureOrigin ? "http://127.0.0.1:" + std::to_string(secure.port()) : base) + e.path;
        EngineEvents::shared().clear();
        const Fetched got = fetch(port_, url, e.curl);
        ASSERT_EQ(got.exitCode, 0) << got.error;
        if (e.status != 0) {
            EXPECT_EQ(got.status, e.status);
        }
        if (!e.body.empty() || e.status == 204) {
            EXPECT_EQ(got.body, e.body);
        }
        if (!e.bodyHas.empty()) {
            EXPECT_NE(got.body.find(e.bodyHas), std::string::npos) << got.body;
        }
        if (!e.field.first.empty()) {
            EXPECT_EQ(got.field(e.field.first).substr(0, e.field.second.size()), e.field.second);
        }
        if (e.status != 0 && e.status < 500 && key != "block") {
            EXPECT_EQ(got.field("X-Later"), e.later ? "yes" : "<none>");
        }
        const auto requests = origin.requests();
        if (!e.reachesOrigin) {
            EXPECT_EQ(requests.size(), before);
        }
        if (!e.originTarget.empty() || !e.originHas.empty() || !e.originLacks.empty()) {
            ASSERT_GT(requests.size(), before);
            const OriginRequest& seen = requests.back();
            if (!e.originTarget.empty()) {
                EXPECT_EQ(seen.head.target, e.originTarget);
            }
            if (!e.originHas.empty()) {
                EXPECT_NE(seen.rawHead.find(e.originHas), std::string::npos) << seen.rawHead;
            }
            if (!e.originLacks.empty()) {
                EXPECT_EQ(seen.rawHead.find(e.originLacks), std::string::npos) << seen.rawHead;
            }
        }
        if (!e.recorded) {
            const std::string visible = base + "/hello";
            fetch(port_, visible);
            ASSERT_FALSE(waitForFlow(visible, Kind::responseEnd).empty());
            EXPECT_FALSE(flowRecordedFor("probe=1"));
            continue;
        }
        const auto events = waitForOnlyFlow();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0].flow->isRulesModified(), key != "stop");
        if (!e.flowUrl.empty()) {
            EXPECT_EQ(events[0].request->uri->string(), e.flowUrl);
        }
    }
}

} // namespace
