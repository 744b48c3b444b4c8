#include "platform/SecretStoreMemory.h"
#include "tests/platform/SecretStoreTestNames.h"

#include <gtest/gtest.h>

namespace vardun::platform {
namespace {

using secretstoretest::kService;
using Kind = SecretStoreError::Kind;

std::optional<Kind> memoryStoreErrorKindOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SecretStoreError& e) {
        return e.kind();
    }
    return std::nullopt;
}

TEST(SecretStoreMemoryTest, AccountFailureAppliesToItsOperationsOnlyUntilCleared)
{
    SecretStoreMemory store;
    store.write(kService, "external-proxy.http", "password");
    store.failAccount("external-proxy.http", SecretStoreError(Kind::userInteractionRequired, "locked"),
                      SecretStoreMemory::readOperation | SecretStoreMemory::removeOperation);

    for (int i = 0; i < 2; ++i) { // Every time, not once.
        try {
            store.read(kService, "external-proxy.http");
            ADD_FAILURE() << "read did not fail";
        } catch (const SecretStoreError& e) {
            EXPECT_EQ(e.kind(), Kind::userInteractionRequired);
            EXPECT_STREQ(e.what(), "locked");
        }
    }
    EXPECT_EQ(memoryStoreErrorKindOf([&] { store.remove(kService, "external-proxy.http"); }),
              Kind::userInteractionRequired);
    // Other operations and other accounts are untouched.
    store.write(kService, "external-proxy.http", "changed");
    EXPECT_EQ(store.read(kService, "external-proxy.https"), std::nullopt);

    store.failAccount("external-proxy.http", std::nullopt);
    EXPECT_EQ(store.read(kService, "external-proxy.http"), "changed");
}

TEST(SecretStoreMemoryTest, NextCallFailureFailsOnceAndChangesNothing)
{
    SecretStoreMemory store;
    store.write(kService, "PrivateKeyPassphrase", "old");

    store.failNextCall(SecretStoreError(Kind::failure, "disk full"), SecretStoreMemory::writeOperation);
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), "old"); // Not a write: passes.
    EXPECT_EQ(memoryStoreErrorKindOf([&] { store.write(kService, "PrivateKeyPassphrase", "new"); }), Kind::failure);
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), "old");
    store.write(kService, "PrivateKeyPassphrase", "new");
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), "new");

    store.failNextCall(SecretStoreError(Kind::unavailable, "gone"));
    store.clearFailures();
    EXPECT_EQ(store.size(), 1u);
    EXPECT_TRUE(store.remove(kService, "PrivateKeyPassphrase"));
}

} // namespace
} // namespace vardun::platform
