#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace vardun::platform {
namespace {

TEST(SecretStoreMove, FileSecretsMoveToTheServiceWithoutOverwritingNewerOnes)
{
    vardun::testing::TemporaryDirectory dir;
    SecretStoreFile file(dir.path() / "secrets.json");
    SecretStoreMemory service;
    file.write("com.vardunapp.Vardun", "external-proxy.http", "from-file");
    file.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "old");
    service.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "current");

    moveFileSecretsInto(file, service);
    EXPECT_EQ(service.read("com.vardunapp.Vardun", "external-proxy.http"), "from-file");
    EXPECT_EQ(service.read("com.vardunapp.Vardun", "PrivateKeyPassphrase"), "current");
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
