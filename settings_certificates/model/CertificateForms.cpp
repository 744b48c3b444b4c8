#include "settings_certificates/model/CertificateForms.h"

#include "core/handles/EngineError.h"
#include "core/services/CACertificateManager.h"

namespace vardun {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

QString withoutLeadingWhitespace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

std::optional<QString> optionalField(const QString& value)
{
    // Empty fields reach the manager as they are: it leaves them out.
    return value;
}

} // namespace

QString rawValue(CertificateSaveFormat format)
{
    switch (format) {
    case CertificateSaveFormat::der:
        return QStringLiteral("der");
    case CertificateSaveFormat::pem:
        return QStringLiteral("pem");
    case CertificateSaveFormat::p12:
        return QStringLiteral("p12");
    }
    return {};
}

std::optional<CertificateSaveFormat> certificateSaveFormat(const QString& raw)
{
    for (auto format : {CertificateSaveFormat::der, CertificateSaveFormat::pem, CertificateSaveFormat::p12}) {
        if (rawValue(format) == raw)
            return format;
    }
    return std::nullopt;
}

QString pickerLabel(CertificateSaveFormat format)
{
    switch (format) {
    case CertificateSaveFormat::der:
        return QStringLiteral("Binary (.der)");
    case CertificateSaveFormat::pem:
        return QStringLiteral("Text (.pem)");
    case CertificateSaveFormat::p12:
        return QStringLiteral("PKCS#12 Archive (.p12)");
    }
    return {};
}

DomainError missingSubjectKeyIdentifierError()
{
    DomainError error = makeOstraError(QStringLiteral("Subject Key Identifier not found"), 0);
    error.setLocalizedFailureReason(
        QStringLiteral("Subject Key Identifier is required for certificate lookup in the certificate store."));
    return error;
}

void explainImportRefusal(const std::function<void()>& step)
{
    try {
        step();
    } catch (const EngineX509Error& e) {
        // The code's words lead the description; the engine's cause follows.
        const QString code = e.errorDescription().section(QLatin1Char('\n'), 0, 0);
        QString sentence;
        if (code == QLatin1String("Key Mismatch"))
            sentence = QStringLiteral("The private key does not belong to the certificate.");
        else if (code == QLatin1String("Not A Certificate Authority"))
            sentence = QStringLiteral("The certificate is not a certificate authority: its basic constraints do not "
                                      "let it sign other certificates.");
        else if (code == QLatin1String("Missing Private Key"))
            sentence = QStringLiteral("The certificate comes without its private key.");
        if (sentence.isEmpty())
            throw;
        throw makeOstraError(sentence, 0);
    }
}

QString parseCountryCode(const QString& text)
{
    QString letters;
    for (QChar c : text) {
        if (isAsciiLetter(c))
            letters.append(c);
    }
    return letters;
}

QString formatCountryCode(const QString& value)
{
    return value.left(2).toUpper();
}

CustomCertificate::CustomCertificate(CACertificateManager& manager, QObject* parent)
    : QObject(parent), manager_(manager)
{
}

void CustomCertificate::assign(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    emit fieldsChanged();
}

void CustomCertificate::setCommonName(const QString& value)
{
    assign(commonName_, value);
}

void CustomCertificate::setOrganization(const QString& value)
{
    assign(organization_, value);
}

void CustomCertificate::setOrganizationalUnit(const QString& value)
{
    assign(organizationalUnit_, value);
}

void CustomCertificate::setCountryCode(const QString& value)
{
    assign(countryCode_, value);
}

bool CustomCertificate::isCommonNameEmpty() const
{
    return commonName_.trimmed().isEmpty();
}

void CustomCertificate::trimFields()
{
    assign(commonName_, commonName_.trimmed());
    assign(organization_, organization_.trimmed());
    assign(organizationalUnit_, organizationalUnit_.trimmed());
    assign(countryCode_, countryCode_.trimmed());
}

QString CustomCertificate::normalizedCountryCode(const QString& code)
{
    if (code.isEmpty())
        return code;
    if (code.size() != 2 || !isAsciiLetter(code.at(0)) || !isAsciiLetter(code.at(1))) {
        DomainError error = makeOstraError(QStringLiteral("The country or region code is not valid."), 0);
        error.setLocalizedFailureReason(QStringLiteral("“%1” is not two letters.").arg(code));
        error.setLocalizedRecoverySuggestion(
            QStringLiteral("Enter a two-letter code such as DE or US, or leave the field empty."));
        throw error;
    }
    return code.toUpper();
}

void CustomCertificate::generateCertificate()
{
    // Checked before the manager is asked: the engine would refuse the code
    // with a message of its own, or worse, a lower-case one would pass.
    const QString country = normalizedCountryCode(countryCode_);
    certificate_ = manager_.customizeCertificate(commonName_, optionalField(organization_),
                                                 optionalField(organizationalUnit_), optionalField(country));
}

void CustomCertificate::clear()
{
    certificate_.reset();
    if (commonName_.isEmpty() && organization_.isEmpty() && organizationalUnit_.isEmpty() && countryCode_.isEmpty())
        return;
    commonName_.clear();
    organization_.clear();
    organizationalUnit_.clear();
    countryCode_.clear();
    emit fieldsChanged();
}

PEMInput::PEMInput(QObject* parent) : QObject(parent) {}

void PEMInput::assign(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    emit fieldsChanged();
}

void PEMInput::setCertificateString(const QString& value)
{
    assign(certificateString_, value);
}

void PEMInput::setPrivateKeyString(const QString& value)
{
    assign(privateKeyString_, value);
}

void PEMInput::setPassword(const QString& value)
{
    assign(password_, value);
}

bool PEMInput::isComplete() const
{
    return !certificateString_.trimmed().isEmpty() && !privateKeyString_.trimmed().isEmpty();
}

void PEMInput::trimLeadingWhitespace()
{
    assign(certificateString_, withoutLeadingWhitespace(certificateString_));
    assign(privateKeyString_, withoutLeadingWhitespace(privateKeyString_));
}

void PEMInput::parseCertificate()
{
    const std::optional<QString> passphrase = password_.isEmpty() ? std::nullopt : std::optional<QString>(password_);
    std::shared_ptr<X509Certificate> parsed;
    explainImportRefusal([&] {
        parsed = X509Certificate::parse(certificateString_.toUtf8(), privateKeyString_.toUtf8(), passphrase,
                                        X509EncodingFormat::pem);
        if (!parsed->subjectKeyIdentifier())
            throw missingSubjectKeyIdentifierError();
        // Refused here, with the reason, rather than after the sheet has gone.
        CACertificateManager::checkUsableAsCA(*parsed);
    });
    certificate_ = std::move(parsed);
}

void PEMInput::clear()
{
    certificate_.reset();
    assign(certificateString_, QString());
    assign(privateKeyString_, QString());
    assign(password_, QString());
}

} // namespace vardun

#include "moc_CertificateForms.cpp"
