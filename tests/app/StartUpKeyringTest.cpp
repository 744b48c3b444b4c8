// The real start-up over the real secret stores: GNOME Keyring on a private
// session bus, then no session bus at all, then the bus without its keyring.
// The preflight's message boxes are answered with keys, as the user would.

#include "app/AppDelegate.h"
#include "app/MessageBoxAlertPresenter.h"
#include "core/services/CACertificateManager.h"
#include "core/services/CACertificateStorageRepair.h"
#include "core/services/RuntimeService.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStore.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/TrustStoreMemory.h"
#include "settings/model/ExternalProxiesEditor.h"
#include "tests/app/ShellTestSupport.h"
#include "tests/platform/PrivateSecretService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

#include <deque>
#include <functional>

namespace vardun {
namespace {

// What a shown message box said.
struct ShownBox {
    std::string text;
    std::string informativeText;
    std::vector<std::string> buttons;
    std::string defaultButton;
};

// Answers the application's modal message boxes with key presses: once a
// box shows and has the keyboard, the next scripted key goes to where the
// keyboard is, after the step's own doing (the user starting the keyring).
class KeysOnBoxes {
public:
    KeysOnBoxes()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answerShownBox(); });
        timer_.start();
    }

    void then(Qt::Key key, std::function<void()> before = {}) { script_.push_back({key, std::move(before)}); }

    std::vector<ShownBox> shown;

private:
    void answerShownBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered_ || !box->isVisible() || QApplication::activeWindow() != box)
            return;
        answered_ = box;
        ShownBox seen {box->text().toStdString(), box->informativeText().toStdString(), {}, {}};
        for (QAbstractButton* button : box->buttons())
            seen.buttons.push_back(button->text().toStdString());
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text().toStdString();
        shown.push_back(seen);
        Step step {Qt::Key_Escape, {}};
        if (script_.empty()) {
            ADD_FAILURE() << "unexpected box: " << seen.text;
        } else {
            step = std::move(script_.front());
            script_.pop_front();
        }
        if (step.before)
            step.before();
        QWidget* keyboard = QApplication::focusWidget();
        QTest::keyClick(keyboard && keyboard->window() == box ? keyboard : box, step.key);
    }

    struct Step {
        Qt::Key key;
        std::function<void()> before;
    };
    QTimer timer_;
    QPointer<QMessageBox> answered_;
    std::deque<Step> script_;
};

class StartUpKeyringTest : public testing::ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        if (const auto missing = testing::PrivateSecretService::missingBinaries(); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        keyring.emplace();
        platform::TrustStore::setSharedForTesting(std::make_shared<platform::MemoryTrustStore>());
        boxed.setRecordingEnabled = services.setRecordingEnabled;
    }
    void TearDown() override
    {
        delegate.reset();
        settle();
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
        std::filesystem::remove_all(RulesStorageLocation::rulesRootDirectory());
        ShellWindowTest::TearDown();
    }

    // A start of the application, as main.cpp starts it, with the session
    // bus of `busAddress` (none when empty). Only the engine, its listeners
    // and the desktop's proxy are left out.
    bool start(const std::string& busAddress)
    {
        delegate.reset();
        settle();
        bus.emplace("DBUS_SESSION_BUS_ADDRESS", busAddress);
        // A new process chooses its secret store anew.
        platform::SecretStore::setSharedForTesting(nullptr);
        delegate = std::make_unique<AppDelegate>(*sessionManager, boxed);
        auto& s = delegate->services();
        s.restoreLeftSystemProxy = [] {};
        s.startRuntime = [] {};
        s.startProxies = [] {};
        s.quitApplication = [this] { ++quits; };
        s.isHTTPProxyRunning = [] { return false; };
        s.keyWindow = [] { return nullptr; };
        return delegate->startUp();
    }
    static std::string certificateText() { return platform::readFile(CACertificateManager::certificateURL()); }

    testing::TemporaryDirectory data;
    testing::ScopedEnv dataHome {"XDG_DATA_HOME", data.path().string()};
    std::optional<testing::PrivateSecretService> keyring;
    std::optional<testing::ScopedEnv> bus;
    MessageBoxAlertPresenter boxes;
    SessionWindowServices boxed {boxes};
    std::unique_ptr<AppDelegate> delegate;
    int quits = 0;
};

const std::vector<std::string> kKeepButtons = {"Keep Current Certificate", "Reset Certificate", "Quit"};
// No prompt can come from a keyring out of reach: the alert says so, what
// makes it reachable, and keeps how in its details.
const std::string kOutOfReach = "The passphrase for the CA private key is stored in the keyring, which cannot be "
                                "reached, so there is no unlock prompt to approve.\n\nTo keep the current CA "
                                "certificate, start the keyring";
const std::string kOutOfReachHint = "Start the keyring (GNOME Keyring, KWallet or another Secret Service), then "
                                    "choose Keep Current Certificate, or quit and start Vardun in a desktop session "
                                    "where it runs.";

// Started once with the keyring, the CA's passphrase is there; started
// where the keyring cannot be reached, Return must not replace the CA the
// browsers trust: the box is the keyring's, its default Keep Current
// Certificate, which goes on as soon as the keyring answers. The box says,
// at every showing, that no prompt can come and what to do instead.
TEST_F(StartUpKeyringTest, AKeyringOutOfReachAsksForItAndReturnKeepsTheCA)
{
    KeysOnBoxes keys;
    keyring->startKeyring();
    ASSERT_TRUE(start(keyring->address()));
    ASSERT_TRUE(keys.shown.empty());
    const std::string certificate = certificateText();
    ASSERT_TRUE(platform::SecretStoreLibsecret().read("com.vardunapp.Vardun", "PrivateKeyPassphrase"));

    // No session bus at all (a console login, a desktop without D-Bus).
    keys.then(Qt::Key_Return);
    keys.then(Qt::Key_Escape);
    EXPECT_FALSE(start(""));
    EXPECT_EQ(keys.shown.size(), 2u);
    for (const ShownBox& box : keys.shown) {
        EXPECT_EQ(box.text, "CA certificate needs keyring access");
        EXPECT_EQ(box.buttons, kKeepButtons);
        EXPECT_EQ(box.defaultButton, "Keep Current Certificate");
        EXPECT_TRUE(box.informativeText.starts_with(kOutOfReach)) << box.informativeText;
        EXPECT_NE(box.informativeText.find("Details: The passphrase for the CA private key is kept by the Secret "
                                           "Service, which cannot be reached: there is no session bus"),
                  std::string::npos)
            << box.informativeText;
        EXPECT_TRUE(box.informativeText.ends_with(kOutOfReachHint)) << box.informativeText;
    }
    EXPECT_EQ(certificateText(), certificate);
    EXPECT_EQ(platform::SecretStoreFile().read("com.vardunapp.Vardun", "PrivateKeyPassphrase"), std::nullopt);

    // The session bus without the keyring; the user starts it, then
    // presses Return.
    keyring->stopKeyring();
    keys.shown.clear();
    keys.then(Qt::Key_Return, [&] { keyring->startKeyring(); });
    EXPECT_TRUE(start(keyring->address()));
    ASSERT_EQ(keys.shown.size(), 1u);
    EXPECT_EQ(keys.shown[0].text, "CA certificate needs keyring access");
    EXPECT_TRUE(keys.shown[0].informativeText.starts_with(kOutOfReach)) << keys.shown[0].informativeText;
    EXPECT_NE(keys.shown[0].informativeText.find("no keyring runs on the session bus"), std::string::npos)
        << keys.shown[0].informativeText;
    EXPECT_TRUE(keys.shown[0].informativeText.ends_with(kOutOfReachHint)) << keys.shown[0].informativeText;
    EXPECT_EQ(certificateText(), certificate);
    EXPECT_EQ(delegate->sessionWindowManager().windowControllers().size(), 1u);
}

// Secrets across runs with the keyring and without: whatever each run left
// where, the next desktop start keeps the later copy of each secret, as
// each copy dates itself and, within a clock's slip, as the file records
// where it was last kept. Each row is what earlier runs did, and answers
// what the secret must then be.
class SecretsAcrossRunsTest;
struct EarlierRuns {
    const char* name;
    const char* account;
    // Runs them; answers what the secret is to be.
    std::optional<std::string> (*run)(SecretsAcrossRunsTest&);
};

void PrintTo(const EarlierRuns& runs, std::ostream* out)
{
    *out << runs.name;
}

class SecretsAcrossRunsTest : public StartUpKeyringTest, public ::testing::WithParamInterface<EarlierRuns> {
public:
    using StartUpKeyringTest::keyring;
    static constexpr const char* kService = "com.vardunapp.Vardun";
    static constexpr const char* kPassphrase = "PrivateKeyPassphrase";
    static constexpr const char* kProxy = "external-proxy.http";

    void desktopStart()
    {
        ASSERT_TRUE(start(keyring->address()));
        ASSERT_TRUE(keys.shown.empty()) << keys.shown[0].text << ": " << keys.shown[0].informativeText;
    }
    // A run in a console or a desktop without a session bus: the store is
    // chosen anew, and the file it falls back to is what the body uses.
    void withoutBus(const std::function<void()>& body)
    {
        {
            testing::ScopedEnv none("DBUS_SESSION_BUS_ADDRESS", "");
            platform::SecretStore::setSharedForTesting(nullptr);
            body();
        }
        platform::SecretStore::setSharedForTesting(nullptr);
    }
    // The external proxies sheet opened, its HTTP password typed (or
    // cleared), and OK, which saves all three.
    static void savePassword(const std::optional<QString>& typed)
    {
        ExternalProxiesEditor sheet;
        if (typed)
            sheet.settings().httpProxy()->setPassword(*typed);
        ASSERT_EQ(sheet.commit(), std::nullopt);
    }
    static std::string inKeyring(const char* account)
    {
        return platform::SecretStoreLibsecret().read(kService, account).value_or("<none>");
    }
    static std::filesystem::path secretsFile() { return platform::SecretStoreFile::defaultPath(); }
    // Runs are seconds apart; the Secret Service dates to the second. The
    // file's record decides between copies up to 3 s apart: `seconds`
    // more than that waits past it.
    static void nextSecond(int seconds = 1)
    {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        ASSERT_TRUE(testing::spinUntil([&] {
            return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
                   >= now + std::chrono::seconds(seconds);
        }));
    }
    // Early in a second, so that what follows shares it.
    static void startOfASecond()
    {
        nextSecond();
        ASSERT_TRUE(testing::spinUntil([] {
            const auto now = std::chrono::system_clock::now();
            return now - std::chrono::floor<std::chrono::seconds>(now) < std::chrono::milliseconds(100);
        }));
    }

    KeysOnBoxes keys;
};

const EarlierRuns kRuns[] = {
    // An earlier build kept no record or times and left a passphrase in the
    // file; the file was written since the keyring took its own (another
    // item): undated, the file's copy is the oldest.
    {"FileCopyWithoutStampWrittenSinceTheKeyrings", SecretsAcrossRunsTest::kPassphrase,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         t.nextSecond(2);
         platform::writeFileAtomically(t.secretsFile(),
                                       R"({"version": 1, "items": {"com.vardunapp.Vardun": )"
                                       R"({"PrivateKeyPassphrase": "ZWFybGllcg=="}}})",
                                       0600);
         return t.inKeyring(t.kPassphrase);
     }},
    // An earlier build left a passphrase in the file when a locked keyring
    // refused it; Unlock Keyring then stored a newer one in the keyring.
    {"FileCopyWithoutRecordOlderThanTheKeyrings", SecretsAcrossRunsTest::kPassphrase,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         platform::writeFileAtomically(t.secretsFile(),
                                       R"({"version": 1, "items": {"com.vardunapp.Vardun": )"
                                       R"({"PrivateKeyPassphrase": "cmVmdXNlZA=="}}})",
                                       0600);
         std::filesystem::last_write_time(t.secretsFile(),
                                          std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
         return t.inKeyring(t.kPassphrase);
     }},
    // Typed without the keyring, moved into it and changed there, and
    // neither record written: the file still says it has the last word.
    {"ARecordThatFailedToBeWritten", SecretsAcrossRunsTest::kProxy,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         t.withoutBus([&] { t.savePassword(QStringLiteral("typed without the keyring")); });
         const std::string left = platform::readFile(t.secretsFile());
         t.nextSecond(4);
         t.desktopStart();
         t.savePassword(QStringLiteral("changed"));
         platform::writeFileAtomically(t.secretsFile(), left, 0600);
         return "changed";
     }},
    // Set with the keyring; typed anew and then cleared without it.
    {"ARemovalMadeWithoutASecretService", SecretsAcrossRunsTest::kProxy,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         t.savePassword(QStringLiteral("set with the keyring"));
         t.nextSecond();
         t.withoutBus([&] {
             t.savePassword(QStringLiteral("typed without it"));
             t.savePassword(QStringLiteral(""));
         });
         return std::nullopt;
     }},
    // Set with the keyring, then typed anew and cleared without it, all in
    // one second: the removal came last.
    {"ARemovalInTheSecondOfTheKeyringsWrite", SecretsAcrossRunsTest::kProxy,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         t.startOfASecond();
         t.savePassword(QStringLiteral("set with the keyring"));
         t.withoutBus([&] {
             t.savePassword(QStringLiteral("typed without it"));
             t.savePassword(QStringLiteral(""));
         });
         return std::nullopt;
     }},
    // Typed in a run without the keyring whose clock was two seconds
    // behind the keyring's write.
    {"ACopyWrittenWhileTheClockWasBehind", SecretsAcrossRunsTest::kProxy,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         t.savePassword(QStringLiteral("set with the keyring"));
         const auto kept = platform::SecretStoreLibsecret().readDated(t.kService, t.kProxy);
         EXPECT_TRUE(kept.has_value());
         const auto behind = std::chrono::floor<std::chrono::seconds>(kept->modified) - std::chrono::seconds(2);
         platform::writeFileAtomically(
             t.secretsFile(),
             R"({"version": 1, "items": {"com.vardunapp.Vardun": {"external-proxy.http": )"
             R"("dHlwZWQgd2l0aCB0aGUgY2xvY2sgYmVoaW5k"}}, "writtenAt": {"com.vardunapp.Vardun": )"
             R"({"external-proxy.http": )"
                 + std::to_string(behind.time_since_epoch().count())
                 + R"(}}, "lastKeptIn": {"com.vardunapp.Vardun": {"external-proxy.http": "file"}}})",
             0600);
         return "typed with the clock behind";
     }},
    // Shown empty where the keyring cannot be reached, and where it was
    // locked when the sheet opened (unlocked before OK): saved untouched.
    {"AnOutOfReachValueIsNeverErased", SecretsAcrossRunsTest::kProxy,
     [](SecretsAcrossRunsTest& t) -> std::optional<std::string> {
         t.desktopStart();
         t.savePassword(QStringLiteral("kept"));
         t.withoutBus([&] { t.savePassword(std::nullopt); });
         t.keyring->stopKeyring();
         t.keyring->startKeyring(false);
         ExternalProxiesEditor sheet;
         t.keyring->stopKeyring();
         t.keyring->startKeyring(true);
         EXPECT_EQ(sheet.commit(), std::nullopt);
         return "kept";
     }},
};

TEST_P(SecretsAcrossRunsTest, TheNextDesktopStartKeepsTheNewerCopy)
{
    keyring->startKeyring();
    const auto expected = GetParam().run(*this);
    ASSERT_FALSE(HasFatalFailure());
    const char* account = GetParam().account;

    desktopStart();
    // The CA still opens, read afresh as a new process would.
    CACertificateManager fresh;
    EXPECT_EQ(CACertificateStorageRepair::repairIfNeeded(fresh).kind, CACertificateStorageRepairResult::Kind::ready);
    EXPECT_EQ(platform::SecretStore::shared().read(kService, account), expected);
    EXPECT_TRUE(platform::SecretStoreFile().entries().empty()) << platform::readFile(secretsFile());
    // And so it stays.
    desktopStart();
    EXPECT_EQ(platform::SecretStore::shared().read(kService, account), expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, SecretsAcrossRunsTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vardun
