#include "rules/RuleFileCheck.h"
#include "rules/RulesTemplates.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace rules = ostra::rules;

struct TemplateCase {
    std::string_view name;
    std::string_view text;
    rules::RuleFileKind kind;
    std::string_view firstLine;
    size_t lines;
    size_t bytes; // 0: depends on the vendor domains chosen
};

std::vector<TemplateCase> templateCases()
{
    using K = rules::RuleFileKind;
    return {
        {"certificates", rules::certificateValidationTemplate(), K::certificates, "# Certificate validation", 38, 879},
        {"decryption", rules::httpsDecryptionTemplate(), K::decryption, "# HTTPS decryption", 55, 0},
        {"dns_override", rules::dnsOverrideTemplate(), K::dnsOverride, "# DNS override", 40, 1010},
        {"logging", rules::loggingTemplate(), K::logging, "# Logging", 34, 0},
        {"content_mapping", rules::contentMappingTemplate(), K::contentMapping, "# Content mapping", 36, 1144},
        {"rule", rules::ruleTemplate(), K::rule, "# Use this rule to match traffic and apply one or more actions.", 185,
         4262},
    };
}

std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> strings(const toml::node_view<const toml::node>& node)
{
    std::vector<std::string> values;
    if (const toml::array* array = node.as_array())
        for (const toml::node& item : *array)
            values.push_back(item.value_or(std::string("<not text>")));
    return values;
}

TEST(RulesTemplates, HaveTheirShapeAndSize)
{
    for (const TemplateCase& c : templateCases()) {
        SCOPED_TRACE(std::string(c.name));
        ASSERT_FALSE(c.text.empty());
        EXPECT_EQ(c.text.back(), '\n'); // so every line ends with a line feed
        const std::vector<std::string_view> lines = linesOf(c.text);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.firstLine);
        EXPECT_EQ(lines.size(), c.lines);
        if (c.bytes != 0) {
            EXPECT_EQ(c.text.size(), c.bytes);
        }
        EXPECT_FALSE(lines.back().empty()) << "ends with more than one line feed";
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string_view line = lines[i];
            SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + std::string(line));
            if (!line.empty() && line.front() == '#') {
                EXPECT_TRUE(line == "#" || line.starts_with("# ")) << "comment without a space";
            }
            if (!line.empty()) {
                EXPECT_NE(line.back(), ' ') << "trailing space";
            }
            EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char ch) { return ch >= 0x20 && ch < 0x7f; }))
                << "control or non-ASCII character";
        }
    }
}

TEST(RulesTemplates, GeneralFilesInTheirFixedOrder)
{
    const auto& files = rules::generalRuleFiles();
    const std::vector<TemplateCase> cases = templateCases();
    ASSERT_EQ(files.size(), 5u);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].id, cases[i].name);
        EXPECT_EQ(files[i].fileName, std::string(cases[i].name) + ".toml");
        EXPECT_EQ(files[i].templateText.data(), cases[i].text.data());
        EXPECT_EQ(files[i].templateText.size(), cases[i].text.size());
    }
}

TEST(RulesTemplates, ParseAndPassTheRuleFileCheck)
{
    for (const TemplateCase& c : templateCases()) {
        SCOPED_TRACE(std::string(c.name));
        try {
            (void)toml::parse(c.text);
        } catch (const toml::parse_error& error) {
            ADD_FAILURE() << error.description() << " at line " << error.source().begin.line;
        }
        for (const rules::FileProblem& problem : rules::checkRuleFileText(c.kind, c.text))
            ADD_FAILURE() << "line " << problem.line.value_or(0) << ": " << problem.message;
    }
}

TEST(RulesTemplates, ActiveSettings)
{
    const toml::table certificates = toml::parse(rules::certificateValidationTemplate());
    EXPECT_EQ(certificates.size(), 1u);
    EXPECT_EQ(strings(certificates["validate"]["ignore"]), std::vector<std::string> {"example.com"});

    const toml::table decryption = toml::parse(rules::httpsDecryptionTemplate());
    EXPECT_EQ(decryption.size(), 1u);
    EXPECT_EQ(strings(decryption["decrypt"]["include"]), std::vector<std::string> {"*"});
    const std::vector<std::string> excluded = strings(decryption["decrypt"]["exclude"]);
    ASSERT_EQ(excluded.size(), 9u);
    EXPECT_EQ(std::set<std::string>(excluded.begin(), excluded.end()).size(), 9u);
    for (const std::string& pattern : excluded)
        EXPECT_TRUE(pattern.starts_with("*.") && pattern.size() > 2) << pattern;

    const toml::table dns = toml::parse(rules::dnsOverrideTemplate());
    EXPECT_EQ(dns.size(), 1u);
    const toml::table* overrides = dns["override"].as_table();
    ASSERT_NE(overrides, nullptr);
    EXPECT_EQ(overrides->size(), 1u);
    EXPECT_EQ((*overrides)["example.com"].value_or(std::string()), "127.0.0.1");

    const toml::table logging = toml::parse(rules::loggingTemplate());
    EXPECT_EQ(logging.size(), 1u);
    EXPECT_EQ(logging["log"].value<bool>(), true);

    const toml::table mapping = toml::parse(rules::contentMappingTemplate());
    EXPECT_EQ(mapping.size(), 1u);
    const toml::table* mapped = mapping["mapping"].as_table();
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->size(), 1u);
    EXPECT_EQ((*mapped)["*://example.com/*"].value_or(std::string()), "html");

    const toml::table rule = toml::parse(rules::ruleTemplate());
    EXPECT_EQ(rule.size(), 3u);
    EXPECT_EQ(rule["description"].value_or(std::string()), "Example rule");
    EXPECT_EQ(strings(rule["match"]["host"]), std::vector<std::string> {"example.com"});
    const toml::array* actions = rule["action"].as_array();
    ASSERT_NE(actions, nullptr);
    ASSERT_EQ(actions->size(), 1u);
    const toml::node_view<const toml::node> header = rule["action"][0]["set_request_header"];
    EXPECT_EQ(header["name"].value_or(std::string()), "x-vardun-rule");
    EXPECT_EQ(header["value"].value_or(std::string()), "example");
}

// The commented examples name the same vendor domains as the active list.
TEST(RulesTemplates, CommentedExamplesRepeatTheExcludedVendorDomains)
{
    const toml::table decryption = toml::parse(rules::httpsDecryptionTemplate());
    const std::vector<std::string> excluded = strings(decryption["decrypt"]["exclude"]);
    ASSERT_EQ(excluded.size(), 9u);
    const std::string decryptionText(rules::httpsDecryptionTemplate());
    EXPECT_NE(decryptionText.find("# exclude = [\n#   \"" + excluded[0] + "\",\n#   \"secure.example.com\",\n"),
              std::string::npos);
    EXPECT_NE(decryptionText.find("# include = [\"*\"]\n# exclude = [\"" + excluded[0] + "\"]\n"), std::string::npos);
    const std::string loggingText(rules::loggingTemplate());
    EXPECT_NE(
        loggingText.find("#   host = [\"" + excluded[0] + "\", \"" + excluded[5] + "\", \"example.com:8080\"],\n"),
        std::string::npos);
}

} // namespace
