#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vardun::platform {
namespace {

TEST(SecretStoreMove, FileSecretsMoveToTheServiceWithoutOverwritingNewerOnes)
{
    vardun::testing::TemporaryDirectory dir;
    SecretStoreFile file(dir.path() / "secrets.json");
    SecretStoreMemory service;
    file.write("com.vardunapp.Vardun", "external-proxy.http", "from-file");
    service.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "current");
    // Stored by an earlier version, which kept no record of where: the
    // Secret Service's copy is taken as the newer one.
    {
        std::ofstream(dir.path() / "old.json") << R"({"version": 1, "items": {"com.vardunapp.Vardun": )"
                                                  R"({"PrivateKeyPassphrase": "b2xk"}}})";
    }
    SecretStoreFile old(dir.path() / "old.json");
    ASSERT_EQ(old.lastKeptIn("com.vardunapp.Vardun", "PrivateKeyPassphrase"), SecretLocation::unknown);

    moveFileSecretsInto(old, service);
    moveFileSecretsInto(file, service);
    EXPECT_EQ(service.read("com.vardunapp.Vardun", "external-proxy.http"), "from-file");
    EXPECT_EQ(service.read("com.vardunapp.Vardun", "PrivateKeyPassphrase"), "current");
    EXPECT_TRUE(file.items().empty());
    EXPECT_TRUE(old.items().empty());
    EXPECT_EQ(old.lastKeptIn("com.vardunapp.Vardun", "PrivateKeyPassphrase"), SecretLocation::secretService);
    EXPECT_EQ(file.lastKeptIn("com.vardunapp.Vardun", "external-proxy.http"), SecretLocation::secretService);
}

// A passphrase written to the file by a run without a Secret Service (a CA
// made anew there) is newer than the one the Secret Service kept: the CA's
// key opens only with it.
TEST(SecretStoreMove, ASecretWrittenToTheFileAfterTheServiceHadItReplacesIt)
{
    vardun::testing::TemporaryDirectory dir;
    SecretStoreFile file(dir.path() / "secrets.json");
    SecretStoreMemory service;
    service.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "kept by the service");
    file.recordKeptBySecretService("com.vardunapp.Vardun", "PrivateKeyPassphrase");
    file.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "made without the service");

    moveFileSecretsInto(file, service);
    EXPECT_EQ(service.read("com.vardunapp.Vardun", "PrivateKeyPassphrase"), "made without the service");
    EXPECT_TRUE(file.items().empty());

    // A copy the file kept after a failed move, since replaced in the
    // service, is stale: it goes, and never comes back over the service's.
    file.write("com.vardunapp.Vardun", "external-proxy.http", "stale");
    service.write("com.vardunapp.Vardun", "external-proxy.http", "newer");
    file.recordKeptBySecretService("com.vardunapp.Vardun", "external-proxy.http");
    EXPECT_EQ(file.read("com.vardunapp.Vardun", "external-proxy.http"), std::nullopt);
    moveFileSecretsInto(file, service);
    EXPECT_EQ(service.read("com.vardunapp.Vardun", "external-proxy.http"), "newer");
    EXPECT_TRUE(file.items().empty());
}

TEST(SecretStoreMove, AFailingServiceLeavesTheSecretInTheFile)
{
    vardun::testing::TemporaryDirectory dir;
    SecretStoreFile file(dir.path() / "secrets.json");
    SecretStoreMemory service;
    file.write("com.vardunapp.Vardun", "external-proxy.socks", "s");
    service.failAccount("external-proxy.socks",
                        SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "locked"));
    vardun::testing::ScopedLogCapture capture;
    moveFileSecretsInto(file, service);
    EXPECT_EQ(file.read("com.vardunapp.Vardun", "external-proxy.socks"), "s");
    EXPECT_EQ(capture.sink().count(LogLevel::error), 1u);
}

} // namespace
} // namespace vardun::platform
