#include "rules/RulesStateFiles.h"
#include "rules_window/model/RulesMetadataRecovery.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using testing::RulesRoot;

TEST(RulesMetadataRecoveryTest, TheFailingFileIsTheIssuesOrTheMetadataErrors)
{
    const fs::path file = "/r/P/state.toml";
    EXPECT_EQ(failingMetadataFile(RulesMetadataIssue {RulesMetadataIssue::Kind::invalid, file, QStringLiteral("x")}),
              file);
    EXPECT_EQ(failingMetadataFile(std::make_exception_ptr(RulesError::metadataUnreadable(file, QStringLiteral("x")))),
              file);
    EXPECT_EQ(failingMetadataFile(std::make_exception_ptr(RulesError::profileNotFound(QStringLiteral("P")))),
              std::nullopt);
    EXPECT_EQ(failingMetadataFile(std::make_exception_ptr(std::runtime_error("other"))), std::nullopt);
}

TEST(RulesMetadataRecoveryTest, StateFilesAreKnownByTheirPlaceAlsoThroughALink)
{
    RulesRoot root;
    root.makeProfile(QStringLiteral("P"));
    const fs::path linked = root.dir.path() / "linked";
    fs::create_directory_symlink(root.root, linked);
    struct Case {
        fs::path file;
        std::optional<RulesStateFileKind> kind;
    };
    const Case cases[] = {
        {root.root / "state.toml", RulesStateFileKind::root},
        {linked / "state.toml", RulesStateFileKind::root},
        {linked / "P" / "state.toml", RulesStateFileKind::profile},
        {root.root / "P" / "Examples" / "state.toml", RulesStateFileKind::ruleSet},
        {root.root / "P" / "logging.toml", std::nullopt},
        {root.dir.path() / "state.toml", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stateFileKind(c.file, root.root), c.kind) << c.file;
    EXPECT_TRUE(isSameRealPath(linked / "state.toml", root.root / "state.toml"));
    EXPECT_FALSE(isSameRealPath(linked / "P" / "state.toml", root.root / "state.toml"));
}

TEST(RulesMetadataRecoveryTest, OnlyTheDamagedFileIsResetAndItGoesToTheTrash)
{
    RulesRoot root;
    root.makeProfile(QStringLiteral("P"));
    RulesRoot::replace(root.profile("P") / "Mine" / "r.toml", "r = 1\n");
    const fs::path state = root.profile("P") / "Examples" / "state.toml";
    RulesRoot::replace(state, "[ruleset\n");
    resetStateFile(state, root.root, root.remover());
    EXPECT_EQ(readRuleSetState(root.profile("P") / "Examples"), RuleSetState {});
    EXPECT_EQ(RulesRoot::read(root.trash / "1" / "state.toml"), "[ruleset\n");
    EXPECT_TRUE(fs::exists(root.profile("P") / "Mine" / "r.toml")) << "nothing else changes";

    RulesRoot::replace(root.profile("P") / "state.toml", "[general_rules]\nlogging = 1\n");
    resetStateFile(root.profile("P") / "state.toml", root.root, root.remover());
    EXPECT_EQ(readProfileState(root.profile("P")), RulesGeneralState {});

    const fs::path foreign = root.dir.path() / "state.toml";
    RulesRoot::replace(foreign, "[x\n");
    EXPECT_EQ(testing::rulesErrorKind([&] { resetStateFile(foreign, root.root, root.remover()); }),
              RulesError::Kind::documentNotFound);
    EXPECT_EQ(RulesRoot::read(foreign), "[x\n");
}

} // namespace
} // namespace vardun
