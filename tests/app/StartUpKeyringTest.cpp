// The real start-up over the real secret stores: GNOME Keyring on a private
// session bus, then no session bus at all, then the bus without its keyring.
// The preflight's message boxes are answered with keys, as the user would.

#include "app/AppDelegate.h"
#include "app/MessageBoxAlertPresenter.h"
#include "core/services/CACertificateManager.h"
#include "core/services/RuntimeService.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStore.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/TrustStoreMemory.h"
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
        if (busAddress.empty())
            bus.emplace("DBUS_SESSION_BUS_ADDRESS", "");
        else
            bus.emplace("DBUS_SESSION_BUS_ADDRESS", busAddress);
        if (busAddress.empty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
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

// Started once with the keyring, the CA's passphrase is there; started
// where the keyring cannot be reached, Return must not replace the CA the
// browsers trust: the box is the keyring's, its default Keep Current
// Certificate, which goes on as soon as the keyring answers.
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
        EXPECT_NE(box.informativeText.find("Details: The passphrase for the CA private key is kept by the Secret "
                                           "Service, which cannot be reached: there is no session bus"),
                  std::string::npos)
            << box.informativeText;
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
    EXPECT_NE(keys.shown[0].informativeText.find("no keyring runs on the session bus"), std::string::npos)
        << keys.shown[0].informativeText;
    EXPECT_EQ(certificateText(), certificate);
    EXPECT_EQ(delegate->sessionWindowManager().windowControllers().size(), 1u);
}

} // namespace
} // namespace vardun
