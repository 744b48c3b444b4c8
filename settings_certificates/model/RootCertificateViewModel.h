#pragma once

#include "core/services/CACertificateStatus.h"
#include "settings_certificates/model/CertificateForms.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

class CACertificateManager;
class SerialQueue;

// What the status strip of the certificate card shows.
struct RootCertificateStatusInfo {
    enum class Action { install, create };

    QString symbol;
    bool isSymbolPositive = false;
    QString label;
    bool isLabelError = false;
    bool showInstallButton = false;
    QString installButtonText;
    // What the button does: install and trust the CA, or make the first
    // one when none exists.
    Action action = Action::install;

    bool operator==(const RootCertificateStatusInfo&) const = default;
};

// The state and the actions of the certificates pane: the root CA, its
// trust, the error to show and the sheets and alerts to present. Every
// failure lands in error() with errorAlertShown(). Main thread only.
class RootCertificateViewModel : public QObject {
    Q_OBJECT

public:
    explicit RootCertificateViewModel(CACertificateManager& manager, QObject* parent = nullptr);
    // Waits for a read of the trust in flight; its answer is dropped.
    ~RootCertificateViewModel() override;

    const std::shared_ptr<X509Certificate>& certificate() const { return certificate_; }
    CACertificateStatus status() const { return status_; }
    // Why the trust of the CA cannot be read (certutil missing or failing);
    // none when it was read.
    const std::optional<QString>& trustFailure() const { return trustFailure_; }
    // A read of the trust is on its way (certutil runs off the main thread).
    bool isReadingTrust() const { return readingTrust_; }
    // True after a load that found no CA at all (none made yet).
    bool isCertificateMissing() const { return certificateMissing_; }
    const std::exception_ptr& error() const { return error_; }
    // The stored CA exists but the last load could not read it. Only loading
    // decides this: a refused import or a failed Create leaves it alone.
    bool loadFailed() const { return loadError_ && !certificate_; }

    // Where the last export of the CA shown went ("Exported ca_cert.der and
    // ca_key.der to /path."); empty before one, after a failed one and once
    // another CA is shown.
    const QString& exportNote() const { return exportNote_; }

    bool showingErrorAlert() const { return showingErrorAlert_; }
    bool showingEmptyPasswordAlert() const { return showingEmptyPasswordAlert_; }
    bool showingResetAlert() const { return showingResetAlert_; }
    bool showingCustomizeSheet() const { return showingCustomizeSheet_; }
    bool showingImportPEMSheet() const { return showingImportPEMSheet_; }
    // An action the locked keyring refused waits for the user: the alert
    // offers the keyring's unlock prompt, then the action again.
    bool showingKeyringAlert() const { return showingKeyringAlert_; }
    // The keyring's own words for why it refused (the last try).
    const QString& keyringAlertDetails() const { return keyringAlertDetails_; }
    void setShowingErrorAlert(bool shown);
    void setShowingEmptyPasswordAlert(bool shown);
    void setShowingResetAlert(bool shown);
    void setShowingCustomizeSheet(bool shown);
    void setShowingImportPEMSheet(bool shown);
    void setShowingKeyringAlert(bool shown);

    CustomCertificate& customCertificate() { return customCertificate_; }
    PEMInput& pemInput() { return pemInput_; }

    // Loads the stored CA; never makes one (a missing CA is offered to be
    // made from the status strip).
    void reloadCertificate();
    // Reads the trust again; statusChanged() follows with the answer. A
    // new CA shows no trust until its own is read.
    void refreshStatus();
    RootCertificateStatusInfo statusInfo() const;
    // The strip for a state: with a certificate, its status decides (or a
    // trust still being read or that could not be read); without one,
    // whether none exists or the stored one could not be read.
    enum class Absence { notLoaded, missing, unreadable };
    enum class Trust { read, reading, unreadable };
    static RootCertificateStatusInfo makeStatusInfo(bool hasCertificate, Absence absence, CACertificateStatus status,
                                                    Trust trust = Trust::read);
    // The status strip's button: installCertificate(), resetCertificate()
    // for the first CA, or the reset confirmation for an unreadable one.
    void performStatusAction();
    void installCertificate();
    void exportCertificate(const std::filesystem::path& folder, const CertificateExportOptions& options);
    // A new CA; over an unreadable one, with a new passphrase too, since the
    // old one may be what cannot be read.
    void resetCertificate();
    void customizeSheetDismissed();
    void importPEMSheetDismissed();
    void importPKCS12(const std::filesystem::path& file, const CertificateImportOptions& options);
    // The keyring alert's answers: its unlock prompt and, once unlocked, the
    // action it refused (asked again while it stays locked); or nothing.
    void unlockKeyring();
    void cancelKeyringUnlock();
    // The keyring alert, with `retry` for once it is unlocked, when `error`
    // is the locked keyring's refusal; false for any other error, which the
    // caller tells (a sheet's Create tells its failures in the sheet).
    bool askForKeyringIfLocked(std::exception_ptr error, std::function<void()> retry);

    // The folder of the NSS database that holds the CA's trust, for the
    // pane's note.
    static QString trustStoreLocation();

    // The item remover of exports (tests); the Trash by default.
    void setExportItemTrasherForTesting(
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> trasher);

signals:
    void certificateChanged();
    void statusChanged();
    void errorChanged();
    void showingErrorAlertChanged();
    void showingEmptyPasswordAlertChanged();
    void showingResetAlertChanged();
    void showingCustomizeSheetChanged();
    void showingImportPEMSheetChanged();
    void showingKeyringAlertChanged();
    void exportNoteChanged();

private:
    void adopt(std::shared_ptr<X509Certificate> certificate);
    void setLoadError(std::exception_ptr error);
    void present(std::exception_ptr error);
    // present(), unless the keyring is locked: then the keyring alert, with
    // `retry` for once it is unlocked.
    void presentOrAskForKeyring(std::exception_ptr error, std::function<void()> retry);
    // Stores an imported CA and shows it; a locked keyring is asked to unlock.
    void saveImported(const std::shared_ptr<X509Certificate>& certificate);
    void setCertificate(std::shared_ptr<X509Certificate> certificate);
    void setFlag(bool& flag, bool value, void (RootCertificateViewModel::*changed)());
    void setExportNote(QString note);

    CACertificateManager& manager_;
    std::shared_ptr<X509Certificate> certificate_;
    CACertificateStatus status_;
    std::optional<QString> trustFailure_;
    bool trustKnown_ = false; // of the CA shown
    bool readingTrust_ = false;
    // Reads are numbered: only the latest one's answer is taken.
    std::uint64_t trustReads_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<SerialQueue> trustQueue_;
    bool certificateMissing_ = false;
    std::exception_ptr error_;
    std::exception_ptr loadError_;
    bool showingErrorAlert_ = false;
    bool showingEmptyPasswordAlert_ = false;
    bool showingResetAlert_ = false;
    bool showingCustomizeSheet_ = false;
    bool showingImportPEMSheet_ = false;
    bool showingKeyringAlert_ = false;
    QString keyringAlertDetails_;
    std::function<void()> keyringRetry_;
    QString exportNote_;
    CustomCertificate customCertificate_;
    PEMInput pemInput_;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> trasher_;
};

} // namespace vardun
