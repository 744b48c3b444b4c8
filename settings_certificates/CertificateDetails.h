#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <vector>

namespace vardun {

struct CertificateDetailRow {
    QString name;
    QString value;
};

struct CertificateDetailSection {
    QString title;
    std::vector<CertificateDetailRow> rows;
};

// What the details window lists of a DER certificate: subject, issuer,
// validity, serial number and version, fingerprints, public key and
// extensions. Empty for bytes that are not a certificate.
std::vector<CertificateDetailSection> certificateDetailSections(const QByteArray& der);

// A window of its own listing certificateDetailSections(); closing frees it.
class CertificateDetailsWindow final : public QDialog {
    Q_OBJECT

public:
    CertificateDetailsWindow(const QString& title, const QByteArray& der, QWidget* parent = nullptr);
};

} // namespace vardun
