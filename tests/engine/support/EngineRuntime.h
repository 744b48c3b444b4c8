#pragma once

// The engine runtime for tests: started once per test program with callbacks
// that log every event, so that tests can wait for what the engine reports.

#include "flow/Flow.h"
#include "ostra.h"
#include "tests/support/EndOfTests.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostra::test {

struct EngineEvent {
    enum class Kind {
        newRequest,
        requestEnd,
        newResponse,
        responseEnd,
        tunnelEnd,
        connectFailExposed,
        accessRequest,
        callSuccess,
        callFailure
    };
    explicit EngineEvent(Kind k) : kind(k) {}

    Kind kind;
    flow::Uuid id {};                        // flow, access request or call id
    std::shared_ptr<flow::Flow> flow;        // newRequest, connectFailExposed
    std::shared_ptr<http::Message> request;  // newRequest, connectFailExposed
    std::shared_ptr<http::Message> response; // newResponse, connectFailExposed
    std::string text;                        // access request network, call failure message
    uint16_t status = 0;                     // callSuccess
};

class EngineEvents {
public:
    static EngineEvents& shared()
    {
        // Never destroyed: the engine's workers may still report a flow
        // while the test program exits.
        static auto* events = new EngineEvents;
        return *events;
    }

    void add(EngineEvent event)
    {
        {
            std::lock_guard lock(mutex_);
            if (event.kind <= EngineEvent::Kind::connectFailExposed)
                ++unflushed_[std::this_thread::get_id()];
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    // on_events_flushed: the transfer events this thread reported since its
    // last flush are handed on.
    struct Flush {
        std::thread::id thread;
        size_t events;
    };
    void flushed()
    {
        {
            std::lock_guard lock(mutex_);
            auto& count = unflushed_[std::this_thread::get_id()];
            flushes_.push_back({std::this_thread::get_id(), count});
            count = 0;
        }
        changed_.notify_all();
    }
    std::vector<Flush> flushesOn(std::thread::id thread)
    {
        std::lock_guard lock(mutex_);
        std::vector<Flush> out;
        for (const auto& f : flushes_)
            if (f.thread == thread)
                out.push_back(f);
        return out;
    }
    size_t unflushedOn(std::thread::id thread)
    {
        std::lock_guard lock(mutex_);
        const auto it = unflushed_.find(thread);
        return it == unflushed_.end() ? 0 : it->second;
    }
    // Waits until `done` holds (checked on each event and flush).
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            lock.unlock();
            const bool ok = done();
            lock.lock();
            return ok;
        });
    }

    std::vector<EngineEvent> snapshot()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // Waits until `done` holds for the events so far (checked on each new
    // event); false after `timeout`.
    bool waitUntil(const std::function<bool(const std::vector<EngineEvent>&)>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done(events_); });
    }

    // The events of one flow, in the order they came.
    std::vector<EngineEvent> forFlow(const flow::Uuid& id)
    {
        std::vector<EngineEvent> out;
        for (auto& e : snapshot())
            if (e.id == id && e.kind <= EngineEvent::Kind::connectFailExposed)
                out.push_back(e);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EngineEvent> events_;
    std::map<std::thread::id, size_t> unflushed_;
    std::vector<Flush> flushes_;
};

namespace detail {

inline void onNewRequest(ostra_flow* flow, ostra_message* request)
{
    EngineEvent e(EngineEvent::Kind::newRequest);
    e.flow = flow->flow;
    e.id = flow->flow->id();
    e.request = request->message;
    ostra_flow_free(flow);
    ostra_message_free(request);
    EngineEvents::shared().add(std::move(e));
}

inline void onIdEvent(EngineEvent::Kind kind, ostra_uuid id)
{
    EngineEvent e(kind);
    e.id = flow::fromFfi(id);
    EngineEvents::shared().add(std::move(e));
}

inline void onNewResponse(ostra_uuid id, ostra_message* response)
{
    EngineEvent e(EngineEvent::Kind::newResponse);
    e.id = flow::fromFfi(id);
    e.response = response->message;
    ostra_message_free(response);
    EngineEvents::shared().add(std::move(e));
}

inline void onConnectFail(ostra_flow* flow, ostra_message* request, ostra_message* response)
{
    EngineEvent e(EngineEvent::Kind::connectFailExposed);
    e.flow = flow->flow;
    e.id = flow->flow->id();
    e.request = request->message;
    e.response = response->message;
    ostra_flow_free(flow);
    ostra_message_free(request);
    ostra_message_free(response);
    EngineEvents::shared().add(std::move(e));
}

inline void onAccessRequest(ostra_uuid id, ostra_boxed_str network)
{
    EngineEvent e(EngineEvent::Kind::accessRequest);
    e.id = flow::fromFfi(id);
    if (network.ptr)
        e.text.assign(network.ptr, network.len);
    ostra_boxed_str_free(network.ptr, network.len);
    EngineEvents::shared().add(std::move(e));
}

inline void onCallSuccess(ostra_uuid id, uint16_t status)
{
    EngineEvent e(EngineEvent::Kind::callSuccess);
    e.id = flow::fromFfi(id);
    e.status = status;
    EngineEvents::shared().add(std::move(e));
}

inline void onCallFailure(ostra_uuid id, ostra_error* error)
{
    EngineEvent e(EngineEvent::Kind::callFailure);
    e.id = flow::fromFfi(id);
    ostra_boxed_str message = ostra_error_msg_chain(error);
    if (message.ptr)
        e.text.assign(message.ptr, message.len);
    ostra_boxed_str_free(message.ptr, message.len);
    ostra_error_free(error);
    EngineEvents::shared().add(std::move(e));
}

} // namespace detail

// Starts the runtime once for the whole test program (record limit 0:
// whole bodies). Tests change the limit with
// ostra_set_message_body_record_limit_bytes and restore 0 afterwards.
inline void startEngineRuntime()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ostra_config* config = ostra_config_new();
        ostra_config_set_rt_thread_name(config, "OstraCoreWorker");
        ostra_config_set_rt_thread_stack_size(config, 4 * 1024 * 1024);
        ostra_config_set_message_body_record_limit_bytes(config, 0);
        ostra_config_set_access_control_callbacks(config, detail::onAccessRequest);
        ostra_transfer_callbacks callbacks {
            detail::onNewRequest,
            [](ostra_uuid id) { detail::onIdEvent(EngineEvent::Kind::requestEnd, id); },
            detail::onNewResponse,
            [](ostra_uuid id) { detail::onIdEvent(EngineEvent::Kind::responseEnd, id); },
            [](ostra_uuid id) { detail::onIdEvent(EngineEvent::Kind::tunnelEnd, id); },
            detail::onConnectFail,
            [] { EngineEvents::shared().flushed(); },
        };
        ostra_config_set_transfer_callbacks(config, &callbacks);
        ostra_config_set_http_call_callbacks(config, detail::onCallSuccess, detail::onCallFailure);
        ostra_service_init(config);
        ostra_config_free(config);
        vardun::testing::atEndOfTests(ostra_service_shutdown);
    });
}

} // namespace ostra::test
