// The compiled rule book: what each pattern matches, how the general files'
// sections are chosen, and that the host index answers as a plain walk of
// every rule would.

#include "ffi/Boundary.h"
#include "rules/RuleBook.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace ostra::rules;
using ostra::EngineFailure;
using ostra::IpBytes;

namespace {

IpBytes address(std::string_view text)
{
    return ostra::parseIpNetwork(text).value().base;
}

RequestFacts factsFor(std::string_view host, uint16_t port, std::string_view url = {})
{
    RequestFacts facts;
    facts.host = host;
    facts.port = port;
    facts.url = url;
    facts.scheme = port == 443 ? "https" : "http";
    return facts;
}

TEST(RuleBookPatterns, HostPatterns)
{
    struct Case {
        std::string pattern;
        std::string host;
        uint16_t port;
        bool matches;
    };
    const std::vector<Case> cases = {
        // A name without a port: the default ports of both schemes.
        {"api.example.com", "api.example.com", 443, true},
        {"api.example.com", "api.example.com", 80, true},
        {"api.example.com", "api.example.com", 8080, false},
        {"api.example.com", "API.Example.COM", 443, true},
        {"API.example.com", "api.example.com", 443, true},
        {"api.example.com", "api.example.com.", 443, true},
        {"api.example.com", "example.com", 443, false},
        {"api.example.com", "xapi.example.com", 443, false},
        {"api.example.com", "v1.api.example.com", 443, false},
        // A port, or any port.
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"dev.example.com:*", "dev.example.com", 3000, true},
        {"dev.example.com:*", "dev.example.com", 443, true},
        {"dev.example.com:*", "api.example.com", 3000, false},
        // "*.domain": the domain itself and sub-domains at any depth.
        {"*.example.com", "example.com", 443, true},
        {"*.example.com", "a.example.com", 443, true},
        {"*.example.com", "a.b.c.example.com", 80, true},
        {"*.example.com", "A.EXAMPLE.com", 443, true},
        {"*.example.com", "badexample.com", 443, false},
        {"*.example.com", "example.com.evil.net", 443, false},
        {"*.example.com", "a.example.com", 8443, false},
        {"*.example.com:*", "a.example.com", 8443, true},
        // "*": every host on every port.
        {"*", "anything.test", 443, true},
        {"*", "127.0.0.1", 9999, true},
        {"*:8443", "anything.test", 8443, true},
        {"*:8443", "anything.test", 443, false},
        // Other wildcards, on the host alone.
        {"login*.example.com", "login2.example.com", 443, true},
        {"login*.example.com", "login.example.com", 443, true},
        {"login*.example.com", "logout.example.com", 443, false},
        {"api?.example.com", "api1.example.com", 443, true},
        {"api?.example.com", "api12.example.com", 443, false},
        {"*example.com", "myexample.com", 443, true},
        // Addresses: IPv4, IPv6 with brackets for a port, subnets.
        {"127.0.0.1:8443", "127.0.0.1", 8443, true},
        {"127.0.0.1:8443", "127.0.0.1", 443, false},
        {"127.0.0.1", "127.0.0.1", 80, true},
        {"127.0.0.1", "127.0.0.2", 80, false},
        {"[::1]:8443", "::1", 8443, true},
        {"[::1]:8443", "0:0:0:0:0:0:0:1", 8443, true},
        {"[::1]:8443", "::1", 443, false},
        {"[::1]", "::1", 443, true},
        {"::1", "::1", 443, true},
        {"::1", "::2", 443, false},
        {"10.0.0.0/8", "10.20.30.40", 443, true},
        {"10.0.0.0/8", "11.0.0.1", 443, false},
        {"10.0.0.0/8", "ten.example.com", 443, false},
        {"2001:db8::/32", "2001:db8::17", 443, true},
        {"2001:db8::/32", "2001:db9::17", 443, false},
        // Regular expressions: the host, or "host:port".
        {"re:^api\\.example\\.com$", "api.example.com", 8080, true},
        {"re:^api\\.example\\.com$", "www.example.com", 443, false},
        {"re:^api\\.example\\.com:8443$", "api.example.com", 8443, true},
        {"re:^api\\.example\\.com:8443$", "api.example.com", 443, false},
        {"re:^\\[::1\\]:8443$", "::1", 8443, true},
        {"re:^API", "api.example.com", 443, false}, // an expression keeps its case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(HostPattern(c.pattern).matches(c.host, c.port), c.matches);
    }
}

TEST(RuleBookPatterns, HostPatternsAnIndexCanHold)
{
    struct Case {
        std::string pattern;
        std::optional<std::string> indexHost;
        bool subdomains;
    };
    const std::vector<Case> cases = {
        {"API.Example.com", "api.example.com", false},
        {"api.example.com:8443", "api.example.com", false},
        {"example.com.", "example.com", false},
        {"*.Example.com", "example.com", true},
        {"*.example.com:*", "example.com", true},
        {"127.0.0.1:8443", "127.0.0.1", false},
        {"[::1]:8443", std::nullopt, false},
        {"10.0.0.0/8", std::nullopt, false},
        {"*", std::nullopt, false},
        {"*.*.example.com", std::nullopt, false},
        {"login*.example.com", std::nullopt, false},
        {"re:example", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const HostPattern pattern(c.pattern);
        EXPECT_EQ(pattern.indexHost(), c.indexHost);
        EXPECT_EQ(pattern.coversSubdomains(), c.subdomains);
    }
}

TEST(RuleBookPatterns, PortlessPatternsOfADnsOverrideTakeEveryPort)
{
    const HostPattern dns("api.example.com", HostPattern::Portless::anyPort);
    EXPECT_TRUE(dns.matches("api.example.com", 8080));
    EXPECT_TRUE(dns.matches("api.example.com", 443));
    const HostPattern withPort("api.example.com:8080", HostPattern::Portless::anyPort);
    EXPECT_TRUE(withPort.matches("api.example.com", 8080));
    EXPECT_FALSE(withPort.matches("api.example.com", 443));
}

TEST(RuleBookPatterns, PatternsThatCannotBeUsedAreRefused)
{
    const std::vector<std::pair<std::string, std::string>> hosts = {
        {"", "an empty pattern"},
        {"example.com:", "names no valid port"},
        {"example.com:0", "names no valid port"},
        {"example.com:65536", "names no valid port"},
        {"example.com:http", "names no valid port"},
        {"[::1", "does not close"},
        {"[::1]8443", "not a port"},
        {":8443", "names no host"},
        {"re:(", "invalid regular expression \"re:(\""},
        {std::string(5000, '*'), "invalid pattern"},
    };
    for (const auto& [text, message] : hosts) {
        SCOPED_TRACE(text.substr(0, 40));
        try {
            HostPattern pattern(text);
            ADD_FAILURE() << "accepted";
        } catch (const EngineFailure& failure) {
            EXPECT_NE(failure.message().find(message), std::string::npos) << failure.message();
        }
    }
    EXPECT_THROW(TextPattern(""), EngineFailure);
    EXPECT_THROW(TextPattern("re:[a-"), EngineFailure);
    EXPECT_THROW(ClientPattern("192.168.1.300"), EngineFailure);
    EXPECT_THROW(ClientPattern("10.0.0.0/33"), EngineFailure);
    EXPECT_THROW(ClientPattern("localhost"), EngineFailure);
}

TEST(RuleBookPatterns, TextPatterns)
{
    struct Case {
        std::string pattern;
        std::string subject;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"https://api.example.com/v1/users", "https://api.example.com/v1/users", true},
        {"https://api.example.com/v1/users", "HTTPS://API.example.com/V1/USERS", true},    // letters in either case
        {"https://api.example.com/v1/users", "https://api.example.com/v1/users/7", false}, // the whole text
        {"*://*.example.com/api/*", "http://www.example.com/api/list", true},
        {"*://*.example.com/api/*", "https://example.com/api/list", false}, // a wildcard, no domain rule
        {"https://example.com/?", "https://example.com/a", true},
        {"https://example.com/?", "https://example.com/ab", false},
        {"re:^https://api\\.example\\.com/v[0-9]+/", "https://api.example.com/v2/users", true},
        {"re:^https://api\\.example\\.com/v[0-9]+/", "https://api.example.com/beta/users", false},
        {"re:/debug/", "https://example.com/x/debug/y", true}, // searched
        {"re:^Safari$", "safari", false},                      // in its case
        {"Safari", "safari", true},
        {"*Chrome*", "Google Chrome Helper", true},
        {"*Chrome*", "Firefox", false},
        {"re:^Test(App|Tool)$", "TestTool", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.subject);
        EXPECT_EQ(TextPattern(c.pattern).matches(c.subject), c.matches);
    }
}

TEST(RuleBookPatterns, ClientPatterns)
{
    struct Case {
        std::string pattern;
        std::string client;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"192.168.1.2", "192.168.1.2", true},
        {"192.168.1.2", "192.168.1.3", false},
        {"10.0.0.0/16", "10.0.255.1", true},
        {"10.0.0.0/16", "10.1.0.1", false},
        {"10.0.0.0/16", "::ffff:10.0.0.7", true}, // a mapped address is its IPv4 one
        {"::1", "::1", true},
        {"2001:db8::/32", "2001:db8:1::1", true},
        {"2001:db8::/32", "192.168.1.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " against " + c.client);
        EXPECT_EQ(ClientPattern(c.pattern).matches(address(c.client)), c.matches);
    }
    EXPECT_EQ(ClientPattern("10.0.0.0/16").prefixLength(), 16);
    EXPECT_EQ(ClientPattern("::1").prefixLength(), 128);
}

TEST(RuleBookMatching, FieldsOfABlockAllMatchAndBlocksAny)
{
    MatchBlock hostAndApp;
    hostAndApp.hosts.emplace_back("api.example.com");
    hostAndApp.apps.emplace_back("Safari");
    MatchBlock client;
    client.clients.emplace_back("192.168.1.0/24");

    Rule rule;
    rule.match = {hostAndApp, client};

    RequestFacts facts = factsFor("api.example.com", 443, "https://api.example.com/");
    EXPECT_FALSE(rule.matches(facts)); // the app is not known
    facts.app = "Safari";
    EXPECT_TRUE(rule.matches(facts));
    facts.app = "curl";
    EXPECT_FALSE(rule.matches(facts));
    facts.rootApp = "Safari"; // the process at the root of the client's tree
    EXPECT_TRUE(rule.matches(facts));

    RequestFacts other = factsFor("other.test", 80, "http://other.test/");
    EXPECT_FALSE(rule.matches(other));
    other.client = address("192.168.1.40");
    EXPECT_TRUE(rule.matches(other)); // the second block

    // Patterns of one field: any of them.
    MatchBlock hosts;
    hosts.hosts.emplace_back("a.test");
    hosts.hosts.emplace_back("b.test");
    EXPECT_TRUE(hosts.matches(factsFor("b.test", 443)));
    EXPECT_FALSE(hosts.matches(factsFor("c.test", 443)));

    // No block, or an empty one: everything.
    EXPECT_TRUE(Rule {}.matches(other));
    EXPECT_TRUE(MatchBlock {}.matches(other));
}

TEST(RuleBookMatching, RulesForStopsAfterTheFirstRuleThatStops)
{
    auto rule = [](std::string name, std::vector<std::string> hosts, bool stop) {
        Rule r;
        r.ruleSet = "Set";
        r.name = std::move(name);
        if (!hosts.empty()) {
            MatchBlock block;
            for (const auto& host : hosts)
                block.hosts.emplace_back(host);
            r.match.push_back(std::move(block));
        }
        r.actions.push_back(action::SetRequestHeader {"x-rule", r.name});
        if (stop)
            r.actions.push_back(action::Stop {});
        return r;
    };
    const RuleBook book({}, {rule("first", {"*.example.com"}, false), rule("other", {"other.test"}, true),
                             rule("everything", {}, false), rule("stopper", {"api.example.com"}, true),
                             rule("after", {}, false)});
    auto names = [&](const RequestFacts& facts) {
        std::vector<std::string> out;
        for (const Rule* r : book.rulesFor(facts))
            out.push_back(r->displayName());
        return out;
    };
    EXPECT_EQ(names(factsFor("api.example.com", 443)),
              (std::vector<std::string> {"Set/first", "Set/everything", "Set/stopper"}));
    EXPECT_EQ(names(factsFor("www.example.com", 443)),
              (std::vector<std::string> {"Set/first", "Set/everything", "Set/after"}));
    EXPECT_EQ(names(factsFor("other.test", 443)), (std::vector<std::string> {"Set/other"}));
    EXPECT_EQ(names(factsFor("API.EXAMPLE.COM.", 443)),
              (std::vector<std::string> {"Set/first", "Set/everything", "Set/stopper"}));
    EXPECT_FALSE(book.empty());
    EXPECT_FALSE(book.testsApps());
    EXPECT_TRUE(RuleBook().empty());
    EXPECT_TRUE(RuleBook().rulesFor(factsFor("a.test", 443)).empty());
}

TEST(RuleBookGeneral, ScopedSectionsAppThenLongestClientPrefixThenDefault)
{
    auto settings = [](std::string host) {
        CertificateSettings s;
        s.ignore.emplace_back(host);
        return s;
    };
    Scoped<CertificateSettings> scoped;
    scoped.defaults = settings("default.test");
    scoped.apps.emplace_back(TextPattern("*Chrome*"), settings("chrome.test"));
    scoped.apps.emplace_back(TextPattern("re:^Test(App|Tool)$"), settings("test.test"));
    scoped.clients.emplace_back(ClientPattern("192.168.1.2"), settings("one.test"));
    scoped.clients.emplace_back(ClientPattern("192.168.1.0/24"), settings("subnet.test"));
    scoped.clients.emplace_back(ClientPattern("::1"), settings("v6.test"));

    struct Case {
        std::optional<std::string> app;
        std::optional<std::string> rootApp;
        std::optional<std::string> client;
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, "default.test"},
        {"curl", std::nullopt, "10.0.0.1", "default.test"},
        {"Google Chrome", std::nullopt, "192.168.1.2", "chrome.test"}, // the app comes first
        {"helper", "Google Chrome", "192.168.1.2", "chrome.test"},     // or its root process
        {"TestTool", std::nullopt, std::nullopt, "test.test"},
        {"curl", std::nullopt, "192.168.1.2", "one.test"},     // the longest prefix
        {"curl", std::nullopt, "192.168.1.77", "subnet.test"}, // then the shorter
        {"curl", std::nullopt, "::1", "v6.test"},
    };
    for (const Case& c : cases) {
        RequestFacts facts = factsFor("x.test", 443);
        if (c.app)
            facts.app = *c.app;
        if (c.rootApp)
            facts.rootApp = *c.rootApp;
        if (c.client)
            facts.client = address(*c.client);
        SCOPED_TRACE(c.app.value_or("-") + " " + c.client.value_or("-"));
        EXPECT_EQ(scoped.resolve(facts).ignore.front().text(), c.chosen);
    }
}

TEST(RuleBookGeneral, DecryptionNeedsAnIncludeAndNoExclude)
{
    DecryptionSettings settings;
    EXPECT_FALSE(settings.decrypts("a.example.com", 443)); // include empty: nothing
    settings.include.emplace_back("*");
    settings.exclude.emplace_back("*.debian.org");
    settings.exclude.emplace_back("secure.example.com");
    EXPECT_TRUE(settings.decrypts("a.example.com", 443));
    EXPECT_TRUE(settings.decrypts("a.example.com", 8443));
    EXPECT_FALSE(settings.decrypts("security.debian.org", 443));
    EXPECT_FALSE(settings.decrypts("debian.org", 443));
    EXPECT_FALSE(settings.decrypts("secure.example.com", 443));
    EXPECT_TRUE(settings.decrypts("secure.example.com", 8443)); // the exclusion names the default ports
}

TEST(RuleBookGeneral, LoggingPolicies)
{
    auto policy = [](bool log, std::optional<std::string> host) {
        LoggingSettings::Policy p;
        p.log = log;
        if (host) {
            MatchBlock block;
            block.hosts.emplace_back(*host);
            p.match.push_back(std::move(block));
        }
        return p;
    };
    struct Case {
        std::string name;
        bool log;
        bool policyOverride;
        std::vector<LoggingSettings::Policy> policies;
        std::string host;
        bool records;
    };
    const std::vector<Case> cases = {
        {"no policy: the default", true, false, {}, "a.test", true},
        {"no policy: the default off", false, false, {}, "a.test", false},
        {"no policy matches", false, false, {policy(true, "b.test")}, "a.test", false},
        {"the first match decides", true, false, {policy(false, "*.test"), policy(true, "a.test")}, "a.test", false},
        {"a later match overrides", true, true, {policy(false, "*.test"), policy(true, "a.test")}, "a.test", true},
        {"overriding, only matches count",
         true,
         true,
         {policy(false, "*.test"), policy(true, "b.test")},
         "a.test",
         false},
        {"a policy without match takes every exchange", true, false, {policy(false, std::nullopt)}, "a.test", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingSettings settings;
        settings.log = c.log;
        settings.policyOverride = c.policyOverride;
        settings.policies = c.policies;
        EXPECT_EQ(settings.records(factsFor(c.host, 443)), c.records);
    }
}

TEST(RuleBookGeneral, DnsOverridesAndContentMappingsTakeTheFirstMatch)
{
    DnsOverrides dns;
    dns.entries.emplace_back(HostPattern("api.example.com", HostPattern::Portless::anyPort), "127.0.0.1");
    dns.entries.emplace_back(HostPattern("*.example.com", HostPattern::Portless::anyPort), "10.0.0.10");
    EXPECT_EQ(dns.addressFor("api.example.com", 443), "127.0.0.1");
    EXPECT_EQ(dns.addressFor("www.example.com", 8080), "10.0.0.10");
    EXPECT_EQ(dns.addressFor("example.org", 443), std::nullopt);

    ContentMappings mappings;
    mappings.entries.push_back({TextPattern("https://example.com/login"), "form", std::nullopt});
    mappings.entries.push_back({TextPattern("*://example.com/*"), "json", "html"});
    mappings.entries.push_back({TextPattern("https://example.com/login"), std::nullopt, "xml"});
    EXPECT_EQ(mappings.requestKind("https://example.com/login"), "form");
    EXPECT_EQ(mappings.responseKind("https://example.com/login"), "html"); // per direction
    EXPECT_EQ(mappings.requestKind("http://example.com/a"), "json");
    EXPECT_EQ(mappings.responseKind("https://other.test/"), std::nullopt);
}

TEST(RuleBookGeneral, ABookTestsAppsWhenAnyPatternNamesOne)
{
    GeneralRules general;
    general.certificates.emplace();
    EXPECT_FALSE(RuleBook(general, {}).testsApps());
    general.certificates->apps.emplace_back(TextPattern("Safari"), CertificateSettings {});
    EXPECT_TRUE(RuleBook(general, {}).testsApps());

    Rule rule;
    rule.match.emplace_back().apps.emplace_back("curl");
    EXPECT_TRUE(RuleBook({}, {rule}).testsApps());

    GeneralRules logging;
    logging.logging.emplace().policies.emplace_back().match.emplace_back().apps.emplace_back("curl");
    EXPECT_TRUE(RuleBook(logging, {}).testsApps());
}

// ---- the host index against a walk of every rule --------------------------------

std::vector<const Rule*> linearRulesFor(const std::vector<Rule>& rules, const RequestFacts& facts)
{
    std::vector<const Rule*> chosen;
    for (const Rule& rule : rules) {
        if (!rule.matches(facts))
            continue;
        chosen.push_back(&rule);
        if (rule.stops())
            break;
    }
    return chosen;
}

TEST(RuleBookIndex, AnswersAsAWalkOfEveryRule)
{
    const std::vector<std::string> hostPatterns = {
        "example.com",
        "api.example.com",
        "*.example.com",
        "*.api.example.com",
        "Api.Example.Com",
        "a.b.example.com",
        "other.test",
        "*.test",
        "*",
        "api.example.com:8080",
        "*.example.com:*",
        "login*.test",
        "re:^api\\.",
        "127.0.0.1",
        "[::1]:8443",
        "10.0.0.0/8",
        "com",
        "*.com",
        "x.other.test.",
        "*.other.test:443",
    };
    const std::vector<std::string> urlPatterns = {"*/v1/*", "https://*", "re:debug", "*.json"};
    const std::vector<std::string> hosts = {"example.com",
                                            "api.example.com",
                                            "API.example.com",
                                            "a.b.example.com",
                                            "x.a.b.example.com",
                                            "other.test",
                                            "x.other.test",
                                            "x.other.test.",
                                            "login1.test",
                                            "127.0.0.1",
                                            "::1",
                                            "10.1.2.3",
                                            "com",
                                            "",
                                            "unrelated.org"};
    const std::vector<uint16_t> ports = {80, 443, 8080, 8443};
    const std::vector<std::string> paths = {"/", "/v1/items", "/debug/x", "/data.json"};

    std::mt19937 random(20261213);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
    for (int round = 0; round < 200; ++round) {
        std::vector<Rule> rules(pick(40) + 1);
        for (size_t i = 0; i < rules.size(); ++i) {
            Rule& rule = rules[i];
            rule.ruleSet = "Set";
            rule.name = "rule" + std::to_string(i);
            const size_t blocks = pick(4); // 0: no match block at all
            for (size_t b = 0; b < blocks; ++b) {
                MatchBlock block;
                for (size_t h = pick(4); h > 0; --h)
                    block.hosts.emplace_back(hostPatterns[pick(hostPatterns.size())]);
                if (pick(4) == 0)
                    block.urls.emplace_back(urlPatterns[pick(urlPatterns.size())]);
                rule.match.push_back(std::move(block));
            }
            if (pick(8) == 0)
                rule.actions.push_back(action::Stop {});
        }
        const RuleBook book({}, rules);
        for (const std::string& host : hosts) {
            for (const uint16_t port : ports) {
                const std::string url = (port == 443 ? "https://" : "http://") + host + paths[pick(paths.size())];
                const RequestFacts facts = factsFor(host, port, url);
                std::vector<std::string> indexed;
                for (const Rule* rule : book.rulesFor(facts))
                    indexed.push_back(rule->name);
                std::vector<std::string> walked;
                for (const Rule* rule : linearRulesFor(book.rules(), facts))
                    walked.push_back(rule->name);
                ASSERT_EQ(indexed, walked) << "round " << round << ", " << url;
            }
        }
    }
}

} // namespace
