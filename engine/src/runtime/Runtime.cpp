#include "runtime/Runtime.h"

#include "access/AccessControl.h"
#include "ffi/Boundary.h"
#include "http/Message.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>

namespace ostra::runtime {

namespace {

std::mutex startMutex;
std::atomic<Runtime*> current {nullptr};

struct WorkerStart {
    boost::asio::io_context* io;
    std::string name;
};

void* workerMain(void* raw)
{
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(raw));
    // Linux thread names hold 15 bytes.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    for (;;) {
        try {
            start->io->run();
            return nullptr;
        } catch (...) {
            // A handler that throws must not take the worker down with it;
            // the coroutines catch their own errors, so this is a last guard.
        }
    }
}

} // namespace

Runtime::Runtime(const Settings& settings) : settings_(settings)
{
    work_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
        io_.get_executor());
}

bool Runtime::start(const Settings& settings)
{
    std::lock_guard lock(startMutex);
    if (current.load())
        return false;
    auto* runtime = new Runtime(settings); // lives as long as the process
    http::setBodyRecordLimit(settings.recordLimit);
    access::setRequestHandler(access::callbackHandler(settings.onAccessRequest));
    runtime->spawnWorkers();
    current.store(runtime);
    return true;
}

Runtime* Runtime::instance() { return current.load(); }

void Runtime::spawnWorkers()
{
    unsigned count = settings_.threads;
    if (count == 0)
        count = std::max(2u, std::thread::hardware_concurrency());
    size_t stack = std::max<size_t>(settings_.threadStackSize, 64 * 1024);
    for (unsigned i = 0; i < count; ++i) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        auto* start = new WorkerStart {&io_, settings_.threadName.empty() ? "OstraCoreWorker" : settings_.threadName};
        pthread_t thread;
        int rc = pthread_create(&thread, &attr, workerMain, start);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete start;
            if (i == 0)
                throw EngineFailure("cannot start the engine's worker threads");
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
