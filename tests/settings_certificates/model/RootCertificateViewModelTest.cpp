#include "settings_certificates/model/RootCertificateViewModel.h"

#include "core/handles/CoreError.h"
#include "core/services/PKCS12.h"
#include "foundation/alerts/ErrorDescription.h"
#include "settings_certificates/model/CertificateExportFolder.h"
#include "tests/platform/GatedTrustStore.h"
#include "tests/settings_certificates/model/CertificateTestSupport.h"

#include <QSignalSpy>
#include <functional>

#include <sys/stat.h>

#include <thread>

namespace vardun {
namespace {

using testing::CertificateFixture;
using testing::fileBytes;
using testing::makeOpensslPair;
using testing::shellQuoted;
using testing::runCommand;
using Absence = RootCertificateViewModel::Absence;
using Action = RootCertificateStatusInfo::Action;
using Trust = RootCertificateViewModel::Trust;

unsigned fileMode(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

QString errorText(const RootCertificateViewModel& model)
{
    return model.error() ? errorDescription(model.error()) : QString();
}

TEST(RootCertificateStatusInfoTest, EachStateGivesItsStrip)
{
    const CACertificateStatus I = CACertificateStatus::installed(), T = CACertificateStatus::trusted(),
                              E = CACertificateStatus::expired();
    const QString cross = QStringLiteral("xmark.circle.fill"), check = QStringLiteral("checkmark.circle.fill");
    const struct {
        CACertificateStatus status;
        bool positive;
        const char* label;
        bool shown;
        const char* button;
    } cases[] = {
        {{}, false, "This certificate is not installed in the NSS database", true, "Install"},
        {{I}, false, "This certificate is not trusted in the NSS database", true, "Trust"},
        {{T}, true, "This certificate is trusted in the NSS database", false, "Install"},
        {{I, T}, true, "This certificate is trusted in the NSS database", false, "Trust"},
        {{E}, false, "This certificate has expired", true, "Install"},
        {{I, E}, false, "This certificate has expired", true, "Trust"},
        {{T, E}, false, "This certificate has expired", false, "Install"},
        {{I, T, E}, false, "This certificate has expired", false, "Trust"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.description().toStdString());
        const auto info = RootCertificateViewModel::makeStatusInfo(true, Absence::notLoaded, c.status);
        EXPECT_EQ(info.symbol, c.positive ? check : cross);
        EXPECT_EQ(info.isSymbolPositive, c.positive);
        EXPECT_EQ(info.isLabelError, !c.positive);
        EXPECT_EQ(info.label, QLatin1String(c.label));
        EXPECT_EQ(info.showInstallButton, c.shown);
        EXPECT_EQ(info.installButtonText, QLatin1String(c.button));
        EXPECT_EQ(info.action, Action::install);
    }

    const struct {
        Absence absence;
        const char* label;
        bool error;
        bool shown;
        const char* button;
        Action action;
    } absent[] = {
        {Absence::notLoaded, "-", false, false, "", Action::install},
        {Absence::missing, "No root certificate has been created yet", true, true, "Create", Action::create},
        {Absence::unreadable, "The root certificate cannot be read", true, true, "Create New", Action::create},
    };
    // A trust that cannot be read is said, whatever else is known; nothing
    // to install from here.
    for (const CACertificateStatus& status : {CACertificateStatus(), CACertificateStatus {E}}) {
        const auto info = RootCertificateViewModel::makeStatusInfo(true, Absence::notLoaded, status, Trust::unreadable);
        EXPECT_EQ(info.symbol, cross);
        EXPECT_TRUE(info.isLabelError);
        EXPECT_EQ(info.label, QStringLiteral("The trust of this certificate cannot be read from the NSS database"));
        EXPECT_FALSE(info.showInstallButton);
        // Before the first answer: nothing to mark, nothing to offer.
        const auto reading = RootCertificateViewModel::makeStatusInfo(true, Absence::notLoaded, status, Trust::reading);
        EXPECT_EQ(reading.symbol, QString());
        EXPECT_FALSE(reading.isLabelError);
        EXPECT_EQ(reading.label, QStringLiteral("-"));
        EXPECT_FALSE(reading.showInstallButton);
    }
    for (const auto& c : absent) {
        const auto info = RootCertificateViewModel::makeStatusInfo(false, c.absence, CACertificateStatus::trusted());
        EXPECT_EQ(info.symbol, cross);
        EXPECT_FALSE(info.isSymbolPositive);
        EXPECT_EQ(info.label, QLatin1String(c.label));
        EXPECT_EQ(info.isLabelError, c.error);
        EXPECT_EQ(info.showInstallButton, c.shown);
        EXPECT_EQ(info.installButtonText, QLatin1String(c.button));
        EXPECT_EQ(info.action, c.action);
    }
}

class RootCertificateViewModelTest : public CertificateFixture {
protected:
    // A model over a stored CA, loaded.
    void makeLoadedCA()
    {
        manager.resetCertificate();
        model.reloadCertificate();
        ASSERT_TRUE(model.certificate());
        waitForTrust();
    }
    // Until the last read of the trust has answered.
    void waitForTrust()
    {
        ASSERT_TRUE(vardun::testing::spinUntil([&] { return !model.isReadingTrust(); }));
    }

    RootCertificateViewModel model {manager};
};

TEST_F(RootCertificateViewModelTest, AMissingCAIsReportedAndMadeOnlyWhenAsked)
{
    QSignalSpy certificateChanges(&model, &RootCertificateViewModel::certificateChanged);
    model.reloadCertificate();
    EXPECT_FALSE(model.certificate());
    EXPECT_TRUE(model.isCertificateMissing());
    EXPECT_FALSE(std::filesystem::exists(CACertificateManager::certificateURL())) << "a look made a CA";
    EXPECT_FALSE(model.showingErrorAlert());
    EXPECT_EQ(model.statusInfo().action, Action::create);

    model.performStatusAction();
    ASSERT_TRUE(model.certificate());
    EXPECT_TRUE(std::filesystem::exists(CACertificateManager::certificateURL()));
    EXPECT_FALSE(model.isCertificateMissing());
    EXPECT_TRUE(vardun::testing::spinUntil([&] {
        return model.statusInfo().label == QStringLiteral("This certificate is not installed in the NSS database");
    })) << model.statusInfo().label.toStdString();
    EXPECT_EQ(certificateChanges.count(), 1);

    // The same CA again is no change.
    model.reloadCertificate();
    EXPECT_EQ(certificateChanges.count(), 1);
}

TEST_F(RootCertificateViewModelTest, ABrokenCADisablesTheRowUntilANewOneIsMadeAfterTheResetConfirmation)
{
    const struct {
        const char* name;
        std::function<void(platform::SecretStoreMemory&)> breakIt;
    } cases[] = {
        {"private key removed", [](auto&) { std::filesystem::remove(CACertificateManager::privateKeyURL()); }},
        {"passphrase lost",
         [](platform::SecretStoreMemory& store) {
             store.remove("com.vardunapp.Vardun", CACertificateManager::passphraseAccount);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.resetCertificate();
        c.breakIt(*secrets);
        const auto brokenKey = std::filesystem::exists(CACertificateManager::privateKeyURL())
                                   ? platform::readFile(CACertificateManager::privateKeyURL())
                                   : std::string();
        CACertificateManager fresh;
        RootCertificateViewModel reader(fresh);
        reader.reloadCertificate();
        EXPECT_TRUE(reader.loadFailed());
        EXPECT_TRUE(reader.showingErrorAlert());
        EXPECT_EQ(reader.statusInfo().installButtonText, QStringLiteral("Create New"));

        reader.setShowingErrorAlert(false);
        reader.performStatusAction();
        EXPECT_TRUE(reader.showingResetAlert()) << "the pair is replaced only after the reset confirmation";
        EXPECT_TRUE(reader.loadFailed());
        EXPECT_EQ(std::filesystem::exists(CACertificateManager::privateKeyURL())
                      ? platform::readFile(CACertificateManager::privateKeyURL())
                      : std::string(),
                  brokenKey)
            << "a look or a click replaced the CA";

        reader.setShowingResetAlert(false);
        reader.resetCertificate();
        EXPECT_FALSE(reader.showingErrorAlert()) << errorText(reader).toStdString();
        EXPECT_FALSE(reader.loadFailed());
        ASSERT_TRUE(reader.certificate());
        EXPECT_TRUE(CACertificateManager().storedCertificate()) << "the new pair reads with the new passphrase";
    }
}

// A reset the locked keyring refuses waits for the user: the keyring's
// unlock, then the reset; any other failure is an error as ever.
TEST_F(RootCertificateViewModelTest, AResetTheLockedKeyringRefusedGoesOnOnceItIsUnlocked)
{
    makeLoadedCA();
    const auto before = model.certificate();
    const platform::SecretStoreError locked(platform::SecretStoreError::Kind::userInteractionRequired,
                                            "Cannot read the secret \"PrivateKeyPassphrase\": the keyring is locked");
    secrets->failAccount(CACertificateManager::passphraseAccount, locked);

    model.resetCertificate();
    EXPECT_TRUE(model.showingKeyringAlert());
    EXPECT_FALSE(model.showingErrorAlert());
    EXPECT_EQ(model.keyringAlertDetails(), QString::fromUtf8(locked.what()));
    // Still locked after the prompt: asked again; Cancel leaves the CA.
    model.setShowingKeyringAlert(false);
    model.unlockKeyring();
    EXPECT_TRUE(model.showingKeyringAlert());
    model.setShowingKeyringAlert(false);
    model.cancelKeyringUnlock();
    model.unlockKeyring();
    EXPECT_EQ(model.certificate(), before) << "nothing waits after Cancel";

    model.resetCertificate();
    ASSERT_TRUE(model.showingKeyringAlert());
    model.setShowingKeyringAlert(false);
    secrets->clearFailures(); // The user unlocks it in the prompt.
    model.unlockKeyring();
    EXPECT_FALSE(model.showingKeyringAlert());
    EXPECT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
    ASSERT_TRUE(model.certificate());
    EXPECT_NE(*model.certificate(), *before);

    // Another failure of the store is an error.
    secrets->failAccount(CACertificateManager::passphraseAccount,
                         platform::SecretStoreError(platform::SecretStoreError::Kind::failure, "broken"));
    model.resetCertificate();
    EXPECT_FALSE(model.showingKeyringAlert());
    EXPECT_TRUE(model.showingErrorAlert());
}

// An import the locked keyring refused (the imported key's passphrase goes
// there) offers the keyring's unlock, as a reset does, and goes on once it
// is unlocked.
TEST_F(RootCertificateViewModelTest, AnImportTheLockedKeyringRefusedGoesOnOnceItIsUnlocked)
{
    const auto root = scratch.path() / "imported";
    makeOpensslPair(root, "/CN=Imported\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    ASSERT_EQ(runCommand("openssl pkcs12 -export -in " + shellQuoted(root / "cert.pem") + " -inkey "
                         + shellQuoted(root / "key.pem") + " -passout pass:pw -out " + shellQuoted(root / "ca.p12"))
                  .status,
              0);
    const struct {
        const char* name;
        std::function<void()> import;
    } cases[] = {
        {"PEM",
         [&] {
             model.pemInput().setCertificateString(QString::fromUtf8(fileBytes(root / "cert.pem")));
             model.pemInput().setPrivateKeyString(QString::fromUtf8(fileBytes(root / "key.pem")));
             model.pemInput().parseCertificate();
             model.importPEMSheetDismissed();
         }},
        {"PKCS#12", [&] { model.importPKCS12(root / "ca.p12", {QStringLiteral("pw")}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeLoadedCA();
        const auto before = model.certificate();
        secrets->failAccount(CACertificateManager::passphraseAccount,
                             platform::SecretStoreError(platform::SecretStoreError::Kind::userInteractionRequired,
                                                        "the keyring is locked"));
        c.import();
        EXPECT_TRUE(model.showingKeyringAlert());
        EXPECT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
        EXPECT_EQ(*model.certificate(), *before);

        model.setShowingKeyringAlert(false);
        secrets->clearFailures(); // The user unlocks it in the prompt.
        model.unlockKeyring();
        EXPECT_FALSE(model.showingKeyringAlert());
        EXPECT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
        EXPECT_TRUE(model.certificate()->displayName().contains(QStringLiteral("Imported CA")));
        EXPECT_EQ(opensslFingerprint(CACertificateManager::certificateURL(), "PEM"),
                  opensslFingerprint(root / "cert.pem", "PEM"));
    }
}

TEST_F(RootCertificateViewModelTest, AFailureWithNoCAYetLeavesTheCreateStripAndTheRow)
{
    model.reloadCertificate();
    ASSERT_TRUE(model.isCertificateMissing());
    const auto none = scratch.path() / "none.p12";
    const auto notAFile = scratch.path();
    for (const auto& file : {none, notAFile}) {
        model.setShowingErrorAlert(false);
        model.importPKCS12(file, {});
        EXPECT_TRUE(model.showingErrorAlert());
        EXPECT_FALSE(model.loadFailed()) << "a refused import is not an unreadable CA";
        EXPECT_EQ(model.statusInfo().installButtonText, QStringLiteral("Create"));
    }
    model.setShowingErrorAlert(false);
    model.performStatusAction();
    EXPECT_TRUE(model.certificate()) << "Create still makes the first CA";
}

TEST_F(RootCertificateViewModelTest, InstallTrustsAndAFailureIsShown)
{
    makeLoadedCA();
    EXPECT_EQ(model.statusInfo().installButtonText, QStringLiteral("Install"));
    QSignalSpy statusChanges(&model, &RootCertificateViewModel::statusChanged);
    model.installCertificate();
    waitForTrust();
    EXPECT_TRUE(model.status().contains(CACertificateStatus::trusted()));
    EXPECT_TRUE(model.statusInfo().isSymbolPositive);
    EXPECT_FALSE(model.statusInfo().showInstallButton);
    EXPECT_EQ(statusChanges.count(), 1);

    // Trust withdrawn elsewhere shows on the next refresh.
    const QByteArray der = model.certificate()->encode(X509EncodingFormat::der);
    trust->setTrusted(platform::certificateFingerprint(std::vector<std::uint8_t>(der.begin(), der.end())), false);
    model.refreshStatus();
    waitForTrust();
    EXPECT_EQ(model.statusInfo().installButtonText, QStringLiteral("Trust"));

    trust->failNextCall(platform::TrustStoreError(platform::TrustStoreError::Kind::toolMissing, "certutil is missing"));
    model.installCertificate();
    EXPECT_TRUE(model.showingErrorAlert());
    EXPECT_TRUE(errorText(model).contains(QStringLiteral("certutil is missing")));
    EXPECT_TRUE(model.certificate());
}

TEST_F(RootCertificateViewModelTest, AnUnreadableTrustStoreIsShownWithItsCauseNotAsNotInstalled)
{
    makeLoadedCA();
    model.installCertificate();
    waitForTrust();
    ASSERT_TRUE(model.status().contains(CACertificateStatus::trusted()));
    QSignalSpy statusChanges(&model, &RootCertificateViewModel::statusChanged);
    trust->failAlways(
        platform::TrustStoreError(platform::TrustStoreError::Kind::toolMissing, "The NSS tool certutil was not found."),
        platform::MemoryTrustStore::statusOperation);
    model.refreshStatus();
    waitForTrust();
    EXPECT_EQ(model.trustFailure(), QStringLiteral("The NSS tool certutil was not found."));
    EXPECT_EQ(model.statusInfo().label,
              QStringLiteral("The trust of this certificate cannot be read from the NSS database"));
    EXPECT_FALSE(model.statusInfo().showInstallButton);
    EXPECT_FALSE(model.statusInfo().isSymbolPositive);
    EXPECT_EQ(statusChanges.count(), 1);
    EXPECT_FALSE(model.showingErrorAlert()) << "a look is no failed action";

    // Readable again: the trust as it stands.
    trust->failAlways(std::nullopt);
    model.refreshStatus();
    waitForTrust();
    EXPECT_EQ(model.trustFailure(), std::nullopt);
    EXPECT_TRUE(model.statusInfo().isSymbolPositive);
    EXPECT_EQ(statusChanges.count(), 2);
}

// certutil can take its time: the trust is read off the main thread, the
// strip keeps what it showed meanwhile, and an answer overtaken by a newer
// read is never shown.
TEST_F(RootCertificateViewModelTest, TheTrustIsReadOffTheMainThreadAndOnlyTheLatestAnswerIsShown)
{
    makeLoadedCA();
    const QString notInstalled = QStringLiteral("This certificate is not installed in the NSS database");
    ASSERT_EQ(model.statusInfo().label, notInstalled);
    auto gated = std::make_shared<vardun::testing::GatedTrustStore>(trust);
    platform::TrustStore::setSharedForTesting(gated);
    struct OpenAtExit {
        vardun::testing::GatedTrustStore& gate;
        ~OpenAtExit() { gate.open(); }
    } openAtExit {*gated};
    QStringList shown;
    QObject::connect(&model, &RootCertificateViewModel::statusChanged,
                     [&] { shown.push_back(model.statusInfo().label); });

    // Trusted elsewhere; the read that sees it is held.
    const QByteArray der = model.certificate()->encode(X509EncodingFormat::der);
    const std::vector<std::uint8_t> bytes(der.begin(), der.end());
    trust->install(bytes, {});
    gated->close();
    model.refreshStatus();
    ASSERT_TRUE(gated->waitForReads(1));
    EXPECT_TRUE(model.isReadingTrust());
    EXPECT_EQ(model.statusInfo().label, notInstalled) << "the strip waits with what it showed";

    // Distrusted again before that answer is in: a second read.
    trust->setTrusted(platform::certificateFingerprint(bytes), false);
    model.refreshStatus();
    gated->open();
    waitForTrust();
    EXPECT_EQ(shown, QStringList {QStringLiteral("This certificate is not trusted in the NSS database")})
        << "the older answer was shown";
    EXPECT_EQ(model.statusInfo().installButtonText, QStringLiteral("Trust"));
    const auto readers = gated->readers();
    ASSERT_EQ(readers.size(), 2u);
    for (const auto reader : readers)
        EXPECT_NE(reader, std::this_thread::get_id()) << "certutil ran on the main thread";
}

// A new CA shows no trust until its own is read, however an older read of
// the one before ends.
TEST_F(RootCertificateViewModelTest, AnotherCAWaitsForItsOwnTrust)
{
    makeLoadedCA();
    model.installCertificate();
    waitForTrust();
    ASSERT_TRUE(model.statusInfo().isSymbolPositive);
    auto gated = std::make_shared<vardun::testing::GatedTrustStore>(trust);
    platform::TrustStore::setSharedForTesting(gated);
    struct OpenAtExit {
        vardun::testing::GatedTrustStore& gate;
        ~OpenAtExit() { gate.open(); }
    } openAtExit {*gated};

    gated->close();
    model.refreshStatus();
    ASSERT_TRUE(gated->waitForReads(1));
    model.resetCertificate();
    EXPECT_EQ(model.statusInfo().label, QStringLiteral("-")) << "the old CA's trust shown for the new one";
    EXPECT_FALSE(model.statusInfo().showInstallButton);
    gated->open();
    waitForTrust();
    EXPECT_EQ(model.statusInfo().label, QStringLiteral("This certificate is not installed in the NSS database"));
}

// Each format with and without a password, read back by openssl.
TEST_F(RootCertificateViewModelTest, ExportsAreReadByOpenssl)
{
    makeLoadedCA();
    const std::string fingerprint = hex(model.certificate()->fingerprint());
    const struct {
        CertificateSaveFormat format;
        const char* password;
        bool emptyPasswordAlert;
    } cases[] = {
        {CertificateSaveFormat::der, "", false}, {CertificateSaveFormat::der, "s3cret", false},
        {CertificateSaveFormat::pem, "", false}, {CertificateSaveFormat::pem, "s3cret", false},
        {CertificateSaveFormat::p12, "", true},  {CertificateSaveFormat::p12, "s3cret", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string ext = rawValue(c.format).toStdString();
        SCOPED_TRACE(ext + " password '" + c.password + "'");
        const auto folder = scratch.path() / ("export-" + std::to_string(n++));
        model.setShowingEmptyPasswordAlert(false);
        model.exportCertificate(folder, {c.format, QLatin1String(c.password)});
        ASSERT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
        EXPECT_EQ(model.showingEmptyPasswordAlert(), c.emptyPasswordAlert);
        EXPECT_EQ(model.exportNote(),
                  QStringLiteral("Exported %1 to %2.")
                      .arg(c.format == CertificateSaveFormat::p12
                               ? QStringLiteral("ca_cert.p12")
                               : QStringLiteral("ca_cert.%1 and ca_key.%1").arg(QString::fromStdString(ext)),
                           QString::fromStdString(folder.string())));

        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, exportFileNames(c.format));
        EXPECT_EQ(fileMode(folder), 0755u);

        const std::string pass = std::string("pass:") + c.password;
        if (c.format == CertificateSaveFormat::p12) {
            const auto p12 = folder / "ca_cert.p12";
            EXPECT_EQ(fileMode(p12), 0600u);
            auto r = runCommand("openssl pkcs12 -in " + shellQuoted(p12) + " -passin " + pass + " -nodes -out "
                                + shellQuoted(std::filesystem::path(folder.string() + ".out.pem")));
            if (r.status != 0) // older archives need the legacy provider
                r = runCommand("openssl pkcs12 -legacy -in " + shellQuoted(p12) + " -passin " + pass + " -nodes -out "
                               + shellQuoted(std::filesystem::path(folder.string() + ".out.pem")));
            ASSERT_EQ(r.status, 0);
            EXPECT_NE(opensslFingerprint(folder.string() + ".out.pem", "PEM").find(fingerprint), std::string::npos);
            const std::string out = platform::readFile(folder.string() + ".out.pem");
            EXPECT_NE(out.find("PRIVATE KEY"), std::string::npos);
            if (*c.password) {
                EXPECT_NE(
                    runCommand("openssl pkcs12 -in " + shellQuoted(p12) + " -passin pass:wrong -nodes -out /dev/null")
                        .status,
                    0);
            }
            continue;
        }
        const std::string inform = c.format == CertificateSaveFormat::der ? "DER" : "PEM";
        const auto cert = folder / ("ca_cert." + ext);
        const auto key = folder / ("ca_key." + ext);
        EXPECT_EQ(fileMode(cert), 0644u);
        EXPECT_EQ(fileMode(key), 0600u);
        EXPECT_NE(opensslFingerprint(cert, inform).find(fingerprint), std::string::npos);
        // The key is the certificate's: the same public key.
        const auto certKey = runCommand("openssl x509 -noout -pubkey -inform " + inform + " -in " + shellQuoted(cert));
        const auto keyPub = runCommand("openssl pkey -pubout -inform " + inform + " -passin " + pass + " -in "
                                       + shellQuoted(key));
        ASSERT_EQ(keyPub.status, 0);
        EXPECT_EQ(certKey.output, keyPub.output);
        const bool opensWithoutPassword = runCommand("openssl pkey -noout -inform " + inform + " -passin pass: -in "
                                                     + shellQuoted(key) + " </dev/null")
                                              .status
                                          == 0;
        EXPECT_EQ(opensWithoutPassword, !*c.password) << "the key is encrypted exactly when a password is given";
    }
}

TEST_F(RootCertificateViewModelTest, AnExportReplacesWhatStoodThereThroughTheTrash)
{
    makeLoadedCA();
    const auto folder = scratch.path() / "Vardun CA";
    const struct {
        const char* name;
        bool isFolder;
    } cases[] = {{"an old export folder", true}, {"a file of that name", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        if (c.isFolder) {
            std::filesystem::create_directories(folder);
            platform::writeFileAtomically(folder / "mine.txt", "keep me");
        } else {
            platform::writeFileAtomically(folder, "keep me");
        }
        std::vector<std::filesystem::path> trashed;
        model.setExportItemTrasherForTesting([&](const std::filesystem::path& item) {
            auto inTrash = moveExportItemToTrash(item);
            if (inTrash)
                trashed.push_back(*inTrash);
            return inTrash;
        });
        model.exportCertificate(folder, {CertificateSaveFormat::pem, QString()});
        ASSERT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
        EXPECT_TRUE(std::filesystem::exists(folder / "ca_cert.pem"));
        EXPECT_FALSE(std::filesystem::exists(folder / "mine.txt"));
        ASSERT_EQ(trashed.size(), 1u);
        const auto kept = c.isFolder ? trashed[0] / "mine.txt" : trashed[0];
        EXPECT_EQ(platform::readFile(kept), "keep me");
        EXPECT_TRUE(std::filesystem::exists(trashed[0].parent_path().parent_path() / "info"
                                            / (trashed[0].filename().string() + ".trashinfo")));
    }
    // Nothing of the work is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().filename().string().find(".vardun-"), std::string::npos) << entry.path();
}

TEST_F(RootCertificateViewModelTest, AFailedExportLeavesTheUsersItemAlone)
{
    makeLoadedCA();
    const auto folder = scratch.path() / "mine";
    std::filesystem::create_directories(folder);
    platform::writeFileAtomically(folder / "notes.txt", "keep me");

    // The Trash refuses the old item.
    model.setExportItemTrasherForTesting([](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
        throw DomainError("NSPOSIXErrorDomain", 5, "could not be moved to the Trash");
    });
    model.exportCertificate(folder, {CertificateSaveFormat::der, QString()});
    EXPECT_TRUE(model.showingErrorAlert());
    EXPECT_TRUE(errorText(model).contains(QStringLiteral("Trash")));
    EXPECT_EQ(platform::readFile(folder / "notes.txt"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder / "ca_cert.der"));

    // A trasher that cannot say where the item went is never what brings it
    // back: the new folder stands before anything is trashed.
    const auto elsewhere = scratch.path() / "elsewhere";
    model.setShowingErrorAlert(false);
    model.setExportItemTrasherForTesting(
        [&](const std::filesystem::path& item) -> std::optional<std::filesystem::path> {
            EXPECT_TRUE(std::filesystem::exists(folder / "ca_cert.der")) << "trashed before the new folder stood";
            std::filesystem::rename(item, elsewhere);
            return std::nullopt;
        });
    model.exportCertificate(folder, {CertificateSaveFormat::der, QString()});
    EXPECT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
    EXPECT_EQ(platform::readFile(elsewhere / "notes.txt"), "keep me");
    std::filesystem::remove_all(folder);
    std::filesystem::rename(elsewhere, folder);

    // A certificate without its key fails before anything is touched.
    const auto keyless = X509Certificate::parse(model.certificate()->encode(X509EncodingFormat::pem), std::nullopt,
                                                std::nullopt, X509EncodingFormat::pem);
    try {
        writeCertificateExportFolder(*keyless, folder, {CertificateSaveFormat::pem, QString()});
        FAIL() << "exported without a key";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.errorDescription(), QStringLiteral("This certificate does not contain an associated private key."));
    }
    EXPECT_EQ(platform::readFile(folder / "notes.txt"), "keep me");

    // A parent folder that does not exist is not made.
    model.setShowingErrorAlert(false);
    model.setExportItemTrasherForTesting(nullptr);
    model.exportCertificate(scratch.path() / "nowhere" / "ca", {CertificateSaveFormat::der, QString()});
    EXPECT_TRUE(model.showingErrorAlert());
    EXPECT_TRUE(model.exportNote().isEmpty()) << "a failed export went nowhere";
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "nowhere"));
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
        EXPECT_EQ(entry.path().filename().string().find(".vardun-"), std::string::npos) << entry.path();
}

// Archives made by openssl, imported with their password.
TEST_F(RootCertificateViewModelTest, PKCS12ImportsAreCheckedBeforeAnythingIsStored)
{
    makeLoadedCA();
    const auto root = scratch.path() / "p12";
    makeOpensslPair(root / "ca", "/CN=Archive\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    makeOpensslPair(root / "leaf", "/CN=leaf.test", "-addext basicConstraints=critical,CA:FALSE");
    makeOpensslPair(root / "noski", "/CN=No\\ SKI",
                    "-addext basicConstraints=critical,CA:TRUE -addext subjectKeyIdentifier=none");
    for (const char* name : {"ca", "leaf", "noski"}) {
        for (const char* password : {"", "pw"}) {
            const auto out = root / name / (std::string(password) + "archive.p12");
            ASSERT_EQ(runCommand("openssl pkcs12 -export -in " + shellQuoted(root / name / "cert.pem") + " -inkey "
                                 + shellQuoted(root / name / "key.pem") + " -passout pass:" + password + " -out "
                                 + shellQuoted(out))
                          .status,
                      0);
        }
    }
    const auto huge = root / "huge.p12";
    std::filesystem::copy_file(root / "ca" / "archive.p12", huge);
    std::filesystem::resize_file(huge, 5 * 1024 * 1024);
    const auto before = model.certificate();
    const struct {
        const char* name;
        std::filesystem::path file;
        const char* password;
        const char* refusal; // null: imported
    } cases[] = {
        {"wrong password", root / "ca" / "pwarchive.p12", "nope", ""},
        {"not a CA", root / "leaf" / "pwarchive.p12", "pw", "not a certificate authority: its basic constraints"},
        {"no key identifier", root / "noski" / "archive.p12", "", "Subject Key Identifier not found"},
        {"not an archive", root / "ca" / "cert.pem", "", ""},
        {"no such file", root / "missing.p12", "", ""},
        {"a folder", root / "ca", "", "is not a file"},
        {"a device", "/dev/zero", "", "is not a file"},
        {"too large", huge, "", "too large"},
        {"empty password", root / "ca" / "archive.p12", "", nullptr},
        {"with password", root / "ca" / "pwarchive.p12", "pw", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.setShowingErrorAlert(false);
        model.importPKCS12(c.file, {QLatin1String(c.password)});
        if (c.refusal) {
            EXPECT_TRUE(model.showingErrorAlert());
            EXPECT_TRUE(errorText(model).contains(QLatin1String(c.refusal))) << errorText(model).toStdString();
            EXPECT_EQ(*model.certificate(), *before);
            EXPECT_EQ(*CACertificateManager().storedCertificate(), *before);
        } else {
            EXPECT_FALSE(model.showingErrorAlert()) << errorText(model).toStdString();
            EXPECT_TRUE(model.certificate()->displayName().contains(QStringLiteral("Archive CA")));
            EXPECT_EQ(opensslFingerprint(CACertificateManager::certificateURL(), "PEM"),
                      opensslFingerprint(root / "ca" / "cert.pem", "PEM"));
        }
    }
}

TEST_F(RootCertificateViewModelTest, SheetsHandOverWhatTheyMade)
{
    makeLoadedCA();
    const auto first = model.certificate();

    // A cancelled PEM sheet keeps its texts and stores nothing.
    model.pemInput().setCertificateString(QStringLiteral("typed"));
    model.importPEMSheetDismissed();
    EXPECT_EQ(model.pemInput().certificateString(), QStringLiteral("typed"));
    EXPECT_EQ(*model.certificate(), *first);

    const auto root = scratch.path() / "pem";
    makeOpensslPair(root, "/CN=Pasted\\ CA", "-addext basicConstraints=critical,CA:TRUE");
    model.pemInput().setCertificateString(QString::fromUtf8(fileBytes(root / "cert.pem")));
    model.pemInput().setPrivateKeyString(QString::fromUtf8(fileBytes(root / "key.pem")));
    model.pemInput().parseCertificate();
    model.importPEMSheetDismissed();
    EXPECT_TRUE(model.certificate()->displayName().contains(QStringLiteral("Pasted CA")));
    EXPECT_TRUE(model.pemInput().certificateString().isEmpty());
    EXPECT_FALSE(model.pemInput().certificate());
    EXPECT_EQ(opensslFingerprint(CACertificateManager::certificateURL(), "PEM"),
              opensslFingerprint(root / "cert.pem", "PEM"));

    // The customise sheet: adopted, then the form is empty; closed without
    // a certificate it is emptied too.
    model.customCertificate().setCommonName(QStringLiteral("Custom CA"));
    model.customCertificate().setCountryCode(QStringLiteral("no"));
    model.customCertificate().generateCertificate();
    model.customizeSheetDismissed();
    EXPECT_TRUE(model.certificate()->displayName().contains(QStringLiteral("Custom CA")));
    EXPECT_TRUE(model.customCertificate().commonName().isEmpty());
    const auto subject = runCommand("openssl x509 -noout -subject -nameopt RFC2253 -in "
                                    + shellQuoted(CACertificateManager::certificateURL()));
    EXPECT_NE(subject.output.find("C=NO"), std::string::npos) << subject.output;

    model.customCertificate().setCommonName(QStringLiteral("Never made"));
    model.customizeSheetDismissed();
    EXPECT_TRUE(model.customCertificate().commonName().isEmpty());
    EXPECT_TRUE(model.certificate()->displayName().contains(QStringLiteral("Custom CA")));

    // Reset makes a new default CA.
    const auto custom = model.certificate();
    model.resetCertificate();
    EXPECT_NE(*model.certificate(), *custom);
    EXPECT_TRUE(model.certificate()->displayName().startsWith(QStringLiteral("Vardun CA (")));
}

} // namespace
} // namespace vardun
