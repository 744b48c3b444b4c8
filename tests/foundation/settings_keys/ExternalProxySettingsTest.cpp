#include "foundation/settings_keys/Keys.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <gmock/gmock.h>

namespace vardun {
namespace {

using testing::SettingsTest;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kService = "com.vardunapp.Vardun";

class ExternalProxySettingsTest : public SettingsTest {
protected:
    std::optional<std::string> item(const char* account) { return secrets->read(kService, account); }
};

TEST_F(ExternalProxySettingsTest, KeychainAccountsFollowTheLowerCasedType)
{
    EXPECT_EQ(externalProxyKeychainAccount(ExternalProxyType::http), "external-proxy.http");
    EXPECT_EQ(externalProxyKeychainAccount(ExternalProxyType::https), "external-proxy.https");
    EXPECT_EQ(externalProxyKeychainAccount(ExternalProxyType::socks), "external-proxy.socks");
    EXPECT_EQ(rawValue(ExternalProxyType::socks), "SOCKS");
}

TEST_F(ExternalProxySettingsTest, APartialStoredRecordDecodesWithNewValuesAndTheStoredPassword)
{
    secrets->write(kService, "external-proxy.http", "s3cret");
    store("externalProxySettings",
          QStringLiteral(R"({"httpProxy":{"host":"proxy.local","port":3128,"isEnabled":true}})"));

    const auto s = Keys::externalProxySettings().get();
    ASSERT_TRUE(s);
    EXPECT_NE(s, Keys::externalProxySettings().defaultValue());
    EXPECT_TRUE(s->httpProxy()->isEnabled());
    EXPECT_EQ(s->httpProxy()->host(), "proxy.local");
    EXPECT_EQ(s->httpProxy()->port(), 3128);
    EXPECT_EQ(s->httpProxy()->password(), "s3cret");
    EXPECT_FALSE(s->httpProxy()->requiresAuthentication());
    EXPECT_EQ(*s->httpsProxy(), ExternalProxyConfig {});
    EXPECT_EQ(*s->socksProxy(), ExternalProxyConfig {});
    EXPECT_TRUE(s->exceptions().isEmpty());
    EXPECT_FALSE(s->excludeSimpleHostnames());
    EXPECT_FALSE(s->credentialsRevision().isNull());

    // A new random revision for every decoding of a record without one.
    EXPECT_NE(Keys::externalProxySettings().get()->credentialsRevision(), s->credentialsRevision());
}

TEST_F(ExternalProxySettingsTest, RecordsThatDoNotDecodeReadAsTheSharedDefault)
{
    const std::vector<QString> broken = {
        R"({"httpProxy":"proxy.local"})",
        R"({"httpProxy":{"port":"3128"}})",
        R"({"httpProxy":{"port":3128.5}})",
        R"({"exceptions":7})",
        R"({"excludeSimpleHostnames":"yes"})",
        R"({"credentialsRevision":"not-a-uuid"})",
        R"(["httpProxy"])",
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text.toStdString());
        store("externalProxySettings", text);
        EXPECT_EQ(Keys::externalProxySettings().get(), Keys::externalProxySettings().defaultValue());
    }
    store("externalProxySettings",
          QStringLiteral(R"({"httpProxy":null,"credentialsRevision":"0b1c7e0e-8d0f-4c3a-9d3e-2f4f5a6b7c8d"})"));
    const auto s = Keys::externalProxySettings().get();
    EXPECT_NE(s, Keys::externalProxySettings().defaultValue());
    EXPECT_EQ(s->credentialsRevision(), QUuid::fromString(QStringLiteral("0B1C7E0E-8D0F-4C3A-9D3E-2F4F5A6B7C8D")));
}

TEST_F(ExternalProxySettingsTest, StoredTextIsSortedCompactJsonWithoutPasswords)
{
    auto s = ExternalProxySettings::make();
    s->httpProxy()->setEnabled(true);
    s->httpProxy()->setHost("proxy.local");
    s->httpProxy()->setPort(3128);
    s->httpProxy()->setRequiresAuthentication(true);
    s->httpProxy()->setUsername("me");
    s->httpProxy()->setPassword("hunter2-very-secret");
    s->socksProxy()->setPassword("socks-secret");
    s->setExceptions("*.local, 10.0.0.0/8");
    s->setCredentialsRevision(QUuid::fromString(QStringLiteral("0b1c7e0e-8d0f-4c3a-9d3e-2f4f5a6b7c8d")));

    Keys::externalProxySettings().set(s);
    const QString text = stored("externalProxySettings")->toString();
    EXPECT_EQ(
        text,
        R"({"credentialsRevision":"0B1C7E0E-8D0F-4C3A-9D3E-2F4F5A6B7C8D","exceptions":"*.local, 10.0.0.0\/8",)"
        R"("excludeSimpleHostnames":false,)"
        R"("httpProxy":{"host":"proxy.local","isEnabled":true,"port":3128,"requiresAuthentication":true,"username":"me"},)"
        R"("httpsProxy":{"host":"","isEnabled":false,"port":0,"requiresAuthentication":false,"username":""},)"
        R"("socksProxy":{"host":"","isEnabled":false,"port":0,"requiresAuthentication":false,"username":""}})");
    EXPECT_THAT(text.toStdString(), Not(HasSubstr("secret")));
    EXPECT_THAT(s->debugDescription().toStdString(), Not(HasSubstr("secret")));
    EXPECT_THAT(s->debugDescription().toStdString(), HasSubstr("10.0.0.0/8"));
    EXPECT_EQ(item("external-proxy.http"), std::nullopt) << "writing the key never touches the secret store";
}

TEST_F(ExternalProxySettingsTest, ValidityLooksAtHostAndPortOnly)
{
    struct Case {
        QString host;
        qint64 port;
        bool enabled;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"proxy", 65535, true, true},
        {"proxy", 1, true, true},
        {"proxy", 0, true, false},
        {"proxy", 65536, true, false},
        {"proxy", -1, true, false},
        {"", 8080, true, false},
        {"proxy", 8080, false, true},
        // a host name or IP address, nothing more: the engine would refuse the rest
        {"proxy.test:80", 3128, true, false},
        {"proxy test", 3128, true, false},
        {" proxy", 3128, true, false},
        {"user@proxy", 3128, true, false},
        {"proxy/x", 3128, true, false},
        {"proxy\t", 3128, true, false},
        {"::1", 3128, true, true},
        {"[::1]", 3128, true, true},
        {"[proxy]", 3128, true, false},
        {"b\u00fccher.example", 3128, true, true},
        {QString(256, QLatin1Char('p')), 3128, true, false},
    };
    for (const auto& c : cases) {
        ExternalProxyConfig config;
        config.setHost(c.host);
        config.setPort(c.port);
        config.setEnabled(c.enabled);
        EXPECT_EQ(config.isValid(), c.valid) << c.host.toStdString() << ":" << c.port;
    }
}

TEST_F(ExternalProxySettingsTest, PersistingPasswordsWritesOnlyChangesAndRenewsTheRevisionThen)
{
    secrets->write(kService, "external-proxy.http", "a");
    secrets->write(kService, "external-proxy.socks", "c");
    auto s = ExternalProxySettings::make();
    ASSERT_EQ(s->httpProxy()->password(), "a");
    ASSERT_EQ(s->socksProxy()->password(), "c");

    const QUuid before = s->credentialsRevision();
    s->persistPasswordsToKeychain();
    EXPECT_EQ(s->credentialsRevision(), before) << "nothing changed";

    s->socksProxy()->setPassword("");
    s->httpsProxy()->setPassword("b");
    s->persistPasswordsToKeychain();
    EXPECT_NE(s->credentialsRevision(), before);
    EXPECT_EQ(item("external-proxy.http"), "a");
    EXPECT_EQ(item("external-proxy.https"), "b");
    EXPECT_EQ(item("external-proxy.socks"), std::nullopt);
}

TEST_F(ExternalProxySettingsTest, APersistFailureStopsAtItsTypeAndKeepsTheRevision)
{
    auto s = ExternalProxySettings::make();
    s->httpProxy()->setPassword("a");
    s->httpsProxy()->setPassword("b");
    s->socksProxy()->setPassword("c");
    const QUuid before = s->credentialsRevision();
    secrets->failAccount("external-proxy.https",
                         platform::SecretStoreError(platform::SecretStoreError::Kind::failure, "store is broken"));
    EXPECT_THROW(s->persistPasswordsToKeychain(), platform::SecretStoreError);
    EXPECT_EQ(s->credentialsRevision(), before);
    secrets->failAccount("external-proxy.https", std::nullopt);
    EXPECT_EQ(item("external-proxy.http"), "a");
    EXPECT_EQ(item("external-proxy.https"), std::nullopt);
    EXPECT_EQ(item("external-proxy.socks"), std::nullopt);
}

TEST_F(ExternalProxySettingsTest, AnUnreadableItemLogsOneErrorPerReadAndLeavesTheRestOfTheRecord)
{
    (void)Keys::externalProxySettings(); // its default record loads the passwords once, on first use
    secrets->write(kService, "external-proxy.socks", "c");
    store("externalProxySettings", QStringLiteral(R"({"exceptions":"*.local","httpProxy":{"host":"h","port":1}})"));
    secrets->failAccount(
        "external-proxy.http",
        platform::SecretStoreError(platform::SecretStoreError::Kind::userInteractionRequired, "the keyring is locked"));
    testing::ScopedLogCapture capture;
    for (int read = 1; read <= 2; ++read) {
        const auto s = Keys::externalProxySettings().get();
        EXPECT_EQ(s->httpProxy()->password(), "");
        EXPECT_EQ(s->httpProxy()->host(), "h");
        EXPECT_EQ(s->socksProxy()->password(), "c");
        EXPECT_EQ(s->exceptions(), "*.local");
        EXPECT_EQ(capture.sink().count(platform::LogLevel::error), static_cast<size_t>(read));
    }
    const auto line = capture.sink().records().back();
    EXPECT_EQ(line.category, "UserDefaults");
    EXPECT_EQ(line.message, "Failed to load external proxy password from keychain (HTTP): the keyring is locked");
}

// A locked keyring when the passwords were read, unlocked by the time they
// are saved (the sheet saves all three): the one never shown stays, in the
// copy the sheet edits too; one typed since replaces it.
TEST_F(ExternalProxySettingsTest, APasswordThatCouldNotBeReadIsNeverCleared)
{
    secrets->write(kService, "external-proxy.http", "kept");
    secrets->write(kService, "external-proxy.https", "kept too");
    secrets->failAccount(
        "external-proxy.http",
        platform::SecretStoreError(platform::SecretStoreError::Kind::userInteractionRequired, "locked"),
        platform::SecretStoreMemory::readOperation);
    secrets->failAccount(
        "external-proxy.https",
        platform::SecretStoreError(platform::SecretStoreError::Kind::userInteractionRequired, "locked"),
        platform::SecretStoreMemory::readOperation);
    const auto loaded = ExternalProxySettings::make();
    ASSERT_EQ(loaded->httpProxy()->password(), "");
    const auto edited = loaded->clone();
    secrets->clearFailures();

    edited->httpsProxy()->setPassword("typed");
    edited->persistPasswordsToKeychain();
    EXPECT_EQ(item("external-proxy.http"), "kept");
    EXPECT_EQ(item("external-proxy.https"), "typed");
    // Seen now, it can be cleared.
    edited->httpsProxy()->setPassword("");
    edited->persistPasswordsToKeychain();
    EXPECT_EQ(item("external-proxy.https"), std::nullopt);
    EXPECT_EQ(item("external-proxy.http"), "kept");
}

TEST_F(ExternalProxySettingsTest, CloneKeepsInMemoryPasswordsInNewObjects)
{
    secrets->write(kService, "external-proxy.http", "from-store");
    auto s = ExternalProxySettings::make();
    s->httpProxy()->setHost("h");
    s->httpProxy()->setPassword("edited");
    s->setExcludeSimpleHostnames(true);

    const auto copy = s->clone();
    EXPECT_EQ(*copy, *s);
    EXPECT_NE(copy, s);
    EXPECT_NE(copy->httpProxy(), s->httpProxy());
    EXPECT_EQ(copy->httpProxy()->password(), "edited");

    copy->httpProxy()->setHost("other");
    EXPECT_EQ(s->httpProxy()->host(), "h") << "the copy is independent";
    EXPECT_NE(*copy, *s);
}

TEST_F(ExternalProxySettingsTest, ObserversHearOfRealChangesOnly)
{
    auto s = ExternalProxySettings::make();
    int recordChanges = 0;
    int configChanges = 0;
    auto a = s->changes().sink([&](std::monostate) { ++recordChanges; });
    auto b = s->httpProxy()->changes().sink([&](std::monostate) { ++configChanges; });

    s->httpProxy()->setHost("h");
    s->httpProxy()->setHost("h");
    s->httpProxy()->setPort(0); // already 0
    EXPECT_EQ(configChanges, 1);

    s->setExceptions("*.local");
    s->setExceptions("*.local");
    s->setExcludeSimpleHostnames(false); // already false
    EXPECT_EQ(recordChanges, 1);

    // An equal configuration replaces the old one silently.
    auto equal = std::make_shared<ExternalProxyConfig>();
    equal->setHost("h");
    s->setConfig(equal, ExternalProxyType::http);
    EXPECT_EQ(s->httpProxy(), equal);
    EXPECT_EQ(recordChanges, 1);
    s->setConfig(std::make_shared<ExternalProxyConfig>(), ExternalProxyType::http);
    EXPECT_EQ(recordChanges, 2);

    s->httpsProxy()->setPassword("p");
    s->persistPasswordsToKeychain(); // renews the revision
    EXPECT_EQ(recordChanges, 3);
}

TEST_F(ExternalProxySettingsTest, EqualityIncludesPasswordsAndRevision)
{
    auto a = ExternalProxySettings::make();
    auto b = a->clone();
    EXPECT_EQ(*a, *b);
    b->socksProxy()->setPassword("x");
    EXPECT_NE(*a, *b);
    b->socksProxy()->setPassword("");
    b->setCredentialsRevision(QUuid::createUuid());
    EXPECT_NE(*a, *b);
}

} // namespace
} // namespace vardun
