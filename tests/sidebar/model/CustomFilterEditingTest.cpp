#include "sidebar/model/CustomFilterEditing.h"

#include "filtering/FilterRule.h"
#include "sidebar/model/CustomFilterManager.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vardun {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<FilterRule> namedFilter(const char* name)
{
    return std::make_shared<FilterRule>(QString::fromUtf8(name), FilterIcon(FilterIconColor::green, "leaf"));
}

QStringList namesOf(const CustomFilterManager::FilterList& list)
{
    QStringList out;
    for (const auto& rule : list)
        out << rule->name();
    return out;
}

class CustomFilterEditingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.filtersSubject().send({a, b, c});
        store.save();
    }
    // What a fresh store reads from the file.
    QStringList onDisk() const
    {
        CustomFilterManager reader(file);
        return namesOf(reader.load());
    }

    testing::TemporaryDirectory home;
    fs::path file = home.path() / "Vardun" / "Filters.json";
    CustomFilterManager store {file};
    std::shared_ptr<FilterRule> a = namedFilter("A"), b = namedFilter("B"), c = namedFilter("C");
};

TEST_F(CustomFilterEditingTest, NewAndDuplicatedFiltersGoAfterTheirAnchorOrAtTheEnd)
{
    struct Case {
        CustomFilterEditMode mode;
        std::optional<int> anchor; // index into a, b, c
        const char* order;
    };
    const std::vector<Case> cases {
        {CustomFilterEditMode::duplicate, 2, "A,B,C,N"},
        {CustomFilterEditMode::duplicate, 0, "A,N,B,C"},
        {CustomFilterEditMode::create, 1, "A,B,N,C"},
        {CustomFilterEditMode::create, std::nullopt, "A,B,C,N"},
    };
    for (const auto& k : cases) {
        store.filtersSubject().send({a, b, c});
        const auto edited = namedFilter("N");
        std::optional<QUuid> anchor;
        if (k.anchor)
            anchor = std::vector {a, b, c}.at(static_cast<size_t>(*k.anchor))->id();
        const auto result = storeEditedCustomFilter(store, *edited, k.mode, anchor);
        EXPECT_TRUE(result.stored);
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(namesOf(store.filters()).join(','), k.order);
        EXPECT_EQ(onDisk().join(','), k.order);
    }
    // An anchor the store does not hold: the end.
    store.filtersSubject().send({a, b, c});
    storeEditedCustomFilter(store, *namedFilter("N"), CustomFilterEditMode::create, QUuid::createUuid());
    EXPECT_EQ(namesOf(store.filters()).join(','), "A,B,C,N");
}

TEST_F(CustomFilterEditingTest, AnEditReplacesTheFilterOfItsIdWithACopy)
{
    auto edited = b->clone();
    edited->setID(b->id());
    edited->setName(QStringLiteral("B2"));
    const auto result = storeEditedCustomFilter(store, *edited, CustomFilterEditMode::edit, b->id());
    EXPECT_TRUE(result.stored);
    EXPECT_EQ(namesOf(store.filters()), (QStringList {"A", "B2", "C"}));
    EXPECT_EQ(store.filters()[1]->id(), b->id());
    EXPECT_NE(store.filters()[1], edited) << "the editor keeps its own copy";
    EXPECT_EQ(onDisk(), (QStringList {"A", "B2", "C"}));
}

TEST_F(CustomFilterEditingTest, AnEditOfAFilterDeletedMeanwhileIsAddedAgainWithANotice)
{
    auto edited = b->clone();
    edited->setID(b->id());
    store.deleteFilters({b});
    const auto result = storeEditedCustomFilter(store, *edited, CustomFilterEditMode::edit, b->id());
    EXPECT_TRUE(result.stored);
    EXPECT_TRUE(result.message.contains(QStringLiteral("\u201cB\u201d was deleted while you edited it")));
    EXPECT_EQ(namesOf(store.filters()), (QStringList {"A", "C", "B"}));
    EXPECT_NE(store.filters()[2]->id(), b->id()) << "a new filter";
    EXPECT_EQ(onDisk(), (QStringList {"A", "C", "B"}));
}

TEST_F(CustomFilterEditingTest, AFailedWriteKeepsTheListAndSaysWhy)
{
    fs::remove_all(file.parent_path());
    std::ofstream(file.parent_path(), std::ios::binary) << "not a folder";
    auto edited = a->clone();
    edited->setID(a->id());
    edited->setName(QStringLiteral("A2"));
    for (CustomFilterEditMode mode : {CustomFilterEditMode::edit, CustomFilterEditMode::create}) {
        const auto result = storeEditedCustomFilter(store, *edited, mode, std::nullopt);
        EXPECT_FALSE(result.stored);
        EXPECT_EQ(result.message, "Failed to save custom filter: URL already exists as a file.");
        EXPECT_EQ(namesOf(store.filters()), (QStringList {"A", "B", "C"}));
    }
}

} // namespace
} // namespace vardun
