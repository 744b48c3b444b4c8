#include "settings_certificates/CertificateDetails.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace vardun {

namespace {

QString attributeLabel(const QByteArray& attribute)
{
    static const std::pair<const char*, const char*> labels[] = {
        {"CN", "Common Name"},
        {"O", "Organization"},
        {"OU", "Organizational Unit"},
        {"C", "Country or Region"},
        {"L", "Locality"},
        {"ST", "State or Province"},
        {"emailAddress", "Email Address"},
        {"serialNumber", "Serial Number"},
    };
    for (const auto& [key, label] : labels) {
        if (attribute == key)
            return QString::fromLatin1(label);
    }
    return QString::fromLatin1(attribute);
}

// Attributes in a stable order: the usual ones first, then the rest.
std::vector<CertificateDetailRow> nameRows(const QList<QByteArray>& attributes,
                                           const std::function<QStringList(const QByteArray&)>& values)
{
    static const QList<QByteArray> order = {"CN", "O", "OU", "L", "ST", "C", "emailAddress"};
    QList<QByteArray> sorted;
    for (const auto& a : order) {
        if (attributes.contains(a))
            sorted.append(a);
    }
    for (const auto& a : attributes) {
        if (!sorted.contains(a))
            sorted.append(a);
    }
    std::vector<CertificateDetailRow> rows;
    for (const auto& a : sorted)
        rows.push_back({attributeLabel(a), values(a).join(QStringLiteral(", "))});
    return rows;
}

QString spacedHex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// 32 bytes on two lines of 16, which the window shows whole.
QString twoLineHex(const QByteArray& bytes)
{
    return spacedHex(bytes.left(16)) + QLatin1Char('\n') + spacedHex(bytes.mid(16));
}

QString dateText(const QDateTime& date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::LongFormat);
}

QString algorithmName(QSsl::KeyAlgorithm algorithm)
{
    switch (algorithm) {
    case QSsl::Rsa:
        return QStringLiteral("RSA");
    case QSsl::Dsa:
        return QStringLiteral("DSA");
    case QSsl::Ec:
        return QStringLiteral("Elliptic Curve");
    case QSsl::Dh:
        return QStringLiteral("Diffie-Hellman");
    case QSsl::Opaque:
        break;
    }
    return QStringLiteral("Unknown");
}

QString extensionValue(const QSslCertificateExtension& extension)
{
    const QVariant value = extension.value();
    if (extension.name() == QLatin1String("basicConstraints") && value.canConvert<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        QString text = map.value(QStringLiteral("ca")).toBool() ? QStringLiteral("Certificate Authority: Yes")
                                                                : QStringLiteral("Certificate Authority: No");
        if (map.contains(QStringLiteral("pathLenConstraint")))
            text += QStringLiteral(", Path Length: ") + map.value(QStringLiteral("pathLenConstraint")).toString();
        return text;
    }
    if (value.typeId() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + it.value().toString();
        return parts.join(QStringLiteral(", "));
    }
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    if (value.typeId() == QMetaType::QByteArray)
        return spacedHex(value.toByteArray());
    return value.toString().trimmed();
}

QString extensionLabel(const QSslCertificateExtension& extension)
{
    static const std::pair<const char*, const char*> labels[] = {
        {"basicConstraints", "Basic Constraints"},
        {"keyUsage", "Key Usage"},
        {"extendedKeyUsage", "Extended Key Usage"},
        {"subjectKeyIdentifier", "Subject Key Identifier"},
        {"authorityKeyIdentifier", "Authority Key Identifier"},
        {"subjectAltName", "Subject Alternative Name"},
        {"nameConstraints", "Name Constraints"},
        {"authorityInfoAccess", "Authority Information Access"},
        {"crlDistributionPoints", "CRL Distribution Points"},
        {"certificatePolicies", "Certificate Policies"},
    };
    for (const auto& [key, label] : labels) {
        if (extension.name() == QLatin1String(key))
            return QString::fromLatin1(label);
    }
    return extension.name().isEmpty() ? extension.oid() : extension.name();
}

} // namespace

std::vector<CertificateDetailSection> certificateDetailSections(const QByteArray& der)
{
    const QList<QSslCertificate> parsed = QSslCertificate::fromData(der, QSsl::Der);
    if (parsed.size() != 1 || parsed.front().isNull())
        return {};
    const QSslCertificate& certificate = parsed.front();

    std::vector<CertificateDetailSection> sections;
    sections.push_back(
        {QStringLiteral("Subject Name"), nameRows(certificate.subjectInfoAttributes(),
                                                  [&](const QByteArray& a) { return certificate.subjectInfo(a); })});
    sections.push_back(
        {QStringLiteral("Issuer Name"),
         nameRows(certificate.issuerInfoAttributes(), [&](const QByteArray& a) { return certificate.issuerInfo(a); })});
    sections.push_back({QStringLiteral("Validity"),
                        {{QStringLiteral("Not Valid Before"), dateText(certificate.effectiveDate())},
                         {QStringLiteral("Not Valid After"), dateText(certificate.expiryDate())}}});
    sections.push_back(
        {QStringLiteral("Certificate"),
         {{QStringLiteral("Serial Number"),
           QString::fromLatin1(certificate.serialNumber()).replace(QLatin1Char(':'), QLatin1Char(' ')).toUpper()},
          {QStringLiteral("Version"), QString::fromLatin1(certificate.version())},
          {QStringLiteral("Self-Signed"), certificate.isSelfSigned() ? QStringLiteral("Yes") : QStringLiteral("No")}}});
    sections.push_back({QStringLiteral("Fingerprints"),
                        {{QStringLiteral("SHA-256"), twoLineHex(certificate.digest(QCryptographicHash::Sha256))},
                         {QStringLiteral("SHA-1"), spacedHex(certificate.digest(QCryptographicHash::Sha1))}}});
    const QSslKey key = certificate.publicKey();
    sections.push_back({QStringLiteral("Public Key"),
                        {{QStringLiteral("Algorithm"), algorithmName(key.algorithm())},
                         {QStringLiteral("Key Size"), QStringLiteral("%1 bits").arg(key.length())}}});
    CertificateDetailSection extensions {QStringLiteral("Extensions"), {}};
    for (const QSslCertificateExtension& extension : certificate.extensions()) {
        QString name = extensionLabel(extension);
        if (extension.isCritical())
            name += QStringLiteral(" (critical)");
        extensions.rows.push_back({name, extensionValue(extension)});
    }
    sections.push_back(std::move(extensions));
    return sections;
}

CertificateDetailsWindow::CertificateDetailsWindow(const QString& title, const QByteArray& der, QWidget* parent)
    : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setObjectName(QStringLiteral("CertificateDetailsWindow"));
    auto* tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("CertificateDetails"));
    tree->setColumnCount(2);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setWordWrap(true);
    for (const auto& section : certificateDetailSections(der)) {
        auto* header = new QTreeWidgetItem(tree, {section.title});
        QFont bold = header->font(0);
        bold.setBold(true);
        header->setFont(0, bold);
        header->setFirstColumnSpanned(true);
        header->setFlags(Qt::ItemIsEnabled);
        for (const auto& row : section.rows) {
            auto* item = new QTreeWidgetItem(header, {row.name, row.value});
            item->setToolTip(1, row.value);
            item->setTextAlignment(0, Qt::AlignRight | Qt::AlignTop);
        }
        header->setExpanded(true);
    }
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree);
    layout->addWidget(buttons);
    resize(820, 560);
}

} // namespace vardun

#include "moc_CertificateDetails.cpp"
