#include "settings_certificates/model/RootCertificateViewModel.h"

#include "core/services/CACertificateManager.h"
#include "core/services/PKCS12.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/SerialQueue.h"
#include "platform/AtomicFile.h"
#include "platform/SecretStore.h"
#include "platform/TrustStoreNss.h"
#include "settings_certificates/model/CertificateExportFolder.h"

#include <QDir>

#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vardun {

namespace {

// An archive of one CA and its key is a few kilobytes; a pipe, a device or
// a huge file chosen by mistake must not hang or exhaust the app.
constexpr std::uintmax_t kMaxImportedArchiveSize = 4 * 1024 * 1024;

class ImportedArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string readImportedArchive(const std::filesystem::path& file)
{
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw platform::FileError("Cannot read " + file.string() + ": " + error.message(), error.value());
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw ImportedArchiveError("“" + file.filename().string() + "” is not a file and cannot be imported.");
    const std::uintmax_t size = std::filesystem::exists(status) ? std::filesystem::file_size(file, error) : 0;
    if (!error && size > kMaxImportedArchiveSize)
        throw ImportedArchiveError("“" + file.filename().string()
                                   + "” is too large to be a PKCS#12 archive of a root certificate (more than 4 MB).");
    return platform::readFile(file);
}

// The keyring refused because it is locked, which only the user mends.
bool isKeyringLocked(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const platform::SecretStoreError& e) {
        return e.kind() == platform::SecretStoreError::Kind::userInteractionRequired;
    } catch (...) {
    }
    return false;
}

} // namespace

RootCertificateViewModel::RootCertificateViewModel(CACertificateManager& manager, QObject* parent)
    : QObject(parent)
    , manager_(manager)
    , trustQueue_(std::make_unique<SerialQueue>("ca-trust"))
    , customCertificate_(manager)
    , trasher_(moveExportItemToTrash)
{
}

RootCertificateViewModel::~RootCertificateViewModel()
{
    alive_.reset();
    trustQueue_.reset();
}

void RootCertificateViewModel::setFlag(bool& flag, bool value, void (RootCertificateViewModel::*changed)())
{
    if (flag == value)
        return;
    flag = value;
    emit(this->*changed)();
}

void RootCertificateViewModel::setShowingErrorAlert(bool shown)
{
    setFlag(showingErrorAlert_, shown, &RootCertificateViewModel::showingErrorAlertChanged);
}

void RootCertificateViewModel::setShowingEmptyPasswordAlert(bool shown)
{
    setFlag(showingEmptyPasswordAlert_, shown, &RootCertificateViewModel::showingEmptyPasswordAlertChanged);
}

void RootCertificateViewModel::setShowingResetAlert(bool shown)
{
    setFlag(showingResetAlert_, shown, &RootCertificateViewModel::showingResetAlertChanged);
}

void RootCertificateViewModel::setShowingCustomizeSheet(bool shown)
{
    setFlag(showingCustomizeSheet_, shown, &RootCertificateViewModel::showingCustomizeSheetChanged);
}

void RootCertificateViewModel::setShowingImportPEMSheet(bool shown)
{
    setFlag(showingImportPEMSheet_, shown, &RootCertificateViewModel::showingImportPEMSheetChanged);
}

void RootCertificateViewModel::setShowingKeyringAlert(bool shown)
{
    setFlag(showingKeyringAlert_, shown, &RootCertificateViewModel::showingKeyringAlertChanged);
}

void RootCertificateViewModel::setExportItemTrasherForTesting(
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> trasher)
{
    trasher_ = trasher ? std::move(trasher) : moveExportItemToTrash;
}

void RootCertificateViewModel::setCertificate(std::shared_ptr<X509Certificate> certificate)
{
    const bool same = certificate_ && certificate ? *certificate_ == *certificate : !certificate_ && !certificate;
    certificate_ = std::move(certificate);
    if (same)
        return;
    // Another CA's trust is not this one's, nor are its exports.
    status_ = {};
    trustFailure_.reset();
    trustKnown_ = false;
    setExportNote({});
    emit certificateChanged();
}

void RootCertificateViewModel::setExportNote(QString note)
{
    if (note == exportNote_)
        return;
    exportNote_ = std::move(note);
    emit exportNoteChanged();
}

void RootCertificateViewModel::present(std::exception_ptr error)
{
    error_ = std::move(error);
    emit errorChanged();
    setShowingErrorAlert(true);
}

void RootCertificateViewModel::presentOrAskForKeyring(std::exception_ptr error, std::function<void()> retry)
{
    if (!askForKeyringIfLocked(error, std::move(retry)))
        present(std::move(error));
}

bool RootCertificateViewModel::askForKeyringIfLocked(std::exception_ptr error, std::function<void()> retry)
{
    if (!isKeyringLocked(error))
        return false;
    keyringRetry_ = std::move(retry);
    keyringAlertDetails_ = errorDescription(error);
    setShowingKeyringAlert(true);
    return true;
}

void RootCertificateViewModel::unlockKeyring()
{
    auto retry = std::exchange(keyringRetry_, nullptr);
    if (!retry)
        return;
    try {
        // The keyring's prompt shows now, as at start-up.
        manager_.unlockPrivateKeyPassphraseStore();
    } catch (...) {
        presentOrAskForKeyring(std::current_exception(), std::move(retry));
        return;
    }
    retry();
}

void RootCertificateViewModel::cancelKeyringUnlock()
{
    keyringRetry_ = nullptr;
}

void RootCertificateViewModel::adopt(std::shared_ptr<X509Certificate> certificate)
{
    certificateMissing_ = false;
    setCertificate(std::move(certificate));
    refreshStatus();
}

void RootCertificateViewModel::setLoadError(std::exception_ptr error)
{
    if (!loadError_ && !error)
        return;
    loadError_ = std::move(error);
    emit errorChanged();
}

void RootCertificateViewModel::reloadCertificate()
{
    try {
        auto stored = manager_.storedCertificate();
        // A load that works again frees the row the failure disabled.
        setLoadError(nullptr);
        if (!stored) {
            const bool wasMissing = certificateMissing_;
            certificateMissing_ = true;
            status_ = {};
            setCertificate(nullptr);
            if (!wasMissing)
                emit statusChanged();
            return;
        }
        adopt(std::move(stored));
    } catch (...) {
        certificateMissing_ = false;
        loadError_ = std::current_exception();
        present(loadError_);
    }
}

void RootCertificateViewModel::refreshStatus()
{
    if (!certificate_)
        return;
    const std::uint64_t read = ++trustReads_;
    readingTrust_ = true;
    std::weak_ptr<int> alive = alive_;
    std::shared_ptr<X509Certificate> certificate = certificate_;
    const CACertificateManager* manager = &manager_;
    trustQueue_->async([this, alive, read, certificate, manager] {
        CACertificateStatus status;
        std::optional<QString> failure;
        try {
            status = manager->fetchStatus(*certificate);
        } catch (...) {
            failure = errorDescription(std::current_exception());
            if (certificate->isExpired())
                status.insert(CACertificateStatus::expired());
        }
        CustomScheduler::main().schedule([this, alive, read, certificate, status, failure] {
            if (!alive.lock() || read != trustReads_)
                return;
            readingTrust_ = false;
            if (certificate != certificate_)
                return;
            if (trustKnown_ && status == status_ && failure == trustFailure_)
                return;
            trustKnown_ = true;
            status_ = status;
            trustFailure_ = failure;
            emit statusChanged();
        });
    });
}

RootCertificateStatusInfo RootCertificateViewModel::statusInfo() const
{
    Absence absence = Absence::notLoaded;
    if (loadFailed())
        absence = Absence::unreadable;
    else if (certificateMissing_)
        absence = Absence::missing;
    Trust trust = Trust::read;
    if (!trustKnown_)
        trust = Trust::reading;
    else if (trustFailure_)
        trust = Trust::unreadable;
    return makeStatusInfo(certificate_ != nullptr, absence, status_, trust);
}

RootCertificateStatusInfo RootCertificateViewModel::makeStatusInfo(bool hasCertificate, Absence absence,
                                                                   CACertificateStatus status, Trust trust)
{
    RootCertificateStatusInfo info;
    if (!hasCertificate) {
        info.symbol = QStringLiteral("xmark.circle.fill");
        switch (absence) {
        case Absence::notLoaded:
            info.label = QStringLiteral("-");
            break;
        case Absence::missing:
            info.label = QStringLiteral("No root certificate has been created yet");
            info.installButtonText = QStringLiteral("Create");
            break;
        case Absence::unreadable:
            info.label = QStringLiteral("The root certificate cannot be read");
            info.installButtonText = QStringLiteral("Create New");
            break;
        }
        if (absence != Absence::notLoaded) {
            info.isLabelError = true;
            info.showInstallButton = true;
            info.action = RootCertificateStatusInfo::Action::create;
        }
        return info;
    }
    if (trust == Trust::reading) {
        // For the moment certutil takes: nothing to say or offer yet.
        info.label = QStringLiteral("-");
        return info;
    }
    if (trust == Trust::unreadable) {
        // Its cause is the trust note's; "Install" would fail the same way.
        info.symbol = QStringLiteral("xmark.circle.fill");
        info.isLabelError = true;
        info.label = QStringLiteral("The trust of this certificate cannot be read from the NSS database");
        return info;
    }
    const bool good = status.contains(CACertificateStatus::trusted())
                      && !status.contains(CACertificateStatus::expired());
    info.symbol = good ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill");
    info.isSymbolPositive = good;
    info.isLabelError = !good;
    if (status.contains(CACertificateStatus::expired()))
        info.label = QStringLiteral("This certificate has expired");
    else if (status.contains(CACertificateStatus::trusted()))
        info.label = QStringLiteral("This certificate is trusted in the NSS database");
    else if (status.contains(CACertificateStatus::installed()))
        info.label = QStringLiteral("This certificate is not trusted in the NSS database");
    else
        info.label = QStringLiteral("This certificate is not installed in the NSS database");
    info.showInstallButton = !status.contains(CACertificateStatus::trusted());
    info.installButtonText = status.contains(CACertificateStatus::installed()) ? QStringLiteral("Trust")
                                                                               : QStringLiteral("Install");
    return info;
}

void RootCertificateViewModel::performStatusAction()
{
    if (loadFailed())
        setShowingResetAlert(true);
    else if (statusInfo().action == RootCertificateStatusInfo::Action::create)
        resetCertificate();
    else
        installCertificate();
}

void RootCertificateViewModel::installCertificate()
{
    if (!certificate_)
        return;
    try {
        manager_.installCertificate(*certificate_);
    } catch (...) {
        present(std::current_exception());
        return;
    }
    refreshStatus();
}

void RootCertificateViewModel::exportCertificate(const std::filesystem::path& folder,
                                                 const CertificateExportOptions& options)
{
    if (!certificate_)
        return;
    setExportNote({});
    try {
        writeCertificateExportFolder(*certificate_, folder, options, trasher_);
    } catch (...) {
        present(std::current_exception());
        return;
    }
    QStringList files;
    for (const std::string& file : exportFileNames(options.saveFormat))
        files << QString::fromStdString(file);
    setExportNote(QStringLiteral("Exported %1 to %2.")
                      .arg(files.join(QStringLiteral(" and ")), QString::fromStdString(folder.string())));
    if (options.saveFormat == CertificateSaveFormat::p12 && options.password.isEmpty())
        setShowingEmptyPasswordAlert(true);
}

void RootCertificateViewModel::resetCertificate()
{
    try {
        auto made = loadFailed() ? manager_.resetCertificateStorage() : manager_.resetCertificate();
        setLoadError(nullptr);
        adopt(std::move(made));
    } catch (...) {
        presentOrAskForKeyring(std::current_exception(), [this] { resetCertificate(); });
    }
}

void RootCertificateViewModel::customizeSheetDismissed()
{
    if (auto made = customCertificate_.certificate())
        adopt(made);
    customCertificate_.clear();
}

void RootCertificateViewModel::importPEMSheetDismissed()
{
    auto parsed = pemInput_.certificate();
    if (!parsed)
        return;
    saveImported(parsed);
    pemInput_.clear();
}

void RootCertificateViewModel::saveImported(const std::shared_ptr<X509Certificate>& certificate)
{
    try {
        manager_.saveCertificate(certificate);
        adopt(certificate);
    } catch (...) {
        // Its private key's passphrase goes to the keyring, which may be
        // locked: the import goes on once it is unlocked.
        presentOrAskForKeyring(std::current_exception(), [this, certificate] { saveImported(certificate); });
    }
}

void RootCertificateViewModel::importPKCS12(const std::filesystem::path& file, const CertificateImportOptions& options)
{
    std::shared_ptr<X509Certificate> unpacked;
    try {
        const QByteArray data = QByteArray::fromStdString(readImportedArchive(file));
        explainImportRefusal([&] {
            unpacked = PKCS12::unpack(data, options.password);
            if (!unpacked->subjectKeyIdentifier())
                throw missingSubjectKeyIdentifierError();
            CACertificateManager::checkUsableAsCA(*unpacked);
        });
    } catch (...) {
        present(std::current_exception());
        return;
    }
    saveImported(unpacked);
}

QString RootCertificateViewModel::trustStoreLocation()
{
    // The store in use when it is an NSS database, else where one would be.
    const auto* nss = dynamic_cast<const platform::NssTrustStore*>(&platform::TrustStore::shared());
    const auto folder = nss ? nss->databaseDirectory() : platform::NssTrustStore::defaultDatabaseDirectory();
    return QDir::toNativeSeparators(QString::fromStdString(folder.string()));
}

} // namespace vardun

#include "moc_RootCertificateViewModel.cpp"
