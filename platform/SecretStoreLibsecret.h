#pragma once

#include "platform/SecretStore.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace vardun::platform {

// Items of the Secret Service (org.freedesktop.secrets: GNOME Keyring,
// KeePassXC, KWallet...) through libsecret, under the schema
// "com.vardunapp.Vardun.Secret" with the string attributes "service" and
// "account". New items go to the default collection, labelled
// "Vardun: <account>"; reads and deletions find the items of every
// collection. Service and account must be UTF-8 text; the data may hold any
// bytes. Safe to call from any thread; calls are serialised and block for as
// long as the service takes (D-Bus's own timeout bounds a hung service).
//
// Prompts: read(), write() and remove() never show one. Where the service
// would need the user (a locked collection, no default collection yet) they
// throw userInteractionRequired and leave the items as they were; as a locked
// collection hides its items, reading or removing an item that is not found
// while the default collection is locked throws that too, never answers
// "no such item", and so does reading or removing an item with a copy in a
// locked collection (that copy may be the newer). Only
// unlockWithUserInteraction() lets the service prompt.
//
// Errors: no session bus, no service on it, or a bus or service that went
// away throw unavailable (the next call connects again); anything else throws
// failure with the service's message.
class SecretStoreLibsecret final : public SecretStore {
public:
    // Connects on the first call, through GLib's shared connection to the
    // session bus of the environment (libsecret allows no other); the store
    // turns off that connection's exit-on-close, so that a session bus going
    // away ends no process. Calls without a session bus address
    // (platform::sessionBusAddress() empty) throw unavailable without touching D-Bus.
    SecretStoreLibsecret();
    ~SecretStoreLibsecret() override;
    SecretStoreLibsecret(const SecretStoreLibsecret&) = delete;
    SecretStoreLibsecret& operator=(const SecretStoreLibsecret&) = delete;

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    // Of several copies (in several collections), the one modified last;
    // throws userInteractionRequired while any of them is locked.
    std::optional<DatedSecret> readDated(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& data) override;
    bool remove(const std::string& service, const std::string& account) override;

    // Unlocks the default collection, or creates it when there is none, and
    // every other collection holding a locked item of Vardun's; the service
    // shows its prompts for that, and the call blocks until the user answers
    // (other calls of this store wait meanwhile). Call it only on the user's
    // request. Returns when they are unlocked; throws userInteractionRequired
    // when the user dismissed the prompt or none could be shown.
    void unlockWithUserInteraction() override;

    // Whether a Secret Service runs on the session bus of the environment, or
    // is activatable there and starts within the time. Never waits longer
    // than `timeout` and never touches D-Bus when there is no session bus
    // address (platform::sessionBusAddress() empty).
    static bool isAvailable(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    // The same on the bus at `busAddress` (false when empty).
    static bool isAvailable(const std::string& busAddress, std::chrono::milliseconds timeout);
    // The same, answering why none can be reached ("there is no session
    // bus...", "no keyring runs on the session bus..."), in words for the
    // user; std::nullopt when one answers.
    static std::optional<std::string> unavailableReason(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    static std::optional<std::string> unavailableReason(const std::string& busAddress,
                                                        std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vardun::platform
