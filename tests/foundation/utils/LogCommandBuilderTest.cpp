#include "foundation/utils/LogCommandBuilder.h"
#include "tests/support/Skips.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vardun {
namespace {

using Builder = LogCommandBuilder;
using Filter = LogCommandBuilder::CategoryFilter;
using Style = LogCommandBuilder::Style;
using Level = LogCommandBuilder::Level;

TEST(LogCommandBuilderTest, PredicatesQuoteAndNestTheFilters)
{
    struct Case {
        const char* name;
        Builder builder;
        std::optional<QString> predicate;
    };
    const Case cases[] = {
        {"subsystem quoted", Builder(QStringLiteral("a\"b\\c")), QStringLiteral(R"(subsystem == "a\"b\\c")")},
        {"exact", Builder().category(Filter::exact("A")), QStringLiteral(R"(category == "A")")},
        {"prefix", Builder().category(Filter::prefix("B")), QStringLiteral(R"(category BEGINSWITH "B")")},
        {"any of one", Builder().category(Filter::any(Filter::exact("A"))), QStringLiteral(R"(category == "A")")},
        {"any of two", Builder().category(Filter::any(Filter::exact("A"), Filter::prefix("B"))),
         QStringLiteral(R"((category == "A" OR category BEGINSWITH "B"))")},
        {"nested",
         Builder().category(Filter::all(Filter::any(Filter::exact("A"), Filter::exact("B")), Filter::prefix("C"))),
         QStringLiteral(R"(((category == "A" OR category == "B") AND category BEGINSWITH "C"))")},
        {"all of nothing", Builder().category(Filter::all()), std::nullopt},
        {"members giving nothing", Builder().category(Filter::any(Filter::all(), Filter::any())), std::nullopt},
        {"subsystem with an empty filter", Builder(QStringLiteral("s"), Filter::any()),
         QStringLiteral(R"(subsystem == "s")")},
        {"the rule logs", Builder(QStringLiteral("com.vardunapp.Vardun"), Filter::matching("Rules.*")),
         QStringLiteral(R"(subsystem == "com.vardunapp.Vardun" AND category BEGINSWITH "Rules.")")},
        {"style and level are no predicate", Builder().style(Style::json).level(Level::debug), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.builder.predicate(), c.predicate) << c.name;
}

TEST(LogCommandBuilderTest, PatternsEndingInAStarArePrefixes)
{
    const std::pair<QString, Filter> cases[] = {
        {"Rules.*", Filter::prefix("Rules.")},
        {"*", Filter::prefix("")},
        {"A**", Filter::prefix("A*")},
        {"", Filter::exact("")},
        {"Rules.Evaluation", Filter::exact("Rules.Evaluation")},
        {"*A", Filter::exact("*A")},
    };
    for (const auto& [pattern, filter] : cases)
        EXPECT_EQ(Filter::matching(pattern), filter) << pattern.toStdString();
}

TEST(LogCommandBuilderTest, StylesAndLevelsConvertOnlyFromTheirOwnTexts)
{
    for (auto style : allCases<Style>())
        EXPECT_EQ(fromRawValue<Style>(rawValue(style)), style);
    for (auto level : allCases<Level>())
        EXPECT_EQ(fromRawValue<Level>(rawValue(level)), level);
    EXPECT_EQ(rawValue(Style::default_), "default");
    EXPECT_EQ(rawValue(Level::default_), "default");
    EXPECT_EQ(fromRawValue<Style>("verbose"), std::nullopt);
    EXPECT_EQ(fromRawValue<Style>("JSON"), std::nullopt);
    EXPECT_EQ(fromRawValue<Level>("verbose"), std::nullopt);
    EXPECT_EQ(fromRawValue<Level>("Debug"), std::nullopt);
}

TEST(LogCommandBuilderTest, ReplacingAFieldLeavesTheOriginalAlone)
{
    const Builder original(QStringLiteral("s"), Filter::exact("A"), Style::compact, Level::info);
    EXPECT_EQ(original.subsystem(std::nullopt), Builder(std::nullopt, Filter::exact("A"), Style::compact, Level::info));
    EXPECT_EQ(original.category(std::nullopt), Builder(QStringLiteral("s"), std::nullopt, Style::compact, Level::info));
    EXPECT_EQ(original.style(Style::json), Builder(QStringLiteral("s"), Filter::exact("A"), Style::json, Level::info));
    EXPECT_EQ(original.level(std::nullopt), Builder(QStringLiteral("s"), Filter::exact("A"), Style::compact));
    EXPECT_EQ(original, Builder(QStringLiteral("s"), Filter::exact("A"), Style::compact, Level::info));
    EXPECT_NE(Filter::all(Filter::exact("A"), Filter::exact("B")), Filter::all(Filter::exact("B"), Filter::exact("A")));
    EXPECT_NE(Filter::all(Filter::exact("A")), Filter::any(Filter::exact("A")));
}

TEST(LogCommandBuilderTest, BuildsTheJournalctlCommandThatFollowsTheSameRecords)
{
    const QString start = QStringLiteral("journalctl --follow --lines=0");
    struct Case {
        const char* name;
        Builder builder;
        QString commandLine;
    };
    const Builder theRuleLogs(QStringLiteral("com.vardunapp.Vardun"), Filter::matching("Rules.*"), Style::compact,
                              Level::default_);
    const Case cases[] = {
        {"nothing set", Builder(), start},
        {"style default", Builder().style(Style::default_), start + " --output=short-precise"},
        {"style compact", Builder().style(Style::compact), start + " --output=short-iso-precise"},
        {"style json", Builder().style(Style::json), start + " --output=json-pretty"},
        {"style ndjson", Builder().style(Style::ndjson), start + " --output=json"},
        {"style syslog", Builder().style(Style::syslog), start + " --output=short"},
        {"level default", Builder().level(Level::default_), start + " --priority=notice"},
        {"level info", Builder().level(Level::info), start + " --priority=info"},
        {"level debug", Builder().level(Level::debug), start + " --priority=debug"},
        {"the rule logs", theRuleLogs,
         start
             + " --output=short-iso-precise --priority=notice VARDUN_SUBSYSTEM=com.vardunapp.Vardun"
               " VARDUN_CATEGORY_PREFIX=Rules."},
        {"one rule log", Builder(QStringLiteral("s"), Filter::matching("Rules.Load")),
         start + " VARDUN_SUBSYSTEM=s VARDUN_CATEGORY=Rules.Load"},
        {"subsystem with an empty filter", Builder(QStringLiteral("s"), Filter::all()), start + " VARDUN_SUBSYSTEM=s"},
        {"every category", Builder().category(Filter::matching("*")), start + " SYSLOG_IDENTIFIER=vardun"},
        {"every category of a subsystem", Builder(QStringLiteral("s"), Filter::matching("*")),
         start + " VARDUN_SUBSYSTEM=s"},
        // A prefix that does not end at a dot matches the category itself
        // and those below it.
        {"any of exact and prefix", Builder().category(Filter::any(Filter::exact("A"), Filter::prefix("B"))),
         start + " VARDUN_CATEGORY=A + VARDUN_CATEGORY=B + VARDUN_CATEGORY_PREFIX=B."},
        {"alternatives repeat the subsystem",
         Builder(QStringLiteral("s"), Filter::any(Filter::exact("A"), Filter::exact("B"), Filter::exact("A"))),
         start + " VARDUN_SUBSYSTEM=s VARDUN_CATEGORY=A + VARDUN_SUBSYSTEM=s VARDUN_CATEGORY=B"},
        {"all narrows a prefix to the exact categories under it",
         Builder(QStringLiteral("s"), Filter::all(Filter::any(Filter::exact("Rules.Load"), Filter::exact("Core")),
                                                  Filter::prefix("Rules."))),
         start + " VARDUN_SUBSYSTEM=s VARDUN_CATEGORY=Rules.Load"},
        {"all keeps the longer of two prefixes",
         Builder().category(Filter::all(Filter::prefix("R"), Filter::prefix("Rules."))),
         start + " VARDUN_CATEGORY_PREFIX=Rules."},
        {"all that nothing satisfies",
         Builder().category(Filter::all(Filter::any(Filter::exact("A"), Filter::exact("B")), Filter::prefix("C"))),
         start + " _VARDUN_NO_ENTRY=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.builder.build().commandLine(), c.commandLine) << c.name;

    const auto rules = theRuleLogs.build();
    EXPECT_EQ(rules.executable, "journalctl");
    EXPECT_EQ(rules.arguments.size(), 6);
}

// Values that a shell would otherwise expand, split or end the command at.
const QString kHostile[] = {
    QStringLiteral("two words"),
    QStringLiteral("it's"),
    QStringLiteral("\"double\""),
    QStringLiteral("$HOME $(touch /tmp/vardun-pwned) `id`"),
    QStringLiteral("line\nrm -rf ~"),
    QStringLiteral("; | & < > * ? [ ] # ~ ! { } \\"),
    QStringLiteral("''"),
    QStringLiteral("\t"),
    QString::fromUtf8("caf\xc3\xa9"),
};

TEST(LogCommandBuilderTest, QuotesEveryWordForAShell)
{
    EXPECT_EQ(shellQuoted("VARDUN_CATEGORY=Rules.Load"), "VARDUN_CATEGORY=Rules.Load");
    EXPECT_EQ(shellQuoted(""), "''");
    EXPECT_EQ(shellQuoted("it's $HOME"), R"('it'\''s $HOME')");
    EXPECT_EQ(Builder(QStringLiteral("a b\n$c")).build().commandLine(),
              "journalctl --follow --lines=0 'VARDUN_SUBSYSTEM=a b\n$c'");

    // The shell itself must read back exactly the words of the command.
    for (const auto& value : kHostile) {
        const auto command = Builder(value, Filter::any(Filter::exact(value), Filter::matching(value + "*"))).build();
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("set -- ") + command.commandLine()
                                                                          + QStringLiteral("; printf '%s\\0' \"$@\"")});
        ASSERT_TRUE(shell.waitForFinished(10000)) << value.toStdString();
        ASSERT_EQ(shell.exitCode(), 0) << value.toStdString();
        const QStringList words =
            QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\0'), Qt::SkipEmptyParts);
        EXPECT_EQ(words, QStringList {command.executable} + command.arguments) << value.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/vardun-pwned")));
}

// journalctl refuses a malformed match ("Failed to add match"); without
// --follow it reads what journal there is (none on CI) and ends.
TEST(LogCommandBuilderTest, JournalctlAcceptsTheMatches)
{
    const QString journalctl = QStandardPaths::findExecutable(QStringLiteral("journalctl"));
    if (journalctl.isEmpty())
        VARDUN_SKIP_BY_DESIGN() << "no journalctl";
    auto run = [&](QStringList arguments) {
        arguments.removeAll(QStringLiteral("--follow"));
        arguments.prepend(QStringLiteral("--no-pager"));
        QProcess process;
        process.start(journalctl, arguments);
        if (!process.waitForFinished(20000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    if (run({QStringLiteral("--lines=0")}) != 0)
        VARDUN_SKIP_BY_DESIGN() << "journalctl cannot read a journal here";
    ASSERT_NE(run({QStringLiteral("--lines=0"), QStringLiteral("not a field=1")}), 0);

    std::vector<Builder> builders {
        Builder(QStringLiteral("com.vardunapp.Vardun"), Filter::matching("Rules.*"), Style::compact, Level::default_),
        Builder()
            .category(Filter::any(Filter::exact("A"), Filter::prefix("B")))
            .style(Style::ndjson)
            .level(Level::debug),
        Builder().category(Filter::all(Filter::exact("A"), Filter::exact("B"))).style(Style::json).level(Level::info),
        Builder().category(Filter::matching("*")).style(Style::syslog),
        Builder().style(Style::default_),
    };
    for (const auto& value : kHostile)
        builders.push_back(Builder(value, Filter::any(Filter::exact(value), Filter::prefix(value))));
    for (const auto& builder : builders)
        EXPECT_EQ(run(builder.build().arguments), 0) << builder.build().commandLine().toStdString();
}

} // namespace
} // namespace vardun
