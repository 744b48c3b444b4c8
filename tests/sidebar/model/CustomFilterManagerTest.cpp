#include "sidebar/model/CustomFilterManager.h"

#include "filtering/FilterRule.h"
#include "foundation/utils/DomainError.h"
#include "platform/AtomicFile.h"
#include "tests/sidebar/model/SidebarModelTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun {
namespace {

namespace fs = std::filesystem;
using FilterList = CustomFilterManager::FilterList;

std::shared_ptr<FilterRule> named(const char* name)
{
    return std::make_shared<FilterRule>(QString::fromUtf8(name), FilterIcon(FilterIconColor::green, "leaf"));
}

QStringList names(const FilterList& list)
{
    QStringList out;
    for (const auto& rule : list)
        out << rule->name();
    return out;
}

void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path)
{
    return platform::readFile(path);
}

// Files kept aside beside the store's file.
std::vector<fs::path> keptAside(const fs::path& file)
{
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".broken-"))
            out.push_back(entry.path());
    return out;
}

class CustomFilterManagerTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory home;
    fs::path file = home.path() / "Vardun" / "Filters.json";
    CustomFilterManager store {file};
};

TEST_F(CustomFilterManagerTest, WithoutAFileTheDefaultFilterIsOfferedAndWrittenOnlyWithTheFirstChange)
{
    const auto loaded = store.load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0]->name(), QStringLiteral("My Custom"));
    EXPECT_EQ(loaded[0]->icon(), FilterIcon(FilterIconColor::purple, QStringLiteral("cat.fill")));
    EXPECT_FALSE(fs::exists(file));

    store.insert(named("Second"), 1);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(names(decodeFilterRules(QByteArray::fromStdString(readText(file)))),
              (QStringList {"My Custom", "Second"}));
    EXPECT_TRUE(keptAside(file).empty());
}

TEST_F(CustomFilterManagerTest, RoundTripThroughTheFileKeepsOrderIdsAndPlainSlashes)
{
    store.filtersSubject().send({named("a/b"), named("Two")});
    store.save();
    EXPECT_NE(readText(file).find("\"a/b\""), std::string::npos);

    CustomFilterManager reopened(file);
    const auto loaded = reopened.load();
    EXPECT_EQ(names(loaded), (QStringList {"a/b", "Two"}));
    EXPECT_EQ(loaded[0]->id(), store.filters()[0]->id());
    EXPECT_TRUE(loaded[1]->isSame(*store.filters()[1]));
}

TEST_F(CustomFilterManagerTest, ALoadedListIsNotReadAgain)
{
    store.filtersSubject().send({named("One")});
    store.save();
    ASSERT_EQ(names(store.load()), QStringList {"One"});
    fs::remove(file);
    EXPECT_EQ(names(store.load()), QStringList {"One"});
}

TEST_F(CustomFilterManagerTest, AnEmptyFileListStaysEmptyAndIsReadEachTime)
{
    writeText(file, "[]");
    EXPECT_TRUE(store.load().empty());
    store.insert(named("Later"), 0);
    store.deleteFilters(store.filters());
    EXPECT_EQ(decodeFilterRules(QByteArray::fromStdString(readText(file))).size(), 0u);

    CustomFilterManager reopened(file);
    EXPECT_TRUE(reopened.load().empty());
    EXPECT_TRUE(keptAside(file).empty());
}

TEST_F(CustomFilterManagerTest, InsertPlacesDeleteRemovesByIdAndSubscribersSeeEachList)
{
    store.filtersSubject().send({named("A"), named("B")});
    std::vector<QStringList> seen;
    auto subscription = store.filtersSubject().publisher().sink([&](const FilterList& l) { seen.push_back(names(l)); });
    seen.clear();

    store.insert(named("First"), 0);
    store.insert(named("Last"), 3);
    EXPECT_EQ(names(store.filters()), (QStringList {"First", "A", "B", "Last"}));

    // The same id with other contents still goes; strangers change nothing
    // but are published and written all the same.
    auto a = store.filters()[1]->clone();
    a->setID(store.filters()[1]->id());
    a->setName(QStringLiteral("renamed"));
    store.deleteFilters({a, store.filters()[3]});
    EXPECT_EQ(names(store.filters()), (QStringList {"First", "B"}));
    store.deleteFilters({named("Stranger")});
    EXPECT_EQ(names(store.filters()), (QStringList {"First", "B"}));
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(names(decodeFilterRules(QByteArray::fromStdString(readText(file)))), (QStringList {"First", "B"}));
}

TEST_F(CustomFilterManagerTest, AFailedWritePutsTheFormerListBack)
{
    // A file where the folder must be.
    writeText(home.path() / "Vardun", "not a folder");
    store.filtersSubject().send({named("A")});
    std::vector<QStringList> seen;
    auto subscription = store.filtersSubject().publisher().sink([&](const FilterList& l) { seen.push_back(names(l)); });
    seen.clear();

    try {
        store.insert(named("B"), 1);
        FAIL() << "the write should fail";
    } catch (const DomainError& e) {
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("URL already exists as a file."));
    }
    EXPECT_EQ(names(store.filters()), QStringList {"A"});
    EXPECT_EQ(seen, (std::vector<QStringList> {{"A", "B"}, {"A"}}));
    EXPECT_THROW(store.deleteFilters(store.filters()), DomainError);
    EXPECT_EQ(names(store.filters()), QStringList {"A"});
    EXPECT_THROW(store.save(), DomainError);
}

// Damaged files: what a read keeps, whether it throws, and that the file
// is kept aside at once, never written over.
TEST_F(CustomFilterManagerTest, DamagedFiles)
{
    const std::string good = encodeFilterRules({named("Good")}).toStdString();
    const std::string goodElement = good.substr(good.find('{'), good.rfind('}') - good.find('{') + 1);
    struct Case {
        const char* name;
        std::string contents;
        bool throws;
        QStringList kept;
        qsizetype skipped;
    };
    const Case cases[] = {
        {"not JSON", "{[", true, {}, 0},
        {"an object, not an array", "{\"name\": \"x\"}", true, {}, 0},
        {"one bad filter among good ones",
         "[" + goodElement + ", 42, {\"name\": 7}, " + goodElement + "]",
         false,
         {"Good", "Good"},
         2},
        {"only bad filters", "[\"x\"]", false, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        const fs::path path = folder.path() / "Filters.json";
        writeText(path, c.contents);
        CustomFilterManager damaged(path);
        if (c.throws) {
            EXPECT_ANY_THROW(damaged.load());
            EXPECT_TRUE(damaged.filters().empty());
        } else {
            EXPECT_EQ(names(damaged.load()), c.kept);
        }
        EXPECT_EQ(damaged.skippedFilters().size(), c.skipped);
        // Kept aside as it is read, what was read written in its place: the
        // user is told a path that holds it from now on.
        const auto damage = damaged.takeDamage();
        ASSERT_TRUE(damage);
        EXPECT_EQ(damage->wholeFile, c.throws);
        EXPECT_EQ(damage->problems.size(), c.throws ? 1 : c.skipped);
        const auto asideAtOnce = keptAside(path);
        ASSERT_EQ(asideAtOnce.size(), 1u);
        EXPECT_EQ(damage->keptAt, asideAtOnce[0]);
        EXPECT_EQ(readText(asideAtOnce[0]), c.contents);
        EXPECT_EQ(names(decodeFilterRules(QByteArray::fromStdString(readText(path)))), c.kept);
        EXPECT_FALSE(damaged.takeDamage()) << "handed out once";

        damaged.insert(named("New"), damaged.filters().size());
        const auto aside = keptAside(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readText(aside[0]), c.contents);
        damaged.save();
        EXPECT_EQ(keptAside(path).size(), 1u) << "kept aside once";
        auto expected = c.kept;
        expected << "New";
        EXPECT_EQ(names(decodeFilterRules(QByteArray::fromStdString(readText(path)))), expected);
    }
}

TEST_F(CustomFilterManagerTest, AFileThatCannotBeReadIsKeptAsideNotLost)
{
    writeText(file, encodeFilterRules({named("Hidden")}).toStdString());
    ::chmod(file.c_str(), 0);
    {
        // Root reads every file unless its thread meets the permission bits.
        const testing::PermissionBitsHold hold;
        EXPECT_THROW(store.load(), DomainError);
        store.insert(named("New"), 0);
    }
    const auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 1u);
    ::chmod(aside[0].c_str(), 0600);
    EXPECT_EQ(names(decodeFilterRules(QByteArray::fromStdString(readText(aside[0])))), QStringList {"Hidden"});
    EXPECT_EQ(names(decodeFilterRules(QByteArray::fromStdString(readText(file)))), QStringList {"New"});
}

} // namespace
} // namespace vardun
