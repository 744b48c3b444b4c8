// Every commented example of the six templates, uncommented one at a time
// in a scratch profile as a user would: it loads into the rule book and does
// what its comments say, or the diagnosis refuses it with a clear message.

#include "rules/LiveRules.h"
#include "rules/RulesFolder.h"
#include "rules/RulesTemplates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace ostra::rules;

namespace {

std::vector<std::string> templateLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct TemplateExample {
    size_t first; // line indices in the template
    size_t last;
    std::string firstLine; // uncommented
};

// An example: in a run of "# " lines, from the first line that opens a
// table or sets a bare key to the end of the run.
std::vector<TemplateExample> examplesOf(const std::vector<std::string>& lines)
{
    static const std::regex opening(R"(^(\[|[a-z_]+ = ))");
    std::vector<TemplateExample> examples;
    for (size_t i = 0; i < lines.size();) {
        if (!lines[i].starts_with("# ")) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < lines.size() && lines[end].starts_with("# "))
            ++end;
        for (size_t j = i; j < end; ++j) {
            if (std::regex_search(lines[j].substr(2), opening)) {
                examples.push_back({j, end - 1, lines[j].substr(2)});
                break;
            }
        }
        i = end;
    }
    return examples;
}

// The template with one example uncommented. An example that opens a table
// the template has active ("[validate]", "[match]" for "[[match]]") replaces
// that table, as the rule template tells; `keepActive` leaves it in.
std::string withExample(const std::vector<std::string>& lines, const TemplateExample& example, bool keepActive)
{
    std::string replaced;
    if (!keepActive && example.firstLine.starts_with("[")) {
        std::string name = example.firstLine;
        name.erase(0, name.find_first_not_of('['));
        name.erase(name.find(']'));
        replaced = "[" + name + "]";
    }
    std::string text;
    bool skipping = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (!replaced.empty() && line == replaced)
            skipping = true;
        if (skipping) {
            skipping = !line.empty();
            if (skipping)
                continue;
        }
        if (i >= example.first && i <= example.last)
            line = line.substr(2);
        text += line + "\n";
    }
    return text;
}

bool repeatsAnActiveTable(const std::vector<std::string>& lines, const TemplateExample& example)
{
    if (!example.firstLine.starts_with("["))
        return false;
    std::string name = example.firstLine;
    name.erase(0, name.find_first_not_of('['));
    name.erase(name.find(']'));
    return std::find(lines.begin(), lines.end(), "[" + name + "]") != lines.end();
}

struct Facts {
    std::string host = "example.com";
    uint16_t port = 443;
    std::string url = "https://example.com/";
    std::optional<std::string> app;
    std::optional<std::string> client;

    RequestFacts get() const
    {
        RequestFacts facts;
        facts.host = host;
        facts.port = port;
        facts.url = url;
        facts.scheme = "https";
        if (app)
            facts.app = *app;
        if (client)
            facts.client = ostra::parseIpNetwork(*client)->base;
        return facts;
    }
};

Facts byApp(std::string name)
{
    Facts facts;
    facts.app = std::move(name);
    return facts;
}

Facts byClient(std::string address)
{
    Facts facts;
    facts.client = std::move(address);
    return facts;
}

Facts atUrl(std::string text)
{
    Facts facts;
    facts.url = std::move(text);
    return facts;
}

Facts toHost(std::string name, uint16_t port = 443)
{
    Facts facts;
    facts.host = std::move(name);
    facts.port = port;
    return facts;
}

using Check = std::function<void(const RuleBook&)>;

struct TemplateUnderTest {
    std::string file; // relative to the profile
    std::string_view text;
    std::vector<Check> checks; // one per example, in order
};

const CertificateSettings& certificatesFor(const RuleBook& book, const Facts& facts)
{
    return book.general().certificates.value().resolve(facts.get());
}

const DecryptionSettings& decryptionFor(const RuleBook& book, const Facts& facts)
{
    return book.general().decryption.value().resolve(facts.get());
}

const DnsOverrides& dnsFor(const RuleBook& book, const Facts& facts)
{
    return book.general().dnsOverride.value().resolve(facts.get());
}

const ContentMappings& mappingFor(const RuleBook& book, const Facts& facts)
{
    return book.general().contentMapping.value().resolve(facts.get());
}

bool records(const RuleBook& book, const Facts& facts)
{
    return book.general().logging.value().records(facts.get());
}

const Rule& onlyRule(const RuleBook& book)
{
    EXPECT_EQ(book.rules().size(), 1u);
    return book.rules().at(0);
}

bool ruleMatches(const RuleBook& book, const Facts& facts)
{
    return onlyRule(book).matches(facts.get());
}

// The example's action, after the template's own first one.
template <class A>
const A& exampleAction(const RuleBook& book)
{
    const Rule& rule = onlyRule(book);
    EXPECT_EQ(rule.actions.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<action::SetRequestHeader>(rule.actions.at(0)));
    const A* found = std::get_if<A>(&rule.actions.at(1));
    EXPECT_NE(found, nullptr) << "action " << rule.actions.at(1).index();
    static const A none {};
    return found ? *found : none;
}

std::vector<std::string> headerPairs(const std::vector<HeaderValue>& headers)
{
    std::vector<std::string> out;
    for (const auto& h : headers)
        out.push_back(h.name + ": " + h.value);
    return out;
}

std::vector<TemplateUnderTest> templatesUnderTest()
{
    using S = std::vector<std::string>;
    return {
        {"certificates.toml",
         certificateValidationTemplate(),
         {
             [](const RuleBook& b) {
                 S texts;
                 for (const auto& p : certificatesFor(b, {}).ignore)
                     texts.push_back(p.text());
                 EXPECT_EQ(texts, (S {"*", "*.example.com", "dev.example.com:*", "127.0.0.1:8443", "[::1]:8443"}));
                 EXPECT_TRUE(certificatesFor(b, {}).ignores("anything.test", 9999)); // "*": every host and port
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(certificatesFor(b, byApp("Safari")).ignores("dev.example.com", 443));
                 EXPECT_FALSE(certificatesFor(b, byApp("Safari")).ignores("example.com", 443)); // the section, whole
                 EXPECT_TRUE(certificatesFor(b, byApp("curl")).ignores("example.com", 443));    // the default
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(certificatesFor(b, byApp("Google Chrome")).ignores("a.internal.example.com", 443));
                 EXPECT_TRUE(certificatesFor(b, byApp("Google Chrome")).ignores("internal.example.com", 443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(certificatesFor(b, byApp("TestTool")).ignores("x.lab.example.com", 443));
                 EXPECT_FALSE(certificatesFor(b, byApp("TestTools")).ignores("x.lab.example.com", 443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(certificatesFor(b, byClient("192.168.1.2")).ignores("any.test", 8443));
                 EXPECT_FALSE(certificatesFor(b, byClient("192.168.1.3")).ignores("any.test", 8443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(certificatesFor(b, byClient("10.0.200.1")).ignores("x.lab.example.com", 443));
                 EXPECT_FALSE(certificatesFor(b, byClient("10.1.0.1")).ignores("x.lab.example.com", 443));
             },
         }},
        {"decryption.toml",
         httpsDecryptionTemplate(),
         {
             [](const RuleBook& b) {
                 const auto& d = decryptionFor(b, {});
                 EXPECT_TRUE(d.decrypts("example.com", 443));
                 EXPECT_TRUE(d.decrypts("api.example.com", 443));
                 EXPECT_TRUE(d.decrypts("dev.example.com", 3000));
                 EXPECT_TRUE(d.decrypts("127.0.0.1", 8443));
                 EXPECT_TRUE(d.decrypts("::1", 8443));
                 EXPECT_FALSE(d.decrypts("other.test", 443)); // not included
                 EXPECT_FALSE(d.decrypts("secure.example.com", 443));
                 EXPECT_FALSE(d.decrypts("login2.example.com", 443));
                 EXPECT_FALSE(d.decrypts("deb.debian.org", 443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(decryptionFor(b, byApp("Safari")).decrypts("other.test", 443));
                 EXPECT_FALSE(decryptionFor(b, byApp("Safari")).decrypts("security.debian.org", 443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(decryptionFor(b, byApp("Chrome")).decrypts("a.internal.example.com", 443));
                 EXPECT_FALSE(decryptionFor(b, byApp("Chrome")).decrypts("other.test", 443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(decryptionFor(b, byApp("TestApp")).decrypts("a.lab.example.com", 443));
                 EXPECT_FALSE(decryptionFor(b, byApp("TestApp")).decrypts("other.test", 443));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(decryptionFor(b, byClient("192.168.1.2")).decrypts("deb.debian.org", 443));
             },
             [](const RuleBook& b) {
                 // A section without include decrypts nothing, as the title says.
                 EXPECT_FALSE(decryptionFor(b, byClient("10.0.0.9")).decrypts("secure.example.com", 443));
                 EXPECT_FALSE(decryptionFor(b, byClient("10.0.0.9")).decrypts("other.test", 443));
                 EXPECT_TRUE(decryptionFor(b, byClient("10.9.0.9")).decrypts("other.test", 443));
             },
         }},
        {"dns_override.toml",
         dnsOverrideTemplate(),
         {
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, {}).addressFor("example.com", 443), "127.0.0.1");
                 EXPECT_EQ(dnsFor(b, {}).addressFor("a.internal.example.com", 8080), "10.0.0.10");
                 EXPECT_EQ(dnsFor(b, {}).addressFor("internal.example.com", 443), "10.0.0.10");
                 EXPECT_EQ(dnsFor(b, {}).addressFor("ipv6.example.com", 443), "::1");
                 EXPECT_EQ(dnsFor(b, {}).addressFor("other.test", 443), std::nullopt);
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byApp("Safari")).addressFor("api.example.com", 443), "127.0.0.1");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byApp("Chrome")).addressFor("x.dev.example.com", 443), "10.0.0.20");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byApp("TestApp")).addressFor("api.example.com", 80), "127.0.0.1");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byClient("192.168.1.2")).addressFor("api.example.com", 443), "127.0.0.1");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byClient("192.168.1.9")).addressFor("x.lab.example.com", 443), "10.0.0.30");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byClient("2001:db8::1")).addressFor("api.example.com", 443), "::1");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(dnsFor(b, byClient("2001:db8::5")).addressFor("x.lab.example.com", 443), "::1");
                 EXPECT_EQ(dnsFor(b, byClient("2001:db9::5")).addressFor("x.lab.example.com", 443), std::nullopt);
             },
         }},
        {"logging.toml",
         loggingTemplate(),
         {
             [](const RuleBook& b) {
                 EXPECT_TRUE(b.general().logging->policyOverride);
                 EXPECT_TRUE(b.general().logging->policies.empty());
             },
             [](const RuleBook& b) {
                 EXPECT_FALSE(records(b, toHost("ftp.debian.org")));
                 EXPECT_FALSE(records(b, toHost("debian.org", 80)));
                 EXPECT_FALSE(records(b, toHost("example.com", 8080)));
                 EXPECT_TRUE(records(b, toHost("example.com", 443)));
             },
             [](const RuleBook& b) {
                 const auto& policies = b.general().logging->policies;
                 ASSERT_EQ(policies.size(), 1u);
                 EXPECT_TRUE(policies[0].log);
                 EXPECT_TRUE(policies[0].match.at(0).matches(atUrl("https://api.vardun.app/v1/x").get()));
                 EXPECT_FALSE(policies[0].match.at(0).matches(atUrl("https://vardun.app/").get()));
             },
             [](const RuleBook& b) {
                 Facts chrome = byApp("Google Chrome");
                 chrome.url = "https://example.com/private/a";
                 EXPECT_FALSE(records(b, chrome));
                 chrome.url = "https://api.example.com/v2/debug/x";
                 EXPECT_FALSE(records(b, chrome));
                 chrome.url = "https://example.com/public/a";
                 EXPECT_TRUE(records(b, chrome));
                 Facts firefox = byApp("Firefox");
                 firefox.url = "https://example.com/private/a";
                 EXPECT_TRUE(records(b, firefox));
             },
             [](const RuleBook& b) {
                 EXPECT_FALSE(records(b, byClient("10.0.0.7")));
                 EXPECT_FALSE(records(b, byClient("192.168.1.10")));
                 EXPECT_TRUE(records(b, byClient("10.0.1.7")));
                 EXPECT_TRUE(records(b, {})); // no client known
             },
         }},
        {"content_mapping.toml",
         contentMappingTemplate(),
         {
             [](const RuleBook& b) {
                 const auto& m = mappingFor(b, {});
                 EXPECT_EQ(m.responseKind("https://example.com/data.json"), "json");
                 EXPECT_EQ(m.requestKind("https://example.com/login"), "form");
                 EXPECT_EQ(m.responseKind("https://example.com/login"), std::nullopt);
                 EXPECT_EQ(m.responseKind("https://example.com/api"), "json");
                 EXPECT_EQ(m.requestKind("https://example.com/upload"), "multipart");
                 EXPECT_EQ(m.responseKind("https://example.com/upload"), "json");
                 EXPECT_EQ(m.responseKind("https://api.example.com/feeds/a.xml"), "xml");
                 EXPECT_EQ(m.responseKind("https://example.com/page"), std::nullopt); // the active line replaced
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(mappingFor(b, byApp("Safari")).responseKind("http://example.com/a.html"), "html");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(mappingFor(b, byApp("Chrome")).requestKind("https://example.com/upload"), "form");
                 EXPECT_EQ(mappingFor(b, byApp("Chrome")).responseKind("https://example.com/upload"), "json");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(mappingFor(b, byApp("TestApp")).responseKind("https://example.com/a.xml"), "xml");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(mappingFor(b, byClient("192.168.1.2")).responseKind("https://example.com/a.txt"),
                           "plaintext");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(mappingFor(b, byClient("192.168.1.7")).responseKind("https://example.com/a.css"), "css");
             },
         }},
        {"Examples/Welcome.toml",
         ruleTemplate(),
         {
             [](const RuleBook& b) {
                 Facts safari = byApp("Safari");
                 safari.url = "https://api.example.com/v1/users";
                 EXPECT_TRUE(ruleMatches(b, safari));
                 safari.url = "http://www.example.com/api/list";
                 EXPECT_TRUE(ruleMatches(b, safari));
                 safari.url = "https://api.example.com/v7/x";
                 EXPECT_TRUE(ruleMatches(b, safari));
                 safari.url = "https://example.com/";
                 EXPECT_FALSE(ruleMatches(b, safari));
                 Facts chrome = byApp("Google Chrome");
                 chrome.url = "https://api.example.com/v1/users";
                 EXPECT_FALSE(ruleMatches(b, chrome));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(ruleMatches(b, toHost("api.example.com")));
                 EXPECT_TRUE(ruleMatches(b, toHost("dev.example.com", 3000)));
                 EXPECT_TRUE(ruleMatches(b, toHost("x.internal.example.com")));
                 EXPECT_TRUE(ruleMatches(b, toHost("127.0.0.1", 8443)));
                 EXPECT_TRUE(ruleMatches(b, toHost("::1", 8443)));
                 EXPECT_FALSE(ruleMatches(b, toHost("example.com")));
                 EXPECT_FALSE(ruleMatches(b, toHost("127.0.0.1", 443)));
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(ruleMatches(b, byApp("Safari")));
                 EXPECT_TRUE(ruleMatches(b, byApp("Chrome Canary")));
                 EXPECT_FALSE(ruleMatches(b, byApp("Chromium")));
                 EXPECT_TRUE(ruleMatches(b, byApp("Google Chrome")));
                 EXPECT_FALSE(ruleMatches(b, byApp("Firefox")));
                 EXPECT_TRUE(b.testsApps());
             },
             [](const RuleBook& b) {
                 EXPECT_TRUE(ruleMatches(b, byClient("127.0.0.1")));
                 EXPECT_TRUE(ruleMatches(b, byClient("192.168.1.200")));
                 EXPECT_TRUE(ruleMatches(b, byClient("::1")));
                 EXPECT_TRUE(ruleMatches(b, byClient("2001:db8:5::1")));
                 EXPECT_FALSE(ruleMatches(b, byClient("10.0.0.1")));
             },
             [](const RuleBook& b) {
                 Facts both = byApp("Safari");
                 both.host = "api.example.com";
                 EXPECT_TRUE(ruleMatches(b, both));
                 EXPECT_FALSE(ruleMatches(b, toHost("api.example.com")));
                 EXPECT_FALSE(ruleMatches(b, byApp("Safari")));
             },
             [](const RuleBook& b) { exampleAction<action::Hide>(b); },
             [](const RuleBook& b) { exampleAction<action::Block>(b); },
             [](const RuleBook& b) {
                 const auto& delay = exampleAction<action::Delay>(b);
                 EXPECT_EQ(delay.duration, std::chrono::milliseconds(500));
                 EXPECT_EQ(delay.phase, Phase::request);
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(exampleAction<action::MapRemote>(b).url, "https://api.example.com${path_and_query}");
             },
             [](const RuleBook& b) {
                 EXPECT_EQ(exampleAction<action::MapRemote>(b).url, "${scheme}://backup.example.com${path_and_query}");
             },
             [](const RuleBook& b) {
                 const auto& local = exampleAction<action::MapLocal>(b);
                 EXPECT_EQ(local.path, fs::path("/Users/example/Rules/www"));
                 EXPECT_EQ(local.contentType, "text/html");
                 EXPECT_EQ(local.status, std::nullopt);
                 EXPECT_TRUE(local.headers.empty());
             },
             [](const RuleBook& b) {
                 const auto& local = exampleAction<action::MapLocal>(b);
                 EXPECT_EQ(local.path, fs::path("/Users/example/Rules/www/index.html"));
                 EXPECT_EQ(local.status, 200);
                 EXPECT_EQ(headerPairs(local.headers), (S {"x-rule: map-local"}));
                 EXPECT_EQ(local.contentType, "text/html; charset=utf-8");
             },
             [](const RuleBook& b) {
                 const auto& respond = exampleAction<action::Respond>(b);
                 EXPECT_EQ(respond.status, 204);
                 EXPECT_TRUE(respond.headers.empty());
                 EXPECT_EQ(respond.body, std::nullopt);
             },
             [](const RuleBook& b) {
                 const auto& respond = exampleAction<action::Respond>(b);
                 EXPECT_EQ(respond.status, 200);
                 EXPECT_EQ(headerPairs(respond.headers), (S {"content-type: application/json"}));
                 EXPECT_EQ(respond.body, "{\"ok\":true}");
             },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetScheme>(b).value, "https"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetHost>(b).value, "api.example.com"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetHost>(b).value, "::1"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetPort>(b).value, 8443); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetAuthority>(b).value, "api.example.com:8443"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetPath>(b).value, "/v2/users"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetPathAndQuery>(b).value, "/v2/users?debug=1"); },
             [](const RuleBook& b) {
                 const auto& replace = exampleAction<action::ReplaceInPath>(b);
                 EXPECT_EQ(replace.search, "/v1/");
                 EXPECT_EQ(replace.replacement, "/v2/");
             },
             [](const RuleBook& b) {
                 const auto& replace = exampleAction<action::ReplaceInPathRegex>(b);
                 ASSERT_TRUE(replace.pattern);
                 EXPECT_TRUE(replace.pattern->isMatch("/api/v3/users"));
                 EXPECT_FALSE(replace.pattern->isMatch("/v3/api/users"));
                 EXPECT_EQ(replace.replacement, "/api/latest/");
             },
             [](const RuleBook& b) {
                 const auto& set = exampleAction<action::SetQuery>(b);
                 EXPECT_EQ(set.name, "debug");
                 EXPECT_EQ(set.value, "1");
             },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::RemoveQuery>(b).name, "utm_source"); },
             [](const RuleBook& b) {
                 const auto& set = exampleAction<action::SetRequestHeader>(b);
                 EXPECT_EQ(set.name, "X-Debug");
                 EXPECT_EQ(set.value, "1");
             },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::RemoveRequestHeader>(b).name, "X-Debug"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetStatus>(b).code, 200); },
             [](const RuleBook& b) {
                 const auto& set = exampleAction<action::SetResponseHeader>(b);
                 EXPECT_EQ(set.name, "X-Rule");
                 EXPECT_EQ(set.value, "matched");
             },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::RemoveResponseHeader>(b).name, "X-Rule"); },
             [](const RuleBook& b) { EXPECT_EQ(exampleAction<action::SetBody>(b).value, "{\"ok\":true}"); },
             [](const RuleBook& b) {
                 const auto& replace = exampleAction<action::ReplaceInBody>(b);
                 EXPECT_EQ(replace.search, "old");
                 EXPECT_EQ(replace.replacement, "new");
             },
             [](const RuleBook& b) {
                 const auto& replace = exampleAction<action::ReplaceInBodyRegex>(b);
                 ASSERT_TRUE(replace.pattern);
                 EXPECT_TRUE(replace.pattern->isMatch("{\"debug\" :  false}"));
                 EXPECT_EQ(replace.replacement, "\"debug\":true");
             },
             [](const RuleBook& b) {
                 exampleAction<action::Stop>(b);
                 EXPECT_TRUE(onlyRule(b).stops());
             },
         }},
    };
}

class RuleTemplateExamplesTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vardun-rule-examples-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        write("state.toml", rootStateText("Scratch"));
        write("Scratch/state.toml", defaultProfileStateText({"Examples"}));
        write("Scratch/Examples/state.toml", defaultRuleSetStateText({"Welcome"}));
        restoreTemplates();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void write(const fs::path& relative, std::string_view text)
    {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }

    void restoreTemplates()
    {
        for (const auto& file : generalRuleFiles())
            write(fs::path("Scratch") / file.fileName, file.templateText);
        write("Scratch/Examples/Welcome.toml", ruleTemplate());
    }

    std::string issues()
    {
        std::string out;
        for (const RuleIssue& issue : diagnose(root).ruleIssues)
            out += issue.rule.value_or("?") + ":" + std::to_string(issue.line.value_or(0)) + ": " + issue.message
                   + "\n";
        return out;
    }

    fs::path root;
};

TEST_F(RuleTemplateExamplesTest, EveryExampleLoadsAsItsCommentSays)
{
    // The templates as they are load cleanly.
    EXPECT_EQ(issues(), "");

    for (const TemplateUnderTest& t : templatesUnderTest()) {
        SCOPED_TRACE(t.file);
        const std::vector<std::string> lines = templateLines(t.text);
        const std::vector<TemplateExample> examples = examplesOf(lines);
        ASSERT_EQ(examples.size(), t.checks.size()) << "an example was added to or removed from the template";
        for (size_t i = 0; i < examples.size(); ++i) {
            SCOPED_TRACE("example at line " + std::to_string(examples[i].first + 1) + ": " + examples[i].firstLine);
            restoreTemplates();
            write(fs::path("Scratch") / t.file, withExample(lines, examples[i], false));
            EXPECT_EQ(issues(), "");
            const auto book = loadRuleBook(root);
            t.checks[i](*book);
        }
    }
}

TEST_F(RuleTemplateExamplesTest, AnExampleBesideTheTableItReplacesIsRefusedClearly)
{
    size_t refused = 0;
    for (const TemplateUnderTest& t : templatesUnderTest()) {
        const std::vector<std::string> lines = templateLines(t.text);
        for (const TemplateExample& example : examplesOf(lines)) {
            if (!repeatsAnActiveTable(lines, example))
                continue;
            SCOPED_TRACE(t.file + ": " + example.firstLine);
            ++refused;
            restoreTemplates();
            write(fs::path("Scratch") / t.file, withExample(lines, example, true));
            const Diagnostics d = diagnose(root);
            ASSERT_EQ(d.ruleIssues.size(), 1u) << issues();
            // toml++'s own words: the table and that it is defined already.
            const std::string& message = d.ruleIssues[0].message;
            std::string name = example.firstLine;
            name.erase(0, name.find_first_not_of('['));
            name.erase(name.find(']'));
            EXPECT_NE(message.find(name), std::string::npos) << message;
            EXPECT_EQ(d.ruleIssues[0].line, example.first + 1) << message;

            // The file is left out whole; the other files still apply.
            const auto book = loadRuleBook(root);
            const GeneralRules& general = book->general();
            const int present = general.certificates.has_value() + general.decryption.has_value()
                                + general.dnsOverride.has_value() + general.logging.has_value()
                                + general.contentMapping.has_value() + static_cast<int>(book->rules().size());
            EXPECT_EQ(present, 5);
        }
    }
    // [validate], [decrypt], [override], [mapping]; [match] and four [[match]].
    EXPECT_EQ(refused, 9u);
}

} // namespace
