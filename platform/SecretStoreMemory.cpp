#include "platform/SecretStoreMemory.h"

namespace vardun::platform {

void SecretStoreMemory::throwIfFailing(unsigned operation, const Key& key)
{
    if (nextFailure_ && (nextFailure_->operations & operation)) {
        SecretStoreError error = nextFailure_->error;
        nextFailure_.reset();
        throw error;
    }
    if (auto it = accountFailures_.find(key.second);
        it != accountFailures_.end() && (it->second.operations & operation))
        throw it->second.error;
}

std::optional<std::string> SecretStoreMemory::read(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    Key key {service, account};
    throwIfFailing(readOperation, key);
    if (auto it = items_.find(key); it != items_.end())
        return it->second.data;
    return std::nullopt;
}

std::optional<DatedSecret> SecretStoreMemory::readDated(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    Key key {service, account};
    throwIfFailing(readOperation, key);
    if (auto it = items_.find(key); it != items_.end())
        return it->second;
    return std::nullopt;
}

void SecretStoreMemory::write(const std::string& service, const std::string& account, const std::string& data)
{
    std::lock_guard lock(mutex_);
    Key key {service, account};
    throwIfFailing(writeOperation, key);
    items_[std::move(key)] = DatedSecret {data, std::chrono::system_clock::now()};
}

bool SecretStoreMemory::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    Key key {service, account};
    throwIfFailing(removeOperation, key);
    return items_.erase(key) > 0;
}

void SecretStoreMemory::failAccount(const std::string& account, std::optional<SecretStoreError> error,
                                    unsigned operations)
{
    std::lock_guard lock(mutex_);
    if (error)
        accountFailures_.insert_or_assign(account, Failure {*error, operations});
    else
        accountFailures_.erase(account);
}

void SecretStoreMemory::failNextCall(SecretStoreError error, unsigned operations)
{
    std::lock_guard lock(mutex_);
    nextFailure_ = Failure {std::move(error), operations};
}

void SecretStoreMemory::clearFailures()
{
    std::lock_guard lock(mutex_);
    accountFailures_.clear();
    nextFailure_.reset();
}

size_t SecretStoreMemory::size() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

void SecretStoreMemory::setModified(const std::string& service, const std::string& account,
                                    std::chrono::system_clock::time_point modified)
{
    std::lock_guard lock(mutex_);
    if (auto it = items_.find({service, account}); it != items_.end())
        it->second.modified = modified;
}

} // namespace vardun::platform
