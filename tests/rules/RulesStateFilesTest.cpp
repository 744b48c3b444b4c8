#include "rules/RulesError.h"
#include "rules/RulesStateFiles.h"
#include "toml/TOMLDecoder.h"
#include "tests/rules/RulesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vardun {
namespace {

using testing::readText;
using testing::TemporaryDirectory;
using testing::writeText;

TEST(RulesStateFiles, ProfileStateDecodingIsLenientButForGeneralRules)
{
    struct Case {
        const char* text;
        const char* error; // the decoder's own text; null: decodes
        bool logging;
        QStringList order;
    };
    const Case cases[] = {
        {"", nullptr, true, {}},
        {"[general_rules]\nlogging = false\n", nullptr, false, {}},
        {"[general_rules]\nlogging = \"no\"\n",
         "Type mismatch at 'general_rules.logging': Expected Bool, found string",
         true,
         {}},
        {"general_rules = 3\n", "Type mismatch at 'general_rules': Expected table, found integer", true, {}},
        {"[rulesets]\norder = \"Examples\"\n", nullptr, true, {}},
        {"[rulesets]\norder = [\"b\", \"\", \"b\", \"a\"]\n", nullptr, true, {"b", "a"}},
        {"[rulesets]\norder = [\"b\", 1]\n", nullptr, true, {}},
        {"rulesets = 1\nother = 2\n", nullptr, true, {}},
        {"[general_rules\n", "Invalid TOML syntax at line 1, column 15: ", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.error) {
            QString description;
            try {
                decodeProfileState(QString::fromUtf8(c.text));
            } catch (const DecodingError& error) {
                description = error.description();
            } catch (const TOMLDecodingError& error) {
                description = error.description();
            }
            EXPECT_TRUE(description.startsWith(QString::fromUtf8(c.error))) << description.toStdString();
            continue;
        }
        const RulesGeneralState state = decodeProfileState(QString::fromUtf8(c.text));
        EXPECT_EQ(state.loggingEnabled, c.logging);
        EXPECT_TRUE(state.certificatesEnabled && state.decryptionEnabled && state.dnsOverrideEnabled
                    && state.contentMappingEnabled);
        EXPECT_EQ(state.ruleSetOrder, c.order);
    }
}

TEST(RulesStateFiles, RuleSetAndRootStatesTakeWhatTheyFind)
{
    const RuleSetState ruleSet = decodeRuleSetState(QStringLiteral(
        "[ruleset]\nenabled = 1\ndisabled_rules = [\"a\", \"\", \"a\", \"b\"]\norder = [\"b\", \"b\", \"a\"]\nx = 1\n"));
    EXPECT_TRUE(ruleSet.isEnabled);
    EXPECT_EQ(ruleSet.disabledRuleNames, (QSet<QString> {"a", "b"}));
    EXPECT_EQ(ruleSet.ruleOrder, (QStringList {"b", "a"}));
    EXPECT_FALSE(decodeRuleSetState(QStringLiteral("[ruleset]\nenabled = false\n")).isEnabled);
    EXPECT_EQ(decodeRuleSetState(QStringLiteral("ruleset = \"x\"\n")), RuleSetState {});

    EXPECT_EQ(decodeActiveProfileName(QStringLiteral("[profile]\nactive = \"Work\"\n")), QStringLiteral("Work"));
    EXPECT_EQ(decodeActiveProfileName(QStringLiteral("[profile]\nactive = \"\"\n")), std::nullopt);
    EXPECT_EQ(decodeActiveProfileName(QStringLiteral("[profile]\n")), std::nullopt);
    EXPECT_EQ(decodeActiveProfileName(QStringLiteral("profile = 1\n")), std::nullopt);
    EXPECT_THROW(decodeActiveProfileName(QStringLiteral("[profile\n")), TOMLDecodingError);
}

TEST(RulesStateFiles, ReadingFilesMissingUnreadableAndInvalid)
{
    TemporaryDirectory dir;
    EXPECT_EQ(readProfileState(dir.path()), RulesGeneralState {});
    EXPECT_EQ(readRuleSetState(dir.path() / "gone"), RuleSetState {});

    const auto file = dir.path() / "state.toml";
    writeText(file, "[general_rules]\nlogging = false\n");
    EXPECT_FALSE(readProfileState(dir.path()).loggingEnabled);

    writeText(file, "\xff\xfe[ruleset]\n");
    try {
        readRuleSetState(dir.path());
        FAIL();
    } catch (const RulesError& error) {
        EXPECT_EQ(error.kind(), RulesError::Kind::metadataUnreadable);
        EXPECT_TRUE(error.localizedDescription().startsWith(QStringLiteral("Unable to read metadata at ")
                                                            + pathText(file) + QStringLiteral(": ")));
    }
    writeText(file, "[ruleset\n");
    try {
        readRuleSetState(dir.path());
        FAIL();
    } catch (const RulesError& error) {
        EXPECT_EQ(error.kind(), RulesError::Kind::metadataInvalid);
        // The decoder's own text says where and what.
        EXPECT_TRUE(
            error.localizedDescription().startsWith(QStringLiteral("Invalid metadata at ") + pathText(file)
                                                    + QStringLiteral(": Invalid TOML syntax at line 1, column ")));
    }
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    EXPECT_THROW(readProfileState(dir.path()), RulesError);
}

// Only a regular file within the decoder's size limit is read: a FIFO would
// block the reader, a device or a huge file would be read to its end first.
TEST(RulesStateFiles, OnlyARegularFileWithinTheLimitIsRead)
{
    namespace fs = std::filesystem;
    constexpr std::uintmax_t limit = 10 * 1024 * 1024;
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make; // false: cannot be made here (mknod wants root)
        std::optional<RulesError::Kind> error;
        const char* description; // how the failure's own text begins
    };
    const Case cases[] = {
        {"a file at the limit",
         [](const fs::path& f) {
             writeText(f, std::string(limit, ' '));
             return true;
         },
         std::nullopt, ""},
        {"a file past the limit, left unread",
         [](const fs::path& f) {
             writeText(f, "");
             fs::resize_file(f, 64 * 1024 * 1024); // sparse
             return true;
         },
         RulesError::Kind::metadataInvalid, "Invalid data: Input exceeds maximum size of 10485760 bytes"},
        {"a symbolic link to a state file",
         [](const fs::path& f) {
             writeText(f.parent_path() / "real.toml", "[ruleset]\nenabled = false\n");
             fs::create_symlink("real.toml", f);
             return true;
         },
         RulesError::Kind::metadataUnreadable, "Cannot open "},
        {"a device that reads as empty",
         [](const fs::path& f) { return ::mknod(f.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         RulesError::Kind::metadataUnreadable, "Cannot read "},
        {"a folder", [](const fs::path& f) { return fs::create_directory(f); }, RulesError::Kind::metadataUnreadable,
         "Cannot read "},
        {"a FIFO without a writer", [](const fs::path& f) { return ::mkfifo(f.c_str(), 0600) == 0; },
         RulesError::Kind::metadataUnreadable, "Cannot read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const fs::path file = dir.path() / "state.toml";
        if (!c.make(file)) {
            std::cerr << "skipped (" << c.name << "): " << std::strerror(errno) << "\n";
            continue;
        }
        if (!c.error) {
            EXPECT_EQ(readRuleSetState(dir.path()), RuleSetState {});
            continue;
        }
        try {
            readRuleSetState(dir.path());
            ADD_FAILURE() << "read";
        } catch (const RulesError& error) {
            EXPECT_EQ(error.kind(), *c.error);
            EXPECT_EQ(error.subject(), pathText(file));
            EXPECT_TRUE(error.failureDescription().startsWith(QString::fromUtf8(c.description)))
                << error.failureDescription().toStdString();
        }
    }
}

TEST(RulesStateFiles, WrittenTexts)
{
    RulesGeneralState general;
    general.loggingEnabled = false;
    general.ruleSetOrder = {"Examples"};
    EXPECT_EQ(profileMetadataText(general).toStdString(),
              "\n[general_rules]\ncertificates = true\ndecryption = true\ndns_override = true\nlogging = false\n"
              "content_mapping = true\n\n[rulesets]\norder = [\"Examples\"]\n");
    general.ruleSetOrder = {""};
    EXPECT_TRUE(profileMetadataText(general).endsWith(QStringLiteral("\n[rulesets]\norder = []\n")));
    general.ruleSetOrder = {};
    EXPECT_FALSE(profileMetadataText(general).contains(QStringLiteral("rulesets")));

    EXPECT_EQ(ruleSetMetadataText(RuleSetState {}).toStdString(), "\n[ruleset]\nenabled = true\n");
    RuleSetState ruleSet;
    ruleSet.disabledRuleNames = {"b", "a", "B"};
    ruleSet.ruleOrder = {"x\"y", "x\"y", "é\t"};
    EXPECT_EQ(ruleSetMetadataText(ruleSet).toStdString(),
              "\n[ruleset]\nenabled = true\ndisabled_rules = [\"B\", \"a\", \"b\"]\norder = [\"x\\\"y\", \"é\\t\"]\n");

    EXPECT_EQ(rootMetadataText(QStringLiteral("Default")).toStdString(), "\n[profile]\nactive = \"Default\"\n");
    EXPECT_TRUE(rootMetadataText(QString()).isEmpty());
}

TEST(RulesStateFiles, WrittenTextsReadBackAsTheSameState)
{
    RulesGeneralState general;
    general.decryptionEnabled = false;
    general.ruleSetOrder = {"One", "Zwei \u00e9", "back\\slash", "ctl\x01"};
    EXPECT_EQ(decodeProfileState(profileMetadataText(general)), general);
    RuleSetState ruleSet {false, {"a", "q\"uote"}, {"z", "a"}};
    EXPECT_EQ(decodeRuleSetState(ruleSetMetadataText(ruleSet)), ruleSet);
    EXPECT_EQ(decodeActiveProfileName(rootMetadataText(QStringLiteral("Prof \"1\""))), QStringLiteral("Prof \"1\""));

    // A key the records do not name is read past, and a rewrite drops it.
    TemporaryDirectory dir;
    writeText(dir.path() / "state.toml", "[ruleset]\nenabled = false\ncolour = \"red\"\n");
    const RuleSetState read = readRuleSetState(dir.path());
    writeText(dir.path() / "state.toml", ruleSetMetadataText(read).toStdString());
    EXPECT_EQ(readText(dir.path() / "state.toml"), "\n[ruleset]\nenabled = false\n");
}

} // namespace
} // namespace vardun
