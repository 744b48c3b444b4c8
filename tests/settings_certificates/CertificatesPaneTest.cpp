#include "settings_certificates/CertificateDetails.h"
#include "settings_certificates/CertificateIcon.h"
#include "settings_certificates/CertificateOptionsViews.h"
#include "settings_certificates/CertificateSheets.h"
#include "settings_certificates/CertificatesPane.h"
#include "settings_certificates/ShareButton.h"
#include "platform/TrustStoreNss.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/ShownMenus.h"
#include "tests/settings_certificates/CertificatesWidgetTestSupport.h"
#include "ui_common/FileSharePicker.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace vardun {
namespace {

using testing::AnsweredCertificatePanels;
using testing::CertificateWidgetFixture;
using testing::makeOpensslPair;
using testing::shellQuoted;
using testing::runCommand;

// Before anything asks GLib for the XDG folders.
const bool kScratchDesktop = testing::ScratchDesktopDatabase::atProgramStart();

class CertificatesPaneTest : public CertificateWidgetFixture {
protected:
    void TearDown() override
    {
        pane.reset();
        CertificateWidgetFixture::TearDown();
    }

    CertificatesPane& shownPane()
    {
        pane = std::make_unique<CertificatesPane>(manager, alerts);
        pane->show();
        return *pane;
    }
    // Until the last read of the trust has answered (certutil runs off the
    // main thread).
    void waitForTrust()
    {
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return !pane->viewModel().isReadingTrust(); }));
    }
    // An NSS store (of `folder`, else the user's) whose certutil runs have a
    // time limit of the test's own: on a loaded machine they end late,
    // never as the pane's error.
    static std::shared_ptr<platform::NssTrustStore> patientStore(
        const std::optional<std::filesystem::path>& folder = std::nullopt)
    {
        auto store = folder ? std::make_shared<platform::NssTrustStore>(*folder)
                            : std::make_shared<platform::NssTrustStore>();
        store->setTimeout(vardun::testing::kPatientLimit);
        return store;
    }
    platform::CertificateFingerprint trustKey()
    {
        const QByteArray der = pane->viewModel().certificate()->encode(X509EncodingFormat::der);
        return platform::certificateFingerprint(std::vector<std::uint8_t>(der.begin(), der.end()));
    }

    std::unique_ptr<CertificatesPane> pane;
};

TEST_F(CertificatesPaneTest, WithoutACAItOffersToMakeOneAndThenToTrustIt)
{
    auto& p = shownPane();
    EXPECT_EQ(p.nameLabel()->text(), QStringLiteral("-"));
    EXPECT_EQ(p.validityLabel()->text(), QStringLiteral("-"));
    EXPECT_FALSE(p.statusSymbol()->isVisible());
    EXPECT_TRUE(p.certificateIcon()->file().isEmpty());
    EXPECT_FALSE(p.exportButton()->isEnabled());
    EXPECT_EQ(p.statusLabel()->text(), QStringLiteral("No root certificate has been created yet"));
    ASSERT_TRUE(p.statusButton()->isVisible());
    EXPECT_EQ(p.statusButton()->text(), QStringLiteral("Create"));
    EXPECT_TRUE(p.trustNote()->text().startsWith(
        QStringLiteral("Vardun trusts its root certificate through the NSS database at ")));

    p.statusButton()->click();
    ASSERT_TRUE(p.viewModel().certificate());
    EXPECT_TRUE(p.nameLabel()->text().startsWith(QStringLiteral("Vardun CA (")));
    EXPECT_TRUE(p.validityLabel()->text().startsWith(QStringLiteral("Valid until ")));
    // Its trust is being read: nothing to mark or offer until it is in.
    EXPECT_TRUE(p.viewModel().isReadingTrust());
    EXPECT_FALSE(p.statusSymbol()->isVisible());
    EXPECT_EQ(p.statusLabel()->text(), QStringLiteral("-"));
    EXPECT_FALSE(p.statusButton()->isVisible());
    waitForTrust();
    EXPECT_TRUE(p.statusSymbol()->isVisible());
    EXPECT_FALSE(p.statusSymbol()->isPositive());
    EXPECT_EQ(p.certificateIcon()->file(), QString::fromStdString(CACertificateManager::certificateURL().string()));
    EXPECT_EQ(p.statusLabel()->text(), QStringLiteral("This certificate is not installed in the NSS database"));
    EXPECT_EQ(p.statusButton()->text(), QStringLiteral("Install"));
    EXPECT_TRUE(p.trustNote()->text().contains(QStringLiteral("Firefox keeps its own certificate store")));
    EXPECT_TRUE(p.trustNote()->text().contains(QStringLiteral("NSS database")));

    p.statusButton()->click();
    waitForTrust();
    EXPECT_TRUE(p.statusSymbol()->isPositive());
    EXPECT_EQ(p.statusLabel()->text(), QStringLiteral("This certificate is trusted in the NSS database"));
    EXPECT_FALSE(p.statusButton()->isVisible());
    EXPECT_TRUE(p.trustNote()->text().startsWith(QStringLiteral("Trusted in the NSS database")));
    EXPECT_TRUE(trust->status(trustKey()).trusted);
}

TEST_F(CertificatesPaneTest, ATrustThatCannotBeReadIsSaidWithItsCause)
{
    manager.resetCertificate();
    trust->failAlways(
        platform::TrustStoreError(platform::TrustStoreError::Kind::toolMissing, "The NSS tool certutil was not found."),
        platform::MemoryTrustStore::statusOperation);
    auto& p = shownPane();
    waitForTrust();
    EXPECT_EQ(p.statusLabel()->text(),
              QStringLiteral("The trust of this certificate cannot be read from the NSS database"));
    EXPECT_FALSE(p.statusButton()->isVisible());
    EXPECT_FALSE(p.statusSymbol()->isPositive());
    EXPECT_TRUE(p.trustNote()->text().startsWith(QStringLiteral(
        "The NSS tool certutil was not found. Vardun trusts its root certificate through the NSS database at ")));
    trust->failAlways(std::nullopt);
}

TEST_F(CertificatesPaneTest, TrustIsReadAgainOnceEachTimeTheWindowComesBack)
{
    manager.resetCertificate();
    auto& p = shownPane();
    waitForTrust();
    p.statusButton()->click();
    waitForTrust();
    ASSERT_TRUE(p.statusSymbol()->isPositive());

    // Changed while the window stays active: not seen.
    trust->setTrusted(trustKey(), false);
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(p.window(), &activate);
    EXPECT_FALSE(p.viewModel().isReadingTrust());
    EXPECT_TRUE(p.statusSymbol()->isPositive());

    // The previous look until the answer is in, then the answer.
    QApplication::sendEvent(p.window(), &deactivate);
    QApplication::sendEvent(p.window(), &activate);
    EXPECT_TRUE(p.viewModel().isReadingTrust());
    EXPECT_TRUE(p.statusSymbol()->isPositive());
    waitForTrust();
    EXPECT_EQ(p.statusLabel()->text(), QStringLiteral("This certificate is not trusted in the NSS database"));
    EXPECT_EQ(p.statusButton()->text(), QStringLiteral("Trust"));

    // One refresh per return.
    trust->setTrusted(trustKey(), true);
    QApplication::sendEvent(p.window(), &activate);
    EXPECT_FALSE(p.viewModel().isReadingTrust());
    EXPECT_FALSE(p.statusSymbol()->isPositive());
}

TEST_F(CertificatesPaneTest, ResetAsksFirstAndAFailedLoadDisablesTheRow)
{
    manager.resetCertificate();
    auto& p = shownPane();
    const auto first = p.viewModel().certificate();

    alerts.answer = Alert::firstButtonReturn + 1; // Cancel
    p.resetButton()->click();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("Are you sure you want to reset the root certificate?"));
    EXPECT_EQ(alerts.shown[0].informativeText,
              QStringLiteral("This will overwrite the existing one.\nYou cannot undo this action."));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList {QStringLiteral("Reset"), QStringLiteral("Cancel")}));
    EXPECT_EQ(*p.viewModel().certificate(), *first);
    EXPECT_FALSE(p.viewModel().showingResetAlert());

    alerts.answer = Alert::firstButtonReturn;
    p.resetButton()->click();
    EXPECT_NE(*p.viewModel().certificate(), *first);
    EXPECT_EQ(p.nameLabel()->text(), p.viewModel().certificate()->displayName());

    // A pair that cannot be read: the error, the row off, the strip's fix.
    std::filesystem::remove(CACertificateManager::privateKeyURL());
    CACertificateManager other;
    CertificatesPane broken(other, alerts);
    broken.show();
    EXPECT_EQ(alerts.shown.back().messageText, QStringLiteral("Error"));
    EXPECT_FALSE(broken.actionsRow()->isEnabled());
    EXPECT_EQ(broken.statusButton()->text(), QStringLiteral("Create New"));
    broken.statusButton()->click();
    EXPECT_TRUE(broken.actionsRow()->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(CACertificateManager::privateKeyURL()));
}

TEST_F(CertificatesPaneTest, ExportAndImportGoThroughTheirPanels)
{
    manager.resetCertificate();
    auto& p = shownPane();
    const std::string fingerprint = hex(p.viewModel().certificate()->fingerprint());

    AnsweredCertificatePanels panels;
    const auto folder = scratch.path() / "exported";
    panels.answer = QString::fromStdString(folder.string());
    panels.whileOpen = [](QWidget* accessory) {
        auto* view = qobject_cast<CertificateExportOptionsView*>(accessory);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->formatPicker()->currentText(), QStringLiteral("Binary (.der)"));
        view->formatPicker()->setCurrentIndex(2);
    };
    p.exportButton()->click();
    ASSERT_EQ(panels.opened.size(), 1u);
    EXPECT_EQ(panels.opened[0].mode, FilePanelOptions::Mode::save);
    EXPECT_EQ(panels.opened[0].proposedName, p.viewModel().certificate()->displayName());
    ASSERT_TRUE(std::filesystem::exists(folder / "ca_cert.p12"));
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.shown.back().messageText, QStringLiteral("No password detected"));
    EXPECT_FALSE(p.viewModel().showingEmptyPasswordAlert());

    // A cancelled panel does nothing.
    panels.answer = std::nullopt;
    panels.whileOpen = nullptr;
    const std::size_t alertsBefore = alerts.shown.size();
    p.exportButton()->click();
    EXPECT_EQ(alerts.shown.size(), alertsBefore);

    // An archive made by openssl, opened with the password typed in the panel.
    const auto root = scratch.path() / "incoming";
    makeOpensslPair(root, "/CN=Panel\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    ASSERT_EQ(runCommand("openssl pkcs12 -export -in " + shellQuoted(root / "cert.pem") + " -inkey "
                         + shellQuoted(root / "key.pem") + " -passout pass:open -out " + shellQuoted(root / "ca.p12"))
                  .status,
              0);
    panels.answer = QString::fromStdString((root / "ca.p12").string());
    panels.whileOpen = [](QWidget* accessory) {
        auto* view = qobject_cast<CertificateImportOptionsView*>(accessory);
        ASSERT_NE(view, nullptr);
        view->passwordField()->setText(QStringLiteral("open"));
    };
    p.importPKCS12Action()->trigger();
    EXPECT_EQ(panels.opened.back().mode, FilePanelOptions::Mode::open);
    EXPECT_TRUE(p.nameLabel()->text().contains(QStringLiteral("Panel CA"))) << p.nameLabel()->text().toStdString();
    EXPECT_NE(hex(p.viewModel().certificate()->fingerprint()), fingerprint);
}

// Exported twice under the name the panel proposes, with Qt's own panel and
// the keys a user presses: the second export asks, then replaces the first
// (never lands inside it), and the pane says where each went.
TEST_F(CertificatesPaneTest, ExportingAgainUnderTheProposedNameReplacesTheFirstExport)
{
    const vardun::testing::ScopedEnv home("HOME", (scratch.path() / "home").string());
    std::filesystem::create_directories(scratch.path() / "home");
    manager.resetCertificate();
    auto& p = shownPane();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    std::vector<std::filesystem::path> trashed;
    p.viewModel().setExportItemTrasherForTesting([&](const std::filesystem::path& item) {
        const auto aside = scratch.path() / ("trashed-" + std::to_string(trashed.size()));
        std::filesystem::rename(item, aside);
        trashed.push_back(aside);
        return std::optional(aside);
    });
    const std::string name = p.viewModel().certificate()->displayName().toStdString();
    const std::filesystem::path exported = scratch.path() / "home" / name;
    EXPECT_FALSE(p.exportNote()->isVisible());

    const auto openPanel = [&]() -> QFileDialog* {
        QTest::mouseClick(p.exportButton(), Qt::LeftButton);
        QFileDialog* panel = nullptr;
        vardun::testing::spinUntil([&] {
            panel = p.findChild<QFileDialog*>();
            return panel && panel->isVisible();
        });
        if (!panel)
            return nullptr;
        panel->activateWindow();
        return QTest::qWaitForWindowActive(panel) ? panel : nullptr;
    };
    const auto question = [](QWidget* panel) -> QMessageBox* {
        for (QMessageBox* box : panel->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };

    QPointer<QFileDialog> panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return !panel; }));
    ASSERT_TRUE(std::filesystem::exists(exported / "ca_cert.der"));
    const QString note =
        QStringLiteral("Exported ca_cert.der and ca_key.der to %1.").arg(QString::fromStdString(exported.string()));
    EXPECT_TRUE(p.exportNote()->isVisible());
    EXPECT_EQ(p.exportNote()->text(), note);

    // Again: the proposed name is the first export's folder. Return asks,
    // and Return again keeps it.
    panel = openPanel();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return question(panel) != nullptr; }))
        << "Return went into the first export";
    QTest::keyClick(question(panel)->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return question(panel) == nullptr; }));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(trashed.empty());
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return question(panel) != nullptr; }));
    QTest::keyClick(question(panel)->windowHandle(), Qt::Key_Y);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return !panel; }));

    EXPECT_TRUE(std::filesystem::exists(exported / "ca_cert.der"));
    EXPECT_TRUE(std::filesystem::exists(exported / "ca_key.der"));
    EXPECT_FALSE(std::filesystem::exists(exported / name)) << "the second export went into the first";
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(trashed[0] / "ca_cert.der")) << "the first export was replaced";
    EXPECT_EQ(p.exportNote()->text(), note);
    EXPECT_TRUE(alerts.shown.empty()) << alerts.shown.back().informativeText.toStdString();
}

TEST_F(CertificatesPaneTest, SheetsOpenFromTheRowAndHandOverOnClosing)
{
    manager.resetCertificate();
    auto& p = shownPane();

    p.customizeButton()->click();
    ASSERT_NE(p.customizeSheet(), nullptr);
    EXPECT_TRUE(p.viewModel().showingCustomizeSheet());
    p.customizeSheet()->commonNameField()->setText(QStringLiteral("Never made"));
    p.viewModel().customCertificate().setCommonName(QStringLiteral("Never made"));
    p.customizeSheet()->cancelButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(p.viewModel().showingCustomizeSheet());
    EXPECT_TRUE(p.viewModel().customCertificate().commonName().isEmpty()) << "closing empties the form";

    p.customizeButton()->click();
    ASSERT_NE(p.customizeSheet(), nullptr);
    p.viewModel().customCertificate().setCommonName(QStringLiteral("Sheet CA"));
    p.customizeSheet()->create();
    QApplication::processEvents();
    EXPECT_EQ(p.customizeSheet(), nullptr);
    EXPECT_TRUE(p.nameLabel()->text().contains(QStringLiteral("Sheet CA")));

    // The PEM sheet keeps what was typed when cancelled.
    p.importPEMAction()->trigger();
    ASSERT_NE(p.importPEMSheet(), nullptr);
    p.importPEMSheet()->certificateEditor()->setPlainText(QStringLiteral("half-pasted"));
    p.importPEMSheet()->cancelButton()->click();
    QApplication::processEvents();
    p.importPEMAction()->trigger();
    ASSERT_NE(p.importPEMSheet(), nullptr);
    EXPECT_EQ(p.importPEMSheet()->certificateEditor()->toPlainText(), QStringLiteral("half-pasted"));
    p.importPEMSheet()->cancelButton()->click();
    QApplication::processEvents();
}

TEST_F(CertificatesPaneTest, ViewListsTheCertificatesFields)
{
    CustomCertificate form(manager);
    form.setCommonName(QStringLiteral("Detail CA"));
    form.setOrganization(QStringLiteral("Acme"));
    form.setCountryCode(QStringLiteral("se"));
    form.generateCertificate();
    auto& p = shownPane();
    p.viewButton()->click();
    ASSERT_NE(p.detailsWindow(), nullptr);
    auto* tree = p.detailsWindow()->findChild<QTreeWidget*>(QStringLiteral("CertificateDetails"));
    ASSERT_NE(tree, nullptr);

    const auto sections = certificateDetailSections(p.viewModel().certificate()->encode(X509EncodingFormat::der));
    auto value = [&](const QString& section, const QString& row) {
        for (const auto& s : sections) {
            if (s.title != section)
                continue;
            for (const auto& r : s.rows) {
                if (r.name.startsWith(row))
                    return r.value;
            }
        }
        return QStringLiteral("<none>");
    };
    EXPECT_EQ(value(QStringLiteral("Subject Name"), QStringLiteral("Common Name")), QStringLiteral("Detail CA"));
    EXPECT_EQ(value(QStringLiteral("Subject Name"), QStringLiteral("Country or Region")), QStringLiteral("SE"));
    EXPECT_EQ(value(QStringLiteral("Issuer Name"), QStringLiteral("Organization")), QStringLiteral("Acme"));
    const auto fingerprint = runCommand("openssl x509 -noout -fingerprint -sha256 -in "
                                        + shellQuoted(CACertificateManager::certificateURL()));
    QString expected = QString::fromStdString(fingerprint.output).section(QLatin1Char('='), 1).trimmed();
    expected.replace(QLatin1Char(':'), QLatin1Char(' '));
    EXPECT_EQ(
        value(QStringLiteral("Fingerprints"), QStringLiteral("SHA-256")).replace(QLatin1Char('\n'), QLatin1Char(' ')),
        expected);
    EXPECT_TRUE(value(QStringLiteral("Extensions"), QStringLiteral("Basic Constraints"))
                    .contains(QStringLiteral("Certificate Authority: Yes")));
    EXPECT_NE(value(QStringLiteral("Extensions"), QStringLiteral("Subject Key Identifier")), QStringLiteral("<none>"));
    EXPECT_EQ(tree->topLevelItemCount(), static_cast<int>(sections.size()));
    EXPECT_TRUE(certificateDetailSections(QByteArray("not a certificate")).empty());
}

// The real NSS database in a scratch folder, read back with certutil.
TEST_F(CertificatesPaneTest, InstallTrustsTheCAInTheNSSDatabaseChromiumReads)
{
    if (const auto missing = vardun::testing::notInstalled({"certutil"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    const auto database = scratch.path() / "nssdb";
    platform::TrustStore::setSharedForTesting(patientStore(database));
    manager.resetCertificate();
    auto& p = shownPane();
    waitForTrust();
    EXPECT_TRUE(p.trustNote()->text().contains(QString::fromStdString(database.string())));
    EXPECT_EQ(p.statusButton()->text(), QStringLiteral("Install"));
    p.statusButton()->click();
    ASSERT_FALSE(p.viewModel().showingErrorAlert());
    waitForTrust();
    EXPECT_EQ(p.statusLabel()->text(), QStringLiteral("This certificate is trusted in the NSS database"));

    const auto listed = runCommand("certutil -L -d " + shellQuoted("sql:" + database.string()));
    ASSERT_EQ(listed.status, 0);
    const QByteArray der = p.viewModel().certificate()->encode(X509EncodingFormat::der);
    const std::string nickname = platform::defaultTrustNickname(std::vector<std::uint8_t>(der.begin(), der.end()));
    EXPECT_EQ(QString::fromStdString(nickname), p.viewModel().certificate()->displayName()) << "its own name";
    const auto line = listed.output.find(nickname);
    ASSERT_NE(line, std::string::npos) << listed.output;
    const std::string rest = listed.output.substr(line + nickname.size(), listed.output.find('\n', line) - line);
    EXPECT_NE(rest.find("C,"), std::string::npos) << rest;
    const auto pem = runCommand("certutil -L -a -d " + shellQuoted("sql:" + database.string()) + " -n "
                                + shellQuoted(nickname) + " | openssl x509 -noout -fingerprint -sha256");
    EXPECT_NE(pem.output.find(hex(p.viewModel().certificate()->fingerprint())), std::string::npos) << pem.output;

    // A reset takes the CA it replaces out of the database: no browser
    // trusts that key any more.
    p.viewModel().resetCertificate();
    ASSERT_FALSE(p.viewModel().showingErrorAlert());
    const auto after = runCommand("certutil -L -d " + shellQuoted("sql:" + database.string()));
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(after.output.find("C,"), std::string::npos) << after.output;
    waitForTrust();
    EXPECT_EQ(p.statusButton()->text(), QStringLiteral("Install"));
}

// The user's own NSS databases in a scratch home: the root trusted through
// the pane while only the data folder's database is there, then a browser
// makes ~/.pki/nssdb (which the store reads from then on), then Reset.
TEST_F(CertificatesPaneTest, ResetTakesTheReplacedRootOutOfEveryNSSDatabaseItWasTrustedIn)
{
    if (const auto missing = vardun::testing::notInstalled({"certutil"}); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
    const std::filesystem::path home = scratch.path() / "home";
    std::filesystem::create_directories(home);
    vardun::testing::ScopedEnv homeEnv("HOME", home.string());
    const std::filesystem::path dataDatabase = scratch.path() / "data" / "pki" / "nssdb";
    const std::filesystem::path pkiDatabase = home / ".pki" / "nssdb";
    platform::TrustStore::setSharedForTesting(patientStore());
    manager.resetCertificate();
    auto& p = shownPane();
    waitForTrust();
    QTest::mouseClick(p.statusButton(), Qt::LeftButton);
    ASSERT_FALSE(p.viewModel().showingErrorAlert());
    waitForTrust();
    ASSERT_EQ(p.statusLabel()->text(), QStringLiteral("This certificate is trusted in the NSS database"));
    const platform::CertificateFingerprint replaced = trustKey();
    ASSERT_EQ(patientStore(dataDatabase)->status(replaced), (platform::TrustStatus {true, true}));

    std::filesystem::create_directories(pkiDatabase);
    ASSERT_EQ(runCommand("certutil -N --empty-password -d " + shellQuoted("sql:" + pkiDatabase.string())).status, 0);
    alerts.answer = Alert::firstButtonReturn; // Reset
    QTest::mouseClick(p.resetButton(), Qt::LeftButton);
    ASSERT_FALSE(p.viewModel().showingErrorAlert());
    ASSERT_NE(trustKey(), replaced);
    for (const std::filesystem::path& database : {dataDatabase, pkiDatabase}) {
        SCOPED_TRACE(database.string());
        EXPECT_EQ(patientStore(database)->status(replaced), platform::TrustStatus {})
            << "a browser reading this database still trusts the replaced root's key";
    }
    waitForTrust();
    EXPECT_EQ(p.statusButton()->text(), QStringLiteral("Install"));
}

TEST_F(CertificatesPaneTest, ShowInFolderOpensTheCAFolderWithOrWithoutACA)
{
    QStringList opened;
    CertificateIcon::setFolderOpenerForTesting([&](const QString& folder) { opened << folder; });
    auto& p = shownPane();
    p.certificateIcon()->showFolder();
    CertificateIcon::setFolderOpenerForTesting(nullptr);
    EXPECT_EQ(opened, QStringList {QString::fromStdString(CACertificateManager::storageDirectory().string())});
}

// The share control, clicked as a user does, on a desktop of the test's own:
// its applications for certificates, no xdg-email unless a test installs
// it, no session bus.
class CertificateSharingTest : public CertificatesPaneTest {
protected:
    void SetUp() override
    {
        CertificatesPaneTest::SetUp();
        ASSERT_TRUE(kScratchDesktop);
        manager.resetCertificate();
        auto& p = shownPane();
        p.activateWindow();
        // The trust is read again when the window becomes active, and what
        // the card says then moves the row.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        waitForTrust();
    }
    void TearDown() override
    {
        while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            open->close();
        CertificatesPaneTest::TearDown();
    }

    // The picker a click on the share control popped up, once the desktop
    // has answered about e-mail; null when none shows.
    FileSharePicker* openPicker()
    {
        ShareButton* button = pane->shareButton();
        clickedButton = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
        QCursor::setPos(button->mapToGlobal(button->rect().center()));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        FileSharePicker* picker = nullptr;
        vardun::testing::spinUntil([&] {
            picker = qobject_cast<FileSharePicker*>(QApplication::activePopupWidget());
            return picker && picker->isVisible() && picker->emailWayKnown();
        });
        return picker && picker->isVisible() && picker->emailWayKnown() ? picker : nullptr;
    }
    static QStringList titles(const QMenu& menu)
    {
        QStringList titles;
        for (QAction* action : menu.actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    // A left click on the item titled `title`.
    static bool click(QMenu& menu, const QString& title) { return testing::clickMenuItem(menu, title); }

    // Where the share control was when openPicker() clicked it.
    QRect clickedButton;
    // In the scratch data folder, which SetUp() chooses.
    static QString certificateFile() { return QString::fromStdString(CACertificateManager::certificateURL().string()); }
    vardun::testing::FakeXdgEmail xdgEmail;
    vardun::testing::ScopedEnv path {"PATH", xdgEmail.path()};
    vardun::testing::ScopedEnv noBus {"DBUS_SESSION_BUS_ADDRESS", ""};
    vardun::testing::ScopedEnv noRuntimeBus {"XDG_RUNTIME_DIR", ""};
};

TEST_F(CertificatesPaneTest, TheShareControlIsThereOnlyWithACertificateBetweenExportAndReset)
{
    auto& p = shownPane();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    ShareButton* share = p.shareButton();
    EXPECT_FALSE(share->isVisible()) << "no certificate yet";
    EXPECT_TRUE(share->file().isEmpty());

    p.statusButton()->click(); // Create
    ASSERT_TRUE(p.viewModel().certificate());
    ASSERT_TRUE(share->isVisible());
    EXPECT_EQ(share->file(), QString::fromStdString(CACertificateManager::certificateURL().string()));
    EXPECT_EQ(share->accessibleName(), QStringLiteral("Share"));
    EXPECT_EQ(share->toolTip(), QStringLiteral("Share"));
    EXPECT_FALSE(share->icon().isNull());
    EXPECT_EQ(share->size(), QSize(20, 20)) << "the 16-pixel symbol padded 2 pixels";
    EXPECT_EQ(share->iconSize(), QSize(16, 16));
    QApplication::processEvents();
    EXPECT_LT(p.exportButton()->geometry().right(), share->geometry().left());
    EXPECT_LT(share->geometry().right(), p.resetButton()->geometry().left());
    EXPECT_EQ(share->geometry().center().y(), p.exportButton()->geometry().center().y());

    // A pair that cannot be read: no certificate, no control.
    std::filesystem::remove(CACertificateManager::privateKeyURL());
    CACertificateManager other;
    CertificatesPane broken(other, alerts);
    broken.show();
    ASSERT_FALSE(broken.viewModel().certificate());
    EXPECT_FALSE(broken.shareButton()->isVisible());
}

TEST_F(CertificateSharingTest, ItsPickerOffersTheCertificatesApplicationsUnderItAndRunsTheOneChosenWithTheFile)
{
    vardun::testing::ScratchDesktopDatabase& desktop = vardun::testing::ScratchDesktopDatabase::shared();
    desktop.forget("viewer-certificate");
    FileSharePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    const QStringList shown = titles(*picker);
    EXPECT_TRUE(shown.contains(QStringLiteral("Certificate Viewer"))) << shown.join(", ").toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Viewer One"))) << "an image's application";
    EXPECT_FALSE(shown.contains(QStringLiteral("Email"))) << "no way to compose one";
    EXPECT_EQ(picker->geometry().topLeft(), QPoint(clickedButton.left(), clickedButton.bottom() + 1))
        << "under the control";

    ASSERT_TRUE(click(*picker, QStringLiteral("Certificate Viewer")));
    ASSERT_TRUE(
        vardun::testing::spinUntil([&] { return desktop.recordedArguments("viewer-certificate").has_value(); }));
    EXPECT_EQ(desktop.recordedArguments("viewer-certificate"), QStringList {certificateFile()});
    EXPECT_TRUE(alerts.shown.empty());

    // One that cannot start is told in the pane's alert.
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(click(*picker, QStringLiteral("Broken Certificate Viewer")));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("“Broken Certificate Viewer” could not be started."));
    EXPECT_TRUE(alerts.shown[0].informativeText.contains(QStringLiteral("broken-viewer %f")))
        << alerts.shown[0].informativeText.toStdString();
}

TEST_F(CertificateSharingTest, EmailIsOfferedOnlyWhenItsWayIsThereWithTheCertificateAttached)
{
    FileSharePicker* picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(titles(*picker).contains(QStringLiteral("Email"))) << "neither xdg-email nor the portal";
    QTest::keyClick(picker, Qt::Key_Escape);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return QApplication::activePopupWidget() == nullptr; }));

    xdgEmail.install();
    picker = openPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(titles(*picker).back(), QStringLiteral("Email"));
    ASSERT_TRUE(click(*picker, QStringLiteral("Email")));
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return xdgEmail.recordedArguments().has_value(); }));
    EXPECT_EQ(xdgEmail.recordedArguments(), (QStringList {QStringLiteral("--attach"), certificateFile()}));
}

} // namespace
} // namespace vardun
