// The rules check's issues as the rules window files them: by the row each
// one is about, only for the profile the check read.

#include "rules_window/model/RulesFileFindings.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using ID = RulesOutlineItemID;
using Subject = RulesDiagnosticRuleIssueSubject;

RulesDiagnostics diagnosisOf(const char* profile, std::vector<RulesDiagnosticRuleIssue> issues)
{
    RulesDiagnostics diagnostics;
    diagnostics.activeProfile = QString::fromUtf8(profile);
    diagnostics.ruleIssues = std::move(issues);
    return diagnostics;
}

RulesDiagnosticRuleIssue issue(Subject subject, std::optional<int> line, std::optional<int> column, const char* message)
{
    return {0, std::move(subject), QStringLiteral("/r/P/x.toml"), line, column, QString::fromUtf8(message)};
}

TEST(RulesFileFindingsTest, EachIssueGoesToTheRowItIsAbout)
{
    const RulesFileFindings findings(
        diagnosisOf("P", {issue(Subject::generalRule(QStringLiteral("dns_override")), 3, 7, "expected a value"),
                          issue(Subject::standaloneRule(QStringLiteral("Set"), QStringLiteral("r")), 10, 8, "a"),
                          issue(Subject::standaloneRule(QStringLiteral("Set"), QStringLiteral("r")), std::nullopt,
                                std::nullopt, "b"),
                          issue(Subject::rulesetState(QStringLiteral("Set")), 1, 1, "c"),
                          // A general file the window does not know has no row.
                          issue(Subject::generalRule(QStringLiteral("nonsense")), 1, 1, "d")}),
        QStringLiteral("P"));
    const auto& dns = findings.findings(ID::generalRule(RulesGeneralRuleID::dnsOverride));
    ASSERT_EQ(dns.size(), 1u);
    EXPECT_EQ(dns[0].text(), QStringLiteral("Ln 3, Col 7: Expected a value")) << "as Get Ready words it";
    const auto& rule = findings.findings(ID::rule({QStringLiteral("Set"), QStringLiteral("r")}));
    ASSERT_EQ(rule.size(), 2u);
    EXPECT_EQ(rule[0].text(), QStringLiteral("Ln 10, Col 8: A"));
    EXPECT_EQ(rule[1].text(), QStringLiteral("B")) << "no place, no position";
    const auto& set = findings.findings(ID::ruleSet(QStringLiteral("Set")));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].text(), QStringLiteral("Ln 1, Col 1: state.toml: c"))
        << "the row is the folder: the file is named";
    EXPECT_TRUE(findings.findings(ID::generalRule(RulesGeneralRuleID::logging)).empty());
}

TEST(RulesFileFindingsTest, AnotherProfilesDiagnosisNamesNoRowHere)
{
    const auto diagnosis = diagnosisOf("Active", {issue(Subject::generalRule(QStringLiteral("logging")), 1, 1, "x")});
    EXPECT_FALSE(RulesFileFindings(diagnosis, QStringLiteral("Active")).isEmpty());
    EXPECT_TRUE(RulesFileFindings(diagnosis, QStringLiteral("Other")).isEmpty());
    EXPECT_TRUE(RulesFileFindings(diagnosis, std::nullopt).isEmpty());
    RulesDiagnostics none = diagnosis;
    none.activeProfile.reset();
    EXPECT_TRUE(RulesFileFindings(none, QStringLiteral("Active")).isEmpty());
}

} // namespace
} // namespace vardun
