#include "helper/protocol/HelperChannel.h"
#include "platform/AtomicFile.h"
#include "platform/SystemProxyConfigurator.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>

#include <atomic>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace vardun::platform;
using namespace vardun::helper;
using nlohmann::json;

namespace {

// A stand-in for the helper on a socket of the test's: answers each request
// with what `answer` gives ("" hangs on, "close" closes), counting the
// connections it accepted.
class ScriptedHelper {
public:
    ScriptedHelper(std::filesystem::path path, std::function<std::string(const json&)> answer)
        : path_(std::move(path)), answer_(std::move(answer))
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedHelper()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int connections() const { return connections_; }

private:
    void serve()
    {
        std::vector<int> clients;
        while (!stop_) {
            std::vector<pollfd> fds {{fd_, POLLIN, 0}};
            for (int client : clients)
                fds.push_back({client, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                clients.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
                ++connections_;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                auto frame = readFrame(fds[i].fd);
                const std::string answer = frame ? answer_(json::parse(*frame)) : "close";
                if (answer == "close") {
                    ::close(fds[i].fd);
                    std::erase(clients, fds[i].fd);
                } else if (!answer.empty()) {
                    writeFrame(fds[i].fd, answer);
                }
            }
        }
        for (int client : clients)
            ::close(client);
    }

    std::filesystem::path path_;
    std::function<std::string(const json&)> answer_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_ {false};
    std::atomic<int> connections_ {0};
};

std::string replyText(const PrivilegedServiceReply& reply)
{
    return encode(reply).dump();
}

const std::string kApplied = replyText(PrivilegedServiceSuccess {SystemProxySettingsApplied {}});
const std::string kRestoredTrue = replyText(PrivilegedServiceSuccess {SystemProxyConfigsRestored {true}});

SystemProxySettings listenerSettings()
{
    return *SystemProxySettings::httpProxy("127.0.0.1", 8080);
}

class SystemProxyConfiguratorTest : public testing::Test {
protected:
    std::filesystem::path socketPath() const { return directory.path() / "helper.sock"; }
    SystemProxyConfigurator::Options options(std::chrono::milliseconds timeout = vardun::testing::kPatientLimit) const
    {
        return {socketPath(), timeout, {}};
    }
    vardun::testing::TemporaryDirectory directory;
};

TEST_F(SystemProxyConfiguratorTest, RepliesAndWhatTheyBecome)
{
    using Kind = SystemProxyConfiguratorError::Kind;
    const struct {
        const char* name;
        bool apply;
        std::string answer;
        std::optional<Kind> error; // none: success
        std::string description;
        bool sessionKept;
    } cases[] = {
        {"applied", true, kApplied, std::nullopt, "", true},
        {"restored", false, kRestoredTrue, std::nullopt, "", true},
        {"apply answered as a restore", true, kRestoredTrue, Kind::unexpectedReply, kHelperUnexpectedReplyText, true},
        {"restore answered as an apply", false, kApplied, Kind::unexpectedReply, kHelperUnexpectedReplyText, true},
        {"not JSON", true, "{", Kind::unexpectedReply, kHelperUnexpectedReplyText, true},
        {"no reply of the protocol", true, R"({"success": {}})", Kind::unexpectedReply, kHelperUnexpectedReplyText,
         true},
        {"the helper's lock code", true,
         replyText(PrivilegedServiceFailure {kPrivilegedHelperIdentifier, 1, "generic text"}), Kind::helperError,
         "Cannot lock the access to the desktop's proxy settings.", true},
        // The six texts belong to the helper's own errors only.
        {"code 1 of another domain", true, replyText(PrivilegedServiceFailure {"org.example.Other", 1, "its own"}),
         Kind::helperError, "its own", true},
        {"an unknown code", true, replyText(PrivilegedServiceFailure {kPrivilegedHelperIdentifier, 42, "forty-two"}),
         Kind::helperError, "forty-two", true},
        {"closed", true, "close", Kind::connectionFailure, "The helper closed the connection.", false},
        {"rejected", true, json({{"rejected", kOnlyOneSessionReason}}).dump(), Kind::connectionFailure,
         kOnlyOneSessionReason, false},
        {"never answers", true, "", Kind::timedOut, kHelperTimedOutText, false},
        // Not done as asked: what the user changed meanwhile stays, and is told.
        {"restored but for what the user changed", false,
         replyText(PrivilegedServiceSuccess {SystemProxyConfigsRestored {true, {ProxySettingsPart::exceptions}}}),
         Kind::leftAsChanged,
         "You changed the bypass list while Vardun was the system proxy, so Vardun left it as it is now instead of "
         "giving back what was there before. Your other proxy settings are as they were before Vardun changed them.",
         true},
        // A host changed alone keeps the port Vardun wrote beside it.
        {"restored but for the http proxy", false,
         replyText(PrivilegedServiceSuccess {SystemProxyConfigsRestored {true, {ProxySettingsPart::http}}}),
         Kind::leftAsChanged,
         "You changed the HTTP proxy while Vardun was the system proxy, so Vardun left its host and port as they are "
         "now instead of giving back what was there before. Your other proxy settings are as they were before "
         "Vardun changed them.",
         true},
        {"nothing restored, the user changed it all", false,
         replyText(PrivilegedServiceSuccess {SystemProxyConfigsRestored {
             false, {ProxySettingsPart::mode, ProxySettingsPart::http, ProxySettingsPart::other}}}),
         Kind::leftAsChanged,
         "You changed the proxy mode, the HTTP proxy and other proxy settings while Vardun was the system proxy, so "
         "Vardun left them as they are now, each proxy's host and port together, instead of giving back what was "
         "there before.",
         true},
        {"restored but for the mode and the bypass list", false,
         replyText(PrivilegedServiceSuccess {
             SystemProxyConfigsRestored {true, {ProxySettingsPart::mode, ProxySettingsPart::exceptions}}}),
         Kind::leftAsChanged,
         "You changed the proxy mode and the bypass list while Vardun was the system proxy, so Vardun left them as "
         "they are now instead of giving back what was there before. Your other proxy settings are as they were "
         "before Vardun changed them.",
         true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(socketPath());
        ScriptedHelper helper(socketPath(), [&](const json&) { return c.answer; });
        // Only the helper that never answers meets a short limit: the others'
        // answers may come late on a loaded machine.
        SystemProxyConfigurator configurator(
            options(c.error == Kind::timedOut ? std::chrono::milliseconds(300) : vardun::testing::kPatientLimit));
        try {
            if (c.apply)
                configurator.applySettings(listenerSettings());
            else
                EXPECT_TRUE(configurator.restoreConfigs()) << c.name;
            EXPECT_FALSE(c.error) << c.name << ": succeeded";
        } catch (const SystemProxyConfiguratorError& error) {
            EXPECT_EQ(std::optional(error.kind()), c.error) << c.name;
            EXPECT_EQ(error.what(), c.description) << c.name;
        }
        EXPECT_EQ(configurator.hasSession(), c.sessionKept) << c.name;
    }
}

// Each part by the name the alert gives it, a part this build does not
// know as another setting; a proxy's host and port go together.
TEST(SettingsLeftAsChangedTextTest, NamesEachPart)
{
    const std::string after = " while Vardun was the system proxy, so Vardun left ";
    const std::string end = " instead of giving back what was there before.";
    const struct {
        const char* part;
        const char* name;
        const char* left;
    } cases[] = {
        {ProxySettingsPart::mode, "the proxy mode", "it as it is now"},
        {ProxySettingsPart::http, "the HTTP proxy", "its host and port as they are now"},
        {ProxySettingsPart::https, "the HTTPS proxy", "its host and port as they are now"},
        {ProxySettingsPart::socks, "the SOCKS proxy", "its host and port as they are now"},
        {ProxySettingsPart::autoConfig, "the automatic proxy configuration", "it as it is now"},
        {ProxySettingsPart::exceptions, "the bypass list", "it as it is now"},
        {ProxySettingsPart::other, "other proxy settings", "them as they are now"},
        {"aNewerHelpersPart", "other proxy settings", "it as it is now"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settingsLeftAsChangedText({c.part}, false),
                  "You changed " + std::string(c.name) + after + c.left + end)
            << c.part;
    EXPECT_EQ(settingsLeftAsChangedText(
                  {ProxySettingsPart::autoConfig, ProxySettingsPart::socks, ProxySettingsPart::exceptions}, false),
              "You changed the automatic proxy configuration, the SOCKS proxy and the bypass list" + after
                  + "them as they are now, each proxy's host and port together," + end);
}

TEST_F(SystemProxyConfiguratorTest, ASessionIsOpenedAgainAfterItWasDropped)
{
    std::atomic<int> requests {0};
    // The first request is never answered, the later ones are.
    ScriptedHelper helper(socketPath(), [&](const json& request) {
        EXPECT_EQ(request, encode(PrivilegedServiceRequest {ApplySystemProxySettings {listenerSettings()}}));
        return requests++ == 0 ? std::string() : kApplied;
    });
    SystemProxyConfigurator configurator(options(std::chrono::milliseconds(300)));
    EXPECT_THROW(configurator.applySettings(listenerSettings()), SystemProxyConfiguratorError);
    EXPECT_NO_THROW(configurator.applySettings(listenerSettings()));
    EXPECT_NO_THROW(configurator.applySettings(listenerSettings()));
    EXPECT_EQ(helper.connections(), 2);
}

TEST_F(SystemProxyConfiguratorTest, WithoutAHelperOrStartingOne)
{
    SystemProxyConfigurator unreachable(options());
    EXPECT_THROW(unreachable.applySettings(listenerSettings()), HelperSessionError);
    EXPECT_FALSE(unreachable.hasSession());

    // Where nothing starts it on demand, the configurator starts it.
    std::unique_ptr<ScriptedHelper> started;
    SystemProxyConfigurator::Options withStart = options();
    withStart.startHelper = [&] {
        started = std::make_unique<ScriptedHelper>(socketPath(), [](const json&) { return kRestoredTrue; });
        return true;
    };
    SystemProxyConfigurator configurator(withStart);
    EXPECT_TRUE(configurator.restoreConfigs());
}

// A killed helper closes its client before its listening socket: a request
// made in between connects, is closed unanswered, and must go to the helper
// started in its place.
TEST_F(SystemProxyConfiguratorTest, ARequestMetByADyingHelperGoesToTheNextOne)
{
    ScriptedHelper dying(socketPath(), [&](const json&) {
        std::filesystem::remove(socketPath());
        return std::string("close");
    });
    std::unique_ptr<ScriptedHelper> started;
    SystemProxyConfigurator::Options withStart = options();
    withStart.startHelper = [&] {
        started = std::make_unique<ScriptedHelper>(socketPath(), [](const json&) { return kApplied; });
        return true;
    };
    SystemProxyConfigurator configurator(withStart);
    EXPECT_NO_THROW(configurator.applySettings(listenerSettings()));
    ASSERT_TRUE(started);
    EXPECT_EQ(dying.connections(), 1);
    EXPECT_EQ(started->connections(), 1);
    EXPECT_TRUE(configurator.holdsAppliedSettings());
}

// A start that runs the caller's event loop runs there whatever is queued,
// the end of the session the request replaces among it: each call made
// inside the request answers at once (never waiting for the request it
// interrupts), a request among them is refused, and the request goes on to
// the helper started.
TEST_F(SystemProxyConfiguratorTest, CallsMadeWhileItsRequestStartsTheHelperAnswerAtOnce)
{
    struct Inside {
        std::weak_ptr<SystemProxyConfigurator> configurator;
        std::optional<bool> hasSession, holdsApplied, dropped;
        std::string nestedRequest;
        std::unique_ptr<ScriptedHelper> started;
        std::atomic<int> ends {0};
    };
    auto inside = std::make_shared<Inside>();
    auto died = std::make_unique<ScriptedHelper>(socketPath(), [](const json&) { return kApplied; });
    SystemProxyConfigurator::Options starting = options();
    starting.startHelper = [inside, path = socketPath()] {
        const std::shared_ptr<SystemProxyConfigurator> configurator = inside->configurator.lock();
        inside->hasSession = configurator->hasSession();
        inside->holdsApplied = configurator->holdsAppliedSettings();
        inside->dropped = configurator->dropEndedSession();
        try {
            configurator->restoreConfigs();
            inside->nestedRequest = "succeeded";
        } catch (const SystemProxyConfiguratorError& error) {
            inside->nestedRequest = error.kind() == SystemProxyConfiguratorError::Kind::connectionFailure
                                        ? error.what()
                                        : "another error";
        }
        std::filesystem::remove(path);
        inside->started = std::make_unique<ScriptedHelper>(path, [](const json&) { return kApplied; });
        return true;
    };
    const auto configurator = std::make_shared<SystemProxyConfigurator>(starting);
    inside->configurator = configurator;
    configurator->setSessionEndHandler([inside] { ++inside->ends; });
    configurator->applySettings(listenerSettings());
    died.reset();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return inside->ends == 1; })) << "the helper's end went unnoticed";

    // On a thread of the test's, so that a request that waits for itself
    // fails here instead of hanging the program.
    auto outcome = std::make_shared<std::promise<std::exception_ptr>>();
    std::future<std::exception_ptr> done = outcome->get_future();
    std::thread([configurator, outcome] {
        try {
            configurator->applySettings(listenerSettings());
            outcome->set_value(nullptr);
        } catch (...) {
            outcome->set_value(std::current_exception());
        }
    }).detach();
    // The stuck thread keeps what it holds alive.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "a call made inside the request waited for the request";
    EXPECT_EQ(done.get(), nullptr) << "the request failed";
    EXPECT_EQ(inside->hasSession, false);
    EXPECT_EQ(inside->holdsApplied, false);
    EXPECT_EQ(inside->dropped, false) << "the request drops the ended session itself";
    EXPECT_EQ(inside->nestedRequest, "Another request to the helper is still waiting for its answer.");
    ASSERT_TRUE(inside->started);
    EXPECT_EQ(inside->started->connections(), 1);
    EXPECT_TRUE(configurator->holdsAppliedSettings());
    EXPECT_EQ(inside->ends, 1);
}

TEST_F(SystemProxyConfiguratorTest, TheRealHelper)
{
    const std::filesystem::path store = directory.path() / "network.json";
    const json proxies = {{"HTTPEnable", 0}};
    vardun::platform::writeFileAtomically(
        store, json({{"currentSet", "s"}, {"sets", {{"s", {{{"id", "lan"}, {"proxies", proxies}}}}}}}).dump());
    pid_t pid = -1;
    ASSERT_EQ(vardun::testing::spawnHelperOverJsonStore(pid, socketPath(), store, directory.path() / "backup.json"), 0);
    auto storedProxies = [&] { return json::parse(vardun::platform::readFile(store))["sets"]["s"][0]["proxies"]; };

    {
        SystemProxyConfigurator::Options waiting = options();
        // The helper is starting: "start" it by waiting until it listens.
        waiting.startHelper = [&] {
            return vardun::testing::spinUntil([&] { return std::filesystem::exists(socketPath()); });
        };
        SystemProxyConfigurator configurator(waiting);
        configurator.applySettings(listenerSettings());
        EXPECT_EQ(storedProxies()["HTTPPort"], 8080);
        EXPECT_TRUE(configurator.restoreConfigs());
        EXPECT_EQ(storedProxies(), proxies);
        EXPECT_FALSE(configurator.restoreConfigs());
        configurator.applySettings(listenerSettings());
    }
    // The application went: the helper restored and ended.
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(storedProxies(), proxies);
}

// The real helpers over a JSON network store, each started (by the
// configurator, as where systemd is absent) when a request finds none
// listening, and killed as an out-of-memory kill ends one.
class HelperDeathTest : public SystemProxyConfiguratorTest {
protected:
    void SetUp() override
    {
        vardun::platform::writeFileAtomically(
            store(), json({{"currentSet", "s"}, {"sets", {{"s", {{{"id", "lan"}, {"proxies", kOwn}}}}}}}).dump());
        starting = options();
        starting.startHelper = [this] {
            // A dead helper's socket stays behind until the next one
            // replaces it.
            std::filesystem::remove(socketPath());
            pid_t pid = -1;
            if (vardun::testing::spawnHelperOverJsonStore(pid, socketPath(), store(), directory.path() / "backup.json")
                != 0)
                return false;
            helpers.push_back(pid);
            return vardun::testing::spinUntil([this] { return std::filesystem::exists(socketPath()); });
        };
        configurator.emplace(starting);
        configurator->setSessionEndHandler([this] { ++ends; });
    }
    void TearDown() override
    {
        configurator.reset();
        for (const pid_t pid : helpers) {
            int status = -1;
            ::waitpid(pid, &status, 0);
        }
    }

    std::filesystem::path store() const { return directory.path() / "network.json"; }
    json storedProxies() const { return json::parse(vardun::platform::readFile(store()))["sets"]["s"][0]["proxies"]; }
    void killLatestHelper()
    {
        ASSERT_FALSE(helpers.empty());
        ::kill(helpers.back(), SIGKILL);
    }

    inline static const json kOwn = {{"HTTPEnable", 0}, {"HTTPProxy", "proxy.lan"}, {"HTTPPort", 3128}};
    SystemProxyConfigurator::Options starting;
    std::vector<pid_t> helpers;
    std::atomic<int> ends {0};
    std::optional<SystemProxyConfigurator> configurator;
};

TEST_F(HelperDeathTest, TheEndIsToldAtOnceWithWhetherTheHelperHeldWhatWasApplied)
{
    const struct {
        const char* name;
        std::function<void(SystemProxyConfigurator&)> last;
        bool held;
    } cases[] = {
        {"after an apply", [](SystemProxyConfigurator& c) { c.applySettings(listenerSettings()); }, true},
        {"after a restore",
         [](SystemProxyConfigurator& c) {
             c.applySettings(listenerSettings());
             c.restoreConfigs();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ends = 0;
        c.last(*configurator);
        killLatestHelper();
        ASSERT_TRUE(vardun::testing::spinUntil([this] { return ends == 1; })) << "the helper's end went unnoticed";
        EXPECT_EQ(configurator->dropEndedSession(), c.held);
        EXPECT_FALSE(configurator->hasSession());
        EXPECT_FALSE(configurator->holdsAppliedSettings());
        // Dropped once.
        EXPECT_FALSE(configurator->dropEndedSession());
    }
}

TEST_F(HelperDeathTest, TheRequestAfterAHelperDiedStartsAnotherThatKeepsTheUsersSettings)
{
    configurator->applySettings(listenerSettings());
    killLatestHelper();
    ASSERT_TRUE(vardun::testing::spinUntil([this] { return ends == 1; }));
    // Before the end is acted on: no failure, a helper of its own.
    EXPECT_NO_THROW(configurator->applySettings(listenerSettings()));
    EXPECT_EQ(helpers.size(), 2u);
    EXPECT_EQ(storedProxies()["HTTPPort"], 8080);
    EXPECT_FALSE(configurator->dropEndedSession()) << "the request dropped that session already";
    EXPECT_TRUE(configurator->holdsAppliedSettings());
    // The new helper took the dead one's backup over: the user's own
    // settings come back, not the dead helper's.
    EXPECT_TRUE(configurator->restoreConfigs());
    EXPECT_EQ(storedProxies(), kOwn);
}

// The helper died, and the watch's thread has not run yet (a busy machine):
// the request sees the session ended before it writes, and goes to the
// helper started in its place rather than failing.
TEST_F(HelperDeathTest, ARequestBeforeTheWatchSawTheEndGoesToTheNextHelper)
{
    SystemProxyConfigurator::Options unwatched = starting;
    unwatched.watchesSession = false;
    configurator.emplace(unwatched);
    configurator->applySettings(listenerSettings());
    killLatestHelper();
    int status = -1;
    ASSERT_EQ(::waitpid(helpers.back(), &status, 0), helpers.back());
    helpers.pop_back();
    EXPECT_NO_THROW(configurator->applySettings(listenerSettings()));
    EXPECT_EQ(helpers.size(), 1u) << "no helper was started in the dead one's place";
    EXPECT_EQ(storedProxies()["HTTPPort"], 8080);
    EXPECT_TRUE(configurator->restoreConfigs());
    EXPECT_EQ(storedProxies(), kOwn);
}

// The restore at a quit asks only the session it has: after the helper
// died (the watch has seen it or not yet, a busy machine) it starts no
// other, and leaves the dead one's backup to the restore that follows; it
// asks nothing of a helper that holds nothing of this session's.
TEST_F(HelperDeathTest, TheRestoreInTheSessionStartsNoHelper)
{
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "the watch saw the end" : "unwatched");
        SystemProxyConfigurator::Options chosen = starting;
        chosen.watchesSession = watched;
        configurator.emplace(chosen);
        ends = 0;
        configurator->setSessionEndHandler([this] { ++ends; });
        EXPECT_FALSE(configurator->restoreConfigsInSession()) << "no session yet";
        EXPECT_TRUE(helpers.empty());

        configurator->applySettings(listenerSettings());
        ASSERT_EQ(helpers.size(), 1u);
        killLatestHelper();
        int status = -1;
        ASSERT_EQ(::waitpid(helpers.back(), &status, 0), helpers.back());
        helpers.pop_back();
        if (watched)
            ASSERT_TRUE(vardun::testing::spinUntil([this] { return ends == 1; }));
        bool restored = true;
        EXPECT_NO_THROW(restored = configurator->restoreConfigsInSession());
        EXPECT_FALSE(restored);
        EXPECT_TRUE(helpers.empty()) << "a helper was started to be asked";
        EXPECT_FALSE(configurator->hasSession());
        EXPECT_EQ(storedProxies()["HTTPPort"], 8080) << "left to the restore of the dead helper's backup";

        // That restore: the next helper's start gives the backup back.
        configurator->applySettings(listenerSettings());
        EXPECT_TRUE(configurator->restoreConfigs());
        EXPECT_EQ(storedProxies(), kOwn);
        EXPECT_FALSE(configurator->restoreConfigsInSession()) << "asked again after the restore";
        EXPECT_TRUE(configurator->hasSession());
        configurator.reset();
        for (const pid_t pid : std::exchange(helpers, {}))
            ::waitpid(pid, &status, 0);
    }
}

// A session the configurator gives up itself is no end of the helper's.
TEST_F(SystemProxyConfiguratorTest, ASessionDroppedByTheConfiguratorIsNotTold)
{
    ScriptedHelper silent(socketPath(), [](const json&) { return std::string(); });
    SystemProxyConfigurator configurator(options(std::chrono::milliseconds(300)));
    std::atomic<int> ends {0};
    configurator.setSessionEndHandler([&] { ++ends; });
    EXPECT_THROW(configurator.applySettings(listenerSettings()), SystemProxyConfiguratorError);
    // Its watch ended with the session, before anything could be told.
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(configurator.dropEndedSession());
}

} // namespace
