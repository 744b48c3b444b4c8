#pragma once

#include "platform/TrustStore.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vardun::testing {

// Another store with a gate on its status reads: a read takes its answer
// from that store at once, then waits while the gate is closed, so a test
// can keep a read in flight, change the store meanwhile and see which
// answer wins. Notes the thread of every read. Any thread.
class GatedTrustStore final : public platform::TrustStore {
public:
    explicit GatedTrustStore(std::shared_ptr<platform::TrustStore> inner) : inner_(std::move(inner)) {}

    using TrustStore::remove;
    using TrustStore::status;

    void install(const std::vector<std::uint8_t>& der, const std::string& nickname) override
    {
        inner_->install(der, nickname);
    }
    void remove(const platform::CertificateFingerprint& fingerprint) override { inner_->remove(fingerprint); }
    platform::TrustStatus status(const platform::CertificateFingerprint& fingerprint) override
    {
        platform::TrustStatus answer;
        std::exception_ptr failure;
        try {
            answer = inner_->status(fingerprint);
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(mutex_);
        readers_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        if (failure)
            std::rethrow_exception(failure);
        return answer;
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Until `count` reads have taken their answer (or a few seconds passed).
    bool waitForReads(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return readers_.size() >= count; });
    }
    std::vector<std::thread::id> readers() const
    {
        std::lock_guard lock(mutex_);
        return readers_;
    }

private:
    std::shared_ptr<platform::TrustStore> inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    std::vector<std::thread::id> readers_;
};

} // namespace vardun::testing
