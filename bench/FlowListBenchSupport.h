#pragma once

// What the flow list's benchmarks share: complete flows as a session holds
// them, the longest hold-up of the event loop, and the process's memory.
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "ArchiveFlows.h"
#include "StallMeter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

namespace flowlistbench {

using benchsupport::StallMeter;

using Clock = std::chrono::steady_clock;

inline double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd; // with the mmap'd blocks, where the big arrays live
}

inline size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A complete flow as the session holds it: the engine's record (the
// archive benchmark's exchange, with a body of up to 96 bytes so that sizes
// differ) and the core's wrappers over it, its URL's host read once as the
// sidebar reads every new flow's.
inline std::shared_ptr<vardun::Flow> makeFlow(size_t index)
{
    using namespace vardun;
    auto engine = benchflows::makeFlow(index, index * 7919 % 97);
    auto flow = std::make_shared<Flow>(new ostra_flow {engine});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(engine->request())));
    auto response = std::make_shared<Response>(ostra::http::makeMessageHandle(engine->response()));
    flow->setResponse(response);
    flow->request()->setCompleted(true);
    response->setCompleted(true);
    flow->url()->hostPort();
    return flow;
}

inline void spinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace flowlistbench
