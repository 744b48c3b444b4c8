#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace vardun::platform {

// A failure of the secret store, with a description fit for a log line or an
// alert's informative text.
class SecretStoreError : public std::runtime_error {
public:
    enum class Kind {
        // No store can be reached (no Secret Service and no file store).
        unavailable,
        // The store is locked and only the user can unlock it.
        userInteractionRequired,
        // Any other failure of the store.
        failure,
    };

    SecretStoreError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// An item's data with the time its store last wrote it.
struct DatedSecret {
    std::string data;
    std::chrono::system_clock::time_point modified;
};

// Generic-password items keyed by service and account (UTF-8 text), holding
// bytes (passwords as UTF-8 text). Implementations are safe to call from any
// thread; calls are synchronous, never prompt the user, and throw
// SecretStoreError when the store fails.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data, or std::nullopt when there is no such item. A store
    // that cannot tell (locked) throws rather than answer std::nullopt.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // The same with the time the item was last written; a store that keeps
    // no times answers the epoch, older than any.
    virtual std::optional<DatedSecret> readDated(const std::string& service, const std::string& account);
    // Adds the item or replaces its data.
    virtual void write(const std::string& service, const std::string& account, const std::string& data) = 0;
    // Deletes the item; returns whether one existed.
    virtual bool remove(const std::string& service, const std::string& account) = 0;
    // Lets the store ask the user to unlock it (the only call that may show
    // a prompt). Stores that never lock do nothing. Throws SecretStoreError.
    virtual void unlockWithUserInteraction() {}

    // The process's store: the 0600 file store under the data folder
    // (SecretStoreFile) when the user chose it (keepSecretsInFile()), else
    // the Secret Service when one answers on the session bus
    // (SecretStoreLibsecret::isAvailable()), else the file store. Chosen on
    // the first call, which may wait up to a few seconds for the bus, and
    // logged once. Items written or removed through the Secret Service are
    // recorded in the file as kept there (SecretStoreFile::lastKeptIn()); a
    // removal of an item the file holds a copy of fails, removing nothing,
    // while the file cannot record it (the copy would move back in).
    static SecretStore& shared();
    // The user's choice of the file store over a Secret Service that will
    // not store secrets until the user unlocks or creates its keyring (no
    // prompt to be had, or none wanted). Recorded in the file, so that later
    // runs choose it too; shared() answers the file store from now on (in
    // place of a store set for testing too). Secrets already in the Secret
    // Service stay there, out of reach. Throws SecretStoreError when the
    // choice cannot be recorded; shared() is then unchanged.
    static void keepSecretsInFile();

    // Why an item that shared() does not hold may be held by a Secret
    // Service that cannot be reached now: the reason none answers, in words
    // for the user ("there is no session bus..."). std::nullopt when its
    // absence is genuine. It is not when shared() is the file store only
    // because no Secret Service answered (not the user's choice, nor a store
    // set for testing) and the file does not record the item as last kept
    // by itself: the Secret Service kept it, or no run recorded where (it
    // was stored before records were kept).
    static std::optional<std::string> secretServiceOutOfReach(const std::string& service, const std::string& account);
    // When shared() is the file store because no Secret Service answered:
    // looks for one again (waiting up to a few seconds) and, when one
    // answers now, makes it shared() from now on, with the file's secrets
    // moved into it as at the first choice. The file store given out before
    // stays valid. Returns whether shared() changed.
    static bool lookForSecretServiceAgain();

    // How shared() reaches a Secret Service.
    struct SecretServiceAccess {
        // Why none can be reached now, in words for the user; std::nullopt
        // when one answers. May wait a few seconds.
        std::function<std::optional<std::string>()> unavailableReason;
        // A store of the Secret Service's items.
        std::function<std::shared_ptr<SecretStore>()> open;
    };
    // Puts a double in place of the session bus's Secret Service (tests);
    // std::nullopt restores it. Used by the choices made from now on.
    static void setSecretServiceAccessForTesting(std::optional<SecretServiceAccess> access);

    // Replaces what shared() answers (tests); nullptr restores the default,
    // chosen again on the next call. The stores replaced are released, so
    // references that shared() gave out end with this call; nothing may be
    // using them.
    static void setSharedForTesting(std::shared_ptr<SecretStore> store);
};

class SecretStoreFile;

// Moves what the file store holds into `target`, the later of the two
// copies winning (SecretStoreFile::entries(), readDated()): a copy of the
// file replaces `target`'s when later (or where `target` has none), and a
// removal the file recorded deletes `target`'s copy when later. Which is
// later: by the times both give, an item the file holds from before times
// were kept being the oldest; within a few seconds of each other (the
// Secret Service dates to the second, clocks are set back), by where the
// file records the item as last kept; at the same second with no such
// record, the file's action. The copy that loses is dropped with a log
// line naming the item and the copy kept. Each item settled leaves the
// file, which records it as kept by the Secret Service. An item `target`
// cannot decide on (locked, a failure) stays in the file for the next
// move, and the others go on; a `target` that cannot be reached any more
// ends the move. Failures are logged.
void moveFileSecretsInto(SecretStoreFile& file, SecretStore& target);

} // namespace vardun::platform
