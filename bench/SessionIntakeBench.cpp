// The session intake under load: 100,000 captured exchanges (new request,
// request end, response, response end; another count as the argument)
// applied in batches of 500 flows, as a busy proxy fills the 200 ms batches.
// Reports the time per batch, the CPU time a flow (the batches and the
// loop's turns between them, where the session's tables grow ahead), the
// longest turn of either kind, the heap held per flow once the flows sit in
// the session, and the trim of the oldest tenth. Flows come 100 to a client
// connection (`--client-per-flow`: each its own, as before).
#include "sessions/SessionManager.h"
#include "CapturedExchanges.h"
#include "foundation/utils/Scheduler.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <malloc.h>
#include <time.h>

// Under `valgrind --tool=callgrind --instr-atstart=no` the intake's loop
// alone is counted: its instructions a flow are the total over the flows.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace vardun;
using benchexchanges::kFlowsPerSharedConnection;

constexpr int kFlowsPerBatch = 500;

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// A field of /proc/self/status ("VmRSS", "VmHWM"), in kB.
long processStatusKilobytes(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

double threadCpuMicros()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool clientPerFlow = false;
    int flowCount = 100'000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--client-per-flow")
            clientPerFlow = true;
        else
            flowCount = std::max(kFlowsPerBatch, std::stoi(argv[i]) / kFlowsPerBatch * kFlowsPerBatch);
    }
    const int flowsPerConnection = clientPerFlow ? 1 : kFlowsPerSharedConnection;
    PassthroughSubject<FlowEvent> silent;
    SessionManager manager(silent.publisher(), CustomScheduler::main());
    auto session = manager.newSession();

    const size_t heapBefore = heapInUse();
    std::vector<std::vector<FlowEvent>> batches;
    std::shared_ptr<const ostra::flow::SharedClient> client;
    for (int first = 0; first < flowCount; first += kFlowsPerBatch)
        batches.push_back(benchexchanges::capturedBatch(first, kFlowsPerBatch, flowsPerConnection, client));

    malloc_trim(0);
    const size_t heapMade = heapInUse();

    std::vector<double> micros;
    double longestTurn = 0;
    size_t turns = 0;
    QEventLoop loop;
    CALLGRIND_START_INSTRUMENTATION;
    const double cpuBefore = threadCpuMicros();
    for (const auto& batch : batches) {
        const auto start = std::chrono::steady_clock::now();
        manager.applyFlowEvents(batch);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        // The turns between deliveries, where the session's tables grow
        // ahead: as many as they take (a live intake leaves 200 ms between
        // batches), each timed.
        for (int i = 0; i < 10'000; ++i) {
            const auto turnStart = std::chrono::steady_clock::now();
            const bool worked = loop.processEvents();
            longestTurn = std::max(
                longestTurn,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - turnStart).count());
            if (!worked)
                break;
            ++turns;
        }
    }
    const double cpuIntake = threadCpuMicros() - cpuBefore;
    CALLGRIND_STOP_INSTRUMENTATION;
    // What the intake added while the events (holding the flows) lived on:
    // the session's and the index's entries and what the flows made on use.
    const size_t heapBookkeeping = heapInUse() - heapMade;
    batches.clear();
    batches.shrink_to_fit();
    malloc_trim(0);
    const size_t heapHeld = heapInUse();

    std::vector<double> sorted = micros;
    std::ranges::sort(sorted);
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    std::printf("flows admitted: %zu in %zu batches of %d flows (4 events each)\n", session->allFlows().size(),
                micros.size(), kFlowsPerBatch);
    std::printf("time per batch: mean %.0f us, median %.0f us, p95 %.0f us, max %.0f us (%.2f us per flow)\n", mean,
                sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100], sorted.back(), mean / kFlowsPerBatch);
    std::printf("intake CPU a flow: %.3f us (batches and the %zu turns between them)\n", cpuIntake / flowCount, turns);
    std::printf("longest turn: a batch %.1f ms, between batches %.1f ms\n", sorted.back() / 1e3, longestTurn / 1e3);
    std::printf("heap per flow: %.0f bytes held after intake (flow, request, response, session and index), "
                "%.0f bytes of that added by the intake\n",
                static_cast<double>(heapHeld - heapBefore) / flowCount,
                static_cast<double>(heapBookkeeping) / flowCount);
    std::printf("process RSS with the flows in the session: %ld MB (peak %ld MB)\n",
                processStatusKilobytes("VmRSS") / 1024, processStatusKilobytes("VmHWM") / 1024);
    const bool complete = session->allFlows().size() == static_cast<size_t>(flowCount);

    // The trim of the oldest tenth, as a lowered "Keep Recent Requests" does.
    const auto cpuNow = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    // Held apart, so that the trim's own work and the flows' release are
    // measured each alone (in the application the table holds them too).
    std::vector<std::shared_ptr<Flow>> oldest(session->allFlows().begin(),
                                              session->allFlows().begin() + flowCount / 10);
    const double cpuStart = cpuNow();
    const auto wallStart = std::chrono::steady_clock::now();
    const auto trimmed = session->trimToLimitSparingSelection(flowCount - flowCount / 10);
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpuTrim = cpuNow() - cpuStart;
    oldest.clear();
    std::printf("trim of the oldest tenth (%lld flows): %.1f ms of CPU, %.1f ms; then releasing them: %.1f ms of CPU\n",
                static_cast<long long>(trimmed.size()), cpuTrim, wallMs, cpuNow() - cpuStart - cpuTrim);
    return complete && trimmed.size() == flowCount / 10 ? 0 : 1;
}
