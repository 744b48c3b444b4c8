#include "platform/SecretStoreLibsecret.h"
#include "platform/SessionBus.h"
#include "tests/platform/PrivateSecretService.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/SecretStoreTestNames.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace vardun::platform {
namespace {

using testing::PrivateSecretService;
using testing::ScopedEnv;
using testing::TemporaryDirectory;

using secretstoretest::kService;
using Kind = SecretStoreError::Kind;

// The kind of error a call throws, or nothing.
template <typename Call>
std::optional<Kind> errorKindOf(Call&& call, std::string* description = nullptr)
{
    try {
        call();
    } catch (const SecretStoreError& e) {
        if (description)
            *description = e.what();
        return e.kind();
    }
    return std::nullopt;
}

// A unix socket that accepts connections and never says a word: a hung bus.
class SilentSocket {
public:
    explicit SilentSocket(const std::filesystem::path& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen on " + path.string());
    }
    ~SilentSocket() { ::close(fd_); }

    // Someone connected, whether or not they are still there.
    bool wasCalled() const
    {
        pollfd pending {fd_, POLLIN, 0};
        return ::poll(&pending, 1, 0) == 1;
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

private:
    int fd_ = -1;
};

// A collection of GNOME Keyring's besides the default one, made, locked and
// unlocked without a prompt through the keyring's own interface for that
// (org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface): the Secret
// Service's CreateCollection and Unlock always prompt, and nobody can
// answer a prompt here.
class OtherCollection {
public:
    OtherCollection(const std::string& busAddress, const std::string& label)
    {
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            busAddress.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        check(error);
        GVariant* opened = call(kServicePath, "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
        const gchar* session = nullptr;
        g_variant_get(opened, "(v&o)", nullptr, &session);
        session_ = session;
        g_variant_unref(opened);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                              g_variant_new_string(label.c_str()));
        GVariant* created = call(kServicePath, kKeyringInterface, "CreateWithMasterPassword",
                                 g_variant_new("(a{sv}@(oayays))", &properties, secret(kPassword)));
        const gchar* path = nullptr;
        g_variant_get(created, "(&o)", &path);
        path_ = path;
        g_variant_unref(created);
    }
    ~OtherCollection() { g_object_unref(connection_); }
    OtherCollection(const OtherCollection&) = delete;
    OtherCollection& operator=(const OtherCollection&) = delete;

    // An item as SecretStoreLibsecret writes one, in this collection.
    void store(const std::string& service, const std::string& account, const std::string& data)
    {
        GVariantBuilder attributes;
        g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
        g_variant_builder_add(&attributes, "{ss}", "xdg:schema", "com.vardunapp.Vardun.Secret");
        g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
        g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label",
                              g_variant_new_string(("Vardun: " + account).c_str()));
        g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                              g_variant_builder_end(&attributes));
        g_variant_unref(call(path_, "org.freedesktop.Secret.Collection", "CreateItem",
                             g_variant_new("(a{sv}@(oayays)b)", &properties, secret(data), TRUE)));
    }
    void lock()
    {
        const gchar* paths[] = {path_.c_str(), nullptr};
        g_variant_unref(call(kServicePath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths)));
    }
    void unlock()
    {
        g_variant_unref(call(kServicePath, kKeyringInterface, "UnlockWithMasterPassword",
                             g_variant_new("(o@(oayays))", path_.c_str(), secret(kPassword))));
    }

private:
    static constexpr const char* kServicePath = "/org/freedesktop/secrets";
    static constexpr const char* kKeyringInterface = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";
    static constexpr const char* kPassword = "other-collection-password";

    static void check(GError* error)
    {
        if (!error)
            return;
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
    GVariant* secret(const std::string& value) const
    {
        return g_variant_new("(o@ay@ays)", session_.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1),
                             "text/plain");
    }
    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.secrets", path.c_str(), interface,
                                                      method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                      nullptr, &error);
        check(error);
        return reply;
    }

    GDBusConnection* connection_ = nullptr;
    std::string session_;
    std::string path_;
};

TEST(SecretStoreLibsecretAvailability, AnswersFalseWithoutAnyBus)
{
    TemporaryDirectory dir;
    const struct {
        const char* name;
        std::optional<std::string> busAddress; // nullopt: unset
        std::string runtimeDir;
    } cases[] = {
        {"no address, runtime folder without a bus", std::nullopt, dir.path().string()},
        {"no address, no runtime folder", std::nullopt, ""},
        {"address of a missing socket", "unix:path=" + (dir.path() / "missing").string(), dir.path().string()},
        {"address that disables the bus", "disabled:", dir.path().string()},
        {"malformed address", "not an address", dir.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtimeDir);
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.busAddress.value_or(""));
        if (!c.busAddress)
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_FALSE(SecretStoreLibsecret::isAvailable());
        // The store refuses the same way, as unavailable, rather than trying
        // to launch a bus.
        SecretStoreLibsecret store;
        EXPECT_EQ(errorKindOf([&] { store.read(kService, "external-proxy.http"); }), Kind::unavailable);
        EXPECT_EQ(errorKindOf([&] { store.write(kService, "external-proxy.http", "x"); }), Kind::unavailable);
    }
}

TEST(SecretStoreLibsecretAvailability, GivesUpOnABusThatNeverAnswers)
{
    TemporaryDirectory dir;
    SilentSocket hung(dir.path() / "bus");
    // Without its bound the probe would wait here forever, and the run's
    // own time limit would report it.
    EXPECT_FALSE(SecretStoreLibsecret::isAvailable("unix:path=" + (dir.path() / "bus").string(),
                                                   std::chrono::milliseconds(300)));
    EXPECT_TRUE(hung.wasCalled()) << "the probe never reached the bus";
}

TEST(SecretStoreLibsecretAvailability, FindsTheSessionBusInTheRuntimeFolder)
{
    TemporaryDirectory dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(sessionBusAddress(), "");
    SilentSocket socket(dir.path() / "bus");
    EXPECT_EQ(sessionBusAddress(), "unix:path=" + (dir.path() / "bus").string());
    // The conventional word for none, which a run without a bus sets for
    // the libraries it uses.
    ScopedEnv disabled("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    EXPECT_EQ(sessionBusAddress(), "");
}

// A real GNOME Keyring on a private bus.
class SecretStoreLibsecretTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = PrivateSecretService::missingBinaries(); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        keyring_.emplace();
        bus_.emplace("DBUS_SESSION_BUS_ADDRESS", keyring_->address());
    }

    std::optional<PrivateSecretService> keyring_;
    std::optional<ScopedEnv> bus_;
};

TEST_F(SecretStoreLibsecretTest, AvailableOnlyWhileTheKeyringRuns)
{
    EXPECT_FALSE(SecretStoreLibsecret::isAvailable());
    keyring_->startKeyring();
    EXPECT_TRUE(SecretStoreLibsecret::isAvailable());
    EXPECT_EQ(SecretStoreLibsecret::unavailableReason(), std::nullopt);
    keyring_->stopKeyring();
    EXPECT_FALSE(SecretStoreLibsecret::isAvailable());
}

// Why none can be reached, in the words the start-up shows the user.
TEST_F(SecretStoreLibsecretTest, SaysWhyNoSecretServiceCanBeReached)
{
    EXPECT_EQ(SecretStoreLibsecret::unavailableReason(),
              "no keyring runs on the session bus, and none can be started there (nothing provides "
              "org.freedesktop.secrets)");
    TemporaryDirectory dir;
    EXPECT_EQ(
        SecretStoreLibsecret::unavailableReason("unix:path=" + (dir.path() / "gone").string(), std::chrono::seconds(3)),
        "the session bus at unix:path=" + (dir.path() / "gone").string() + " cannot be reached");
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(SecretStoreLibsecret::unavailableReason(),
              "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
}

TEST_F(SecretStoreLibsecretTest, LockedKeyringNeedsTheUserAndKeepsItsItems)
{
    keyring_->startKeyring();
    {
        SecretStoreLibsecret store;
        store.write(kService, "PrivateKeyPassphrase", "kept");
    }
    // A restart without the password leaves the login keyring locked, as
    // after a login that did not unlock it.
    keyring_->stopKeyring();
    keyring_->startKeyring(false);

    // Whether anyone asks the service to show a prompt.
    keyring_->startMonitor("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'");
    SecretStoreLibsecret store;
    std::string description;
    EXPECT_EQ(errorKindOf([&] { store.read(kService, "PrivateKeyPassphrase"); }, &description),
              Kind::userInteractionRequired);
    EXPECT_NE(description.find("PrivateKeyPassphrase"), std::string::npos) << description;
    EXPECT_EQ(errorKindOf([&] { store.write(kService, "PrivateKeyPassphrase", "replaced"); }),
              Kind::userInteractionRequired);
    EXPECT_EQ(errorKindOf([&] { store.write(kService, "external-proxy.http", "new"); }), Kind::userInteractionRequired);
    EXPECT_EQ(errorKindOf([&] { store.remove(kService, "PrivateKeyPassphrase"); }), Kind::userInteractionRequired);
    // A locked keyring hides its items: "not found" would be a lie.
    EXPECT_EQ(errorKindOf([&] { store.read(kService, "external-proxy.https"); }), Kind::userInteractionRequired);
    EXPECT_EQ(errorKindOf([&] { store.remove(kService, "external-proxy.https"); }), Kind::userInteractionRequired);
    // Nobody can answer a prompt here: asking for one fails instead of hanging.
    EXPECT_EQ(errorKindOf([&] { store.unlockWithUserInteraction(); }), Kind::userInteractionRequired);
    // The monitor sees messages in order: once it saw the prompt asked for,
    // it would have seen any earlier one too.
    auto prompts = [&] {
        const std::string log = keyring_->monitorLog();
        size_t n = 0;
        for (size_t at = log.find("member=Prompt"); at != std::string::npos; at = log.find("member=Prompt", at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(testing::spinUntil([&] { return prompts() > 0; }));
    EXPECT_EQ(prompts(), 1u) << "read, write or remove asked for a prompt:\n" << keyring_->monitorLog();

    keyring_->stopKeyring();
    keyring_->startKeyring(true);
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), "kept");
    EXPECT_EQ(store.read(kService, "external-proxy.http"), std::nullopt);
    EXPECT_NO_THROW(store.unlockWithUserInteraction()); // Already unlocked: nothing to ask.
}

// A copy of an item in another collection, locked, may be the newer one:
// nothing is read until it is unlocked, and the unlock the user is offered
// asks for it too.
TEST_F(SecretStoreLibsecretTest, ALockedCopyInAnotherCollectionDecidesNothing)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    using std::chrono::system_clock;
    keyring_->startKeyring();
    SecretStoreLibsecret store;
    store.write(kService, "PrivateKeyPassphrase", "in the default collection");
    const auto written = store.readDated(kService, "PrivateKeyPassphrase");
    ASSERT_TRUE(written.has_value());
    // A later second, so that the other copy is the newer one.
    ASSERT_TRUE(testing::spinUntil([&] { return floor<seconds>(system_clock::now()) > written->modified; }));
    OtherCollection other(keyring_->address(), "Other");
    other.store(kService, "PrivateKeyPassphrase", "newer, in another collection");
    other.lock();

    keyring_->startMonitor("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'");
    std::string description;
    EXPECT_EQ(errorKindOf([&] { store.read(kService, "PrivateKeyPassphrase"); }, &description),
              Kind::userInteractionRequired);
    EXPECT_NE(description.find("PrivateKeyPassphrase"), std::string::npos) << description;
    EXPECT_EQ(errorKindOf([&] { store.readDated(kService, "PrivateKeyPassphrase"); }), Kind::userInteractionRequired);
    EXPECT_EQ(errorKindOf([&] { store.remove(kService, "PrivateKeyPassphrase"); }), Kind::userInteractionRequired);
    // Items without a locked copy read as ever.
    store.write(kService, "external-proxy.http", "only here");
    EXPECT_EQ(store.read(kService, "external-proxy.http"), "only here");
    EXPECT_EQ(keyring_->monitorLog().find("member=Prompt"), std::string::npos) << keyring_->monitorLog();
    // The default collection is unlocked, the other is not: the user is
    // asked for that one (nobody answers here).
    EXPECT_EQ(errorKindOf([&] { store.unlockWithUserInteraction(); }), Kind::userInteractionRequired);
    EXPECT_TRUE(testing::spinUntil([&] { return keyring_->monitorLog().find("member=Prompt") != std::string::npos; }))
        << "the unlock offered asked for no prompt";

    other.unlock();
    EXPECT_EQ(store.read(kService, "PrivateKeyPassphrase"), "newer, in another collection");
    EXPECT_NO_THROW(store.unlockWithUserInteraction()); // Nothing locked: nothing to ask.
}

TEST_F(SecretStoreLibsecretTest, SurvivesTheServiceAndTheBusGoingAway)
{
    keyring_->startKeyring();
    SecretStoreLibsecret store;
    store.write(kService, "external-proxy.http", "one");

    keyring_->stopKeyring();
    EXPECT_EQ(errorKindOf([&] { store.read(kService, "external-proxy.http"); }), Kind::unavailable);
    // A restarted service is found again by the same store, with a new session.
    keyring_->startKeyring();
    EXPECT_EQ(store.read(kService, "external-proxy.http"), "one");

    // GLib's default would end this process here.
    keyring_->stopKeyring();
    keyring_->stopBus();
    EXPECT_EQ(errorKindOf([&] { store.write(kService, "external-proxy.http", "two"); }), Kind::unavailable);
    EXPECT_EQ(errorKindOf([&] { store.read(kService, "external-proxy.http"); }), Kind::unavailable);
}

TEST_F(SecretStoreLibsecretTest, ConcurrentCallsFromManyThreads)
{
    keyring_->startKeyring();
    SecretStoreLibsecret store;
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string account = "thread-" + std::to_string(t) + "." + std::to_string(i);
                try {
                    store.write(kService, account, account);
                    if (store.read(kService, account) != account)
                        ++failures;
                } catch (const SecretStoreError&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 5; ++i) {
            const std::string account = "thread-" + std::to_string(t) + "." + std::to_string(i);
            EXPECT_TRUE(store.remove(kService, account)) << account;
        }
}

TEST_F(SecretStoreLibsecretTest, ServiceStartedOnDemandHasNoKeyringToWriteToYet)
{
    keyring_.reset();
    keyring_.emplace(/*keyringOnDemand*/ true);
    bus_.emplace("DBUS_SESSION_BUS_ADDRESS", keyring_->address());
    keyring_->startMonitor("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'");

    // Available: the probe starts it.
    EXPECT_TRUE(SecretStoreLibsecret::isAvailable(std::chrono::seconds(30))); // the keyring starts on demand
    SecretStoreLibsecret store;
    EXPECT_EQ(store.read(kService, "external-proxy.http"), std::nullopt);
    // There is no default keyring, and creating one asks the user for a
    // password.
    EXPECT_EQ(errorKindOf([&] { store.write(kService, "external-proxy.http", "x"); }), Kind::userInteractionRequired);
    EXPECT_FALSE(store.remove(kService, "external-proxy.http"));
    EXPECT_EQ(keyring_->monitorLog().find("member=Prompt"), std::string::npos) << keyring_->monitorLog();
}

} // namespace
} // namespace vardun::platform
