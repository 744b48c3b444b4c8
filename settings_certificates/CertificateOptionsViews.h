#pragma once

#include "settings_certificates/model/CertificateForms.h"

#include <QWidget>

#include <memory>

class QComboBox;
class QLineEdit;

namespace vardun {

// The export panel's accessory: the format and the password, written to
// `options` as they change.
class CertificateExportOptionsView final : public QWidget {
    Q_OBJECT

public:
    explicit CertificateExportOptionsView(std::shared_ptr<CertificateExportOptions> options, QWidget* parent = nullptr);

    QComboBox* formatPicker() const { return formatPicker_; }
    QLineEdit* passwordField() const { return passwordField_; }

private:
    std::shared_ptr<CertificateExportOptions> options_;
    QComboBox* formatPicker_;
    QLineEdit* passwordField_;
};

// The PKCS#12 open panel's accessory: the archive's password.
class CertificateImportOptionsView final : public QWidget {
    Q_OBJECT

public:
    explicit CertificateImportOptionsView(std::shared_ptr<CertificateImportOptions> options, QWidget* parent = nullptr);

    QLineEdit* passwordField() const { return passwordField_; }

private:
    std::shared_ptr<CertificateImportOptions> options_;
    QLineEdit* passwordField_;
};

} // namespace vardun
