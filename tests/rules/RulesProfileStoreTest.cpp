#include "core/services/RulesDiagnostics.h"
#include "rules/RulesError.h"
#include "rules/RulesLibraryStore.h"
#include "rules/RulesProfileStore.h"
#include "tests/rules/RulesProfileStoreFixture.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::folderContents;
using testing::ProfileFolder;
using testing::readText;
using testing::rulesErrorOf;
using testing::TemporaryDirectory;
using testing::writeText;

struct TwoRulesRoots {
    TemporaryDirectory dir;
    fs::path engine = dir.path() / "engine";
    fs::path store = dir.path() / "store";
};

RulesDocumentWrite documentWrite(const fs::path& file, const char* content, bool overwrite = false)
{
    return {file, QString::fromUtf8(content), RuleFileRevision::of(file), overwrite};
}

TEST(RulesProfileStore, ANewProfileIsTheEnginesDefaultProfileByteForByte)
{
    TwoRulesRoots roots;
    // The engine's start-up repair makes "Default" in an empty folder.
    RulesFilesystemRepair::repair(QUrl::fromLocalFile(QString::fromStdString(roots.engine.string())),
                                  RulesFilesystemRepairScope::environment);
    RulesLibraryStore(roots.store).createProfile(QStringLiteral("Default"));
    EXPECT_EQ(folderContents(roots.store), folderContents(roots.engine));
    EXPECT_EQ(folderContents(roots.store).size(), 11u); // the root state, the profile and its nine items
    EXPECT_EQ(readText(roots.store / "Default" / "certificates.toml"),
              rulesGeneralRuleTemplate(RulesGeneralRuleID::certificates).toStdString());
    EXPECT_EQ(readText(roots.store / "Default" / "Examples" / "Welcome.toml"), rulesRuleTemplate().toStdString());
}

TEST(RulesProfileStore, TheTemplatesHaveTheirShape)
{
    struct Case {
        QString text;
        const char* firstLine;
        qsizetype lines;
        qsizetype bytes; // -1: holds domains of this platform
    };
    const Case cases[] = {
        {rulesGeneralRuleTemplate(RulesGeneralRuleID::certificates), "# Certificate validation", 38, 879},
        {rulesGeneralRuleTemplate(RulesGeneralRuleID::decryption), "# HTTPS decryption", 55, -1},
        {rulesGeneralRuleTemplate(RulesGeneralRuleID::dnsOverride), "# DNS override", 40, 1010},
        {rulesGeneralRuleTemplate(RulesGeneralRuleID::logging), "# Logging", 34, -1},
        {rulesGeneralRuleTemplate(RulesGeneralRuleID::contentMapping), "# Content mapping", 36, 1144},
        {rulesRuleTemplate(), "# Use this rule to match traffic and apply one or more actions.", 185, 4262},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        EXPECT_TRUE(c.text.startsWith(QString::fromUtf8(c.firstLine) + QLatin1Char('\n')));
        EXPECT_TRUE(c.text.endsWith(QLatin1Char('\n')));
        EXPECT_EQ(c.text.count(QLatin1Char('\n')), c.lines);
        if (c.bytes >= 0) {
            EXPECT_EQ(c.text.toUtf8().size(), c.bytes);
        }
    }
}

TEST(RulesProfileStore, WhichFilesAreDocuments)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.makeRule("Set", "Rule.TOML");
    folder.makeRule("Set", "Other.toml");
    fs::create_directory_symlink(folder.profile, folder.root / "Linked");

    // Accepted, and one file however its path is written.
    EXPECT_EQ(folder.store.validatedDocumentURL(folder.ruleSet("Set") / "Rule.TOML", false),
              folder.ruleSet("Set") / "Rule.TOML");
    EXPECT_EQ(folder.store.validatedDocumentURL(folder.root / "Linked" / "Set" / ".." / "Set" / "Other.toml", false),
              folder.ruleSet("Set") / "Other.toml");
    EXPECT_EQ(folder.store.validatedDocumentURL(folder.profile / "dns_override.toml", true),
              folder.profile / "dns_override.toml");
    EXPECT_EQ(folder.store.validatedDocumentURL(folder.ruleSet("Set") / "New.toml", true),
              folder.ruleSet("Set") / "New.toml");

    struct Case {
        fs::path url;
        bool forWriting;
        RulesError::Kind kind;
        QString subject;
    };
    const Case cases[] = {
        {folder.profile / "dns_override.toml", false, RulesError::Kind::documentNotFound, "/P/dns_override.toml"},
        {folder.profile / "Logging.toml", true, RulesError::Kind::documentNotFound, "/P/Logging.toml"},
        {folder.profile / "other.toml", true, RulesError::Kind::documentNotFound, "/P/other.toml"},
        {folder.ruleSet("Set") / "State.TOML", true, RulesError::Kind::documentNotFound, "/P/Set/State.TOML"},
        {folder.ruleSet("Set") / "notes.txt", true, RulesError::Kind::documentNotFound, "/P/Set/notes.txt"},
        {folder.ruleSet("Set") / "Deeper" / "Rule.toml", true, RulesError::Kind::documentNotFound,
         "/P/Set/Deeper/Rule.toml"},
        {folder.ruleSet("Missing") / "Rule.toml", true, RulesError::Kind::documentNotFound, "/P/Missing/Rule.toml"},
        {folder.ruleSet(".hidden") / "Rule.toml", true, RulesError::Kind::invalidRuleSetName, ".hidden"},
        {folder.ruleSet("Set") / ".x.toml", true, RulesError::Kind::invalidRuleName, ".x"},
        {folder.root / "Elsewhere.toml", true, RulesError::Kind::documentNotFound, "/Elsewhere.toml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.string());
        const auto error = rulesErrorOf([&] { folder.store.validatedDocumentURL(c.url, c.forWriting); });
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_TRUE(error.message.endsWith(c.subject)) << error.message.toStdString();
    }
    fs::create_symlink(folder.ruleSet("Set") / "Other.toml", folder.ruleSet("Set") / "Link.toml");
    EXPECT_EQ(rulesErrorOf([&] { folder.store.validatedDocumentURL(folder.ruleSet("Set") / "Link.toml", true); }).kind,
              RulesError::Kind::documentNotFound);
    EXPECT_EQ(rulesErrorOf([&] { RulesProfileStore(folder.root / "Gone").validatedDocumentURL("/x", true); }).kind,
              RulesError::Kind::rulesStorageDirectoryMissing);
}

TEST(RulesProfileStore, WritingDocumentsAllOrNone)
{
    ProfileFolder folder;
    folder.makeRuleSet("Set");
    folder.makeRule("Set", "A.toml", "a = 1\n");
    folder.makeRule("Set", "B.toml", "b = 1\n");
    const fs::path a = folder.ruleSet("Set") / "A.toml";
    const fs::path b = folder.ruleSet("Set") / "B.toml";
    const fs::path logging = folder.profile / "logging.toml";

    EXPECT_TRUE(folder.store.writeDocuments({}).empty());
    EXPECT_TRUE(RulesProfileStore(folder.root / "Gone").writeDocuments({}).empty());

    // A file that is not there yet is written only when asked to overwrite.
    EXPECT_EQ(rulesErrorOf([&] { folder.store.writeDocuments({documentWrite(logging, "log = false\n")}); }).kind,
              RulesError::Kind::fileChanged);
    const auto revisions = folder.store.writeDocuments(
        {documentWrite(a, "a = 2\n"), documentWrite(logging, "log = false\n", true)});
    EXPECT_EQ(readText(a), "a = 2\n");
    EXPECT_EQ(readText(logging), "log = false\n");
    EXPECT_EQ(revisions, (std::vector {RuleFileRevision::of(a), RuleFileRevision::of(logging)}));

    // The same file twice, once through "..": nothing is written.
    const auto twice = rulesErrorOf([&] {
        folder.store.writeDocuments(
            {documentWrite(a, "x\n"), documentWrite(folder.ruleSet("Set") / ".." / "Set" / "A.toml", "y\n")});
    });
    EXPECT_EQ(twice.kind, RulesError::Kind::duplicateDocumentWrite);
    EXPECT_EQ(twice.message,
              QStringLiteral("The same document was included more than once: ") + QString::fromStdString(a.string()));
    EXPECT_EQ(readText(a), "a = 2\n");

    // B changed on disk after it was read: neither A nor B is written.
    const RulesDocumentWrite staleB = documentWrite(b, "b = 2\n");
    writeText(b, "b = changed\n");
    const auto changed = rulesErrorOf([&] { folder.store.writeDocuments({documentWrite(a, "a = 3\n"), staleB}); });
    EXPECT_EQ(changed.kind, RulesError::Kind::fileChanged);
    EXPECT_EQ(changed.message, QStringLiteral("The file changed on disk: ") + QString::fromStdString(b.string()));
    EXPECT_EQ(readText(a), "a = 2\n");
    RulesDocumentWrite overwrite = staleB;
    overwrite.overwrite = true;
    folder.store.writeDocuments({overwrite});
    EXPECT_EQ(readText(b), "b = 2\n");

    // A file that vanished comes back only with overwrite, and only into its folder.
    RulesDocumentWrite vanished = documentWrite(b, "b = 3\n");
    fs::remove(b);
    EXPECT_EQ(rulesErrorOf([&] { folder.store.writeDocuments({vanished}); }).kind, RulesError::Kind::fileChanged);
    vanished.overwrite = true;
    folder.store.writeDocuments({vanished});
    EXPECT_EQ(readText(b), "b = 3\n");
    // Edited from no file while one has appeared meanwhile.
    EXPECT_EQ(rulesErrorOf([&] {
                  folder.store.writeDocuments({{a, QStringLiteral("y\n"), std::nullopt, false}});
              }).kind,
              RulesError::Kind::fileChanged);
    fs::remove_all(folder.ruleSet("Set"));
    vanished.overwrite = true;
    EXPECT_EQ(rulesErrorOf([&] { folder.store.writeDocuments({vanished}); }).kind, RulesError::Kind::documentNotFound);
}

} // namespace
} // namespace vardun
