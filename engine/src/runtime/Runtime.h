#pragma once

// The engine runtime: named worker threads, each running an io_context of its
// own, the application's callbacks and the switches that apply to every
// connection, and the objects the whole engine shares: the store of recorded
// bodies, access control, the rules in force and the proxy server. One per
// process, made when first needed, started by ostra_service_init and never
// torn down: its workers only stop, at the end of main.

#include "access/AccessControl.h"
#include "http/BodyStore.h"
#include "ostra.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostra::proxy {
class ProxyServer;
}
namespace ostra::rules {
class LiveRules;
}

namespace ostra::runtime {

struct Settings {
    std::string threadName = "OstraCoreWorker";
    size_t threadStackSize = 4 * 1024 * 1024;
    std::string logSubsystem;
    std::string rulesRoot;
    size_t recordLimit = 0;
    ostra_access_control_request_callback onAccessRequest = nullptr;
    ostra_transfer_callbacks transfer {};
    ostra_http_call_success_callback onCallSuccess = nullptr;
    ostra_http_call_failure_callback onCallFailure = nullptr;
    // 0: one per CPU the process may run on, at least two.
    unsigned threads = 0;
};

class Runtime {
public:
    // Starts the current runtime's workers; false when they run already
    // (nothing changes then).
    static bool start(const Settings& settings);
    // The started runtime; null before start().
    static Runtime* instance();
    // The process's runtime, started or not: what the C functions without a
    // handle reach. What is set on it before start() (an access list) holds
    // once it starts; bodies made before start() count in its budget.
    static Runtime& current();
    // Stops the workers for the end of the process: each finishes the
    // handler it runs (waiting 10 s at most in all), then none runs again.
    // Without it they would go on while the program's statics are destroyed
    // and reach objects already gone. Nothing the workers serve works after.
    static void stopForExit();

    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    http::BodyStore& bodies() { return bodies_; }
    access::AccessControl& accessControl() { return accessControl_; }
    proxy::ProxyServer& proxyServer() { return *proxyServer_; }
    // The rules folder's book, watched once started; what the proxy's
    // connections read unless their start gave them others.
    rules::LiveRules& rules() { return *rules_; }
    const std::shared_ptr<rules::LiveRules>& sharedRules() const { return rules_; }
    bool isStarted() const { return instance() == this; }

    // What follows holds once started (reached through instance() or
    // require()).
    // The first worker's context (listeners, housekeeping).
    boost::asio::io_context& io() { return *workers_.front(); }
    // The workers' contexts in turn: a connection or call lives on the one
    // it is given for its whole life, so its work never crosses threads.
    boost::asio::io_context& nextIo();
    size_t workerCount() const { return workers_.size(); }
    const Settings& settings() const { return settings_; }

    bool isRecording() const { return recording_.load(std::memory_order_relaxed); }
    void setRecording(bool enabled) { recording_.store(enabled, std::memory_order_relaxed); }

private:
    Runtime();
    void makeWorkers();
    void spawnWorkers();
    void workerLeft();

    http::BodyStore bodies_;
    access::AccessControl accessControl_;
    std::shared_ptr<rules::LiveRules> rules_;
    std::unique_ptr<proxy::ProxyServer> proxyServer_;
    Settings settings_;
    std::vector<std::unique_ptr<boost::asio::io_context>> workers_;
    // Keep run() going while there is no work.
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::atomic<size_t> next_ {0};
    std::mutex runningMutex_;
    std::condition_variable workersLeft_;
    size_t running_ = 0; // workers whose thread has not returned
    std::atomic<bool> recording_ {true};
};

// The runtime for callers that need one: throws EngineFailure "the engine
// runtime is not started" before ostra_service_init.
Runtime& require();

} // namespace ostra::runtime
