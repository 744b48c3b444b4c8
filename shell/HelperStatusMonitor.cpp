#include "shell/HelperStatusMonitor.h"

#include "foundation/utils/Scheduler.h"
#include "foundation/utils/SerialQueue.h"

namespace vardun {

using platform::HelperRegistrationStatus;

HelperStatusMonitor::HelperStatusMonitor(Read read, QObject* parent)
    : QObject(parent), read_(std::move(read)), queue_(std::make_unique<SerialQueue>("helper-status"))
{
}

HelperStatusMonitor::~HelperStatusMonitor()
{
    alive_.reset();
    queue_.reset();
}

HelperStatusMonitor& HelperStatusMonitor::shared()
{
    // Never destroyed, and reading through a copy of its own of the tool: a
    // read may be running while the process ends and its statics go.
    static auto* monitor = new HelperStatusMonitor(
        [tool = platform::PrivilegedHelperTool::shared()] { return tool.status(); });
    return *monitor;
}

void HelperStatusMonitor::refresh()
{
    if (readWaiting_.exchange(true))
        return;
    const std::uint64_t read = ++readsAsked_;
    std::weak_ptr<int> alive = alive_;
    queue_->async([this, alive, read] {
        // From here a change is for the next read to see.
        readWaiting_ = false;
        const HelperRegistrationStatus status = read_();
        CustomScheduler::main().schedule([this, alive, read, status] {
            if (alive.lock())
                answer(read, status);
        });
    });
}

HelperRegistrationStatus HelperStatusMonitor::readNow()
{
    const std::uint64_t read = ++readsAsked_;
    const HelperRegistrationStatus status = queue_->sync([this] { return read_(); });
    answer(read, status);
    return status;
}

void HelperStatusMonitor::answer(std::uint64_t read, HelperRegistrationStatus status)
{
    // Reads run in the order asked, but readNow() takes its answer before
    // those of the reads queued ahead of it reach the main thread.
    if (read < lastAnswered_)
        return;
    lastAnswered_ = read;
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

} // namespace vardun

#include "moc_HelperStatusMonitor.cpp"
