// The rules diagnosis and repair as the application receives them: the
// conversion of the engine's records, and the real engine on real folders.

#include "core/handles/EngineError.h"
#include "core/services/RulesDiagnostics.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vardun;

namespace {

// Engine-shaped records built by hand, for contracts the engine never breaks.
struct Slices {
    std::vector<std::string> kept;
    slice_boxed_uint8 operator()(std::string text)
    {
        kept.push_back(std::move(text));
        return {reinterpret_cast<uint8_t*>(kept.back().data()), kept.back().size()};
    }
};

ostra_rules_diagnostic_rule_issue ruleIssue(Slices& s, uint32_t subject, const char* ruleset, const char* rule,
                                            Tuple2_bool_size line = {true, 3})
{
    ostra_rules_diagnostic_rule_issue issue {};
    issue.subject = subject;
    issue.path = s("/r/p/file.toml");
    issue.ruleset = ruleset ? s(ruleset) : slice_boxed_uint8 {nullptr, 0};
    issue.rule = rule ? s(rule) : slice_boxed_uint8 {nullptr, 0};
    issue.line = line;
    issue.column = {true, 7};
    issue.message = s("unknown key");
    return issue;
}

} // namespace

TEST(RulesDiagnosticsConversion, RecordsBecomeOwnedValuesInTheEnginesOrder)
{
    Slices s;
    s.kept.reserve(64); // the slices point into the kept strings
    std::vector<ostra_rules_diagnostic_rule_issue> issues = {
        ruleIssue(s, 2, "Set", "Rule"),
        ruleIssue(s, 2, "Set", "Rule"),                   // identical but for its place
        ruleIssue(s, 1, "Set", "Dropped"),                // a rule-set issue drops the rule name
        ruleIssue(s, 0, nullptr, "logging", {false, 99}), // no line, whatever the number
        ruleIssue(s, 0, nullptr, "dns_override", {true, 0}),
    };
    ostra_rules_diagnostic_environment_issue env {};
    env.subject = 3;
    env.path = s("/r/p/state.toml");
    env.line = {true, 2};
    env.column = {false, 5};
    env.message = s("\"logging\" in [general_rules] must be true or false");
    ostra_rules_diagnostics record {};
    record.ok = false;
    record.active_profile = s("Prófile");
    record.env_issue = &env;
    record.rule_issues = {issues.data(), issues.size(), issues.size()};

    const RulesDiagnostics d = RulesDiagnosticsLoader::fromEngine(record);
    EXPECT_FALSE(d.isOK);
    EXPECT_EQ(d.activeProfile, QStringLiteral("Prófile"));
    ASSERT_TRUE(d.environmentIssue);
    EXPECT_EQ(*d.environmentIssue, (RulesDiagnosticEnvironmentIssue {
                                       RulesDiagnosticEnvironmentIssueSubject::profileState, "/r/p/state.toml", 2,
                                       std::nullopt, "\"logging\" in [general_rules] must be true or false"}));
    ASSERT_EQ(d.ruleIssues.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(d.ruleIssues[i].id, i);
    EXPECT_EQ(d.ruleIssues[0].subject, RulesDiagnosticRuleIssueSubject::standaloneRule("Set", "Rule"));
    EXPECT_NE(d.ruleIssues[0], d.ruleIssues[1]); // ids differ
    EXPECT_EQ(d.ruleIssues[2].subject, RulesDiagnosticRuleIssueSubject::rulesetState("Set"));
    EXPECT_EQ(d.ruleIssues[3].subject, RulesDiagnosticRuleIssueSubject::generalRule("logging"));
    EXPECT_EQ(d.ruleIssues[3].line, std::nullopt);
    EXPECT_EQ(d.ruleIssues[4].line, 0);
    EXPECT_EQ(d.ruleIssues[4].column, 7);
    EXPECT_NE(RulesDiagnosticRuleIssueSubject::generalRule("Set"),
              RulesDiagnosticRuleIssueSubject::rulesetState("Set"));

    // An empty vector is never read; an active profile that is not UTF-8 is absent.
    record.env_issue = nullptr;
    record.rule_issues = {nullptr, 0, 0};
    record.active_profile = s("bad \xff name");
    record.ok = true;
    const RulesDiagnostics healthy = RulesDiagnosticsLoader::fromEngine(record);
    EXPECT_EQ(healthy, (RulesDiagnostics {true, std::nullopt, std::nullopt, {}}));
    // A leading U+FEFF belongs to the name.
    record.active_profile = s("\xEF\xBB\xBFWork");
    EXPECT_EQ(RulesDiagnosticsLoader::fromEngine(record).activeProfile, QString(QChar(0xFEFF)) + "Work");
}

TEST(RulesDiagnosticsConversion, RecordsThatBreakTheContractAreLeftOut)
{
    Slices s;
    s.kept.reserve(64);
    std::vector<ostra_rules_diagnostic_rule_issue> issues = {
        ruleIssue(s, 9, "Set", "Rule"),   // unknown subject
        ruleIssue(s, 2, nullptr, "Rule"), // a rule without its rule set
        ruleIssue(s, 1, nullptr, "Rule"), // a rule-set issue without the rule set
        ruleIssue(s, 0, "Set", "certificates"),
    };
    issues[3].message = {nullptr, 0}; // no message
    ostra_rules_diagnostic_environment_issue env {};
    env.subject = 4;
    env.path = s("/r");
    env.message = s("m");
    ostra_rules_diagnostics record {};
    record.env_issue = &env;
    record.rule_issues = {issues.data(), issues.size(), issues.size()};

    vardun::testing::ScopedLogCapture log;
    const RulesDiagnostics d = RulesDiagnosticsLoader::fromEngine(record);
    EXPECT_FALSE(d.environmentIssue);
    EXPECT_TRUE(d.ruleIssues.empty());
    bool named = false;
    for (const auto& line : log.sink().records())
        named = named || line.message == "Invalid ostra_rules_diagnostic_environment_issue_subject value";
    EXPECT_TRUE(named);
    EXPECT_EQ(log.sink().count(platform::LogLevel::fault), 5u);
}

TEST(RulesDiagnosticsLoaderTest, TheEngineDiagnosesAndRepairsAFolderWhosePathNeedsNoEscaping)
{
    vardun::testing::TemporaryDirectory dir;
    const std::filesystem::path root = dir.path() / "my rules ü";
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(root.string()));
    ASSERT_TRUE(url.toEncoded().contains("%20")); // the engine must get the plain path

    RulesDiagnostics d = RulesDiagnosticsLoader::load(url);
    ASSERT_TRUE(d.environmentIssue);
    EXPECT_EQ(d.environmentIssue->subject, RulesDiagnosticEnvironmentIssueSubject::rulesRoot);
    EXPECT_EQ(d.environmentIssue->path, QString::fromStdString(root.string()));
    EXPECT_EQ(RulesDiagnosticsLoader::loadEnvironmentIssue(url), d.environmentIssue);

    EXPECT_TRUE(RulesFilesystemRepair::repair(url, RulesFilesystemRepairScope::scaffold).changed);
    EXPECT_FALSE(RulesFilesystemRepair::repair(url, RulesFilesystemRepairScope::environment).changed);
    d = RulesDiagnosticsLoader::load(url);
    EXPECT_EQ(d, (RulesDiagnostics {true, QStringLiteral("Default"), std::nullopt, {}}));
    EXPECT_FALSE(RulesDiagnosticsLoader::loadEnvironmentIssue(url));

    std::ofstream(root / "Default" / "Examples" / "Welcome.toml") << "[[action]]\nset_port = { value = 0 }\n";
    d = RulesDiagnosticsLoader::load(url);
    EXPECT_FALSE(d.isOK);
    ASSERT_EQ(d.ruleIssues.size(), 1u);
    EXPECT_EQ(d.ruleIssues[0].subject, RulesDiagnosticRuleIssueSubject::standaloneRule("Examples", "Welcome"));
    EXPECT_EQ(d.ruleIssues[0].line, 2);
    EXPECT_EQ(d.ruleIssues[0].path, QString::fromStdString((root / "Default" / "Examples" / "Welcome.toml").string()));
}

TEST(RulesDiagnosticsLoaderTest, AFailedRepairThrowsTheEnginesMessage)
{
    vardun::testing::TemporaryDirectory dir;
    const std::filesystem::path file = dir.path() / "rules";
    std::ofstream(file) << "not a folder";
    try {
        RulesFilesystemRepair::repair(QUrl::fromLocalFile(QString::fromStdString(file.string())),
                                      RulesFilesystemRepairScope::scaffold);
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(),
                  "Cannot repair the rules folder: " + QString::fromStdString(file.string()) + " is not a folder.");
    }
}
