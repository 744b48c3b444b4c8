#pragma once

// One build at a time off the main thread: the work runs on the thread
// pool and its result comes back to the main thread, unless a newer start()
// or cancel() superseded it or the owner is gone. Work already running
// finishes on its worker (the engine's formatting cannot be stopped) and
// its result is dropped. What the work holds is let go on the main thread,
// with the answer. Lives as long as its owner (a member of it); main
// thread only.

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vardun {

class BackgroundBuild {
public:
    explicit BackgroundBuild(QObject* owner) : owner_(owner) {}
    ~BackgroundBuild() { cancel(); }
    BackgroundBuild(const BackgroundBuild&) = delete;
    BackgroundBuild& operator=(const BackgroundBuild&) = delete;

    bool isRunning() const { return run_ != nullptr; }

    void cancel()
    {
        if (run_)
            run_->store(true);
        run_.reset();
    }

    // `work` (reading only what the engine lets any thread read) on the
    // pool; `deliver(result)` on the main thread.
    template <class Work, class Deliver>
    void start(Work work, Deliver deliver)
    {
        using Result = std::invoke_result_t<Work&>;
        cancel();
        auto run = std::make_shared<std::atomic<bool>>(false);
        run_ = run;
        const QPointer<QObject> owner(owner_);
        QThreadPool::globalInstance()->start(
            [this, run, owner, work = std::move(work), deliver = std::move(deliver)]() mutable {
                std::optional<Result> result;
                if (!run->load())
                    result.emplace(work());
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, run, owner, work = std::move(work), deliver = std::move(deliver),
                     result = std::move(result)]() mutable {
                        // The owner alive means this build is too.
                        if (!owner || run->load() || run_ != run || !result)
                            return;
                        run_.reset();
                        deliver(std::move(*result));
                    },
                    Qt::QueuedConnection);
            });
    }

private:
    QObject* owner_; // Not owned.
    std::shared_ptr<std::atomic<bool>> run_;
};

} // namespace vardun
