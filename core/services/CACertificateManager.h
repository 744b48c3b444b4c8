#pragma once

#include "core/handles/CoreError.h"
#include "core/services/CACertificateStatus.h"
#include "core/services/X509Certificate.h"
#include "foundation/utils/Subject.h"

#include <QDate>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

// A change of the root CA: a new one became current, or its files went.
struct CACertificateChange {
    enum class Kind { updated, deleted };
    Kind kind;
    std::shared_ptr<X509Certificate> certificate; // for `updated`
};

// Owns the root CA the proxy signs intercepted connections with: two PEM
// files in "$XDG_DATA_HOME/Vardun/CA" (the key encrypted with a passphrase
// kept in the secret store), generation, replacement, installation into the
// user's trust store, and the changes. Used from the main thread.
class CACertificateManager {
public:
    static CACertificateManager& shared();

    static std::filesystem::path storageDirectory();
    static std::filesystem::path certificateURL();
    static std::filesystem::path privateKeyURL();

    // Where a device going through the proxy downloads the root CA:
    // "http://" and the host the proxy answers for itself.
    static QString downloadAddress();

    // The secret-store account of the passphrase.
    static constexpr const char* passphraseAccount = "PrivateKeyPassphrase";

    Publisher<CACertificateChange> certificateChanges() const { return certificateChangesSubject_.publisher(); }

    // Throws CoreError::keychain when there is none, the store's error when
    // it cannot be read.
    QString fetchPrivateKeyPassphrase() const;
    // The cached CA, else the stored one, else a new one (announced).
    std::shared_ptr<X509Certificate> currentCertificate();
    // The cached CA, else the stored one; null when no CA has been stored.
    // Never makes one: a view of the CA must not replace it unasked. Throws
    // when the stored pair cannot be read.
    std::shared_ptr<X509Certificate> storedCertificate();
    std::shared_ptr<X509Certificate> customizeCertificate(const QString& commonName,
                                                          const std::optional<QString>& organization,
                                                          const std::optional<QString>& organizationalUnit,
                                                          const std::optional<QString>& country);
    // Customising, resetting and saving (an import) first take the CA they
    // replace out of the user's trust store, where it would go on vouching
    // for certificates signed with a key Vardun no longer holds (and may
    // have exported); when that fails they throw and replace nothing.
    std::shared_ptr<X509Certificate> resetCertificate();
    // A new passphrase and a new CA; the CA replaced leaves the trust store
    // too, but a failure there is only logged: this repairs a broken storage.
    std::shared_ptr<X509Certificate> resetCertificateStorage();
    // Lets the secret store ask the user to unlock it (the keyring's own
    // prompt), for an action the locked store refused. Throws the store's
    // error when it stays locked.
    void unlockPrivateKeyPassphraseStore();
    // Asks the store (and the user) for the passphrase and writes it again.
    // A Secret Service that could not be reached before is looked for
    // again first, so that one started meanwhile serves.
    void refreshPrivateKeyPassphraseAccess();
    // Why the passphrase, which the secret store in use does not hold, is
    // out of reach rather than missing: the Secret Service that keeps it
    // cannot be reached (platform::SecretStore::secretServiceOutOfReach()).
    // A keyring error saying so, or std::nullopt when its absence is genuine.
    static std::optional<CoreError> passphraseOutOfReach();
    void deleteCertificate();
    // Makes an imported CA current. Refused before anything changes when it
    // has no private key, the key is not its own, or it is not a CA.
    void saveCertificate(const std::shared_ptr<X509Certificate>& certificate);
    // Adds the CA to the user's trust store, trusted for TLS.
    void installCertificate(const X509Certificate& certificate);
    // Throws the engine's reason when `certificate` has no private key of
    // its own or may not sign certificates (basic constraints).
    static void checkUsableAsCA(const X509Certificate& certificate);
    // Installed, trusted, expired. Throws CoreError::keychain, with the
    // trust store's description (certutil missing or failing), when the
    // trust cannot be read. Touches nothing of the manager's: it may run on
    // any thread.
    CACertificateStatus fetchStatus(const X509Certificate& certificate) const;

    // "Vardun CA (<host>, <yyyy-MM-dd>)", at most 64 characters.
    static QString makeDefaultCommonName(const QString& hostName, const QDate& date);
    static QString makeDefaultCommonName();
    static QString limitCommonNameLength(const QString& name);

    // A fresh manager (tests); the application uses shared().
    CACertificateManager() = default;

private:
    std::shared_ptr<X509Certificate> generateCertificate(const QString& passphrase, const QString& commonName,
                                                         const std::optional<QString>& organization,
                                                         const std::optional<QString>& organizationalUnit,
                                                         const std::optional<QString>& country,
                                                         const std::function<void()>& beforeStoring = {});
    QString replacePrivateKeyPassphrase();
    void writeFiles(const QByteArray& certificatePem, const QByteArray& keyPem);
    void removeCertificateFiles();
    void announce(const std::shared_ptr<X509Certificate>& certificate);
    // The DER of the CA stored now (its certificate alone), if any.
    std::optional<QByteArray> replacedRoot() const;
    // Removes the root from the trust store; throws CoreError::keychain when
    // the store fails.
    static void untrust(const std::optional<QByteArray>& root);

    PassthroughSubject<CACertificateChange> certificateChangesSubject_;
    std::shared_ptr<X509Certificate> cachedCertificate_;
};

} // namespace vardun
