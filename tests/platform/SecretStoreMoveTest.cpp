#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vardun::platform {
namespace {

TEST(SecretStoreMove, FileSecretsMoveToTheServiceWithoutOverwritingNewerOnes)
{
    vardun::testing::TemporaryDirectory dir;
    SecretStoreFile file(dir.path() / "secrets.json");
    SecretStoreMemory service;
    file.write("com.vardunapp.Vardun", "external-proxy.http", "from-file");
    service.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "current");
    // Stored by an earlier version, which kept no record of where and no
    // times, in a file last changed before the Secret Service's copy was.
    {
        std::ofstream(dir.path() / "old.json") << R"({"version": 1, "items": {"com.vardunapp.Vardun": )"
                                                  R"({"PrivateKeyPassphrase": "b2xk"}}})";
    }
    std::filesystem::last_write_time(dir.path() / "old.json",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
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
    service.setModified("com.vardunapp.Vardun", "PrivateKeyPassphrase",
                        std::chrono::system_clock::now() - std::chrono::hours(1)); // by an earlier run
    file.recordKeptBySecretService("com.vardunapp.Vardun", "PrivateKeyPassphrase");
    file.write("com.vardunapp.Vardun", "PrivateKeyPassphrase", "made without the service");

    {
        vardun::testing::ScopedLogCapture log;
        moveFileSecretsInto(file, service);
        const auto records = log.sink().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, "Moved one secret from " + file.path().string() + " to the Secret Service");
    }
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

using Clock = std::chrono::system_clock;
constexpr const char* kApp = "com.vardunapp.Vardun";

// Seconds since the epoch, an hour from now or ago.
std::string secondsFromNow(std::chrono::hours offset)
{
    return std::to_string(std::chrono::floor<std::chrono::seconds>(Clock::now() + offset).time_since_epoch().count());
}

// What earlier runs left, the file and the Secret Service each dating its
// copy: the newer wins, whichever it is, and what the user cleared stays
// cleared.
TEST(SecretStoreMove, TheNewerCopyWinsByTheTimesEachGives)
{
    const auto hour = std::chrono::hours(1);
    const struct {
        const char* name;
        // secrets.json as a run left it; its modification time that offset
        // from now.
        std::string file;
        std::chrono::hours fileModified;
        // The Secret Service's copy (none: std::nullopt), written that
        // offset from now.
        std::optional<std::string> service;
        std::chrono::hours serviceModified;
        std::optional<std::string> expected;
    } cases[] = {
        // A build before records and times, then a CA made anew without
        // the Secret Service: the passphrase the key opens with.
        {"no record, newer than the service's",
         R"({"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "bmV3ZXI="}}})",
         std::chrono::hours(0), "older", -hour, "newer"},
        // Left there by such a build when a locked keyring refused it; the
        // keyring took a newer one once unlocked.
        {"no record, older than the service's",
         R"({"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "b2xkZXI="}}})", -hour, "newer",
         std::chrono::hours(0), "newer"},
        // Moved into the Secret Service and changed there, but the record
        // of it failed: the file still says it has the last word.
        {"a record that failed",
         R"({"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "b2xkZXI="}},)"
         R"( "writtenAt": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": )"
             + secondsFromNow(-hour)
             + R"(}},)"
               R"( "lastKeptIn": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "file"}}})",
         -hour, "newer", std::chrono::hours(0), "newer"},
        // Cleared by the user in a run without the Secret Service, which
        // kept an older copy.
        {"a removal made without the service",
         R"({"version": 1, "items": {}, "removedAt": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": )"
             + secondsFromNow(std::chrono::hours(0))
             + R"(}},)"
               R"( "lastKeptIn": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "file"}}})",
         std::chrono::hours(0), "older", -hour, std::nullopt},
        // Cleared, then set anew where the Secret Service is.
        {"a removal older than the service's copy",
         R"({"version": 1, "items": {}, "removedAt": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": )"
             + secondsFromNow(-hour) + R"(}}})",
         -hour, "newer", std::chrono::hours(0), "newer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vardun::testing::TemporaryDirectory dir;
        const auto path = dir.path() / "secrets.json";
        std::ofstream(path) << c.file;
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + c.fileModified);
        SecretStoreFile file(path);
        SecretStoreMemory service;
        if (c.service) {
            service.write(kApp, "PrivateKeyPassphrase", *c.service);
            service.setModified(kApp, "PrivateKeyPassphrase", Clock::now() + c.serviceModified);
        }

        moveFileSecretsInto(file, service);
        EXPECT_EQ(service.read(kApp, "PrivateKeyPassphrase"), c.expected);
        EXPECT_TRUE(file.entries().empty()) << "settled";
        EXPECT_EQ(file.lastKeptIn(kApp, "PrivateKeyPassphrase"), SecretLocation::secretService);
        moveFileSecretsInto(file, service);
        EXPECT_EQ(service.read(kApp, "PrivateKeyPassphrase"), c.expected) << "moved once";
    }
}

bool logged(vardun::testing::ScopedLogCapture& log, const std::string& text)
{
    for (const LogRecord& record : log.sink().records())
        if (record.message.find(text) != std::string::npos)
            return true;
    return false;
}

// One item the Secret Service cannot take (a locked keyring) or whose move
// cannot be recorded holds no other back, and the log says what happened.
TEST(SecretStoreMove, EveryItemMovesThoughOneFails)
{
    vardun::testing::TemporaryDirectory dir;
    SecretStoreFile file(dir.path() / "secrets.json");
    SecretStoreMemory service;
    file.write(kApp, "PrivateKeyPassphrase", "locked out");
    file.write(kApp, "external-proxy.http", "http");
    file.write(kApp, "external-proxy.https", "https");
    service.failAccount("PrivateKeyPassphrase",
                        SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "locked"));
    {
        vardun::testing::ScopedLogCapture log;
        moveFileSecretsInto(file, service);
        EXPECT_EQ(service.read(kApp, "external-proxy.http"), "http");
        EXPECT_EQ(service.read(kApp, "external-proxy.https"), "https");
        EXPECT_EQ(file.items(), (std::vector<std::pair<std::string, std::string>> {{kApp, "PrivateKeyPassphrase"}}));
        EXPECT_EQ(log.sink().count(LogLevel::error), 1u);
        EXPECT_TRUE(logged(log, "Cannot move the secret of PrivateKeyPassphrase")) << "the locked one";
        EXPECT_TRUE(logged(log, "Moved 2 secrets from"));
    }

    // The file cannot be written now (its lock cannot be taken): both move,
    // and the log says so rather than that they stay in the file.
    service.clearFailures();
    file.write(kApp, "external-proxy.socks", "socks");
    std::filesystem::remove(dir.path() / "secrets.json.lock");
    std::filesystem::create_directory(dir.path() / "secrets.json.lock");
    {
        vardun::testing::ScopedLogCapture log;
        moveFileSecretsInto(file, service);
        EXPECT_EQ(service.read(kApp, "PrivateKeyPassphrase"), "locked out");
        EXPECT_EQ(service.read(kApp, "external-proxy.socks"), "socks");
        EXPECT_FALSE(logged(log, "stays in the file"));
        EXPECT_EQ(log.sink().count(LogLevel::error), 2u);
        EXPECT_TRUE(logged(log, "Moved 2 secrets from"));
    }
    // Once it can, the copies left are found no newer, and go.
    std::filesystem::remove(dir.path() / "secrets.json.lock");
    service.write(kApp, "external-proxy.socks", "changed since");
    vardun::testing::ScopedLogCapture log;
    moveFileSecretsInto(file, service);
    EXPECT_TRUE(file.items().empty());
    EXPECT_EQ(service.read(kApp, "external-proxy.socks"), "changed since");
    EXPECT_TRUE(logged(log, "Dropped 2 copies in"));
}

} // namespace
} // namespace vardun::platform
