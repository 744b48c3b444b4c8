// The certificates pane's failures as the user meets them: the pane in a
// shown window, its alerts the application's message boxes, read and
// answered there. The desktop's tools fail as they do on a desktop without
// a mail program or a file manager; the keyring is GNOME Keyring on a
// private bus, locked as after a login that did not unlock it.

#include "app/MessageBoxAlertPresenter.h"
#include "core/services/CACertificateManager.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStore.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/ShellQuoting.h"
#include "platform/TrustStoreMemory.h"
#include "settings_certificates/CertificateIcon.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"
#include "settings_certificates/ShareButton.h"
#include "tests/platform/PrivateSecretService.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/ShownMessageBoxes.h"
#include "tests/support/TestSupport.h"
#include "ui_common/FileSharePicker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace vardun {
namespace {

using ShownAlert = testing::ShownMessageBox;

class CertificatePaneAlertsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::TrustStore::setSharedForTesting(std::make_shared<platform::MemoryTrustStore>());
        // The store as a start chooses it: here the file, as there is no
        // bus, unless a test gives one.
        platform::SecretStore::setSharedForTesting(nullptr);
    }
    void TearDown() override
    {
        window.reset();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        platform::SecretStore::setSharedForTesting(nullptr);
        platform::TrustStore::setSharedForTesting(nullptr);
    }

    // The pane in a window of its own, shown and active, as the settings
    // window shows it.
    CertificatesPane& shownPane()
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        pane = new CertificatesPane(manager, boxes, window.get());
        layout->addWidget(pane);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *pane;
    }

    // The message box that shows next, once it does; null when none does.
    QMessageBox* nextBox() { return shownBoxes_.next(); }
    static ShownAlert read(QMessageBox& box) { return testing::readMessageBox(box); }
    // Clicks the button titled `title` and waits for the box to go.
    void answer(QMessageBox& box, const QString& title)
    {
        EXPECT_TRUE(shownBoxes_.answer(box, title)) << title.toStdString();
    }

    // Right-clicks the widget and picks `item` in the menu that shows, with
    // the keyboard; false when no such menu showed.
    static bool pickFromContextMenu(QWidget* widget, const QString& item)
    {
        bool picked = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            watch.stop();
            for (QAction* action : menu->actions()) {
                for (int i = 0; i <= menu->actions().size() && menu->activeAction() != action; ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                if (action->text() == item && menu->activeAction() == action) {
                    QTest::keyClick(menu, Qt::Key_Return);
                    picked = true;
                    return;
                }
            }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        watch.start();
        const QPoint at = widget->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &request);
        testing::spinUntil([&] { return picked; }, std::chrono::seconds(5));
        return picked;
    }

    testing::TemporaryDirectory data;
    testing::ScopedEnv dataHome {"XDG_DATA_HOME", data.path().string()};
    CACertificateManager manager;
    MessageBoxAlertPresenter boxes;
    std::unique_ptr<QWidget> window;
    CertificatesPane* pane = nullptr;

private:
    testing::ShownMessageBoxes shownBoxes_;
};

// The desktop's tools on a PATH of the test's own, and no session bus: no
// e-mail portal, no file manager's D-Bus interface, the secrets in the file.
class DesktopToolAlertsTest : public CertificatePaneAlertsTest {
protected:
    void SetUp() override
    {
        CertificatePaneAlertsTest::SetUp();
        manager.resetCertificateStorage();
    }
    testing::FakeXdgEmail tools;
    testing::ScopedEnv path {"PATH", tools.path()};
    testing::ScopedEnv noBus {"DBUS_SESSION_BUS_ADDRESS", ""};
    testing::ScopedEnv noRuntimeBus {"XDG_RUNTIME_DIR", ""};
};

// Share > Email on a desktop without a mail program: the alert leads with
// why, in one sentence that says what mends it; xdg-email's every attempt
// waits in the details.
TEST_F(DesktopToolAlertsTest, EmailWithoutAMailProgramSaysWhyFirstAndKeepsTheOutputForDetails)
{
    tools.install(true);
    CertificatesPane& p = shownPane();
    ShareButton* share = p.shareButton();
    ASSERT_TRUE(share->isVisible());
    QTest::mouseClick(share, Qt::LeftButton, {}, share->rect().center());
    FileSharePicker* picker = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        picker = qobject_cast<FileSharePicker*>(QApplication::activePopupWidget());
        return picker && picker->isVisible() && picker->emailWayKnown();
    }));
    QAction* email = nullptr;
    for (QAction* action : picker->actions())
        if (action->text() == QStringLiteral("Email"))
            email = action;
    ASSERT_NE(email, nullptr) << "xdg-email is there";
    QTest::mouseClick(picker->windowHandle(), Qt::LeftButton, {}, picker->actionGeometry(email).center());

    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr) << "the failure was not told";
    const ShownAlert shown = read(*box);
    EXPECT_EQ(shown.text, QStringLiteral("“Email” could not be started."));
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    const QString file = QString::fromStdString(CACertificateManager::certificateURL().string());
    EXPECT_EQ(shown.informativeText,
              QStringLiteral("The desktop has no mail program to write the message with: install one, or set one as "
                             "the default for e-mail, then try again.\n\nCommand: xdg-email --attach ")
                  + file);
    EXPECT_EQ(shown.detailedText, QString::fromUtf8(testing::FakeXdgEmail::kNoMailProgramOutput).trimmed());
    EXPECT_EQ(shown.buttons, QStringList {QStringLiteral("OK")});
    answer(*box, QStringLiteral("OK"));
}

// Show in Folder on a desktop without a file manager is told as a failed
// launch is, with the folder's path.
TEST_F(DesktopToolAlertsTest, ShowInFolderThatTheDesktopCannotOpenIsTold)
{
    tools.installFailingXdgOpen();
    CertificatesPane& p = shownPane();
    ASSERT_TRUE(pickFromContextMenu(p.certificateIcon(), QStringLiteral("Show in Folder")));

    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr) << "the failure was not told";
    const ShownAlert shown = read(*box);
    const QString folder = QString::fromStdString(CACertificateManager::storageDirectory().string());
    EXPECT_EQ(shown.text, QStringLiteral("“%1” could not be opened.").arg(folder));
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_EQ(shown.informativeText, QStringLiteral("The desktop could not open the folder: set a file manager as the "
                                                    "default for folders, then try again.\n\nCommand: xdg-open ")
                                         + platform::shellQuoted(folder));
    EXPECT_EQ(shown.detailedText,
              QStringLiteral("gio: file://%1: No application is registered as handling this file").arg(folder));
    EXPECT_EQ(shown.buttons, QStringList {QStringLiteral("OK")});
    answer(*box, QStringLiteral("OK"));
}

// The keyring is GNOME Keyring on a private bus and holds the CA's
// passphrase; then it is restarted without the password, which leaves the
// login keyring locked, as after a login that did not unlock it.
class LockedKeyringTest : public CertificatePaneAlertsTest {
protected:
    void SetUp() override
    {
        CertificatePaneAlertsTest::SetUp();
        if (const auto missing = testing::PrivateSecretService::missingBinaries(); !missing.empty())
            VARDUN_SKIP_NOT_INSTALLED() << missing;
        keyring.startKeyring();
        bus.emplace("DBUS_SESSION_BUS_ADDRESS", keyring.address());
        ASSERT_EQ(dynamic_cast<platform::SecretStoreFile*>(&platform::SecretStore::shared()), nullptr)
            << "the keyring is the store";
        manager.resetCertificateStorage();
        certificate = platform::readFile(CACertificateManager::certificateURL());
        keyring.stopKeyring();
        keyring.startKeyring(false);
        keyring.startMonitor("type='method_call',interface='org.freedesktop.Secret.Prompt',member='Prompt'");
    }
    // What the keyring's prompt does once the user answers it.
    void unlockKeyring()
    {
        keyring.stopKeyring();
        keyring.startKeyring(true);
    }

    static inline const QString lockedText = QStringLiteral(
        "The passphrase for the CA private key is stored in the keyring, which is locked. To go on, "
        "choose Unlock Keyring, then approve the keyring's unlock prompt.\n\nDetails: ");

    testing::PrivateSecretService keyring;
    std::optional<testing::ScopedEnv> bus;
    std::string certificate; // the stored CA's PEM
};

// Reset with the keyring locked offers the keyring's own prompt, as the
// start-up does, and resets once the keyring is unlocked; while it stays
// locked it asks again.
TEST_F(LockedKeyringTest, ResetWithTheKeyringLockedOffersItsUnlockPrompt)
{
    CertificatesPane& p = shownPane();
    QTest::mouseClick(p.resetButton(), Qt::LeftButton);
    QMessageBox* confirmation = nextBox();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Are you sure you want to reset the root certificate?"));
    answer(*confirmation, QStringLiteral("Reset"));

    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr) << "no way to unlock the keyring was offered";
    ShownAlert shown = read(*box);
    EXPECT_EQ(shown.text, QStringLiteral("The keyring is locked"));
    EXPECT_TRUE(shown.informativeText.startsWith(lockedText)) << shown.informativeText.toStdString();
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("PrivateKeyPassphrase")))
        << shown.informativeText.toStdString();
    EXPECT_EQ(shown.buttons, (QStringList {QStringLiteral("Unlock Keyring"), QStringLiteral("Cancel")}));

    // The prompt is asked for; nobody answers it here: asked again, with why.
    answer(*box, QStringLiteral("Unlock Keyring"));
    EXPECT_TRUE(testing::spinUntil([&] { return keyring.monitorLog().find("member=Prompt") != std::string::npos; }))
        << "the keyring's prompt was not asked for";
    box = nextBox();
    ASSERT_NE(box, nullptr);
    shown = read(*box);
    EXPECT_EQ(shown.text, QStringLiteral("The keyring is locked"));
    EXPECT_TRUE(shown.informativeText.startsWith(lockedText + QStringLiteral("Cannot unlock the keyring")))
        << shown.informativeText.toStdString();
    EXPECT_EQ(platform::readFile(CACertificateManager::certificateURL()), certificate);

    // The user unlocks it (as the prompt would), then Unlock Keyring: the
    // reset goes on.
    unlockKeyring();
    answer(*box, QStringLiteral("Unlock Keyring"));
    ASSERT_TRUE(testing::spinUntil([&] {
        return platform::readFile(CACertificateManager::certificateURL()) != certificate;
    })) << "the reset did not go on";
    EXPECT_EQ(p.nameLabel()->text(), p.viewModel().certificate()->displayName());
    EXPECT_FALSE(p.viewModel().showingErrorAlert());
    EXPECT_FALSE(p.viewModel().showingKeyringAlert());
}

// Customize…'s Create with the keyring locked offers the same unlock, over
// the sheet, which stays with what was typed; Cancel leaves it so, and once
// the keyring is unlocked Create makes the CA.
TEST_F(LockedKeyringTest, CustomizeWithTheKeyringLockedOffersItsUnlockPromptOverTheSheet)
{
    CertificatesPane& p = shownPane();
    QTest::mouseClick(p.customizeButton(), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return p.customizeSheet() && p.customizeSheet()->isVisible(); }));
    QPointer<CustomizeRootCertificateSheet> sheet = p.customizeSheet();
    QTest::keyClicks(sheet->commonNameField(), QStringLiteral("Team CA"));
    QTest::keyClicks(sheet->organizationField(), QStringLiteral("Team"));
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);

    QMessageBox* box = nextBox();
    ASSERT_NE(box, nullptr) << "the failure was not told";
    ShownAlert shown = read(*box);
    EXPECT_EQ(shown.text, QStringLiteral("The keyring is locked")) << shown.informativeText.toStdString();
    EXPECT_TRUE(shown.informativeText.startsWith(lockedText)) << shown.informativeText.toStdString();
    EXPECT_EQ(shown.buttons, (QStringList {QStringLiteral("Unlock Keyring"), QStringLiteral("Cancel")}));
    EXPECT_EQ(box->parentWidget(), sheet.data()) << "the alert is not over the sheet";
    answer(*box, QStringLiteral("Cancel"));
    ASSERT_TRUE(sheet && sheet->isVisible()) << "Cancel closed the sheet";
    EXPECT_EQ(sheet->commonNameField()->text(), QStringLiteral("Team CA"));
    EXPECT_EQ(platform::readFile(CACertificateManager::certificateURL()), certificate);

    // Return in a field creates, as the button does.
    QTest::keyClick(sheet->organizationField(), Qt::Key_Return);
    box = nextBox();
    ASSERT_NE(box, nullptr) << "Create again was not told";
    EXPECT_EQ(read(*box).text, QStringLiteral("The keyring is locked"));
    unlockKeyring();
    answer(*box, QStringLiteral("Unlock Keyring"));
    ASSERT_TRUE(testing::spinUntil([&] { return !sheet || !sheet->isVisible(); })) << "Create did not go on";
    ASSERT_NE(p.viewModel().certificate(), nullptr);
    EXPECT_TRUE(p.viewModel().certificate()->displayName().contains(QStringLiteral("Team CA")))
        << p.viewModel().certificate()->displayName().toStdString();
    EXPECT_EQ(p.nameLabel()->text(), p.viewModel().certificate()->displayName());
    EXPECT_NE(platform::readFile(CACertificateManager::certificateURL()), certificate);
    EXPECT_FALSE(p.viewModel().showingErrorAlert());
    EXPECT_FALSE(p.viewModel().showingKeyringAlert());
}

} // namespace
} // namespace vardun
