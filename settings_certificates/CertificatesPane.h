#pragma once

#include "platform/DesktopTool.h"
#include "settings_certificates/model/RootCertificateViewModel.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QLabel;
class QPushButton;

namespace vardun {

class AlertPresenter;
class CACertificateManager;
class CertificateIcon;
class CertificateStatusSymbol;
class CustomizeRootCertificateSheet;
class ImportPEMSheet;
class ShareButton;

// The settings window's "certificates" pane: the root CA's card with its
// status strip and where it is trusted, the instructions for emulators and
// remote devices, and the actions row. A self-contained widget over one
// RootCertificateViewModel; it reloads the CA each time it is shown and
// refreshes the trust once each time its window becomes active again.
class CertificatesPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* identifier = "certificates";

    // `alerts` shows the pane's alerts and those of its sheets, and
    // outlives the pane.
    CertificatesPane(CACertificateManager& manager, AlertPresenter& alerts, QWidget* parent = nullptr);
    ~CertificatesPane() override;

    RootCertificateViewModel& viewModel() { return model_; }

    QLabel* nameLabel() const { return name_; }
    QLabel* validityLabel() const { return validity_; }
    QLabel* statusLabel() const { return statusLabel_; }
    CertificateStatusSymbol* statusSymbol() const { return statusSymbol_; }
    QPushButton* statusButton() const { return statusButton_; }
    QLabel* trustNote() const { return trustNote_; }
    CertificateIcon* certificateIcon() const { return icon_; }
    QWidget* actionsRow() const { return actions_; }
    // Where the last export went, below the actions row.
    QLabel* exportNote() const { return exportNote_; }
    QPushButton* viewButton() const { return viewButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    // Shown only while there is a certificate.
    ShareButton* shareButton() const { return shareButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    QPushButton* customizeButton() const { return customizeButton_; }
    QPushButton* importButton() const { return importButton_; }
    QAction* importPEMAction() const { return importPEM_; }
    QAction* importPKCS12Action() const { return importPKCS12_; }
    CustomizeRootCertificateSheet* customizeSheet() const { return customizeSheet_; }
    ImportPEMSheet* importPEMSheet() const { return importPEMSheet_; }
    QWidget* detailsWindow() const { return detailsWindow_; }

    // The actions, as their buttons run them.
    void showDetails();
    void beginExport();
    void confirmReset();
    void beginPKCS12Import();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeCertificateCard();
    QWidget* makeInstructions();
    QWidget* makeActionsRow();
    void updateCertificate();
    void updateStatus();
    void presentCustomizeSheet();
    void presentImportPEMSheet();
    void presentErrorAlert();
    void presentResetAlert();
    void presentKeyringAlert();
    void presentEmptyPasswordAlert();
    void presentFolderOpenFailure(const QString& folder, const platform::DesktopToolFailure& failure);
    QWidget* sheetParent();

    RootCertificateViewModel model_;
    AlertPresenter& alerts_;
    QPointer<QWidget> watchedWindow_;
    bool needsStatusUpdate_ = false;

    CertificateIcon* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* validity_ = nullptr;
    CertificateStatusSymbol* statusSymbol_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPushButton* statusButton_ = nullptr;
    QLabel* trustNote_ = nullptr;
    QWidget* actions_ = nullptr;
    QPushButton* viewButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    ShareButton* shareButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* customizeButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QLabel* exportNote_ = nullptr;
    QAction* importPEM_ = nullptr;
    QAction* importPKCS12_ = nullptr;
    QPointer<CustomizeRootCertificateSheet> customizeSheet_;
    QPointer<ImportPEMSheet> importPEMSheet_;
    QPointer<QWidget> detailsWindow_;
};

} // namespace vardun
