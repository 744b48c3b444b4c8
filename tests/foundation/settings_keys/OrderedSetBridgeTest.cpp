#include "foundation/settings_keys/SettingsKey.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::SettingsTest;

// Window-local keys keep pinned lists as ordered sets.
const SettingsKey<OrderedSet<QString>>& pinnedHosts()
{
    static const SettingsKey<OrderedSet<QString>> key("pinnedHosts", "pinnedHosts", OrderedSet<QString> {});
    return key;
}

const SettingsKey<OrderedSet<AccessControlEntry>>& pinnedNetworks()
{
    static const SettingsKey<OrderedSet<AccessControlEntry>> key("pinnedNetworks", "pinnedNetworks",
                                                                 OrderedSet<AccessControlEntry> {});
    return key;
}

TEST_F(SettingsTest, OrderedSetsAreStoredAsArraysAndKeepFirstPositions)
{
    pinnedHosts().set({"b.example", "a.example"});
    EXPECT_EQ(stored("pinnedHosts"), QVariant(QVariantList {"b.example", "a.example"}));

    store("pinnedHosts", QVariantList {"x", "y", "x", "z"});
    EXPECT_EQ(pinnedHosts().get().elements(), (std::vector<QString> {"x", "y", "z"}));

    store("pinnedHosts", QVariantList {"x", 3LL});
    EXPECT_TRUE(pinnedHosts().get().empty()) << "a native list with a foreign element reads as the default";
    store("pinnedHosts", QVariant("x"));
    EXPECT_TRUE(pinnedHosts().get().empty());
}

TEST_F(SettingsTest, OrderedSetsOfRecordsDropElementsThatDoNotConvert)
{
    pinnedNetworks().set({{"10.0.0.1", AccessDecision::allow}});
    EXPECT_EQ(stored("pinnedNetworks"), QVariant(QVariantList {R"({"accessDecision":"Allow","network":"10.0.0.1"})"}));

    store("pinnedNetworks", QVariantList {R"({"accessDecision":"Deny","network":"a"})", "garbage",
                                          R"({"accessDecision":"Deny","network":"a"})"});
    const auto set = pinnedNetworks().get();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].network, "a");
}

} // namespace
} // namespace vardun
