#include "runtime/Runtime.h"

#include "access/AccessControl.h"
#include "ffi/Boundary.h"
#include "http/Message.h"
#include "proxy/ProxyServer.h"
#include "rules/LiveRules.h"
#include "runtime/Log.h"
#include "tls/OpenSsl.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

namespace ostra::runtime {

namespace {

std::mutex startMutex;
std::atomic<Runtime*> started {nullptr};

// Before main: whatever touches OpenSSL first (a test, a certificate view)
// would otherwise decide on its clean-up at exit.
[[maybe_unused]] const bool openSslInitialised = (tls::initOpenSsl(), true);

// A handler that fails may fail again for each request.
LimitedLog workerFailures("Engine.Runtime");

void noteWorkerFailure(const std::string& worker, const char* what) noexcept
{
    try {
        workerFailures.log(LogLevel::error, worker + ": a handler failed: " + what);
    } catch (const std::exception&) {
        workerFailures.log(LogLevel::error, "a worker's handler failed (out of memory)");
    }
}

struct WorkerStart {
    boost::asio::io_context* io;
    std::string name;
    std::function<void()> whenLeft;
};

void* workerMain(void* raw)
{
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(raw));
    // Linux thread names hold 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    for (;;) {
        try {
            start->io->run();
            start->whenLeft();
            return nullptr;
        } catch (const std::exception& e) {
            // A handler that throws must not take the worker down with it;
            // the coroutines catch their own errors, so this is a last guard.
            noteWorkerFailure(start->name, e.what());
        } catch (...) {
            noteWorkerFailure(start->name, "unknown failure");
        }
    }
}

// The most descriptors a process may have when the hard limit is unlimited.
rlim_t systemDescriptorCeiling()
{
    rlim_t ceiling = 1024 * 1024;
    std::ifstream in("/proc/sys/fs/nr_open");
    unsigned long long value = 0;
    if (in >> value && value > 0)
        ceiling = static_cast<rlim_t>(value);
    return ceiling;
}

// Every client and server connection is a descriptor: the usual soft limit
// of 1024 would stop the proxy long before the machine is busy. The soft
// limit goes up to the hard one; select() is used nowhere, so descriptors
// past 1023 are safe.
void raiseDescriptorLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        log(LogLevel::error, "Engine.Runtime",
            std::string("cannot read the descriptor limit: ") + std::strerror(errno));
        return;
    }
    rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? systemDescriptorCeiling() : limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= wanted) {
        log(LogLevel::debug, "Engine.Runtime",
            "descriptor limit " + std::to_string(limit.rlim_cur) + ", the hard limit already");
        return;
    }
    if (limit.rlim_cur == RLIM_INFINITY)
        return;
    const rlim_t old = limit.rlim_cur;
    limit.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        log(LogLevel::error, "Engine.Runtime",
            "cannot raise the descriptor limit from " + std::to_string(old) + " to " + std::to_string(wanted) + ": "
                + std::strerror(errno));
        return;
    }
    log(LogLevel::debug, "Engine.Runtime",
        "descriptor limit raised from " + std::to_string(old) + " to " + std::to_string(wanted));
}

// The CPUs this process may run on (a pinned process gets fewer workers).
unsigned usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

Runtime::Runtime()
    : rules_(std::make_shared<rules::LiveRules>()), proxyServer_(std::make_unique<proxy::ProxyServer>(*this))
{
}

Runtime::~Runtime() = default;

void Runtime::makeWorkers()
{
    work_.clear(); // a start whose threads could not be made left its own
    workers_.clear();
    unsigned count = settings_.threads;
    if (count == 0)
        count = std::max(2u, usableCpus());
    for (unsigned i = 0; i < count; ++i) {
        // One thread per context: asio then queues a thread's own handlers
        // without locks and never wakes another thread for them.
        workers_.push_back(std::make_unique<boost::asio::io_context>(1));
        work_.emplace_back(workers_.back()->get_executor());
    }
}

boost::asio::io_context& Runtime::nextIo()
{
    return *workers_[next_.fetch_add(1, std::memory_order_relaxed) % workers_.size()];
}

bool Runtime::start(const Settings& settings)
{
    Runtime& runtime = Runtime::current();
    std::lock_guard lock(startMutex);
    if (started.load())
        return false;
    runtime.settings_ = settings;
    runtime.makeWorkers();
    http::setBodyRecordLimit(settings.recordLimit);
    runtime.accessControl_.setRequestHandler(access::callbackHandler(settings.onAccessRequest));
    runtime.spawnWorkers();
    started.store(&runtime);
    // After the store, so that the lines carry the configured subsystem.
    raiseDescriptorLimit();
    // Before the proxy listens, so its first connection has the rules.
    if (!settings.rulesRoot.empty())
        runtime.rules_->start(settings.rulesRoot);
    return true;
}

Runtime* Runtime::instance()
{
    return started.load();
}

Runtime& Runtime::current()
{
    // Never destroyed: workers, bodies and the rule book may outlive statics.
    // Only the rules' watcher stops at exit, so that no load runs while the
    // statics go.
    static Runtime* runtime = [] {
        auto* made = new Runtime;
        std::atexit([] { current().rules_->stopAtExit(); });
        return made;
    }();
    return *runtime;
}

void Runtime::stopForExit()
{
    Runtime& runtime = current();
    runtime.rules_->stopAtExit();
    if (!runtime.isStarted())
        return;
    for (auto& io : runtime.workers_)
        io->stop();
    std::unique_lock lock(runtime.runningMutex_);
    // A worker held up in a callback that waits for the caller's thread
    // would otherwise hold the exit for ever.
    runtime.workersLeft_.wait_for(lock, std::chrono::seconds(10), [&] { return runtime.running_ == 0; });
}

void Runtime::workerLeft()
{
    {
        std::lock_guard lock(runningMutex_);
        --running_;
    }
    workersLeft_.notify_all();
}

void Runtime::spawnWorkers()
{
    size_t stack = std::max<size_t>(settings_.threadStackSize, 64 * 1024);
    for (size_t i = 0; i < workers_.size(); ++i) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        auto* start = new WorkerStart {workers_[i].get(),
                                       settings_.threadName.empty() ? "OstraCoreWorker" : settings_.threadName,
                                       [this] { workerLeft(); }};
        {
            std::lock_guard lock(runningMutex_);
            ++running_;
        }
        pthread_t thread;
        int rc = pthread_create(&thread, &attr, workerMain, start);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete start;
            workerLeft();
            // A context without its thread would hold its connections for
            // ever: this one is never handed out.
            if (i == 0)
                throw EngineFailure("cannot start the engine's worker threads");
            while (work_.size() > i)
                work_.pop_back();
            workers_.resize(i);
            break;
        }
    }
}

Runtime& require()
{
    Runtime* rt = Runtime::instance();
    if (!rt)
        throw EngineFailure("the engine runtime is not started");
    return *rt;
}

} // namespace ostra::runtime
