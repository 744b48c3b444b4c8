#pragma once

#include "settings_certificates/model/CertificateForms.h"

#include <QDialog>

#include <exception>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QKeyEvent;
class QPushButton;

namespace vardun {

class AlertPresenter;

// The sheet that makes a root CA with a chosen subject. It edits the
// model's form in place; Create trims it, refuses a blank common name with
// a beep and shows a failure in an alert inside the sheet (through
// `alerts`, which outlives it, unless the failure offer tells it), which
// stays. Success accepts the sheet; the
// owner takes the certificate over.
class CustomizeRootCertificateSheet final : public QDialog {
    Q_OBJECT

public:
    CustomizeRootCertificateSheet(CustomCertificate& form, AlertPresenter& alerts, QWidget* parent = nullptr);

    QLineEdit* commonNameField() const { return commonName_; }
    QLineEdit* organizationField() const { return organization_; }
    QLineEdit* organizationalUnitField() const { return organizationalUnit_; }
    QLineEdit* countryField() const { return country_; }
    QPushButton* localeButton() const { return localeButton_; }
    QPushButton* createButton() const { return createButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // The create action, also run by Return in a field.
    void create();

    // Asked first with a failure of Create and a way to try it again; true
    // when it told the failure its own way (the locked keyring's unlock,
    // which Create waits for), false to have the sheet tell it.
    using FailureOffer = std::function<bool(std::exception_ptr error, std::function<void()> retry)>;
    void setFailureOffer(FailureOffer offer) { failureOffer_ = std::move(offer); }

    // The region of the user's locale as its code ("US", "419"), empty
    // without one; replaceable (tests), empty restores the locale's.
    static void setLocaleRegionForTesting(std::function<QString()> region);

private:
    void commitCountry();
    void showCountry();
    void updateCreateButton();
    void fillFromLocale();

    CustomCertificate& form_;
    AlertPresenter& alerts_;
    FailureOffer failureOffer_;
    QLineEdit* commonName_;
    QLineEdit* organization_;
    QLineEdit* organizationalUnit_;
    QLineEdit* country_;
    QPushButton* localeButton_;
    QPushButton* createButton_;
    QPushButton* cancelButton_;
};

// The sheet that takes a root CA as PEM texts of a certificate and its
// key. Import parses and checks them; a refusal shows in an alert inside
// the sheet (through `alerts`, which outlives it), which stays with the
// texts as they are. Success accepts the sheet; the owner stores the
// certificate.
class ImportPEMSheet final : public QDialog {
    Q_OBJECT

public:
    ImportPEMSheet(PEMInput& input, AlertPresenter& alerts, QWidget* parent = nullptr);

    QPlainTextEdit* certificateEditor() const { return certificateEditor_; }
    QPlainTextEdit* privateKeyEditor() const { return privateKeyEditor_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* importButton() const { return importButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    void performImport();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showInput();
    void updateImportButton();

    PEMInput& input_;
    AlertPresenter& alerts_;
    QPlainTextEdit* certificateEditor_;
    QPlainTextEdit* privateKeyEditor_;
    QLineEdit* password_;
    QPushButton* importButton_;
    QPushButton* cancelButton_;
};

} // namespace vardun
