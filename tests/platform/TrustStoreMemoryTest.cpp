#include "platform/TrustStoreMemory.h"

#include "tests/platform/TrustStoreTestCertificates.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vardun::platform {
namespace {

using TrustKind = TrustStoreError::Kind;

std::optional<TrustKind> trustErrorKindOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const TrustStoreError& e) {
        return e.kind();
    }
    return std::nullopt;
}

class TrustStoreMemoryTest : public ::testing::Test {
protected:
    vardun::testing::TemporaryDirectory dir_;
    const std::vector<std::uint8_t> ca_ = testing::makeCaCertificate(dir_.path(), "First");
    const std::vector<std::uint8_t> other_ = testing::makeCaCertificate(dir_.path(), "Second");
};

TEST_F(TrustStoreMemoryTest, FingerprintIdentifiesACertificateAndRefusesOtherBytes)
{
    const auto fingerprint = certificateFingerprint(ca_);
    EXPECT_EQ(fingerprintHex(fingerprint).size(), 64u);
    EXPECT_NE(fingerprint, certificateFingerprint(other_));
    // Named after its subject, which says which CA it is.
    EXPECT_EQ(defaultTrustNickname(ca_), "First");
    EXPECT_EQ(defaultTrustNickname(other_), "Second");

    auto trailing = ca_;
    trailing.push_back(0);
    auto truncated = ca_;
    truncated.pop_back();
    for (const auto& bytes : {std::vector<std::uint8_t> {}, trailing, truncated})
        EXPECT_EQ(trustErrorKindOf([&] { certificateFingerprint(bytes); }), TrustKind::invalidCertificate);
}

TEST(TrustStoreFingerprintTest, HexIsUpperCaseWithoutSeparators)
{
    CertificateFingerprint fingerprint {};
    fingerprint[0] = 0x0A;
    fingerprint[1] = 0xF1;
    fingerprint[31] = 0xFF;
    EXPECT_EQ(fingerprintHex(fingerprint), "0AF1" + std::string(58, '0') + "FF");
}

TEST_F(TrustStoreMemoryTest, InstallRemoveAndStatusFollowTheCertificate)
{
    MemoryTrustStore store;
    EXPECT_EQ(store.status(ca_), TrustStatus {});

    store.install(ca_, "");
    store.install(ca_, "Another name"); // Already there: keeps its nickname.
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));
    EXPECT_EQ(store.nickname(certificateFingerprint(ca_)), "First");
    EXPECT_EQ(store.status(other_), TrustStatus {});

    EXPECT_TRUE(store.setTrusted(certificateFingerprint(ca_), false));
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, false}));
    store.install(ca_, ""); // Installing again restores the trust.
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));

    store.remove(other_); // Not there: nothing to do.
    store.remove(certificateFingerprint(ca_));
    EXPECT_EQ(store.status(ca_), TrustStatus {});
    EXPECT_EQ(store.size(), 0u);
    EXPECT_FALSE(store.setTrusted(certificateFingerprint(ca_), true));
}

TEST_F(TrustStoreMemoryTest, InjectedFailuresApplyToTheirOperationsAndChangeNothing)
{
    MemoryTrustStore store;
    store.install(ca_, "Vardun CA");

    store.failNextCall(TrustStoreError(TrustKind::failure, "database is locked"), MemoryTrustStore::removeOperation);
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true})); // Not a removal: passes.
    try {
        store.remove(ca_);
        ADD_FAILURE() << "remove did not fail";
    } catch (const TrustStoreError& e) {
        EXPECT_STREQ(e.what(), "database is locked");
    }
    EXPECT_EQ(store.status(ca_), (TrustStatus {true, true}));

    store.failAlways(TrustStoreError(TrustKind::toolMissing, "no certutil"),
                     MemoryTrustStore::installOperation | MemoryTrustStore::statusOperation);
    for (int i = 0; i < 2; ++i) { // Every time, not once.
        EXPECT_EQ(trustErrorKindOf([&] { store.install(other_, ""); }), TrustKind::toolMissing);
        EXPECT_EQ(trustErrorKindOf([&] { store.status(ca_); }), TrustKind::toolMissing);
    }
    // Bad bytes are refused as such, before any injected failure.
    EXPECT_EQ(trustErrorKindOf([&] { store.install({1, 2, 3}, ""); }), TrustKind::invalidCertificate);
    store.failAlways(std::nullopt);
    EXPECT_EQ(store.status(other_), TrustStatus {});
    EXPECT_EQ(store.size(), 1u);
}

TEST_F(TrustStoreMemoryTest, SharedStoreCanBeReplacedForTests)
{
    auto fake = std::make_shared<MemoryTrustStore>();
    TrustStore::setSharedForTesting(fake);
    TrustStore::shared().install(ca_, "");
    EXPECT_EQ(fake->size(), 1u);
    TrustStore::setSharedForTesting(nullptr);
    EXPECT_NE(&TrustStore::shared(), fake.get());
}

} // namespace
} // namespace vardun::platform
