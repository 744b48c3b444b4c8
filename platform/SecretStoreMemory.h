#pragma once

#include "platform/SecretStore.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vardun::platform {

// Items kept in memory, for tests; safe to call from any thread. Failures can
// be injected so that the error paths of callers can be tested.
class SecretStoreMemory final : public SecretStore {
public:
    // Bits of the operations an injected failure applies to.
    static constexpr unsigned readOperation = 1;
    static constexpr unsigned writeOperation = 2;
    static constexpr unsigned removeOperation = 4;
    static constexpr unsigned allOperations = readOperation | writeOperation | removeOperation;

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    // An item's time is that of its last write, unless set since.
    std::optional<DatedSecret> readDated(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& data) override;
    bool remove(const std::string& service, const std::string& account) override;

    // Every later call of the given operations on this account, whatever the
    // service, throws `error` (a copy) until cleared with std::nullopt; the
    // item is left unchanged.
    void failAccount(const std::string& account, std::optional<SecretStoreError> error,
                     unsigned operations = allOperations);
    // The next call of the given operations, on any item, throws `error`;
    // the calls after it behave normally again.
    void failNextCall(SecretStoreError error, unsigned operations = allOperations);
    // Forgets every injected failure.
    void clearFailures();

    // The number of items held.
    size_t size() const;
    // Dates the item as written at `modified` (as an earlier run would
    // have); nothing when there is no such item.
    void setModified(const std::string& service, const std::string& account,
                     std::chrono::system_clock::time_point modified);

private:
    using Key = std::pair<std::string, std::string>;
    struct Failure {
        SecretStoreError error;
        unsigned operations;
    };

    // Throws the injected failure that applies; called with mutex_ held.
    void throwIfFailing(unsigned operation, const Key& key);

    mutable std::mutex mutex_;
    std::map<Key, DatedSecret> items_;
    std::map<std::string, Failure> accountFailures_;
    std::optional<Failure> nextFailure_;
};

} // namespace vardun::platform
