#include "core/services/CACertificateManager.h"

#include "core/services/CACertificateStorageRepair.h"
#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"
#include "platform/AtomicFile.h"
#include "platform/Identifiers.h"
#include "platform/SecretStore.h"
#include "platform/TrustStore.h"
#include "platform/XdgPaths.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QSysInfo>

#include <system_error>

namespace vardun {

namespace {

const char* kMissingPassphrase = "The passphrase for the CA private key is missing from the keyring.";

std::string service()
{
    return platform::kApplicationIdentifier;
}

std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QByteArray readWholeFile(const std::filesystem::path& path)
{
    return QByteArray::fromStdString(platform::readFile(path));
}

ostra_boxed_str boxed(const std::optional<QString>& text, bool evenWhenEmpty = false)
{
    if (!text || (text->isEmpty() && !evenWhenEmpty))
        return ostra_boxed_str {nullptr, 0};
    const QByteArray utf8 = text->toUtf8();
    return ostra_boxed_str_from_str(reinterpret_cast<const uint8_t*>(utf8.constData()),
                                    static_cast<size_t>(utf8.size()));
}

} // namespace

CACertificateManager& CACertificateManager::shared()
{
    static CACertificateManager* instance = new CACertificateManager();
    return *instance;
}

std::filesystem::path CACertificateManager::storageDirectory()
{
    return platform::applicationSupportDirectory() / "CA";
}

std::filesystem::path CACertificateManager::certificateURL()
{
    return storageDirectory() / "ostra_ca_cert.pem";
}

std::filesystem::path CACertificateManager::privateKeyURL()
{
    return storageDirectory() / "ostra_ca_key.pem";
}

QString CACertificateManager::downloadAddress()
{
    return QStringLiteral("http://") + QLatin1String(OSTRA_CA_DOWNLOAD_HOST);
}

QString CACertificateManager::fetchPrivateKeyPassphrase() const
{
    auto stored = platform::SecretStore::shared().read(service(), passphraseAccount);
    // An empty passphrase would leave the key unencrypted on disk: it counts
    // as missing.
    if (!stored || stored->empty())
        throw CoreError::keychain(QString::fromLatin1(kMissingPassphrase),
                                  QStringLiteral("Restart Vardun and try again. If the problem persists, check "
                                                 "keyring access permissions."));
    auto text = decodeUtf8(stored->data(), static_cast<qsizetype>(stored->size()));
    if (!text)
        throw CACertificatePrivateKeyPassphraseError();
    return *text;
}

QString CACertificateManager::limitCommonNameLength(const QString& name)
{
    // Counted in user-perceived characters, not UTF-16 units.
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        characters.append(name.mid(start, finder.position() - start));
        start = finder.position();
    }
    if (characters.size() <= 64)
        return name;
    return characters.mid(0, 30).join(QString()) + QStringLiteral("...")
           + characters.mid(characters.size() - 31).join(QString());
}

QString CACertificateManager::makeDefaultCommonName(const QString& hostName, const QDate& date)
{
    const QString host = hostName.isEmpty() ? QStringLiteral("Unknown Device") : hostName;
    return limitCommonNameLength(QStringLiteral("Vardun CA (") + host + QStringLiteral(", ")
                                 + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(')'));
}

QString CACertificateManager::makeDefaultCommonName()
{
    return makeDefaultCommonName(QSysInfo::machineHostName(), QDate::currentDate());
}

QString CACertificateManager::replacePrivateKeyPassphrase()
{
    // 32 characters from a 64-letter alphabet: 192 bits from the system's
    // random source.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString passphrase;
    for (int i = 0; i < 32; ++i)
        passphrase += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(64)]);
    // Writing replaces the item in one step: a failure keeps the old one.
    platform::SecretStore::shared().write(service(), passphraseAccount, passphrase.toStdString());
    return passphrase;
}

void CACertificateManager::writeFiles(const QByteArray& certificatePem, const QByteArray& keyPem)
{
    // The pair is written into a new folder that then trades places with the
    // old one in a single rename: a failure or a crash at any point leaves
    // either the previous pair or the new one, never a certificate beside
    // another CA's key. Where names cannot be exchanged (NFS, CIFS, FUSE)
    // the trade takes three renames; what a crash between them leaves
    // aside, the start-up repair puts back.
    const auto folder = storageDirectory();
    auto staging = folder;
    staging += ".new";
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    platform::createDirectories(folder.parent_path(), 0700);
    platform::createDirectories(staging, 0700);
    try {
        platform::writeFileAtomically(staging / certificateURL().filename(), toStd(certificatePem), 0644);
        platform::writeFileAtomically(staging / privateKeyURL().filename(), toStd(keyPem), 0600);
        platform::replaceDirectory(staging, folder);
    } catch (...) {
        std::filesystem::remove_all(staging, ec);
        throw;
    }
    std::filesystem::remove_all(staging, ec); // the previous pair, if any
}

std::shared_ptr<X509Certificate> CACertificateManager::generateCertificate(
    const QString& passphrase, const QString& commonName, const std::optional<QString>& organization,
    const std::optional<QString>& organizationalUnit, const std::optional<QString>& country,
    const std::function<void()>& beforeStoring)
{
    ostra_ca_issuer issuer {boxed(country), boxed(organization), boxed(organizationalUnit), boxed(commonName, true)};
    struct IssuerGuard {
        ostra_ca_issuer& issuer;
        ~IssuerGuard() { ostra_ca_issuer_free(issuer); }
    } guard {issuer};
    ostra_cert* raw = EngineError::withUnsafeMutablePointer<EngineX509Error>(
        [&](ostra_error** err) { return ostra_ca_generate(&issuer, err); });
    if (!raw)
        throw CoreError::internal(QStringLiteral("The engine made no certificate and reported no error."));
    auto certificate = std::make_shared<X509Certificate>(raw);
    if (beforeStoring)
        beforeStoring();
    writeFiles(certificate->encode(X509EncodingFormat::pem),
               certificate->encodePrivateKey(X509EncodingFormat::pem, passphrase));
    return certificate;
}

std::optional<QByteArray> CACertificateManager::replacedRoot() const
{
    if (cachedCertificate_)
        return cachedCertificate_->encode(X509EncodingFormat::der);
    // Read without its key: the key may be what cannot be read.
    try {
        std::error_code ec;
        if (!std::filesystem::exists(certificateURL(), ec))
            return std::nullopt;
        return X509Certificate::parse(readWholeFile(certificateURL()), std::nullopt, std::nullopt,
                                      X509EncodingFormat::pem)
            ->encode(X509EncodingFormat::der);
    } catch (const std::exception& e) {
        platform::Logger(platform::LogCategory::core)
            .error(std::string("Cannot read the CA being replaced: ") + e.what());
        return std::nullopt;
    }
}

void CACertificateManager::untrust(const std::optional<QByteArray>& root)
{
    if (!root)
        return;
    try {
        platform::TrustStore::shared().remove(std::vector<std::uint8_t>(root->begin(), root->end()));
    } catch (const platform::TrustStoreError& e) {
        // Without the store's tool nothing can have been trusted through it;
        // other failures are the store's, and said.
        if (e.kind() == platform::TrustStoreError::Kind::failure)
            throw CoreError::keychain(QString::fromStdString(e.what()));
        platform::Logger(platform::LogCategory::core)
            .notice(std::string("The replaced CA was not looked for in the trust store: ") + e.what());
    }
}

void CACertificateManager::announce(const std::shared_ptr<X509Certificate>& certificate)
{
    certificateChangesSubject_.send(CACertificateChange {CACertificateChange::Kind::updated, certificate});
}

std::shared_ptr<X509Certificate> CACertificateManager::currentCertificate()
{
    if (cachedCertificate_)
        return cachedCertificate_;
    const QString passphrase = fetchPrivateKeyPassphrase();
    std::error_code ec;
    if (std::filesystem::exists(certificateURL(), ec) && std::filesystem::exists(privateKeyURL(), ec)) {
        cachedCertificate_ = X509Certificate::parse(readWholeFile(certificateURL()), readWholeFile(privateKeyURL()),
                                                    passphrase, X509EncodingFormat::pem);
        return cachedCertificate_;
    }
    cachedCertificate_ = generateCertificate(passphrase, makeDefaultCommonName(), QStringLiteral("Vardun"),
                                             std::nullopt, std::nullopt);
    // A CA made here replaces whatever the engine holds: announce it like
    // any other, so that the engine never signs with another than the one shown.
    announce(cachedCertificate_);
    return cachedCertificate_;
}

std::shared_ptr<X509Certificate> CACertificateManager::storedCertificate()
{
    if (cachedCertificate_)
        return cachedCertificate_;
    std::error_code ec;
    if (!std::filesystem::exists(certificateURL(), ec) && !std::filesystem::exists(privateKeyURL(), ec))
        return nullptr;
    // One file of the pair alone is a broken CA, reported as the parse of
    // the missing file fails.
    const QString passphrase = fetchPrivateKeyPassphrase();
    cachedCertificate_ = X509Certificate::parse(readWholeFile(certificateURL()), readWholeFile(privateKeyURL()),
                                                passphrase, X509EncodingFormat::pem);
    return cachedCertificate_;
}

// An imported CA must sign with its own key and be allowed to sign
// certificates; telling the user now beats failing at the first connection.
void CACertificateManager::checkUsableAsCA(const X509Certificate& certificate)
{
    EngineError::withUnsafeMutablePointer<EngineX509Error>(
        [&](ostra_error** err) { return ostra_cert_validate_ca(certificate.rawValue(), err); });
}

std::shared_ptr<X509Certificate> CACertificateManager::customizeCertificate(
    const QString& commonName, const std::optional<QString>& organization,
    const std::optional<QString>& organizationalUnit, const std::optional<QString>& country)
{
    const QString passphrase = fetchPrivateKeyPassphrase();
    // Once the engine made the new one (a field it refuses changes nothing),
    // the root it replaces stops being trusted; a failure there leaves the
    // CA as it is.
    auto certificate = generateCertificate(passphrase, commonName, organization, organizationalUnit, country,
                                           [this] { untrust(replacedRoot()); });
    cachedCertificate_ = certificate;
    announce(certificate);
    return certificate;
}

std::shared_ptr<X509Certificate> CACertificateManager::resetCertificate()
{
    return customizeCertificate(makeDefaultCommonName(), QStringLiteral("Vardun"), std::nullopt, std::nullopt);
}

void CACertificateManager::removeCertificateFiles()
{
    std::error_code ec;
    std::filesystem::remove(certificateURL(), ec);
    std::filesystem::remove(privateKeyURL(), ec);
}

std::shared_ptr<X509Certificate> CACertificateManager::resetCertificateStorage()
{
    // The storage is being repaired: a trust store that fails does not stop
    // that, and is logged.
    try {
        untrust(replacedRoot());
    } catch (const std::exception& e) {
        platform::Logger(platform::LogCategory::core)
            .error(std::string("The replaced CA stays in the trust store: ") + e.what());
    }
    const QString passphrase = replacePrivateKeyPassphrase();
    removeCertificateFiles();
    cachedCertificate_.reset();
    auto certificate = generateCertificate(passphrase, makeDefaultCommonName(), QStringLiteral("Vardun"), std::nullopt,
                                           std::nullopt);
    cachedCertificate_ = certificate;
    announce(certificate);
    return certificate;
}

std::optional<CoreError> CACertificateManager::passphraseOutOfReach()
{
    const auto reason = platform::SecretStore::secretServiceOutOfReach(service(), passphraseAccount);
    if (!reason)
        return std::nullopt;
    return CoreError::keychain(
        QStringLiteral("The passphrase for the CA private key is kept by the Secret Service, which cannot be reached: ")
        + QString::fromStdString(*reason)
        + QStringLiteral(". Start the keyring (GNOME Keyring, KWallet or another Secret Service), then choose Keep "
                         "Current Certificate, or quit and start Vardun in a desktop session where it runs."));
}

void CACertificateManager::unlockPrivateKeyPassphraseStore()
{
    platform::SecretStore::shared().unlockWithUserInteraction();
}

void CACertificateManager::refreshPrivateKeyPassphraseAccess()
{
    // The user may have started the keyring since the start-up found none.
    platform::SecretStore::lookForSecretServiceAgain();
    auto& store = platform::SecretStore::shared();
    store.unlockWithUserInteraction();
    auto stored = store.read(service(), passphraseAccount);
    if (!stored) {
        if (auto unreachable = passphraseOutOfReach())
            throw *unreachable;
    }
    if (!stored || stored->empty())
        throw CoreError::keychain(QString::fromLatin1(kMissingPassphrase));
    // Written again in place (never removed first: a failing write must not
    // lose the passphrase of a trusted CA).
    store.write(service(), passphraseAccount, *stored);
}

void CACertificateManager::deleteCertificate()
{
    removeCertificateFiles();
    cachedCertificate_.reset();
    certificateChangesSubject_.send(CACertificateChange {CACertificateChange::Kind::deleted, nullptr});
}

void CACertificateManager::saveCertificate(const std::shared_ptr<X509Certificate>& certificate)
{
    const QString passphrase = fetchPrivateKeyPassphrase();
    const QByteArray certificatePem = certificate->encode(X509EncodingFormat::pem);
    const QByteArray keyPem = certificate->encodePrivateKey(X509EncodingFormat::pem, passphrase);
    checkUsableAsCA(*certificate);
    if (const auto replaced = replacedRoot(); replaced && *replaced != certificate->encode(X509EncodingFormat::der))
        untrust(replaced);
    cachedCertificate_.reset();
    writeFiles(certificatePem, keyPem);
    cachedCertificate_ = certificate;
    announce(certificate);
}

void CACertificateManager::installCertificate(const X509Certificate& certificate)
{
    const QByteArray der = certificate.encode(X509EncodingFormat::der);
    if (der.isEmpty())
        throw CoreError::x509(QStringLiteral("Unable to read the certificate."));
    try {
        platform::TrustStore::shared().install(std::vector<std::uint8_t>(der.begin(), der.end()), std::string());
    } catch (const platform::TrustStoreError& e) {
        if (e.kind() == platform::TrustStoreError::Kind::invalidCertificate)
            throw CoreError::x509(QStringLiteral("Unable to read the certificate."));
        throw CoreError::keychain(QString::fromStdString(e.what()));
    }
}

CACertificateStatus CACertificateManager::fetchStatus(const X509Certificate& certificate) const
{
    CACertificateStatus status;
    if (certificate.isExpired())
        status.insert(CACertificateStatus::expired());
    if (!certificate.subjectKeyIdentifier())
        return status;
    platform::TrustStatus trust;
    try {
        const QByteArray der = certificate.encode(X509EncodingFormat::der);
        trust = platform::TrustStore::shared().status(std::vector<std::uint8_t>(der.begin(), der.end()));
    } catch (const platform::TrustStoreError& e) {
        // Unreadable is not "not installed": installing would fail the same way.
        throw CoreError::keychain(QString::fromStdString(e.what()));
    }
    if (trust.installed)
        status.insert(CACertificateStatus::installed());
    if (trust.installed && trust.trusted)
        status.insert(CACertificateStatus::trusted());
    return status;
}

} // namespace vardun
