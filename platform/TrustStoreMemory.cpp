#include "platform/TrustStoreMemory.h"

#include <utility>

namespace vardun::platform {

void MemoryTrustStore::throwIfFailing(unsigned operation)
{
    if (nextFailure_ && (nextFailure_->operations & operation)) {
        TrustStoreError error = nextFailure_->error;
        nextFailure_.reset();
        throw error;
    }
    if (alwaysFailure_ && (alwaysFailure_->operations & operation))
        throw alwaysFailure_->error;
}

void MemoryTrustStore::install(const std::vector<std::uint8_t>& der, const std::string& nickname)
{
    // Validated before the lock and the injected failures, as the NSS store
    // refuses such bytes before it runs anything.
    const CertificateFingerprint fingerprint = certificateFingerprint(der);
    std::lock_guard lock(mutex_);
    throwIfFailing(installOperation);
    auto [it, added] = entries_.try_emplace(fingerprint, Entry {nickname, true});
    if (added && nickname.empty())
        it->second.nickname = defaultTrustNickname(der);
    it->second.trusted = true;
}

void MemoryTrustStore::remove(const CertificateFingerprint& fingerprint)
{
    std::lock_guard lock(mutex_);
    throwIfFailing(removeOperation);
    entries_.erase(fingerprint);
}

TrustStatus MemoryTrustStore::status(const CertificateFingerprint& fingerprint)
{
    std::lock_guard lock(mutex_);
    throwIfFailing(statusOperation);
    auto it = entries_.find(fingerprint);
    if (it == entries_.end())
        return {};
    return {true, it->second.trusted};
}

void MemoryTrustStore::failAlways(std::optional<TrustStoreError> error, unsigned operations)
{
    std::lock_guard lock(mutex_);
    if (error)
        alwaysFailure_ = Failure {std::move(*error), operations};
    else
        alwaysFailure_.reset();
}

void MemoryTrustStore::failNextCall(TrustStoreError error, unsigned operations)
{
    std::lock_guard lock(mutex_);
    nextFailure_ = Failure {std::move(error), operations};
}

bool MemoryTrustStore::setTrusted(const CertificateFingerprint& fingerprint, bool trusted)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(fingerprint);
    if (it == entries_.end())
        return false;
    it->second.trusted = trusted;
    return true;
}

std::optional<std::string> MemoryTrustStore::nickname(const CertificateFingerprint& fingerprint) const
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(fingerprint);
    if (it == entries_.end())
        return std::nullopt;
    return it->second.nickname;
}

size_t MemoryTrustStore::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace vardun::platform
