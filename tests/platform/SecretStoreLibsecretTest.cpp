#include "platform/SecretStoreLibsecret.h"
#include "platform/SessionBus.h"
#include "tests/platform/PrivateSecretService.h"
#include "tests/support/TestSupport.h"
#include "tests/platform/SecretStoreTestNames.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <optional>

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
