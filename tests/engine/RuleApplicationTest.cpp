// The rules' actions on requests, responses and bodies without sockets, and
// map_local's file choice against hostile paths and files that are not
// regular.

#include "proxy/RuleApplication.h"

#include "mime/ResourceType.h"
#include "text/Regex.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace {

using namespace ostra;
using namespace ostra::proxy;
namespace action = ostra::rules::action;
namespace fs = std::filesystem;

RuleRequest sampleRequest()
{
    return makeRuleRequest("GET", "https", "api.example.com", 443, "/v1/users?id=7&utm_source=x",
                           {{"Host", "api.example.com"}, {"Accept", "*/*"}});
}

rules::Rule ruleWith(std::vector<rules::Action> actions, std::string name = "Rule")
{
    rules::Rule rule;
    rule.ruleSet = "Set";
    rule.name = std::move(name);
    rule.actions = std::move(actions);
    return rule;
}

std::shared_ptr<const Regex> regex(std::string_view pattern)
{
    return std::make_shared<const Regex>(pattern, Regex::defaultConfig());
}

std::string fieldValue(const std::vector<http::HeaderField>& fields, std::string_view name)
{
    const auto* field = http::findHeader(fields, name);
    return field ? field->value : "<none>";
}

TEST(RuleApplicationTest, PlaceholdersNameTheRequestAsItStands)
{
    RuleRequest request = makeRuleRequest("GET", "http", "::1", 8080, "/a/b?x=1", {});
    EXPECT_EQ(
        expandPlaceholders("${url}|${origin}|${scheme}|${host}|${port}|${path}|${query}|${path_and_query}", request),
        "http://[::1]:8080/a/b?x=1|http://[::1]:8080|http|[::1]|8080|/a/b|x=1|/a/b?x=1");
    // Unknown names and an unclosed brace stay as written.
    EXPECT_EQ(expandPlaceholders("${nope}${path", request), "${nope}${path");
    request.query.reset();
    request.port = 80;
    EXPECT_EQ(expandPlaceholders("${origin}${path_and_query}?${query}", request), "http://[::1]/a/b?");
}

TEST(RuleApplicationTest, UrlActionsChangeTheRequestInOrder)
{
    struct Case {
        const char* name;
        std::vector<rules::Action> actions;
        std::string url;
        std::string host; // the Host field sent
        bool destinationChanged;
    };
    const std::vector<Case> cases = {
        {"map_remote with placeholders",
         {action::MapRemote {"http://127.0.0.1:9000/mirror${path_and_query}"}},
         "http://127.0.0.1:9000/mirror/v1/users?id=7&utm_source=x",
         "127.0.0.1:9000",
         true},
        {"map_remote to a scheme's default port",
         {action::MapRemote {"${scheme}://backup.example.com${path}"}},
         "https://backup.example.com/v1/users",
         "backup.example.com",
         true},
        {"map_remote to something that is not http is left out",
         {action::MapRemote {"ftp://x/"}},
         "https://api.example.com/v1/users?id=7&utm_source=x",
         "api.example.com",
         false},
        {"set_scheme moves a default port along",
         {action::SetScheme {"http"}},
         "http://api.example.com/v1/users?id=7&utm_source=x",
         "api.example.com",
         true},
        {"set_host to an IPv6 address",
         {action::SetHost {"::1"}},
         "https://[::1]/v1/users?id=7&utm_source=x",
         "[::1]",
         true},
        {"set_port",
         {action::SetPort {8443}},
         "https://api.example.com:8443/v1/users?id=7&utm_source=x",
         "api.example.com:8443",
         true},
        {"set_authority",
         {action::SetAuthority {"[::1]:8443"}},
         "https://[::1]:8443/v1/users?id=7&utm_source=x",
         "[::1]:8443",
         true},
        {"set_authority without a port takes the scheme's",
         {action::SetAuthority {"other.example"}},
         "https://other.example/v1/users?id=7&utm_source=x",
         "other.example",
         true},
        {"set_path keeps the query",
         {action::SetPath {"/v2/users"}},
         "https://api.example.com/v2/users?id=7&utm_source=x",
         "api.example.com",
         false},
        {"set_path escapes what cannot stand in a target",
         {action::SetPath {"a b\r\n#c"}},
         "https://api.example.com/a%20b%0D%0A%23c?id=7&utm_source=x",
         "api.example.com",
         false},
        {"set_path_and_query",
         {action::SetPathAndQuery {"/v2/users?debug=1"}},
         "https://api.example.com/v2/users?debug=1",
         "api.example.com",
         false},
        {"replace_in_path, every occurrence",
         {action::ReplaceInPath {"s", "S"}},
         "https://api.example.com/v1/uSerS?id=7&utm_source=x",
         "api.example.com",
         false},
        {"replace_in_path_regex with a group",
         {action::ReplaceInPathRegex {regex("^/v([0-9]+)/"), "/api/$1/"}},
         "https://api.example.com/api/1/users?id=7&utm_source=x",
         "api.example.com",
         false},
        {"set_query replaces a pair in place",
         {action::SetQuery {"id", "a b&c"}},
         "https://api.example.com/v1/users?id=a%20b%26c&utm_source=x",
         "api.example.com",
         false},
        {"set_query appends a new pair",
         {action::SetQuery {"debug", "1"}},
         "https://api.example.com/v1/users?id=7&utm_source=x&debug=1",
         "api.example.com",
         false},
        {"remove_query",
         {action::RemoveQuery {"utm_source"}},
         "https://api.example.com/v1/users?id=7",
         "api.example.com",
         false},
        {"removing every pair drops the question mark",
         {action::RemoveQuery {"id"}, action::RemoveQuery {"utm_source"}},
         "https://api.example.com/v1/users",
         "api.example.com",
         false},
        {"actions see what earlier ones did",
         {action::SetHost {"first.example"}, action::MapRemote {"http://${host}:81${path}"}},
         "http://first.example:81/v1/users",
         "first.example:81",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RuleRequest request = sampleRequest();
        const rules::Rule rule = ruleWith(c.actions);
        const rules::Rule* rules[] = {&rule};
        const RequestRules applied = applyRequestRules(rules, request);
        EXPECT_EQ(request.url(), c.url);
        EXPECT_EQ(fieldValue(request.headers, "Host"), c.host);
        EXPECT_EQ(applied.destinationChanged, c.destinationChanged);
        EXPECT_FALSE(applied.answer);
    }
}

TEST(RuleApplicationTest, RequestFieldsAreSetAndRemovedButNeverFramingOrInjected)
{
    RuleRequest request = sampleRequest();
    request.headers.push_back({"X-Twice", "1"});
    request.headers.push_back({"x-twice", "2"});
    request.headers.push_back({"Content-Length", "5"});
    const rules::Rule rule = ruleWith({
        action::SetRequestHeader {"X-Twice", "one"},
        action::SetRequestHeader {"X-New", "v"},
        action::RemoveRequestHeader {"accept"},
        action::SetRequestHeader {"X-Bad", "a\r\nInjected: yes"},
        action::SetRequestHeader {"Bad Name", "v"},
        action::RemoveRequestHeader {"Content-Length"},
        action::SetRequestHeader {"Transfer-Encoding", "chunked"},
    });
    const rules::Rule* rules[] = {&rule};
    const RequestRules applied = applyRequestRules(rules, request);
    EXPECT_TRUE(applied.modified);
    const std::vector<http::HeaderField> expected = {
        {"Host", "api.example.com"}, {"X-Twice", "one"}, {"Content-Length", "5"}, {"X-New", "v"}};
    EXPECT_EQ(request.headers, expected);
}

TEST(RuleApplicationTest, TheFirstAnswerWinsAndLaterRequestActionsDoNothing)
{
    RuleRequest request = sampleRequest();
    const rules::Rule first = ruleWith({action::SetPath {"/before"}, action::Respond {201, {{"X-A", "1"}}, "made"},
                                        action::SetPath {"/after"}, action::Block {}},
                                       "First");
    const rules::Rule second = ruleWith({action::SetResponseHeader {"X-R", "r"}, action::Hide {}}, "Second");
    const rules::Rule* rules[] = {&first, &second};
    const RequestRules applied = applyRequestRules(rules, request);
    ASSERT_TRUE(applied.answer);
    EXPECT_EQ(applied.answer->status, 201);
    EXPECT_EQ(applied.answer->body, "made");
    EXPECT_FALSE(applied.answer->final);
    EXPECT_EQ(request.path, "/before");
    EXPECT_TRUE(applied.hide);
    ASSERT_EQ(applied.responseActions.size(), 1u);
    EXPECT_EQ(ruleNames(applied.matched), "Set/First, Set/Second");
}

TEST(RuleApplicationTest, BlockAnswersWithTheRuleNameAndDelaysAddUpPerPhase)
{
    RuleRequest request = sampleRequest();
    const rules::Rule rule = ruleWith({action::Delay {std::chrono::milliseconds(30), rules::Phase::request},
                                       action::Delay {std::chrono::milliseconds(20), rules::Phase::request},
                                       action::Delay {std::chrono::milliseconds(50), rules::Phase::response},
                                       action::Block {}},
                                      "No Ads");
    const rules::Rule* rules[] = {&rule};
    const RequestRules applied = applyRequestRules(rules, request);
    EXPECT_EQ(applied.requestDelay.count(), 50);
    EXPECT_EQ(responseDelay(applied.responseActions).count(), 50);
    ASSERT_TRUE(applied.answer);
    EXPECT_EQ(applied.answer->status, 403);
    EXPECT_TRUE(applied.answer->final);
    EXPECT_EQ(applied.answer->body, "Blocked by the Vardun rule \"Set/No Ads\".\n");
}

// A book made by hand may hold any delay: they still add up to at most a day
// (a longer one would overflow in nanoseconds).
TEST(RuleApplicationTest, DelaysAddUpToAtMostADay)
{
    RuleRequest request = sampleRequest();
    const std::chrono::milliseconds longest = std::chrono::hours(24);
    const std::chrono::milliseconds huge(INT64_MAX);
    const rules::Rule rule = ruleWith(
        {action::Delay {huge, rules::Phase::request}, action::Delay {huge, rules::Phase::request},
         action::Delay {huge, rules::Phase::response}, action::Delay {longest, rules::Phase::response}});
    const rules::Rule* rules[] = {&rule};
    const RequestRules applied = applyRequestRules(rules, request);
    EXPECT_EQ(applied.requestDelay, longest);
    EXPECT_EQ(responseDelay(applied.responseActions), longest);
}

TEST(RuleApplicationTest, ResponseHeadEditsKeepAnswersFinalAndFramingTheProxys)
{
    http::ResponseHead head;
    head.status = 200;
    head.reason = "OK";
    head.headers = {{"Content-Length", "3"}, {"X-Old", "1"}, {"Server", "origin"}};
    const rules::Action setStatus = action::SetStatus {404};
    const rules::Action interim = action::SetStatus {100};
    const rules::Action setField = action::SetResponseHeader {"X-Rule", "matched"};
    const rules::Action removeField = action::RemoveResponseHeader {"x-old"};
    const rules::Action framing = action::SetResponseHeader {"Content-Length", "99"};
    const rules::Action* actions[] = {&setStatus, &interim, &setField, &removeField, &framing};
    EXPECT_TRUE(applyResponseHeadActions(actions, head));
    EXPECT_EQ(head.status, 404);
    EXPECT_EQ(head.reason, "Not Found");
    const std::vector<http::HeaderField> expected = {
        {"Content-Length", "3"}, {"Server", "origin"}, {"X-Rule", "matched"}};
    EXPECT_EQ(head.headers, expected);
}

TEST(RuleApplicationTest, BodyEditsRunInOrderUnderTheRegexLimits)
{
    struct Case {
        const char* name;
        std::vector<rules::Action> actions;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"set_body", {action::SetBody {"{\"ok\":true}"}}, "old", "{\"ok\":true}"},
        {"replace_in_body, every occurrence",
         {action::ReplaceInBody {"old", "new"}},
         "old, old, bold",
         "new, new, bnew"},
        {"replace_in_body_regex with groups",
         {action::ReplaceInBodyRegex {regex("\"debug\"\\s*:\\s*(false)"), "\"debug\":true /* was $1 */"}},
         "{\"debug\" : false}",
         "{\"debug\":true /* was false */}"},
        {"edits see earlier ones",
         {action::SetBody {"a-a"}, action::ReplaceInBody {"a", "bb"}, action::ReplaceInBodyRegex {regex("b+"), "c"}},
         "x",
         "c-c"},
        // Catastrophic backtracking hits the match limit: nothing changes.
        {"a hostile pattern leaves the body",
         {action::ReplaceInBodyRegex {regex("(a+)+$"), "x"}},
         std::string(40, 'a') + "!",
         std::string(40, 'a') + "!"},
        {"an empty search changes nothing", {action::ReplaceInBody {"", "x"}}, "abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const rules::Action*> actions;
        for (const auto& a : c.actions)
            actions.push_back(&a);
        std::string body = c.body;
        applyBodyActions(actions, body);
        EXPECT_EQ(body, c.expected);
    }
}

TEST(RuleApplicationTest, ABodyEditThatWouldGrowPastItsBoundIsNotMade)
{
    const rules::Action grow = action::ReplaceInBody {"a", std::string(1024, 'b')};
    const rules::Action growRegex = action::ReplaceInBodyRegex {regex("a"), std::string(1024, 'b')};
    const std::string body(kEditedBodyLimit / 1000, 'a');
    for (const rules::Action* action : {&grow, &growRegex}) {
        std::string edited = body;
        const rules::Action* actions[] = {action};
        applyBodyActions(actions, edited);
        EXPECT_EQ(edited.size(), body.size());
    }
}

TEST(RuleApplicationTest, BodyFramingIsTheProxys)
{
    std::vector<http::HeaderField> fields = {{"Content-Encoding", "gzip"},
                                             {"Transfer-Encoding", "chunked"},
                                             {"Content-Type", "text/plain"},
                                             {"Content-Length", "10"}};
    auto kept = fields;
    setBodyFraming(fields, 42);
    EXPECT_EQ(fields, (std::vector<http::HeaderField> {{"Content-Type", "text/plain"}, {"Content-Length", "42"}}));
    setBodyFraming(kept, 7, true);
    EXPECT_EQ(kept, (std::vector<http::HeaderField> {
                        {"Content-Encoding", "gzip"}, {"Content-Type", "text/plain"}, {"Content-Length", "7"}}));
}

TEST(RuleApplicationTest, ContentTypesAndKinds)
{
    EXPECT_EQ(contentTypeForFileName("index.HTML"), "text/html; charset=utf-8");
    EXPECT_EQ(contentTypeForFileName("app.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(contentTypeForFileName("data.json"), "application/json");
    EXPECT_EQ(contentTypeForFileName("logo.svg"), "image/svg+xml");
    EXPECT_EQ(contentTypeForFileName("README"), "application/octet-stream");
    EXPECT_EQ(contentTypeForFileName(".hidden"), "application/octet-stream");
    EXPECT_EQ(contentKindValue("JSON"), static_cast<uint32_t>(ResourceType::json));
    EXPECT_EQ(contentKindValue("plaintext"), static_cast<uint32_t>(ResourceType::plaintext));
    EXPECT_EQ(contentKindValue("form"), static_cast<uint32_t>(ResourceType::form));
    EXPECT_EQ(contentKindValue("nonsense"), 0u);
}

class MapLocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        base_ = fs::temp_directory_path() / ("vardun-maplocal-" + std::to_string(random()));
        fs::create_directories(base_ / "www" / "sub");
        fs::create_directories(base_ / "outside");
        write(base_ / "www" / "index.html", "<p>index</p>");
        write(base_ / "www" / "sub" / "data.json", "{}");
        write(base_ / "www" / "sub" / "index.html", "sub index");
        write(base_ / "www" / "a b.txt", "spaced");
        write(base_ / "outside" / "secret.txt", "secret");
        fs::create_symlink(base_ / "outside" / "secret.txt", base_ / "www" / "link-out");
        fs::create_symlink(base_ / "outside", base_ / "www" / "dir-out");
        fs::create_symlink("sub/data.json", base_ / "www" / "link-in");
        fs::create_symlink("/etc/passwd", base_ / "www" / "passwd");
        fs::create_symlink("/proc/self/status", base_ / "www" / "proc-status");
        fs::create_symlink("/dev/zero", base_ / "www" / "zero");
        ASSERT_EQ(::mkfifo((base_ / "www" / "fifo").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(base_); }

    static void write(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

    static std::string contents(const OpenedFile& opened)
    {
        return opened.file ? opened.file->read(1 << 20) : std::string("<none>");
    }

    fs::path base_;
};

TEST_F(MapLocalTest, AFolderServesOnlyRegularFilesInsideIt)
{
    struct Case {
        const char* requestPath;
        LocalOpen result;
        const char* contents;
    };
    const Case cases[] = {
        {"/", LocalOpen::found, "<p>index</p>"},
        {"/sub/data.json", LocalOpen::found, "{}"},
        {"/sub/", LocalOpen::found, "sub index"},
        {"/sub/./data.json", LocalOpen::found, "{}"},
        {"//sub//data.json", LocalOpen::found, "{}"},
        {"/a%20b.txt", LocalOpen::found, "spaced"},
        {"/link-in", LocalOpen::found, "{}"},
        {"/nothing", LocalOpen::missing, "<none>"},
        // Hostile paths: none reaches past the folder.
        {"/../outside/secret.txt", LocalOpen::missing, "<none>"},
        {"/sub/../../outside/secret.txt", LocalOpen::missing, "<none>"},
        {"/%2e%2e/outside/secret.txt", LocalOpen::missing, "<none>"},
        {"/%2E%2E%2Foutside%2Fsecret.txt", LocalOpen::missing, "<none>"},
        {"/sub%2f..%2f..%2foutside%2fsecret.txt", LocalOpen::missing, "<none>"},
        {"/..%5c..%5coutside%5csecret.txt", LocalOpen::missing, "<none>"},
        {"/index.html%00.png", LocalOpen::missing, "<none>"},
        {"/link-out", LocalOpen::missing, "<none>"},
        {"/dir-out/secret.txt", LocalOpen::missing, "<none>"},
        {"/passwd", LocalOpen::missing, "<none>"},
        {"/proc-status", LocalOpen::missing, "<none>"},
        {"/zero", LocalOpen::missing, "<none>"},
        // Inside, but nothing to read.
        {"/fifo", LocalOpen::notRegular, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestPath);
        const OpenedFile opened = openMappedFile(base_ / "www", c.requestPath);
        EXPECT_EQ(opened.result, c.result);
        EXPECT_EQ(contents(opened), c.contents);
    }
}

TEST_F(MapLocalTest, AFileIsServedWhateverThePathButOnlyWhenRegular)
{
    const OpenedFile file = openMappedFile(base_ / "www" / "sub" / "data.json", "/any/path");
    EXPECT_EQ(file.result, LocalOpen::found);
    EXPECT_EQ(file.name, "data.json");
    EXPECT_EQ(contents(file), "{}");
    struct Case {
        fs::path path;
        LocalOpen result;
    };
    const Case refused[] = {
        {base_ / "www" / "fifo", LocalOpen::notRegular},
        {"/dev/zero", LocalOpen::notRegular},
        {"/dev/null", LocalOpen::notRegular},
        {"/proc/self/status", LocalOpen::notRegular},
        {"/sys/kernel/mm/transparent_hugepage/enabled", LocalOpen::notRegular},
        {base_ / "missing", LocalOpen::missing},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path.string());
        if (!fs::exists(c.path) && c.result != LocalOpen::missing)
            continue;
        const OpenedFile opened = openMappedFile(c.path, "/");
        EXPECT_EQ(opened.result, c.result);
        EXPECT_FALSE(opened.file);
    }
}

// What is not a regular file is looked at without being opened (opening a
// device can act on it): inotify sees every real open, an O_PATH one is none.
TEST_F(MapLocalTest, WhatIsNotARegularFileIsNeverOpened)
{
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    const fs::path fifo = base_ / "www" / "fifo";
    const fs::path file = base_ / "www" / "sub" / "data.json";
    const int fifoWatch = ::inotify_add_watch(notify, fifo.c_str(), IN_OPEN);
    const int fileWatch = ::inotify_add_watch(notify, file.c_str(), IN_OPEN);
    EXPECT_EQ(openMappedFile(fifo, "/").result, LocalOpen::notRegular);
    EXPECT_EQ(openMappedFile(base_ / "www", "/fifo").result, LocalOpen::notRegular);
    EXPECT_EQ(openMappedFile(file, "/").result, LocalOpen::found);
    std::map<int, int> opens;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(notify, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            ++opens[event->wd];
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(notify);
    EXPECT_EQ(opens[fifoWatch], 0);
    EXPECT_GT(opens[fileWatch], 0); // the watch does see real opens
}

// openat2 answers EAGAIN when anything on the system is renamed while it
// resolves a ".." beneath the folder: asked again, not a missing file.
TEST_F(MapLocalTest, RenamesElsewhereDoNotHideAFile)
{
    fs::create_symlink("sub/../sub/data.json", base_ / "www" / "round-trip");
    std::atomic<bool> stop {false};
    std::thread renamer([&] {
        const fs::path a = base_ / "outside" / "a";
        const fs::path b = base_ / "outside" / "b";
        write(a, "x");
        while (!stop.load()) {
            ::rename(a.c_str(), b.c_str());
            ::rename(b.c_str(), a.c_str());
        }
    });
    int missing = 0;
    for (int i = 0; i < 20000; ++i)
        if (openMappedFile(base_ / "www", "/round-trip").result != LocalOpen::found)
            ++missing;
    stop = true;
    renamer.join();
    EXPECT_EQ(missing, 0);
}

TEST_F(MapLocalTest, TheAnswerCarriesTheRulesStatusFieldsAndType)
{
    action::MapLocal map;
    map.path = base_ / "www";
    LocalAnswer answer = mapLocalAnswer(map, "/sub/data.json");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(fieldValue(answer.headers, "Content-Type"), "application/json");
    ASSERT_TRUE(answer.file);
    EXPECT_EQ(answer.file->size(), 2u);

    map.status = 203;
    map.contentType = "text/x-mine";
    map.headers = {{"x-rule", "map-local"}};
    answer = mapLocalAnswer(map, "/");
    EXPECT_EQ(answer.status, 203);
    EXPECT_EQ(fieldValue(answer.headers, "Content-Type"), "text/x-mine");
    EXPECT_EQ(fieldValue(answer.headers, "x-rule"), "map-local");

    EXPECT_EQ(mapLocalAnswer(map, "/../outside/secret.txt").status, 404);
    EXPECT_EQ(mapLocalAnswer(map, "/fifo").status, 403);
}

} // namespace
