#include "hosting/SessionWindowDefinitions.h"

#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using SessionWindowDefinitionsTest = testing::SettingsTest;

TEST_F(SessionWindowDefinitionsTest, AFreshInstallationReadsTheDefaults)
{
    using K = SessionWindowKeys;
    EXPECT_TRUE(K::pinnedApplications().get().elements().empty());
    EXPECT_TRUE(loadPinnedClients().isEmpty());
    EXPECT_TRUE(loadPinnedRootHosts().isEmpty());
    const std::pair<const SettingsKey<bool>*, bool> searchOptions[] = {
        {&K::sessionSearchMatchCase(), false},     {&K::sessionSearchMatchWord(), false},
        {&K::sessionSearchUseRegex(), false},      {&K::sessionSearchFilteredOnly(), false},
        {&K::sessionSearchInRequestURL(), false},  {&K::sessionSearchInRequestHeader(), true},
        {&K::sessionSearchInRequestBody(), true},  {&K::sessionSearchInResponseHeader(), true},
        {&K::sessionSearchInResponseBody(), true}, {&K::sessionSearchInWebSocket(), false},
    };
    for (const auto& [key, expected] : searchOptions)
        EXPECT_EQ(key->get(), expected) << key->storedName().toStdString();
}

TEST_F(SessionWindowDefinitionsTest, PinnedListsAreTrimmedAndCleanedInOrder)
{
    store(QStringLiteral("pinnedClients"),
          QVariantList {QStringLiteral(" 10.0.0.1 "), QStringLiteral("::1"), QStringLiteral("example"), QString(),
                        QStringLiteral("10.0.0.1"), QStringLiteral("10.1")});
    EXPECT_EQ(loadPinnedClients(),
              (QStringList {QStringLiteral("10.0.0.1"), QStringLiteral("::1"), QStringLiteral("10.0.0.1")}));
    store(QStringLiteral("pinnedRootHosts"),
          QVariantList {QStringLiteral("  "), QStringLiteral("b.example"), QStringLiteral("a.example\n")});
    EXPECT_EQ(loadPinnedRootHosts(), (QStringList {QStringLiteral("b.example"), QStringLiteral("a.example")}));
}

TEST_F(SessionWindowDefinitionsTest, PinnedApplicationsKeepTheReadableOnesAndStoreAPathOnlyWhenThereIsOne)
{
    store(QStringLiteral("pinnedApplications"),
          QVariantList {QStringLiteral("{not json"), QStringLiteral(R"({"name":"curl","path":"/usr/bin/curl"})")});
    const auto pinned = SessionWindowKeys::pinnedApplications().get();
    ASSERT_EQ(pinned.elements().size(), 1u);
    EXPECT_EQ(pinned.elements().front().name(), QStringLiteral("curl"));

    SessionWindowKeys::pinnedApplications().set(
        OrderedSet<Application> {Application(QStringLiteral("tool"), std::nullopt)});
    EXPECT_EQ(stored(QStringLiteral("pinnedApplications"))->toStringList(),
              QStringList {QStringLiteral(R"({"name":"tool"})")});
}

TEST(SessionContentTab, RawValuesBeyondTheTabsMakeNoTab)
{
    EXPECT_EQ(sessionContentTab(0), SessionContentTab::flows);
    EXPECT_EQ(sessionContentTab(2), SessionContentTab::overview);
    EXPECT_EQ(sessionContentTab(3), std::nullopt);
    EXPECT_EQ(sessionContentTab(-1), std::nullopt);
}

} // namespace
} // namespace vardun
