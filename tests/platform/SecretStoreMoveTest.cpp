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
        EXPECT_TRUE(
            records[0].message.starts_with("Kept the copy of \"PrivateKeyPassphrase\" in " + file.path().string()))
            << records[0].message;
        EXPECT_TRUE(records[0].message.ends_with("which it replaced: it is the newer")) << records[0].message;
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
using std::chrono::seconds;
constexpr const char* kApp = "com.vardunapp.Vardun";

// The times of a case, whole seconds from one moment, so that two copies of
// the same second are.
const Clock::time_point kNow = std::chrono::floor<seconds>(Clock::now());

std::string secondsFrom(seconds offset)
{
    return std::to_string((kNow + offset).time_since_epoch() / seconds(1));
}

// secrets.json holding the passphrase ("" for none) written or removed at
// `at` from kNow, and where it was last kept ("" for no record).
std::string fileWith(const char* data, seconds at, const char* keptIn)
{
    std::string text = R"({"version": 1, "items": {)";
    if (*data)
        text += R"("com.vardunapp.Vardun": {"PrivateKeyPassphrase": ")" + std::string(data) + R"("})";
    text += "}";
    text += *data ? R"(, "writtenAt": )" : R"(, "removedAt": )";
    text += R"({"com.vardunapp.Vardun": {"PrivateKeyPassphrase": )" + secondsFrom(at) + "}}";
    if (*keptIn)
        text += R"(, "lastKeptIn": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": ")" + std::string(keptIn)
                + R"("}})";
    return text + "}";
}

// What earlier runs left, the file and the Secret Service each dating its
// copy: the later wins, whichever it is, and what the user cleared stays
// cleared. Where the two times are a few seconds apart or less, the file's
// record of where the item was last kept tells; the copy that loses goes
// with a line in the log naming the item and the copy kept.
TEST(SecretStoreMove, TheLaterCopyWins)
{
    const auto hour = std::chrono::hours(1);
    const seconds none(0);
    const struct {
        const char* name;
        // secrets.json as a run left it.
        std::string file;
        // The Secret Service's copy (none: std::nullopt), written that
        // offset from kNow.
        std::optional<std::string> service;
        seconds serviceModified;
        std::optional<std::string> expected;
        // What the log says, when a copy lost.
        const char* logged;
    } cases[] = {
        // A build before records and times left it; the file was written
        // since (another item), after the Secret Service's copy.
        {"no stamp, the file written since the service's copy",
         R"({"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "b2xkZXI="}}})", "newer", -hour,
         "newer", "(undated), which is dropped: it is the newer"},
        // Left there by such a build when a locked keyring refused it; the
        // keyring took a newer one once unlocked.
        {"no stamp, the service's copy written since",
         R"({"version": 1, "items": {"com.vardunapp.Vardun": {"PrivateKeyPassphrase": "b2xkZXI="}}})", "newer", none,
         "newer", "(undated), which is dropped: it is the newer"},
        // Moved into the Secret Service and changed there an hour later,
        // but the record of it failed: the file still says it has the last
        // word, which the times overrule.
        {"a record that failed", fileWith("b2xkZXI=", -hour, "file"), "newer", none, "newer",
         "which is dropped: it is the newer"},
        // A passphrase made anew without the Secret Service.
        {"a copy newer than the service's", fileWith("bmV3ZXI=", none, "file"), "older", -hour, "newer",
         "which it replaced: it is the newer"},
        // Written in a run whose clock was two seconds behind.
        {"a copy written while the clock was behind", fileWith("bmV3ZXI=", seconds(-2), "file"), "older", none, "newer",
         "which it replaced: their times are within 3 s of each other"},
        // Further behind, the times decide.
        {"a copy written while the clock was far behind", fileWith("bmV3ZXI=", seconds(-5), "file"), "older", none,
         "older", "which is dropped: it is the newer"},
        // Cleared by the user in a run without the Secret Service, which
        // kept an older copy.
        {"a removal made without the service", fileWith("", none, "file"), "older", -hour, std::nullopt,
         "which it removed: it is the newer"},
        // Cleared in the second the Secret Service took the copy.
        {"a removal in the second of the service's write", fileWith("", none, "file"), "older", none, std::nullopt,
         "which it removed: their times are within 3 s"},
        {"a removal in the second of the service's write, with no record", fileWith("", none, ""), "older", none,
         std::nullopt, "which it removed: both are of the same second"},
        // A copy the file holds though it records the item as last kept
        // by the Secret Service, a second later.
        {"a record for the service's copy", fileWith("bmV3ZXI=", seconds(1), "secretService"), "older", none, "older",
         "which is dropped: their times are within 3 s"},
        // Cleared, then set anew where the Secret Service is.
        {"a removal older than the service's copy", fileWith("", -hour, ""), "newer", none, "newer",
         "Kept the Secret Service's copy of \"PrivateKeyPassphrase\""},
        // Typed in a run without the Secret Service, which had none.
        {"a copy the service does not have", fileWith("bmV3ZXI=", -hour, "file"), std::nullopt, none, "newer", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vardun::testing::TemporaryDirectory dir;
        const auto path = dir.path() / "secrets.json";
        std::ofstream(path) << c.file;
        SecretStoreFile file(path);
        SecretStoreMemory service;
        if (c.service) {
            service.write(kApp, "PrivateKeyPassphrase", *c.service);
            service.setModified(kApp, "PrivateKeyPassphrase", kNow + c.serviceModified);
        }

        {
            vardun::testing::ScopedLogCapture log;
            moveFileSecretsInto(file, service);
            std::string lines;
            bool found = false;
            for (const LogRecord& record : log.sink().records()) {
                lines += record.message + "\n";
                found = found || (c.logged && record.message.find(c.logged) != std::string::npos);
            }
            if (c.logged)
                EXPECT_TRUE(found) << lines;
            if (c.logged && c.service)
                EXPECT_NE(lines.find("\"PrivateKeyPassphrase\""), std::string::npos) << lines;
        }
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
    // Once it can, the copies left go: one the same as the Secret
    // Service's, and one it changed since (later than a clock's slip).
    std::filesystem::remove(dir.path() / "secrets.json.lock");
    service.write(kApp, "external-proxy.socks", "changed since");
    service.setModified(kApp, "external-proxy.socks", Clock::now() + std::chrono::minutes(1));
    vardun::testing::ScopedLogCapture log;
    moveFileSecretsInto(file, service);
    EXPECT_TRUE(file.items().empty());
    EXPECT_EQ(service.read(kApp, "external-proxy.socks"), "changed since");
    EXPECT_EQ(service.read(kApp, "PrivateKeyPassphrase"), "locked out");
    EXPECT_TRUE(logged(log, "Kept the Secret Service's copy of \"external-proxy.socks\""));
    EXPECT_FALSE(logged(log, "PrivateKeyPassphrase")) << "the same copy: nothing lost";
}

} // namespace
} // namespace vardun::platform
