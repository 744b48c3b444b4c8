// The rule book read from a real rules folder: what takes part and in which
// order, what is left out whole, and the live rules following the folder as
// it changes on disk.

#include "rules/LiveRules.h"
#include "rules/RulesFolder.h"
#include "runtime/Runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace ostra::rules;

namespace {

class RuleBookLoaderTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vardun-rule-book-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "rules";
        // A profile without general files or rule sets; each test adds its own.
        write("state.toml", "[profile]\nactive = \"Work\"\n");
        write("Work/state.toml", "");
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Written as editors write: a temporary file renamed over the old one.
    void write(const fs::path& relative, std::string_view text)
    {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".swp");
        std::ofstream(temporary, std::ios::binary) << text;
        fs::rename(temporary, file);
    }

    // A rule that tags what it matched with a request header named after it.
    void writeRule(const fs::path& relative, std::string_view match = "")
    {
        write(relative, std::string(match) + "\n[[action]]\nset_request_header = { name = \"x-rule\", value = \""
                            + relative.stem().string() + "\" }\n");
    }

    static std::vector<std::string> names(const RuleBook& book)
    {
        std::vector<std::string> out;
        for (const Rule& rule : book.rules())
            out.push_back(rule.displayName());
        return out;
    }

    // Waits (the watcher works on its own thread) for the live book to meet
    // the condition; a generous bound so a loaded machine does not fail it.
    bool eventually(const std::function<bool(const RuleBook&)>& condition) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (condition(*live.current()))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    fs::path base;
    fs::path root;
    LiveRules live; // the test's own: nothing of it outlives the test
};

RequestFacts requestTo(std::string_view host, uint16_t port = 443)
{
    RequestFacts facts;
    facts.host = host;
    facts.port = port;
    facts.scheme = "https";
    facts.url = "https://example.com/";
    return facts;
}

TEST_F(RuleBookLoaderTest, RuleSetsAndRulesApplyInTheirStoredOrderThenByName)
{
    write("Work/state.toml", "[rulesets]\norder = [\"Second\", \"Gone\", \"Second\"]\n");
    writeRule("Work/alpha/One.toml");
    writeRule("Work/Second/b.toml");
    writeRule("Work/Second/A.toml");
    writeRule("Work/Second/c.toml");
    write("Work/Second/state.toml", "[ruleset]\norder = [\"c\"]\n");
    writeRule("Work/Beta/Two.toml");

    const auto book = loadRuleBook(root);
    EXPECT_EQ(names(*book), (std::vector<std::string> {"Second/c", "Second/A", "Second/b", "alpha/One", "Beta/Two"}));
    EXPECT_TRUE(diagnose(root).ok);
}

TEST_F(RuleBookLoaderTest, DisabledRuleSetsAndRulesDoNotTakePart)
{
    writeRule("Work/Off/Rule.toml");
    write("Work/Off/state.toml", "[ruleset]\nenabled = false\n");
    writeRule("Work/On/Kept.toml");
    writeRule("Work/On/Dropped.toml");
    write("Work/On/state.toml", "[ruleset]\nenabled = true\ndisabled_rules = [\"Dropped\"]\n");

    EXPECT_EQ(names(*loadRuleBook(root)), (std::vector<std::string> {"On/Kept"}));
}

TEST_F(RuleBookLoaderTest, GeneralFilesTakePartWhenPresentAndSwitchedOn)
{
    write("Work/certificates.toml", "[validate]\nignore = [\"self-signed.test\"]\n");
    write("Work/decryption.toml", "[decrypt]\ninclude = [\"*\"]\n");
    write("Work/dns_override.toml", "[override]\n\"api.test\" = \"127.0.0.1\"\n");
    write("Work/logging.toml", "log = false\n");
    write("Work/state.toml", "[general_rules]\ndns_override = false\n");

    auto book = loadRuleBook(root);
    const GeneralRules& general = book->general();
    ASSERT_TRUE(general.certificates);
    EXPECT_TRUE(general.certificates->defaults.ignores("self-signed.test", 443));
    ASSERT_TRUE(general.decryption);
    EXPECT_FALSE(general.dnsOverride); // switched off
    ASSERT_TRUE(general.logging);
    EXPECT_FALSE(general.logging->records(requestTo("a.test")));
    EXPECT_FALSE(general.contentMapping); // no file
    EXPECT_FALSE(book->empty());

    write("Work/state.toml", "[general_rules]\ncertificates = false\ndecryption = false\nlogging = false\n");
    book = loadRuleBook(root);
    EXPECT_TRUE(book->general().dnsOverride);
    EXPECT_FALSE(book->general().certificates);
}

TEST_F(RuleBookLoaderTest, ABrokenFileIsLeftOutWholeAndTheOthersApply)
{
    writeRule("Work/Set/A.toml");
    write("Work/Set/B.toml",
          "[[action]]\nset_request_header = { name = \"x\", value = \"1\" }\n[[action]]\nexplode = true\n");
    write("Work/Set/C.toml", "[match]\nhost = [\"ok.test\", \"bad.test:99999\"]\n");
    write("Work/Set/D.toml", "[match]\nurl = \"re:(\"\n");
    write("Work/Set/E.toml", "description = \"unterminated\n");
    writeRule("Work/Set/F.toml");
    write("Work/certificates.toml",
          "[validate]\nignore = [\"ok.test\"]\n[validate_client.\"10.0.0.300\"]\nignore = []\n");
    write("Work/logging.toml", "log = false\n");
    std::ofstream(root / "Work" / "content_mapping.toml") << "[mapping]\n";
    fs::resize_file(root / "Work" / "content_mapping.toml", 16 * 1024 * 1024 + 1);

    const auto book = loadRuleBook(root);
    EXPECT_EQ(names(*book), (std::vector<std::string> {"Set/A", "Set/F"}));
    EXPECT_FALSE(book->general().certificates); // one bad section spoils the file
    EXPECT_FALSE(book->general().contentMapping);
    EXPECT_TRUE(book->general().logging);

    // The diagnosis names each file left out.
    const Diagnostics d = diagnose(root);
    std::vector<std::string> reported;
    for (const RuleIssue& issue : d.ruleIssues)
        reported.push_back(issue.rule.value_or("?") + ": " + issue.message);
    ASSERT_EQ(reported.size(), 6u) << ::testing::PrintToString(reported);
    EXPECT_EQ(reported[0], "certificates: \"10.0.0.300\" is not an IP address or subnet");
    EXPECT_EQ(reported[1], "content_mapping: is larger than 16 MiB");
    EXPECT_EQ(reported[2], "B: unknown action \"explode\"");
    EXPECT_EQ(reported[3], "C: \"bad.test:99999\" names no valid port: a port is from 1 to 65535, or *");
    EXPECT_NE(reported[4].find("D: invalid regular expression \"re:(\""), std::string::npos) << reported[4];
    EXPECT_EQ(reported[5].rfind("E: ", 0), 0u) << reported[5];
}

TEST_F(RuleBookLoaderTest, TheActiveProfileIsTheStoredOneElseTheFirst)
{
    writeRule("Work/Set/WorkRule.toml");
    writeRule("alpha/Set/AlphaRule.toml");
    writeRule("Beta/Set/BetaRule.toml");
    EXPECT_EQ(names(*loadRuleBook(root)), (std::vector<std::string> {"Set/WorkRule"}));

    write("state.toml", "[profile]\nactive = \"Beta\"\n");
    EXPECT_EQ(names(*loadRuleBook(root)), (std::vector<std::string> {"Set/BetaRule"}));

    // None named, or one that does not exist: the first in the engine's order.
    write("state.toml", "");
    EXPECT_EQ(names(*loadRuleBook(root)), (std::vector<std::string> {"Set/AlphaRule"}));
    write("state.toml", "[profile]\nactive = \"Missing\"\n");
    EXPECT_EQ(names(*loadRuleBook(root)), (std::vector<std::string> {"Set/AlphaRule"}));
}

TEST_F(RuleBookLoaderTest, WhatIsNotARulesFolderGivesAnEmptyBook)
{
    fs::remove_all(root);
    EXPECT_TRUE(loadRuleBook(root)->empty());
    std::ofstream(root) << "a file";
    EXPECT_TRUE(loadRuleBook(root)->empty());
    EXPECT_TRUE(loadRuleBook({})->empty());
}

TEST_F(RuleBookLoaderTest, EntriesKeepTheOrderTheyAreWrittenIn)
{
    // Written against toml++'s sorted key order, so a sorted reading fails.
    write("Work/dns_override.toml", "[override]\n"
                                    "\"*.example.com\" = \"10.0.0.1\"\n"
                                    "\"api.example.com\" = \"10.0.0.2\"\n"
                                    "\"ab.test\" = \"::1\"\n"
                                    "\"*.test\" = \"10.0.0.3\"\n"
                                    "[override_app.\"Zed*\"]\n\"a.test\" = \"10.0.0.4\"\n"
                                    "[override_app.\"Z*\"]\n\"a.test\" = \"10.0.0.5\"\n"
                                    "[override_client.\"10.0.0.0/8\"]\n\"a.test\" = \"10.0.0.6\"\n"
                                    "[override_client.\"10.1.0.0/16\"]\n\"a.test\" = \"10.0.0.7\"\n");
    write("Work/content_mapping.toml",
          "[mapping]\n"
          "\"*.json\" = \"json\"\n"
          "\"*\" = { request = \"form\", response = \"html\" }\n"
          "\"https://example.com/a.json\" = { request = \"multipart\", response = \"xml\" }\n");
    write("Work/Set/Respond.toml",
          "[[action]]\nrespond = { status = 200, headers = { \"x-z\" = \"1\", \"x-a\" = \"2\", "
          "\"x-m\" = \"3\" } }\n");

    const auto book = loadRuleBook(root);
    const auto& dns = book->general().dnsOverride.value();
    EXPECT_EQ(dns.defaults.addressFor("api.example.com", 8443), "10.0.0.1");
    EXPECT_EQ(dns.defaults.addressFor("ab.test", 443), "::1");
    EXPECT_EQ(dns.defaults.addressFor("cd.test", 80), "10.0.0.3");
    RequestFacts facts = requestTo("a.test");
    facts.app = "Zed";
    EXPECT_EQ(dns.resolve(facts).addressFor("a.test", 443), "10.0.0.4"); // the first app section written
    facts.app = std::nullopt;
    const auto client = ostra::parseIpNetwork("10.1.2.3")->base;
    facts.client = client;
    EXPECT_EQ(dns.resolve(facts).addressFor("a.test", 443), "10.0.0.7"); // the longest prefix

    const auto& mapping = book->general().contentMapping.value().defaults;
    EXPECT_EQ(mapping.requestKind("https://example.com/a.json"), "form");
    EXPECT_EQ(mapping.responseKind("https://example.com/a.json"), "json");
    EXPECT_EQ(mapping.responseKind("https://example.com/a.html"), "html");

    ASSERT_EQ(book->rules().size(), 1u);
    const auto& respond = std::get<action::Respond>(book->rules()[0].actions.at(0));
    ASSERT_EQ(respond.headers.size(), 3u);
    EXPECT_EQ(respond.headers[0].name, "x-z");
    EXPECT_EQ(respond.headers[1].name, "x-a");
    EXPECT_EQ(respond.headers[2].name, "x-m");
}

TEST_F(RuleBookLoaderTest, LinksAreNotFollowedToRules)
{
    writeRule(fs::path("..") / "outside" / "Rule.toml");
    writeRule("Work/Set/Own.toml");
    fs::create_symlink(base / "outside" / "Rule.toml", root / "Work" / "Set" / "Linked.toml");
    fs::create_directory_symlink(base / "outside", root / "Work" / "LinkedSet");
    EXPECT_EQ(names(*loadRuleBook(root)), (std::vector<std::string> {"Set/Own"}));
}

// ---- live rules -------------------------------------------------------------------

TEST_F(RuleBookLoaderTest, LiveRulesLoadAtStartAndFollowEditsOnDisk)
{
    writeRule("Work/Set/First.toml", "[match]\nhost = \"first.test\"\n");
    EXPECT_TRUE(live.current()->empty()); // before start: no rules
    live.start(root);
    EXPECT_EQ(names(*live.current()), (std::vector<std::string> {"Set/First"}));

    // An exchange keeps the book it took.
    const auto taken = live.current();

    // An editor's save: a temporary file renamed over the rule.
    writeRule("Work/Set/First.toml", "[match]\nhost = \"changed.test\"\n");
    ASSERT_TRUE(eventually([](const RuleBook& book) { return book.rulesFor(requestTo("changed.test")).size() == 1; }));
    EXPECT_EQ(taken->rulesFor(requestTo("first.test")).size(), 1u);
    EXPECT_TRUE(taken->rulesFor(requestTo("changed.test")).empty());

    // A rule set made after the start, then changed inside: its folder is
    // watched as well.
    const auto before = live.current();
    write("Work/Later/state.toml", "[ruleset]\nenabled = false\n");
    writeRule("Work/Later/New.toml");
    ASSERT_TRUE(eventually([&](const RuleBook& book) { return &book != before.get(); }));
    write("Work/Later/state.toml", "[ruleset]\nenabled = true\n");
    ASSERT_TRUE(eventually([](const RuleBook& book) { return book.rules().size() == 2; }));
    EXPECT_EQ(names(*live.current()), (std::vector<std::string> {"Later/New", "Set/First"}));

    // A general file switched off in the profile's state.
    write("Work/logging.toml", "log = false\n");
    ASSERT_TRUE(eventually([](const RuleBook& book) { return book.general().logging.has_value(); }));
    write("Work/state.toml", "[general_rules]\nlogging = false\n");
    ASSERT_TRUE(eventually([](const RuleBook& book) { return !book.general().logging.has_value(); }));

    // Another profile made active.
    writeRule("Other/Set/Elsewhere.toml");
    write("state.toml", "[profile]\nactive = \"Other\"\n");
    ASSERT_TRUE(eventually(
        [](const RuleBook& book) { return book.rules().size() == 1 && book.rules()[0].name == "Elsewhere"; }));

    // Stopped: edits are no longer followed; a reload is asked for.
    live.stop();
    const auto stopped = live.current();
    EXPECT_EQ(stopped->rules().size(), 1u);
    live.reload(); // nothing to reload without a folder
    EXPECT_EQ(live.current(), stopped);
}

TEST_F(RuleBookLoaderTest, LiveRulesReloadAndInstall)
{
    live.start(root);
    EXPECT_TRUE(live.current()->rules().empty());

    Rule rule;
    rule.ruleSet = "Made";
    rule.name = "ByHand";
    live.install(std::make_shared<const RuleBook>(GeneralRules {}, std::vector<Rule> {rule}));
    EXPECT_EQ(names(*live.current()), (std::vector<std::string> {"Made/ByHand"}));

    // reload() reads the folder now: the book installed by hand gives way.
    live.reload();
    EXPECT_TRUE(live.current()->rules().empty());

    live.install(nullptr);
    ASSERT_NE(live.current(), nullptr);
    EXPECT_TRUE(live.current()->empty());

    // An empty path: no rules and nothing watched.
    live.start({});
    EXPECT_TRUE(live.current()->empty());
}

// Detached workers may still take the book while the process exits: the
// runtime's live rules are never destroyed. A handler registered before they exist runs
// after whatever they do at exit, and takes the book on a thread of its own,
// as a worker would.
TEST(LiveRulesDeathTest, TheBookCanBeTakenWhileTheProcessExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                size_t rules = 0;
                std::thread worker(
                    [&rules] { rules = ostra::runtime::Runtime::current().rules().current()->rules().size(); });
                worker.join();
                std::_Exit(rules == 1 ? 0 : 2);
            });
            Rule rule;
            rule.ruleSet = "Set";
            rule.name = "Kept";
            ostra::runtime::Runtime::current().rules().install(
                std::make_shared<const RuleBook>(GeneralRules {}, std::vector<Rule> {rule}));
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A worker keeps the book it last took per instance: one made where an
// ended one lay in memory still shows its own book, never the ended one's.
TEST_F(RuleBookLoaderTest, EachLiveRulesShowsItsOwnBook)
{
    const auto bookOf = [](const char* name) {
        Rule rule;
        rule.ruleSet = "Set";
        rule.name = name;
        return std::make_shared<const RuleBook>(GeneralRules {}, std::vector<Rule> {rule});
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        auto ended = std::make_unique<LiveRules>();
        ended->install(bookOf("Ended"));
        ASSERT_EQ(names(*ended->current()), (std::vector<std::string> {"Set/Ended"}));
        ended.reset();
        auto next = std::make_unique<LiveRules>();
        EXPECT_TRUE(next->current()->empty());
        next->install(bookOf("Next"));
        EXPECT_EQ(names(*next->current()), (std::vector<std::string> {"Set/Next"}));
        // Two at once, read in turn on one thread.
        EXPECT_EQ(names(*live.current()), std::vector<std::string> {});
        EXPECT_EQ(names(*next->current()), (std::vector<std::string> {"Set/Next"}));
    }
}

TEST_F(RuleBookLoaderTest, LiveRulesFollowARulesFolderMadeAfterTheStart)
{
    fs::remove_all(root);
    live.start(root);
    EXPECT_TRUE(live.current()->empty());
    // Built aside and renamed into place, as the start-up repair does.
    const fs::path staging = base / ".staging";
    fs::create_directories(staging / "Work" / "Set");
    std::ofstream(staging / "Work" / "Set" / "Rule.toml") << "[[action]]\nhide = true\n";
    fs::rename(staging, root);
    ASSERT_TRUE(eventually([](const RuleBook& book) { return book.rules().size() == 1; }));
    // And its folders are watched from then on.
    writeRule("Work/Set/Second.toml");
    ASSERT_TRUE(eventually([](const RuleBook& book) { return book.rules().size() == 2; }));
}

} // namespace
