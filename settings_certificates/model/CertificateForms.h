#pragma once

#include "core/services/X509Certificate.h"
#include "foundation/utils/DomainError.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vardun {

class CACertificateManager;

// The formats a root CA is exported in; the value is also the files'
// extension.
enum class CertificateSaveFormat { der, pem, p12 };

QString rawValue(CertificateSaveFormat format);
// None for any text but "der", "pem" and "p12".
std::optional<CertificateSaveFormat> certificateSaveFormat(const QString& raw);
// "Binary (.der)", "Text (.pem)", "PKCS#12 Archive (.p12)".
QString pickerLabel(CertificateSaveFormat format);

// The error of an imported CA without a subject key identifier: the trust
// store finds certificates by it.
DomainError missingSubjectKeyIdentifierError();

// Runs `step` (a parse, unpack or check of an imported CA) and turns the
// engine's terse refusals of a key that is not the certificate's, a
// certificate that is not a CA and a missing key into sentences; other
// failures pass unchanged.
void explainImportRefusal(const std::function<void()>& step);

// What the country field keeps of typed text: its ASCII letters, in order.
QString parseCountryCode(const QString& text);
// What the country field shows: the first two characters, upper-cased.
QString formatCountryCode(const QString& value);

// The customise sheet's form and the CA it generated.
class CustomCertificate : public QObject {
    Q_OBJECT

public:
    explicit CustomCertificate(CACertificateManager& manager, QObject* parent = nullptr);

    QString commonName() const { return commonName_; }
    QString organization() const { return organization_; }
    QString organizationalUnit() const { return organizationalUnit_; }
    QString countryCode() const { return countryCode_; }
    void setCommonName(const QString& value);
    void setOrganization(const QString& value);
    void setOrganizationalUnit(const QString& value);
    void setCountryCode(const QString& value);

    bool isCommonNameEmpty() const;
    void trimFields();
    // A country code that is empty or two ASCII letters comes back
    // upper-cased; anything else throws, naming the field.
    static QString normalizedCountryCode(const QString& code);
    // Generates, stores and announces the CA (through the manager) and
    // keeps it in certificate(). Throws; a failure keeps certificate().
    void generateCertificate();

    const std::shared_ptr<X509Certificate>& certificate() const { return certificate_; }
    // Empties the four fields and forgets the certificate.
    void clear();

signals:
    void fieldsChanged();

private:
    void assign(QString& field, const QString& value);

    CACertificateManager& manager_;
    QString commonName_;
    QString organization_;
    QString organizationalUnit_;
    QString countryCode_;
    std::shared_ptr<X509Certificate> certificate_;
};

// The PEM import sheet's texts and the CA parsed from them.
class PEMInput : public QObject {
    Q_OBJECT

public:
    explicit PEMInput(QObject* parent = nullptr);

    QString certificateString() const { return certificateString_; }
    QString privateKeyString() const { return privateKeyString_; }
    QString password() const { return password_; }
    void setCertificateString(const QString& value);
    void setPrivateKeyString(const QString& value);
    void setPassword(const QString& value);

    bool isComplete() const;
    void trimLeadingWhitespace();
    // Parses the pair (the password as passphrase unless empty) and keeps
    // it in certificate() only when it has a subject key identifier, the
    // key is the certificate's own and the certificate may sign others.
    // Throws the reason; a failure keeps certificate().
    void parseCertificate();

    const std::shared_ptr<X509Certificate>& certificate() const { return certificate_; }
    // Empties the texts and forgets the certificate.
    void clear();

signals:
    void fieldsChanged();

private:
    void assign(QString& field, const QString& value);

    QString certificateString_;
    QString privateKeyString_;
    QString password_;
    std::shared_ptr<X509Certificate> certificate_;
};

// The export panel's choices.
struct CertificateExportOptions {
    CertificateSaveFormat saveFormat = CertificateSaveFormat::der;
    QString password;
};

// The PKCS#12 open panel's choice.
struct CertificateImportOptions {
    QString password;
};

} // namespace vardun
