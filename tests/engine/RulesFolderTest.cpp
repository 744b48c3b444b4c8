// The rules folder as the engine sees it: which profile is active, what is
// wrong in the folder and in the files that take part, and the repair.

#include "ostra.h"
#include "ffi/Boundary.h"
#include "rules/RuleCompiler.h"
#include "rules/RuleFileCheck.h"
#include "rules/RulesFolder.h"
#include "rules/RulesTemplates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace ostra::rules;

namespace {

class RulesFolderTest : public ::testing::Test {
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vardun-rules-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        root = base / "rules";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    void write(const fs::path& relative, std::string_view text)
    {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::string read(const fs::path& relative)
    {
        std::ifstream in(root / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // A healthy profile with the default content, made by the repair.
    void scaffold() { ASSERT_TRUE(repair(root, RepairScope::scaffold)); }

    std::set<std::string> entries(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.insert(fs::relative(entry.path(), folder).string());
        return names;
    }

    fs::path base;
    fs::path root;
};

std::string describe(const Diagnostics& d)
{
    std::string out;
    if (d.environmentIssue)
        out += "env " + std::to_string(static_cast<int>(d.environmentIssue->subject)) + ": "
               + d.environmentIssue->message + "\n";
    for (const auto& issue : d.ruleIssues)
        out += issue.rule.value_or("-") + ":" + std::to_string(issue.line.value_or(0)) + ": " + issue.message + "\n";
    return out;
}

} // namespace

TEST_F(RulesFolderTest, TheDefaultProfileIsHealthyAndLaidOutAsTheStoreExpects)
{
    scaffold();
    const std::set<std::string> expected = {"Default",
                                            "Default/certificates.toml",
                                            "Default/decryption.toml",
                                            "Default/dns_override.toml",
                                            "Default/logging.toml",
                                            "Default/content_mapping.toml",
                                            "Default/Examples",
                                            "Default/Examples/Welcome.toml",
                                            "Default/state.toml",
                                            "Default/Examples/state.toml",
                                            "state.toml"};
    EXPECT_EQ(entries(root), expected); // no staging folder left behind
    EXPECT_EQ(read("state.toml"), "\n[profile]\nactive = \"Default\"\n");
    EXPECT_EQ(read("Default/Examples/state.toml"), "\n[ruleset]\nenabled = true\norder = [\"Welcome\"]\n");
    EXPECT_EQ(read("Default/state.toml"), "\n[general_rules]\ncertificates = true\ndecryption = true\n"
                                          "dns_override = true\nlogging = true\ncontent_mapping = true\n\n"
                                          "[rulesets]\norder = [\"Examples\"]\n");
    EXPECT_EQ(read("Default/Examples/Welcome.toml"), ruleTemplate());

    // Every template passes the engine's own check.
    const Diagnostics d = diagnose(root);
    EXPECT_TRUE(d.ok) << describe(d);
    EXPECT_EQ(d.activeProfile, "Default");
    EXPECT_FALSE(d.environmentIssue);
    EXPECT_TRUE(d.ruleIssues.empty()) << describe(d);
    EXPECT_FALSE(diagnoseEnvironment(root));

    // Nothing is missing any more.
    EXPECT_FALSE(repair(root, RepairScope::scaffold));
    EXPECT_FALSE(repair(root, RepairScope::environment));
}

TEST_F(RulesFolderTest, EnvironmentIssuesNameTheFirstProblemAndTheProfileInUse)
{
    struct Case {
        std::string name;
        std::function<void(RulesFolderTest&)> arrange;
        EnvironmentSubject subject;
        std::string path; // relative to the root; empty for the root itself
        std::optional<size_t> line;
        std::string messagePart;
        std::optional<std::string> activeProfile;
    };
    const std::vector<Case> cases = {
        {"no folder", [](auto&) {}, EnvironmentSubject::rulesRoot, "", {}, "does not exist", {}},
        {"a file instead",
         [](auto& t) {
             fs::create_directories(t.base);
             std::ofstream(t.root) << "x";
         },
         EnvironmentSubject::rulesRoot,
         "",
         {},
         "not a folder",
         {}},
        {"no profile",
         [](auto& t) {
             fs::create_directories(t.root / ".hidden");
             t.write("notes.toml", "");
         },
         EnvironmentSubject::activeProfile,
         "",
         {},
         "holds no profile",
         {}},
        {"root state not TOML",
         [](auto& t) {
             t.scaffold();
             t.write("state.toml", "\n[profile\nactive = \"Default\"\n");
         },
         EnvironmentSubject::rootState, "state.toml", 2, "", "Default"},
        {"root state not UTF-8",
         [](auto& t) {
             t.scaffold();
             t.write("state.toml", "active = \"\xff\"\n");
         },
         EnvironmentSubject::rootState,
         "state.toml",
         {},
         "not valid UTF-8",
         "Default"},
        {"active profile missing",
         [](auto& t) {
             t.scaffold();
             fs::create_directories(t.root / "Work");
             t.write("state.toml", "\n[profile]\nactive = \"work\"\n");
         },
         EnvironmentSubject::activeProfile, "state.toml", 3, "the profile \"work\" does not exist; \"Default\" is used",
         "Default"},
        {"active name not a profile name",
         [](auto& t) {
             t.scaffold();
             t.write("state.toml", "[profile]\nactive = \".hidden\"\n");
         },
         EnvironmentSubject::activeProfile, "state.toml", 2, "not a valid profile name", "Default"},
        {"general flag not a boolean",
         [](auto& t) {
             t.scaffold();
             t.write("Default/state.toml", "[general_rules]\n\nlogging = \"no\"\n");
         },
         EnvironmentSubject::profileState, "Default/state.toml", 3,
         "\"logging\" in [general_rules] must be true or false", "Default"},
        {"general_rules not a table",
         [](auto& t) {
             t.scaffold();
             t.write("Default/state.toml", "general_rules = 5\n");
         },
         EnvironmentSubject::profileState, "Default/state.toml", 1, "must be a table", "Default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        const Diagnostics d = diagnose(root);
        ASSERT_TRUE(d.environmentIssue) << describe(d);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.environmentIssue->subject, c.subject);
        EXPECT_EQ(fs::path(d.environmentIssue->path), c.path.empty() ? root : root / c.path);
        EXPECT_EQ(d.environmentIssue->line, c.line);
        EXPECT_EQ(d.environmentIssue->column.has_value(), c.line.has_value());
        EXPECT_NE(d.environmentIssue->message.find(c.messagePart), std::string::npos) << d.environmentIssue->message;
        EXPECT_EQ(d.activeProfile, c.activeProfile);
        EXPECT_EQ(diagnoseEnvironment(root), d.environmentIssue);
    }
}

TEST_F(RulesFolderTest, LenientStateValuesAreNoIssue)
{
    scaffold();
    // Wrong values outside [general_rules] read as absent; unknown keys are ignored.
    write("state.toml", "extra = 1\n[profile]\nactive = \"Default\"\nother = true\n");
    write("Default/state.toml", "[general_rules]\nlogging = false\n[rulesets]\norder = \"Examples\"\n");
    write("Default/Examples/state.toml", "[ruleset]\nenabled = 3\ndisabled_rules = [\"a\", \"\", \"a\"]\nx = 1\n");
    const Diagnostics d = diagnose(root);
    EXPECT_TRUE(d.ok) << describe(d);
}

TEST_F(RulesFolderTest, RuleIssuesComeInTheOrderRulesApplyWithTheirPositions)
{
    scaffold();
    write("Default/logging.toml", "log = true\npolicy_override = 1\n");
    write("Default/dns_override.toml", "[override]\n\"a.example.com\" = \"not an address\"\n");
    write("Default/state.toml", "[rulesets]\norder = [\"Zeta\", \"Examples\"]\n");
    write("Default/Zeta/state.toml", "[ruleset\n");
    write("Default/Zeta/Broken.TOML", "[[action]]\nhide = true\nblock = true\n");
    write("Default/Zeta/notes.txt", "not a rule");
    write("Default/Examples/state.toml", "[ruleset]\norder = [\"Welcome\", \"B\"]\n");
    write("Default/Examples/A.toml", "[match]\nhost = 1\n");
    write("Default/Examples/B.toml", "description = [\n");
    fs::create_directories(root / "Default" / ".hidden-set");
    write("Default/.hidden-set/X.toml", "nonsense = nonsense");

    const Diagnostics d = diagnose(root);
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.environmentIssue);
    ASSERT_EQ(d.ruleIssues.size(), 6u) << describe(d);
    // General files in their fixed order, then rule sets in the stored
    // order, rules in theirs and then by name.
    const auto& dns = d.ruleIssues[0];
    EXPECT_EQ(dns.subject, RuleIssueSubject::generalRule);
    EXPECT_EQ(dns.rule, "dns_override");
    EXPECT_EQ(dns.line, 2u);
    EXPECT_EQ(dns.path, (root / "Default" / "dns_override.toml").string());
    EXPECT_EQ(d.ruleIssues[1].rule, "logging");
    EXPECT_EQ(d.ruleIssues[1].line, 2u);
    EXPECT_EQ(d.ruleIssues[1].column, 19u);

    const auto& zetaState = d.ruleIssues[2];
    EXPECT_EQ(zetaState.subject, RuleIssueSubject::rulesetState);
    EXPECT_EQ(zetaState.ruleset, "Zeta");
    EXPECT_FALSE(zetaState.rule);
    EXPECT_EQ(zetaState.path, (root / "Default" / "Zeta" / "state.toml").string());
    EXPECT_EQ(zetaState.line, 1u);

    // A rule set whose state cannot be read still takes part.
    const auto& broken = d.ruleIssues[3];
    EXPECT_EQ(broken.subject, RuleIssueSubject::standaloneRule);
    EXPECT_EQ(broken.ruleset, "Zeta");
    EXPECT_EQ(broken.rule, "Broken");
    EXPECT_EQ(broken.path, (root / "Default" / "Zeta" / "Broken.TOML").string());
    EXPECT_NE(broken.message.find("one action"), std::string::npos) << broken.message;

    EXPECT_EQ(d.ruleIssues[4].rule, "B"); // B is in the stored order, A is not
    EXPECT_EQ(d.ruleIssues[4].line, 1u);
    EXPECT_EQ(d.ruleIssues[5].rule, "A");
    EXPECT_EQ(d.ruleIssues[5].line, 2u);
    EXPECT_EQ(d.ruleIssues[5].column, 8u);
}

TEST_F(RulesFolderTest, WhatDoesNotTakePartIsNotChecked)
{
    scaffold();
    write("Default/state.toml", "[general_rules]\nlogging = false\n");
    write("Default/logging.toml", "broken = [\n");
    write("Default/Off/state.toml", "[ruleset]\nenabled = false\n");
    write("Default/Off/Bad.toml", "broken = [\n");
    write("Default/Examples/state.toml", "[ruleset]\ndisabled_rules = [\"Bad\"]\n");
    write("Default/Examples/Bad.toml", "broken = [\n");
    write("Default/Examples/Linked.toml.txt", "broken = [\n");
    fs::remove(root / "Default" / "certificates.toml"); // a missing general file is empty
    write("Other/Set/Bad.toml", "broken = [\n");        // not the active profile
    // Links are never rule sets or rules, even to enabled ones with broken rules.
    write("../outside/Set/Bad.toml", "broken = [\n");
    fs::create_directory_symlink(base / "outside" / "Set", root / "Default" / "Linked");
    fs::create_symlink(base / "outside" / "Set" / "Bad.toml", root / "Default" / "Examples" / "Link.toml");

    const Diagnostics d = diagnose(root);
    EXPECT_TRUE(d.ok) << describe(d);
}

TEST_F(RulesFolderTest, HostileFilesAreReportedNotFollowed)
{
    scaffold();
    // A key of 200,000 parts would take toml++ 200,000 frames deep.
    std::string deep = "a";
    for (int i = 0; i < 200000; ++i)
        deep += ".a";
    write("state.toml", deep + " = 1\n");
    write("Default/Examples/Deep.toml", "# a comment with ... dots\ndescription = \"a.b.c\"\n" + deep + " = 1\n");
    // Bigger than any rule file has reason to be, and not a file at all.
    write("Default/content_mapping.toml", std::string(16 * 1024 * 1024 + 1, '#'));
    fs::remove(root / "Default" / "dns_override.toml");
    ASSERT_EQ(mkfifo((root / "Default" / "dns_override.toml").c_str(), 0600), 0);

    Diagnostics d = diagnose(root);
    ASSERT_TRUE(d.environmentIssue);
    EXPECT_EQ(d.environmentIssue->subject, EnvironmentSubject::rootState);
    EXPECT_EQ(d.environmentIssue->message, "a key has more than 64 parts");
    EXPECT_EQ(d.environmentIssue->line, 1u);
    ASSERT_EQ(d.ruleIssues.size(), 3u) << describe(d);
    EXPECT_EQ(d.ruleIssues[0].rule, "dns_override");
    EXPECT_EQ(d.ruleIssues[0].message, "is not a regular file");
    EXPECT_EQ(d.ruleIssues[1].rule, "content_mapping");
    EXPECT_EQ(d.ruleIssues[1].message, "is larger than 16 MiB");
    EXPECT_EQ(d.ruleIssues[2].rule, "Deep");
    EXPECT_EQ(d.ruleIssues[2].line, 3u);
    EXPECT_FALSE(repair(root, RepairScope::scaffold)); // no crash at start-up either

    // Keys of a few parts are fine.
    EXPECT_TRUE(checkRuleFileText(RuleFileKind::rule, "[match]\nhost.x.y.z = 1\n").size() == 1u);

    // Names that are not UTF-8 name nothing, so a repair settles at once.
    TearDown();
    SetUp();
    fs::create_directories(root / "\xff bad");
    EXPECT_EQ(diagnose(root).environmentIssue->message, "the rules folder holds no profile");
    EXPECT_TRUE(repair(root, RepairScope::environment));
    EXPECT_FALSE(repair(root, RepairScope::environment));
    EXPECT_TRUE(diagnose(root).ok) << describe(diagnose(root));
}

TEST_F(RulesFolderTest, OneFilePerRuleAndAFewThousandProblemsAtMost)
{
    scaffold();
    // Two files that differ only in the extension's case: ".toml" is the rule.
    write("Default/Examples/A.toml", "broken = [\n");
    write("Default/Examples/A.TOML", "also broken = [\n");
    Diagnostics d = diagnose(root);
    ASSERT_EQ(d.ruleIssues.size(), 1u) << describe(d);
    EXPECT_EQ(d.ruleIssues[0].path, (root / "Default" / "Examples" / "A.toml").string());

    std::string many;
    for (int i = 0; i < 60; ++i)
        many += "unknown_" + std::to_string(i) + " = 1\n";
    for (int i = 0; i < 25; ++i)
        write("Default/Examples/R" + std::to_string(i) + ".toml", many);
    d = diagnose(root);
    EXPECT_EQ(d.ruleIssues.size(), 1000u);
}

TEST_F(RulesFolderTest, RuleFileProblemsAreFoundWhereTheyStand)
{
    struct Case {
        RuleFileKind kind;
        std::string text;
        size_t line;
        std::string messagePart;
    };
    const std::vector<Case> cases = {
        {RuleFileKind::rule, "[[action]]\nset_port = { value = 70000 }\n", 2, "a port from 1 to 65535"},
        {RuleFileKind::rule, "[[action]]\nset_colour = { value = 1 }\n", 2, "unknown action \"set_colour\""},
        {RuleFileKind::rule, "[[action]]\nset_request_header = { name = \"X\" }\n", 2, "\"value\" is missing"},
        {RuleFileKind::rule, "[[action]]\ndelay = { ms = 5, phase = \"later\" }\n", 2, "\"request\" or \"response\""},
        {RuleFileKind::rule, "[[action]]\nrespond = { status = 200, colour = 1 }\n", 2, "unknown field \"colour\""},
        {RuleFileKind::rule, "[[action]]\nreplace_in_body_regex = { pattern = \"(\", replacement = \"\" }\n", 2,
         "invalid regular expression"},
        {RuleFileKind::rule, "[match]\nurl = [\"ok\", \"re:[a-\"]\n", 2, "invalid regular expression \"re:[a-\""},
        {RuleFileKind::rule, "[match]\nclient = [\"10.0.0.0/33\"]\n", 2, "not an IP address or subnet"},
        {RuleFileKind::rule, "[match]\nport = 80\n", 2, "unknown match field \"port\""},
        {RuleFileKind::rule, "description = \"x\"\nmatch = \"everything\"\n", 2, "must be a table"},
        {RuleFileKind::rule, "descripton = \"typo\"\n", 1, "unknown key \"descripton\""},
        {RuleFileKind::rule, "[[action]]\nhide = \"yes\"\n", 2, "must be true or false"},
        {RuleFileKind::certificates, "[validate]\nignore = \"example.com\"\n", 2, "must be a list of texts"},
        {RuleFileKind::certificates, "[validate_client.\"300.1.1.1\"]\nignore = []\n", 1, "not an IP address"},
        {RuleFileKind::decryption, "[decrypt]\ninclude = [\"*\"]\nexlude = []\n", 3, "unknown key \"exlude\""},
        {RuleFileKind::dnsOverride, "[override_app.\"re:(\"]\n\"a\" = \"::1\"\n", 1, "invalid regular expression"},
        {RuleFileKind::contentMapping, "[mapping]\n\"*\" = { request = 1 }\n", 2,
         "\"request\" must name a content kind"},
        {RuleFileKind::logging, "log = true\n[[policy]]\nmatch = { host = \"a\" }\n", 2, "needs \"log\""},
        {RuleFileKind::logging, "log = true\n[[policy]]\nlog = false\nmatch = { hots = \"a\" }\n", 4,
         "unknown match field \"hots\""},
        {RuleFileKind::rule, "a = \"unterminated\n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problems = checkRuleFileText(c.kind, c.text);
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].line, c.line);
        EXPECT_TRUE(problems[0].column.has_value());
        EXPECT_NE(problems[0].message.find(c.messagePart), std::string::npos) << problems[0].message;
    }
}

// A rule's status is a final one, as set_status applies it (a 1xx is no
// answer), and a delay at most a day; the compiler refuses what the check
// does, so a book made without the check holds neither.
TEST_F(RulesFolderTest, StatusesAreFinalAndDelaysAtMostADay)
{
    struct Case {
        std::string action;
        std::string problem; // "" when the action is fine
    };
    const Case cases[] = {
        {"respond = { status = 101 }", "\"status\" must be a final status code from 200 to 999"},
        {"respond = { status = 199 }", "\"status\" must be a final status code from 200 to 999"},
        {"respond = { status = 1000 }", "\"status\" must be a final status code from 200 to 999"},
        {"respond = { status = 200 }", ""},
        {"map_local = { path = \"/srv/www\", status = 100 }", "\"status\" must be a final status code from 200 to 999"},
        {"map_local = { path = \"/srv/www\", status = 999 }", ""},
        {"set_status = { code = 103 }", "\"code\" must be a final status code from 200 to 999"},
        {"delay = { ms = 86400001 }", "\"ms\" must be from 0 to 86400000 milliseconds (one day)"},
        {"delay = { ms = 9223372036854775807 }", "\"ms\" must be from 0 to 86400000 milliseconds (one day)"},
        {"delay = { ms = -1 }", "\"ms\" must be from 0 to 86400000 milliseconds (one day)"},
        {"delay = { ms = 86400000, phase = \"request\" }", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::string text = "[[action]]\n" + c.action + "\n";
        const auto problems = checkRuleFileText(RuleFileKind::rule, text);
        auto parsed = parseTomlText(text);
        ASSERT_TRUE(std::holds_alternative<toml::table>(parsed));
        const toml::table& table = std::get<toml::table>(parsed);
        if (c.problem.empty()) {
            EXPECT_TRUE(problems.empty()) << problems[0].message;
            EXPECT_EQ(compileRule(table, "Set", "Rule").actions.size(), 1u);
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].message.find(c.problem), std::string::npos) << problems[0].message;
        EXPECT_THROW(compileRule(table, "Set", "Rule"), ostra::EngineFailure);
    }
}

TEST_F(RulesFolderTest, ManyProblemsComeInFileOrderAndAreCapped)
{
    std::string text;
    for (int i = 0; i < 80; ++i)
        text += "[[action]]\nzz_unknown_" + std::to_string(100 + i) + " = true\n";
    text = "description = 5\n" + text;
    const auto problems = checkRuleFileText(RuleFileKind::rule, text);
    ASSERT_EQ(problems.size(), 50u);
    EXPECT_EQ(problems[0].line, 1u);
    for (size_t i = 1; i < problems.size(); ++i)
        EXPECT_LT(problems[i - 1].line, problems[i].line);
}

TEST_F(RulesFolderTest, ScaffoldCreatesOnlyWhatIsMissing)
{
    // A broken root state file is the user's to mend: the scaffold adds the
    // profile but leaves the file alone.
    write("state.toml", "[profile\n");
    write("Default", "a file in the way");
    EXPECT_TRUE(repair(root, RepairScope::scaffold));
    EXPECT_TRUE(fs::is_directory(root / "Default 2"));
    EXPECT_EQ(read("state.toml"), "[profile\n");
    EXPECT_EQ(read("Default"), "a file in the way");

    // A folder with profiles and no root state is complete as it is.
    TearDown();
    SetUp();
    fs::create_directories(root / "Work");
    EXPECT_FALSE(repair(root, RepairScope::scaffold));
    EXPECT_FALSE(fs::exists(root / "state.toml"));
}

TEST_F(RulesFolderTest, EnvironmentRepairMendsWhatTheDiagnosisReportsAndKeepsTheOldFiles)
{
    scaffold();
    fs::create_directories(root / "Alpha" / "Set B");
    fs::create_directories(root / "Alpha" / "Set A");
    write("state.toml", "[profile\n");
    write("state.toml.broken", "an older backup");
    write("Alpha/state.toml", "[general_rules]\nlogging = 1\n");
    write("Alpha/Set A/Rule.toml", "broken = [\n"); // rule files are the user's

    EXPECT_TRUE(repair(root, RepairScope::environment));
    EXPECT_EQ(read("state.toml.broken"), "an older backup");
    EXPECT_EQ(read("state.toml.broken 2"), "[profile\n");
    EXPECT_EQ(read("state.toml"), "\n[profile]\nactive = \"Alpha\"\n");
    EXPECT_EQ(read("Alpha/state.toml.broken"), "[general_rules]\nlogging = 1\n");
    EXPECT_NE(read("Alpha/state.toml").find("order = [\"Set A\", \"Set B\"]"), std::string::npos);
    EXPECT_EQ(read("Alpha/Set A/Rule.toml"), "broken = [\n");

    const Diagnostics d = diagnose(root);
    EXPECT_FALSE(d.environmentIssue) << describe(d);
    EXPECT_EQ(d.activeProfile, "Alpha");
    ASSERT_EQ(d.ruleIssues.size(), 1u);
    EXPECT_FALSE(repair(root, RepairScope::environment));

    // What can still be read of a broken profile state is kept.
    write("Alpha/state.toml",
          "[general_rules]\ncertificates = false\nlogging = \"no\"\n[rulesets]\norder = [\"Set B\"]\n");
    EXPECT_TRUE(repair(root, RepairScope::environment));
    EXPECT_EQ(read("Alpha/state.toml"), "\n[general_rules]\ncertificates = false\ndecryption = true\n"
                                        "dns_override = true\nlogging = true\ncontent_mapping = true\n\n"
                                        "[rulesets]\norder = [\"Set B\"]\n");

    // A state file may be a link to one kept elsewhere.
    write("../elsewhere.toml", "[profile]\nactive = \"Alpha\"\n");
    fs::remove(root / "state.toml");
    fs::create_symlink(base / "elsewhere.toml", root / "state.toml");
    EXPECT_FALSE(diagnose(root).environmentIssue);
    EXPECT_FALSE(repair(root, RepairScope::environment));
    EXPECT_TRUE(fs::is_symlink(root / "state.toml"));

    // A name that is no profile is replaced by the first profile.
    write("state.toml", "[profile]\nactive = \"Gone\"\n");
    EXPECT_TRUE(repair(root, RepairScope::environment));
    EXPECT_EQ(read("state.toml"), "\n[profile]\nactive = \"Alpha\"\n");
}

TEST_F(RulesFolderTest, TheCFunctionsCarryTextsPositionsAndFailures)
{
    // A root with spaces and letters beyond ASCII, as a plain path.
    root = base / "my rules ü";
    write("Prófile/Set/Rule.toml", "[match]\nhost = 1\n");
    write("state.toml", "[profile]\nactive = \"Prófile\"\n");

    ostra_rules_diagnostics* d = ostra_rules_diagnose_active_profile(root.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d->active_profile.ptr), d->active_profile.len), "Prófile");
    EXPECT_EQ(d->env_issue, nullptr);
    ASSERT_EQ(d->rule_issues.len, 1u);
    const auto& issue = d->rule_issues.ptr[0];
    EXPECT_EQ(issue.subject, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(issue.ruleset.ptr), issue.ruleset.len), "Set");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(issue.path.ptr), issue.path.len),
              (root / "Prófile" / "Set" / "Rule.toml").string());
    EXPECT_TRUE(issue.line.present);
    EXPECT_EQ(issue.line.value, 2u);
    ostra_rules_diagnostics_free(d);
    EXPECT_EQ(ostra_rules_diagnose_environment_issue(root.c_str()), nullptr);

    ostra_rules_diagnostic_environment_issue* env = ostra_rules_diagnose_environment_issue((base / "none").c_str());
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->subject, 0u);
    EXPECT_FALSE(env->line.present);
    ostra_rules_diagnostic_environment_issue_free(env);

    // A repair that cannot succeed says why; an unknown scope is refused.
    write("plain-file", "x");
    for (uint32_t scope : {0u, 7u}) {
        ostra_error* err = nullptr;
        const auto result = ostra_rules_repair_filesystem((root / "plain-file").c_str(), scope, &err);
        ASSERT_NE(err, nullptr);
        EXPECT_FALSE(result.changed);
        ostra_boxed_str message = ostra_error_msg(err);
        EXPECT_NE(std::string(message.ptr, message.len).find("Cannot repair the rules folder"), std::string::npos);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
    }
}
