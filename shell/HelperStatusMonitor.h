#pragma once

#include "platform/PrivilegedHelperTool.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

class SerialQueue;

// The helper's registration as last read, for what must not wait for
// systemctl: menu validation and the windows that show it. Reads run on a
// thread of their own and answer on the main thread; they happen when
// asked (at start-up, when the application or a window showing the status
// becomes active, after the helper's own actions), never on a timer. An
// answer older than one already taken is dropped. Main thread.
class HelperStatusMonitor final : public QObject {
    Q_OBJECT

public:
    using Read = std::function<platform::HelperRegistrationStatus()>;

    // `read` runs on the monitor's thread.
    explicit HelperStatusMonitor(Read read, QObject* parent = nullptr);
    // Waits for a read in flight; its answer is dropped.
    ~HelperStatusMonitor() override;

    // The application's: PrivilegedHelperTool::shared(), for the life of
    // the process.
    static HelperStatusMonitor& shared();

    // None until the first answer.
    std::optional<platform::HelperRegistrationStatus> status() const { return status_; }
    bool isEnabled() const { return status_ == platform::HelperRegistrationStatus::enabled; }
    // A read asked for has not answered yet.
    bool isReading() const { return lastAnswered_ < readsAsked_; }

    // Reads again, unless a read asked for has not started yet (it will
    // see the same); statusChanged() follows when the answer differs.
    void refresh();
    // Reads now and waits for the answer: for an action that acts on it
    // anyway (an apply, a restore, after an install).
    platform::HelperRegistrationStatus readNow();

signals:
    void statusChanged();

private:
    void answer(std::uint64_t read, platform::HelperRegistrationStatus status);

    Read read_;
    std::optional<platform::HelperRegistrationStatus> status_;
    // Reads are numbered as they are asked for and run in that order: an
    // answer older than one taken already is stale.
    std::uint64_t readsAsked_ = 0;
    std::uint64_t lastAnswered_ = 0;
    std::atomic<bool> readWaiting_ {false}; // queued, not started
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace vardun
