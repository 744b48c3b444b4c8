#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "shell/PreflightRepairs.h"
#include "core/handles/CoreError.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/SecretStoreMemory.h"
#include "platform/TrustStoreMemory.h"
#include "tests/platform/PrivateSecretService.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>

namespace vardun {
namespace {

using platform::SecretStoreError;
using Kind = CACertificateStorageRepairResult::Kind;

const std::string kService = "com.vardunapp.Vardun";
const std::string kAccount = "PrivateKeyPassphrase";

constexpr int kFirst = Alert::firstButtonReturn;
constexpr int kSecond = Alert::firstButtonReturn + 1;
constexpr int kThird = Alert::firstButtonReturn + 2;

const QString kResetConsequence = QStringLiteral(
    "\n\nReset Certificate will generate a new passphrase and CA certificate. You will need to install and trust the "
    "new CA certificate again.");
const QString kKeychainText = QStringLiteral(
    "The passphrase for the CA private key is stored in the keyring, but it is inaccessible.\n\nTo keep the current CA "
    "certificate, choose Keep Current Certificate, then approve the keyring's unlock prompt. To replace it, choose "
    "Reset Certificate.");
const QStringList kResetButtons = {QStringLiteral("Reset Certificate"), QStringLiteral("Show in Folder"),
                                   QStringLiteral("Quit")};
const QStringList kKeychainButtons = {QStringLiteral("Keep Current Certificate"), QStringLiteral("Reset Certificate"),
                                      QStringLiteral("Quit")};

Alert resetAlert(CACertificateResetReason reason)
{
    const QString cause = reason == CACertificateResetReason::invalidCertificate
                              ? QStringLiteral("The CA certificate data is invalid or unreadable.")
                              : QStringLiteral("The passphrase for the CA private key is missing or invalid.");
    return {QStringLiteral("CA certificate cannot be loaded"),
            cause + kResetConsequence,
            kResetButtons,
            AlertStyle::critical,
            {}};
}

Alert keychainAlert(const std::optional<QString>& details)
{
    return {QStringLiteral("CA certificate needs keyring access"),
            details ? kKeychainText + QStringLiteral("\n\nDetails: ") + *details : kKeychainText,
            kKeychainButtons,
            AlertStyle::critical,
            {}};
}

// Where no keyring can be reached, there is no prompt to approve.
Alert outOfReachAlert(const QString& details)
{
    return {QStringLiteral("CA certificate needs keyring access"),
            QStringLiteral("The passphrase for the CA private key is stored in the keyring, which cannot be reached, "
                           "so there is no unlock prompt to approve.\n\nTo keep the current CA certificate, start the "
                           "keyring (GNOME Keyring, KWallet or another Secret Service), or quit and start Vardun in a "
                           "desktop session where it runs, then choose Keep Current Certificate. To replace it, choose "
                           "Reset Certificate.\n\nDetails: ")
                + details,
            kKeychainButtons,
            AlertStyle::critical,
            {}};
}

Alert setupFailure(const QString& details)
{
    return {QStringLiteral("CA certificate could not be set up"),
            QStringLiteral("The CA certificate and the passphrase for its private key could not be prepared.\n\n"
                           "Details: ")
                + details,
            {QStringLiteral("Quit")},
            AlertStyle::critical,
            {}};
}

Alert refusalAlert(const QString& details)
{
    return {QStringLiteral("The keyring cannot store the CA passphrase"),
            QStringLiteral("The Secret Service will not store the passphrase for the CA private key until its keyring "
                           "is unlocked or created.\n\nKeep in Private File keeps the passphrase, and Vardun's other "
                           "secrets, in a file only you can read, from now on. Unlock Keyring lets the keyring ask "
                           "for its password.\n\nDetails: ")
                + details,
            {QStringLiteral("Keep in Private File"), QStringLiteral("Unlock Keyring"), QStringLiteral("Quit")},
            AlertStyle::critical,
            {}};
}

const Alert kRegeneratedNotice {
    QStringLiteral("CA certificate was regenerated"),
    QStringLiteral("The CA certificate storage was incomplete, so a new passphrase and CA certificate were "
                   "generated.\n\nYou will need to install and trust the new CA certificate again."),
    {QStringLiteral("Continue")},
    AlertStyle::critical,
    {}};

// One line per thing the user or the process sees, in order.
using Events = std::vector<std::string>;

// Answers alerts from a script; each answer may first act as the user would.
class RecordingAlertPresenter final : public AlertPresenter {
public:
    explicit RecordingAlertPresenter(Events& events) : events_(events) {}

    void answer(int button, std::function<void()> before = {}) { script_.push_back({button, std::move(before)}); }

    int runModal(const Alert& alert) override
    {
        alerts.push_back(alert);
        events_.push_back("alert: " + alert.messageText.toStdString());
        if (script_.empty()) {
            ADD_FAILURE() << "unexpected alert " << alert.messageText.toStdString();
            return Alert::firstButtonReturn + static_cast<int>(alert.buttons.size()) - 1;
        }
        auto step = std::move(script_.front());
        script_.pop_front();
        if (step.before)
            step.before();
        return step.button;
    }

    std::vector<Alert> alerts;

private:
    struct Step {
        int button;
        std::function<void()> before;
    };
    Events& events_;
    std::deque<Step> script_;
};

class RecordingApplication final : public PreflightApplication {
public:
    explicit RecordingApplication(Events& events) : events_(events) {}
    void terminate() override { events_.push_back("terminate"); }
    void openFolder(const std::filesystem::path& folder) override { events_.push_back("open " + folder.string()); }
    void keepSecretsInFile() override
    {
        events_.push_back("keep secrets in file");
        if (onKeepSecretsInFile)
            onKeepSecretsInFile();
        else
            PreflightApplication::keepSecretsInFile();
    }

    // What the choice does here; the platform's own switch when unset.
    std::function<void()> onKeepSecretsInFile;

private:
    Events& events_;
};

// The in-memory store, with the user's side of the store's prompt: what
// happens when the preflight asks for it, and reads that fail once, in turn.
class PromptingSecretStore final : public platform::SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override
    {
        if (!readScript.empty()) {
            auto failure = std::move(readScript.front());
            readScript.pop_front();
            if (failure)
                throw *failure;
        }
        return items.read(service, account);
    }
    void write(const std::string& service, const std::string& account, const std::string& data) override
    {
        items.write(service, account, data);
    }
    bool remove(const std::string& service, const std::string& account) override
    {
        return items.remove(service, account);
    }
    void unlockWithUserInteraction() override
    {
        ++prompts;
        if (onPrompt)
            onPrompt();
    }

    platform::SecretStoreMemory items;
    std::function<void()> onPrompt;
    std::deque<std::optional<SecretStoreError>> readScript;
    int prompts = 0;
};

// A fresh data folder, secret store and trust store for every test; the
// rules root lies in its own temporary folder.
class PreflightRepairsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", data.path().string());
        secrets = std::make_shared<PromptingSecretStore>();
        platform::SecretStore::setSharedForTesting(secrets);
        platform::TrustStore::setSharedForTesting(std::make_shared<platform::MemoryTrustStore>());
    }
    void TearDown() override
    {
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    bool run() { return PreflightRepairs(alerts, application, *manager, rulesRoot).runPreflightRepairs(); }

    // A complete storage whose CA loads, and a manager that has not seen it
    // (a manager keeps the CA it made or loaded).
    void makeStorage()
    {
        CACertificateManager().resetCertificateStorage();
        ASSERT_EQ(storageState(), Kind::ready);
        manager = std::make_unique<CACertificateManager>();
    }
    std::optional<std::string> passphrase() { return secrets->items.read(kService, kAccount); }
    static std::string certificateText() { return platform::readFile(CACertificateManager::certificateURL()); }
    static Kind storageState()
    {
        CACertificateManager fresh;
        return CACertificateStorageRepair::repairIfNeeded(fresh).kind;
    }
    void lockStore(const std::string& description = "the keyring is locked")
    {
        secrets->items.failAccount(kAccount,
                                   SecretStoreError(SecretStoreError::Kind::userInteractionRequired, description),
                                   platform::SecretStoreMemory::readOperation);
    }

    testing::TemporaryDirectory data;
    testing::TemporaryDirectory rules;
    std::filesystem::path rulesRoot = rules.path() / "rules";
    std::unique_ptr<testing::ScopedEnv> env;
    std::shared_ptr<PromptingSecretStore> secrets;
    std::unique_ptr<CACertificateManager> manager = std::make_unique<CACertificateManager>();
    Events events;
    RecordingAlertPresenter alerts {events};
    RecordingApplication application {events};
};

TEST_F(PreflightRepairsTest, AMissingOrReadyStorageGoesOnWithoutAnAlert)
{
    EXPECT_TRUE(run());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(std::filesystem::is_directory(rulesRoot / "Default")) << "the rules folder is scaffolded";
    ASSERT_TRUE(std::filesystem::exists(CACertificateManager::certificateURL()));

    const std::string made = certificateText();
    EXPECT_TRUE(run());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(certificateText(), made) << "a ready storage is left as it is";
}

TEST_F(PreflightRepairsTest, AFailingRulesRepairIsOnlyLoggedAndComesBeforeTheCertificateCheck)
{
    std::filesystem::create_directories(rulesRoot.parent_path());
    std::ofstream(rulesRoot) << "not a folder";
    makeStorage();
    std::filesystem::remove(CACertificateManager::certificateURL());
    testing::ScopedLogCapture log;

    // The regenerated notice of the certificate check comes after the rules
    // repair has been logged.
    size_t logLinesAtNotice = 0;
    alerts.answer(kFirst, [&] { logLinesAtNotice = log.sink().count(platform::LogLevel::error); });
    EXPECT_TRUE(run());

    EXPECT_EQ(alerts.alerts, std::vector<Alert> {kRegeneratedNotice});
    EXPECT_EQ(events, (Events {"alert: CA certificate was regenerated"}));
    EXPECT_EQ(logLinesAtNotice, 1u);
    std::vector<platform::LogRecord> errors;
    for (const auto& record : log.sink().records()) {
        if (record.level == platform::LogLevel::error)
            errors.push_back(record);
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].category, "Default");
    EXPECT_EQ(errors[0].message, "Failed to repair rules filesystem: Cannot repair the rules folder: "
                                     + rulesRoot.string() + " is not a folder.");
    EXPECT_EQ(storageState(), Kind::ready) << "start-up goes on with a new, complete storage";
}

TEST_F(PreflightRepairsTest, TheResetAlertForEachReasonAndEachButton)
{
    struct Case {
        const char* name;
        CACertificateResetReason reason;
        int button;
        bool answer;
        Events events;
    };
    const std::string folder = CACertificateManager::storageDirectory().string();
    const std::vector<Case> cases = {
        {"passphrase missing, reset",
         CACertificateResetReason::invalidPassphrase,
         kFirst,
         true,
         {"alert: CA certificate cannot be loaded"}},
        {"passphrase missing, show the folder",
         CACertificateResetReason::invalidPassphrase,
         kSecond,
         false,
         {"alert: CA certificate cannot be loaded", "open " + folder, "terminate"}},
        {"passphrase missing, quit",
         CACertificateResetReason::invalidPassphrase,
         kThird,
         false,
         {"alert: CA certificate cannot be loaded", "terminate"}},
        {"key does not decrypt, reset",
         CACertificateResetReason::invalidCertificate,
         kFirst,
         true,
         {"alert: CA certificate cannot be loaded"}},
        {"key does not decrypt, show the folder",
         CACertificateResetReason::invalidCertificate,
         kSecond,
         false,
         {"alert: CA certificate cannot be loaded", "open " + folder, "terminate"}},
        {"key does not decrypt, quit",
         CACertificateResetReason::invalidCertificate,
         kThird,
         false,
         {"alert: CA certificate cannot be loaded", "terminate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(CACertificateManager::storageDirectory());
        makeStorage();
        if (c.reason == CACertificateResetReason::invalidPassphrase)
            secrets->items.remove(kService, kAccount);
        else
            secrets->items.write(kService, kAccount, "another passphrase");
        const std::string before = certificateText();
        events.clear();
        alerts.alerts.clear();
        alerts.answer(c.button);

        EXPECT_EQ(run(), c.answer);
        EXPECT_EQ(alerts.alerts, std::vector<Alert> {resetAlert(c.reason)});
        EXPECT_EQ(events, c.events);
        if (c.answer) {
            EXPECT_NE(certificateText(), before);
            EXPECT_EQ(storageState(), Kind::ready);
        } else {
            EXPECT_EQ(certificateText(), before) << "nothing changes without the reset";
        }
    }
}

TEST_F(PreflightRepairsTest, CertificateSetupFailuresShowTheirDetailsAndQuit)
{
    const SecretStoreError refused(SecretStoreError::Kind::failure, "the store refused the item");

    // No storage yet, and the new passphrase cannot be stored.
    secrets->items.failNextCall(refused, platform::SecretStoreMemory::writeOperation);
    alerts.answer(kFirst);
    EXPECT_FALSE(run());
    EXPECT_EQ(alerts.alerts, std::vector<Alert> {setupFailure(QStringLiteral("the store refused the item"))});
    EXPECT_EQ(events, (Events {"alert: CA certificate could not be set up", "terminate"}));

    // "Reset Certificate" that fails.
    makeStorage();
    secrets->items.remove(kService, kAccount);
    events.clear();
    alerts.alerts.clear();
    alerts.answer(kFirst, [&] { secrets->items.failNextCall(refused, platform::SecretStoreMemory::writeOperation); });
    alerts.answer(kFirst);
    EXPECT_FALSE(run());
    EXPECT_EQ(alerts.alerts, (std::vector<Alert> {resetAlert(CACertificateResetReason::invalidPassphrase),
                                                  setupFailure(QStringLiteral("the store refused the item"))}));
    EXPECT_EQ(events.back(), "terminate");
    EXPECT_EQ(std::count(events.begin(), events.end(), "terminate"), 1);
}

// Only a store that waits for the user to unlock or create its keyring is
// worth replacing with the file; other failures are shown as they are.
TEST(PreflightRepairsDecisionTest, TheFileStoreIsOfferedForAKeyringThatNeedsTheUser)
{
    using StoreKind = SecretStoreError::Kind;
    const struct {
        const char* name;
        std::exception_ptr failure;
        bool offered;
    } cases[] = {
        {"keyring locked or not created",
         std::make_exception_ptr(SecretStoreError(StoreKind::userInteractionRequired,
                                                  "The keyring must be unlocked or created by the user")),
         true},
        {"store failure", std::make_exception_ptr(SecretStoreError(StoreKind::failure, "refused")), false},
        {"no store", std::make_exception_ptr(SecretStoreError(StoreKind::unavailable, "gone")), false},
        {"keychain error", std::make_exception_ptr(CoreError::keychain(QStringLiteral("missing"))), false},
        {"file error", std::make_exception_ptr(std::runtime_error("disk full")), false},
        {"nothing", std::exception_ptr(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreflightRepairs::offersFileStore(c.failure), c.offered) << c.name;
}

TEST_F(PreflightRepairsTest, AKeyringThatWillNotStoreTheFirstPassphraseOffersThePrivateFile)
{
    const QString refusal = QStringLiteral("The keyring must be unlocked or created by the user");
    const auto refuseWrites = [&] {
        secrets->items.failAccount(
            kAccount, SecretStoreError(SecretStoreError::Kind::userInteractionRequired, refusal.toStdString()),
            platform::SecretStoreMemory::writeOperation);
    };
    struct Case {
        const char* name;
        std::vector<int> answers;
        std::function<void()> onPrompt;
        bool answer;
        Events events;
        std::vector<Alert> alerts;
    };
    const auto promptFails = [] {
        throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "no prompt could be shown");
    };
    const std::string offer = "alert: The keyring cannot store the CA passphrase";
    const std::vector<Case> cases = {
        {"keep it in the file", {kFirst}, {}, true, {offer, "keep secrets in file"}, {refusalAlert(refusal)}},
        {"quit", {kThird}, {}, false, {offer, "terminate"}, {refusalAlert(refusal)}},
        {"the keyring unlocks",
         {kSecond},
         [&] { secrets->items.clearFailures(); },
         true,
         {offer},
         {refusalAlert(refusal)}},
        {"no prompt, then the file",
         {kSecond, kFirst},
         promptFails,
         true,
         {offer, offer, "keep secrets in file"},
         {refusalAlert(refusal), refusalAlert(QStringLiteral("no prompt could be shown"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(CACertificateManager::storageDirectory());
        secrets->items.remove(kService, kAccount);
        refuseWrites();
        secrets->onPrompt = c.onPrompt;
        application.onKeepSecretsInFile = [&] { secrets->items.clearFailures(); };
        manager = std::make_unique<CACertificateManager>();
        events.clear();
        alerts.alerts.clear();
        for (int button : c.answers)
            alerts.answer(button);

        EXPECT_EQ(run(), c.answer);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(alerts.alerts, c.alerts);
        if (c.answer) {
            EXPECT_TRUE(passphrase().has_value());
            EXPECT_EQ(storageState(), Kind::ready);
        } else {
            EXPECT_FALSE(std::filesystem::exists(CACertificateManager::privateKeyURL()))
                << "no key whose passphrase went nowhere";
        }
    }
}

TEST_F(PreflightRepairsTest, AResetTheKeyringWillNotStoreOffersThePrivateFileToo)
{
    makeStorage();
    secrets->items.remove(kService, kAccount);
    const std::string before = certificateText();
    alerts.answer(kFirst, [&] {
        secrets->items.failAccount(kAccount,
                                   SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "locked"),
                                   platform::SecretStoreMemory::writeOperation);
    });
    alerts.answer(kFirst);
    application.onKeepSecretsInFile = [&] { secrets->items.clearFailures(); };
    EXPECT_TRUE(run());
    EXPECT_EQ(alerts.alerts, (std::vector<Alert> {resetAlert(CACertificateResetReason::invalidPassphrase),
                                                  refusalAlert(QStringLiteral("locked"))}));
    EXPECT_NE(certificateText(), before);
    EXPECT_EQ(storageState(), Kind::ready);

    // The choice cannot be recorded: that is a set-up failure.
    std::filesystem::remove_all(CACertificateManager::storageDirectory());
    secrets->items.failAccount(kAccount, SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "locked"),
                               platform::SecretStoreMemory::writeOperation);
    application.onKeepSecretsInFile = [] { throw SecretStoreError(SecretStoreError::Kind::failure, "read-only"); };
    manager = std::make_unique<CACertificateManager>();
    events.clear();
    alerts.alerts.clear();
    alerts.answer(kFirst);
    alerts.answer(kFirst);
    EXPECT_FALSE(run());
    EXPECT_EQ(alerts.alerts,
              (std::vector<Alert> {refusalAlert(QStringLiteral("locked")), setupFailure(QStringLiteral("read-only"))}));
    EXPECT_EQ(events.back(), "terminate");
}

TEST_F(PreflightRepairsTest, KeepingTheCertificateAfterTheUserApprovesThePrompt)
{
    makeStorage();
    const std::string before = certificateText();
    const auto stored = passphrase();
    lockStore();
    alerts.answer(kFirst);
    secrets->onPrompt = [&] { secrets->items.clearFailures(); };

    EXPECT_TRUE(run());
    EXPECT_EQ(alerts.alerts, std::vector<Alert> {keychainAlert(QStringLiteral("the keyring is locked"))});
    EXPECT_EQ(events, (Events {"alert: CA certificate needs keyring access"}));
    EXPECT_EQ(secrets->prompts, 1);
    EXPECT_EQ(certificateText(), before);
    EXPECT_EQ(passphrase(), stored);
}

TEST_F(PreflightRepairsTest, TheKeychainAlertComesBackUntilTheUserDecides)
{
    makeStorage();
    lockStore();

    // Denying the prompt brings the alert back with the refusal as details;
    // a check that still asks for the user without a reason brings it back
    // with the standing explanation; the third time the user quits.
    alerts.answer(kFirst, [&] {
        secrets->onPrompt = [] {
            throw SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "the prompt was dismissed");
        };
    });
    alerts.answer(kFirst, [&] {
        secrets->onPrompt = [&] {
            secrets->items.clearFailures();
            secrets->readScript = {std::nullopt, SecretStoreError(SecretStoreError::Kind::userInteractionRequired, "")};
        };
    });
    alerts.answer(kThird);

    EXPECT_FALSE(run());
    EXPECT_EQ(alerts.alerts,
              (std::vector<Alert> {
                  keychainAlert(QStringLiteral("the keyring is locked")),
                  keychainAlert(QStringLiteral("the prompt was dismissed")),
                  keychainAlert(QStringLiteral("The passphrase for the CA private key is still not accessible. To "
                                               "keep the current CA certificate, approve the keyring's unlock "
                                               "prompt. Otherwise, choose Reset Certificate.")),
              }));
    EXPECT_EQ(events.back(), "terminate");
    EXPECT_EQ(secrets->prompts, 2);
}

TEST_F(PreflightRepairsTest, TheKeychainAlertHandsOverToAResetWhenThatIsWhatRemains)
{
    // "Reset Certificate" in the keychain alert makes a new CA.
    makeStorage();
    std::string before = certificateText();
    lockStore();
    alerts.answer(kSecond);
    EXPECT_TRUE(run());
    EXPECT_EQ(alerts.alerts, std::vector<Alert> {keychainAlert(QStringLiteral("the keyring is locked"))});
    secrets->items.clearFailures();
    EXPECT_NE(certificateText(), before);
    EXPECT_EQ(storageState(), Kind::ready);

    // After the prompt the passphrase turns out not to open the key: the
    // reset alert takes over.
    manager = std::make_unique<CACertificateManager>();
    before = certificateText();
    lockStore();
    events.clear();
    alerts.alerts.clear();
    secrets->onPrompt = [&] {
        secrets->items.clearFailures();
        secrets->items.write(kService, kAccount, "another passphrase");
    };
    alerts.answer(kFirst);
    alerts.answer(kThird);
    EXPECT_FALSE(run());
    EXPECT_EQ(alerts.alerts, (std::vector<Alert> {keychainAlert(QStringLiteral("the keyring is locked")),
                                                  resetAlert(CACertificateResetReason::invalidCertificate)}));
    EXPECT_EQ(events.back(), "terminate");
    EXPECT_EQ(certificateText(), before);
}

// The process's store chosen as the application chooses it, with a Secret
// Service in memory that answers or not in place of the session bus's.
class PreflightStoreReachTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SecretStore::setSecretServiceAccessForTesting(
            platform::SecretStore::SecretServiceAccess {[this] { return serviceDown; }, [this] { return service; }});
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(std::make_shared<platform::MemoryTrustStore>());
    }
    void TearDown() override
    {
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::SecretStore::setSecretServiceAccessForTesting(std::nullopt);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    // A start of the application: its own store and CA manager.
    bool start()
    {
        platform::SecretStore::setSharedForTesting(nullptr);
        CACertificateManager manager;
        return PreflightRepairs(alerts, application, manager, rules.path() / "rules").runPreflightRepairs();
    }

    testing::TemporaryDirectory data;
    testing::TemporaryDirectory rules;
    testing::ScopedEnv dataHome {"XDG_DATA_HOME", data.path().string()};
    std::shared_ptr<platform::SecretStoreMemory> service = std::make_shared<platform::SecretStoreMemory>();
    std::optional<std::string> serviceDown;
    Events events;
    RecordingAlertPresenter alerts {events};
    RecordingApplication application {events};
};

// Started once with the keyring and once without: the keyring alert, not a
// reset, saying the keyring cannot be reached and how to reach it, on every
// showing; Keep Current Certificate, first, goes on once the keyring runs
// again.
TEST_F(PreflightStoreReachTest, AKeyringOutOfReachIsWaitedForNotReplaced)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(alerts.alerts.empty());
    const std::string certificate = platform::readFile(CACertificateManager::certificateURL());
    const auto passphrase = service->read(kService, kAccount);
    ASSERT_TRUE(passphrase);

    serviceDown = "no keyring runs on the session bus, and none can be started there (nothing provides "
                  "org.freedesktop.secrets)";
    const QString details = QStringLiteral(
        "The passphrase for the CA private key is kept by the Secret Service, which cannot be reached: no keyring "
        "runs on the session bus, and none can be started there (nothing provides org.freedesktop.secrets). Start "
        "the keyring (GNOME Keyring, KWallet or another Secret Service), then choose Keep Current Certificate, or "
        "quit and start Vardun in a desktop session where it runs.");
    alerts.answer(kFirst);                               // Keep Current Certificate, keyring still down
    alerts.answer(kFirst, [&] { serviceDown.reset(); }); // the user started it meanwhile
    EXPECT_TRUE(start());
    EXPECT_EQ(alerts.alerts, (std::vector<Alert> {outOfReachAlert(details), outOfReachAlert(details)}));
    EXPECT_EQ(platform::readFile(CACertificateManager::certificateURL()), certificate);
    EXPECT_EQ(service->read(kService, kAccount), passphrase);
    EXPECT_EQ(platform::SecretStoreFile().read(kService, kAccount), std::nullopt);

    // And the next start, with the keyring running, asks nothing.
    alerts.alerts.clear();
    EXPECT_TRUE(start());
    EXPECT_TRUE(alerts.alerts.empty());
}

// A real GNOME Keyring on a private bus, started without a login keyring
// (none was ever created and no prompt can be shown): storing the first
// passphrase is refused. The store is chosen as the application chooses it.
class PreflightKeyringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = testing::PrivateSecretService::missingBinaries(); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        keyring.emplace();
        keyring->startKeyring(false);
        bus.emplace("DBUS_SESSION_BUS_ADDRESS", keyring->address());
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(std::make_shared<platform::MemoryTrustStore>());
    }
    void TearDown() override
    {
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    bool run()
    {
        CACertificateManager manager;
        return PreflightRepairs(alerts, application, manager, rules.path() / "rules").runPreflightRepairs();
    }

    testing::TemporaryDirectory data;
    testing::TemporaryDirectory rules;
    testing::ScopedEnv dataHome {"XDG_DATA_HOME", data.path().string()};
    std::optional<testing::PrivateSecretService> keyring;
    std::optional<testing::ScopedEnv> bus;
    Events events;
    RecordingAlertPresenter alerts {events};
    RecordingApplication application {events};
};

TEST_F(PreflightKeyringTest, TheFirstStartKeepsThePassphraseInThePrivateFileAndRemembersIt)
{
    alerts.answer(kSecond); // Unlock Keyring: nobody can answer its prompt here.
    alerts.answer(kFirst);  // Keep in Private File.
    ASSERT_TRUE(run());
    ASSERT_EQ(alerts.alerts.size(), 2u);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("The keyring cannot store the CA passphrase"));
    EXPECT_TRUE(alerts.alerts[0].informativeText.endsWith(
        QStringLiteral("Details: Cannot store the secret \"PrivateKeyPassphrase\" in the Secret Service: The keyring "
                       "must be unlocked or created by the user")))
        << alerts.alerts[0].informativeText.toStdString();
    EXPECT_EQ(alerts.alerts[1].messageText, alerts.alerts[0].messageText) << "after the failed prompt";
    EXPECT_EQ(events.back(), "keep secrets in file");

    // The passphrase is in the private file, and nowhere else.
    platform::SecretStoreFile file;
    EXPECT_TRUE(file.isChosen());
    const auto stored = file.read(kService, kAccount);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::filesystem::status(file.path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::optional<std::string> inKeyring;
    try {
        inKeyring = platform::SecretStoreLibsecret().read(kService, kAccount);
    } catch (const SecretStoreError&) {
    }
    EXPECT_FALSE(inKeyring.has_value());

    // The next start takes the file again, though the Secret Service still
    // answers, and finds the CA ready without asking anything.
    platform::SecretStore::setSharedForTesting(nullptr);
    events.clear();
    alerts.alerts.clear();
    EXPECT_TRUE(run());
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_NE(dynamic_cast<platform::SecretStoreFile*>(&platform::SecretStore::shared()), nullptr);
    EXPECT_EQ(platform::SecretStore::shared().read(kService, kAccount), stored);
    CACertificateManager fresh;
    EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(fresh).kind, Kind::ready);
}

TEST(ConsoleAlertPresenterTest, WritesTheAlertAndAnswersItsLastButton)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ConsoleAlertPresenter console(stream);
    EXPECT_EQ(console.runModal(resetAlert(CACertificateResetReason::invalidCertificate)), kThird);
    EXPECT_EQ(console.runModal(kRegeneratedNotice), kFirst);

    std::rewind(stream);
    std::string text;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        text.append(buffer, n);
    std::fclose(stream);
    EXPECT_NE(text.find("CA certificate cannot be loaded\nThe CA certificate data is invalid or unreadable."),
              std::string::npos);
    EXPECT_NE(text.find("\"Quit\""), std::string::npos);
    EXPECT_NE(text.find("CA certificate was regenerated\n"), std::string::npos);
}

} // namespace
} // namespace vardun
