// The session search over a session's flows, as the search window runs it:
// 100,000 flows with 1 GB of text bodies (about one flow in a hundred
// holding the word), and 1,000,000 flows of small bodies (a word in one
// flow of ten). Reports the time to the results, the rate, the longest
// hold-up of the event loop (results arriving and grouped by origin
// included), and how long a cancel takes to free the queue.
#include "bench/StallMeter.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "session_search/model/SessionSearchManager.h"
#include "session_search/SessionSearchResultModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vardun;

double cpuMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
double threadCpuMs()
{
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// The longest stretch of the main thread's own CPU time between two ticks
// of the loop: what the loop was held up by its own work, apart from the
// time the machine gave to other processes (this machine is shared).
class CpuStallMeter {
public:
    CpuStallMeter()
    {
        ticker_.setInterval(1);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            const double now = threadCpuMs();
            const double wall = cpuMs(CLOCK_MONOTONIC);
            if (now - last_ > longest_) {
                longest_ = now - last_;
                longestBegan_ = lastWall_;
                longestEnded_ = wall;
            }
            last_ = now;
            lastWall_ = wall;
        });
    }
    void start()
    {
        longest_ = 0;
        last_ = threadCpuMs();
        lastWall_ = cpuMs(CLOCK_MONOTONIC);
        ticker_.start();
    }
    double stop()
    {
        ticker_.stop();
        return longest_;
    }
    // When the longest stretch began and ended, in CLOCK_MONOTONIC
    // milliseconds: to find it in a profile taken with `perf record -k
    // CLOCK_MONOTONIC`, whose samples show how much of it the thread really
    // ran (a virtual machine's CPU time also counts the time its host gave
    // the virtual CPU to others).
    double longestBegan() const { return longestBegan_; }
    double longestEnded() const { return longestEnded_; }

private:
    QTimer ticker_;
    double last_ = 0;
    double longest_ = 0;
    double lastWall_ = 0;
    double longestBegan_ = 0;
    double longestEnded_ = 0;
};

std::string textBody(size_t bytes, size_t seed, bool withWord)
{
    std::string out;
    out.reserve(bytes + 64);
    size_t line = 0;
    while (out.size() < bytes) {
        out += "{\"id\": " + std::to_string(seed * 1000 + line) + ", \"name\": \"item\", \"tags\": [\"alpha\"]}\n";
        ++line;
    }
    out.resize(bytes);
    if (withWord)
        out.replace(bytes / 2, 6, "needle");
    return out;
}

std::shared_ptr<Flow> makeFlow(size_t i, size_t bodyBytes, size_t wordEvery)
{
    ostra::flow::FlowRecord record;
    ostra::http::MessageParts request;
    request.method = "POST";
    request.url = "https://api" + std::to_string(i % 50) + ".example.com/v1/items/" + std::to_string(i);
    request.headers = {{"Host", "api.example.com"}, {"Content-Type", "application/json"}};
    request.body = textBody(bodyBytes / 2, i, false);
    record.request = ostra::http::buildMessage(std::move(request));
    ostra::http::MessageParts response;
    response.kind = ostra::http::Message::Kind::response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = textBody(bodyBytes / 2, i + 7, i % wordEvery == 0);
    record.response = ostra::http::buildMessage(std::move(response), record.request.get());
    auto requestMessage = record.request;
    auto flow = std::make_shared<Flow>(new ostra_flow {ostra::flow::Flow::restore(std::move(record))});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(requestMessage)));
    return flow;
}

double msSinceTimer(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Run {
    double ms = 0;
    double stallMs = 0;
    double cpuStallMs = 0;
    double cpuStallBegan = 0;
    double cpuStallEnded = 0;
    double workerCpuMs = 0;
    double startMs = 0;     // search() on the main thread
    double firstFlowMs = 0; // from search() until the first flow was searched
    double resultsMs = 0;   // the results taken there: the outline's model's first slice
    double appliedMs = 0;   // from the results' arrival until the model holds all their rows
    int64_t matches = 0;
    size_t progressStates = 0;
};

// One search from search() to the grouped results on the main loop.
Run searchOnce(SessionSearchManager& manager, const std::vector<std::shared_ptr<Flow>>& flows, const QString& word)
{
    Run run;
    benchsupport::StallMeter meter(5);
    CpuStallMeter cpuMeter;
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double mainStart = threadCpuMs();
    bool done = false;
    SessionSearchResultModel model;
    model.setLetGo(
        [&manager](std::shared_ptr<const SessionSearchFlowMatchesList> results) { manager.letGo(std::move(results)); });
    auto& main = CustomScheduler::main();
    auto states = manager.stateSubject().publisher().receiveOn(main).sink([&](const SessionSearchState& s) {
        if (s.isSearching())
            ++run.progressStates;
        else if (s.generation == manager.generation() && s.kind != SessionSearchState::Kind::idle)
            done = true;
    });
    QElapsedTimer applying;
    auto results = manager.resultsSubject().publisher().receiveOn(main).sink([&](const SessionSearchResults& r) {
        // The result outline's model takes them, as the window's does.
        QElapsedTimer taking;
        taking.start();
        applying.start();
        model.applyResults(r.flows, r.groups);
        run.resultsMs = std::max(run.resultsMs, msSinceTimer(taking));
    });
    // The window hands over a snapshot of the session's flows (made on
    // helper threads, Session::snapshotFlows): the copy is not the search's.
    auto snapshot = flows;
    // When the first flow was searched: the origins are read before (the
    // first few thousand on the main loop, the rest on the queue).
    std::atomic<bool> began {false};
    std::atomic<int64_t> firstFlowNs {0};
    QElapsedTimer clock;
    manager.setAfterFlowForTesting([&](size_t) {
        if (!began.load(std::memory_order_relaxed) && !began.exchange(true))
            firstFlowNs = clock.nsecsElapsed();
    });
    meter.start();
    cpuMeter.start();
    clock.start();
    QElapsedTimer starting;
    starting.start();
    manager.search(word, std::move(snapshot), {false, false, false, FlowSearchScope::all});
    run.startMs = msSinceTimer(starting);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    run.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // The rest of the rows come in later turns: their hold-ups count too.
    while (model.isApplying())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (applying.isValid())
        run.appliedMs = msSinceTimer(applying);
    manager.setAfterFlowForTesting({});
    run.firstFlowMs = static_cast<double>(firstFlowNs.load()) / 1e6;
    run.stallMs = meter.stop();
    run.cpuStallMs = cpuMeter.stop();
    run.cpuStallBegan = cpuMeter.longestBegan();
    run.cpuStallEnded = cpuMeter.longestEnded();
    // The search's own threads: the process's CPU time less the main thread's.
    run.workerCpuMs = (cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart) - (threadCpuMs() - mainStart);
    run.matches = manager.state().resultCount;
    model.applyResults(nullptr);
    return run;
}

// A search cancelled after `afterMs`; the time until the queue is free
// again, measured by a one-flow search queued behind it.
double cancelLatency(SessionSearchManager& manager, const std::vector<std::shared_ptr<Flow>>& flows, int afterMs)
{
    manager.search("needle", flows, {false, false, false, FlowSearchScope::all});
    QElapsedTimer wait;
    wait.start();
    // The loop sleeps between its turns, as the window's does: a spinning
    // one would take a processor from the search.
    while (wait.elapsed() < afterMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QElapsedTimer clock;
    clock.start();
    manager.cancel();
    manager.search("needle", {flows.front()}, {false, false, false, FlowSearchScope::all});
    while (manager.state().isSearching()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void scenario(const char* name, size_t count, size_t bodyBytes, size_t wordEvery, const char* word)
{
    std::vector<std::shared_ptr<Flow>> flows;
    flows.reserve(count);
    for (size_t i = 0; i < count; ++i)
        flows.push_back(makeFlow(i, bodyBytes, wordEvery));
    const double gb = static_cast<double>(count) * static_cast<double>(bodyBytes) / 1e9;
    std::printf("%s: %zu flows, %.2f GB of bodies\n", name, count, gb);
    SessionSearchManager manager;
    for (int pass = 0; pass < 2; ++pass) {
        const Run run = searchOnce(manager, flows, word);
        std::printf(
            "  \"%s\" pass %d: %lld matches, %.0f ms (%.2f GB/s); CPU time of the search's threads %.0f ms (%.2f GB per CPU-second); "
            "%zu progress states; longest hold-up of the loop %.1f ms, of which its own CPU time %.1f ms\n",
            word, pass + 1, static_cast<long long>(run.matches), run.ms, gb / (run.ms / 1000.0), run.workerCpuMs,
            gb / (run.workerCpuMs / 1000.0), run.progressStates, run.stallMs, run.cpuStallMs);
        std::printf(
            "    search() itself %.1f ms, the first flow searched after %.0f ms, the results taken %.1f ms (all "
            "their rows in after %.1f ms); the longest stretch of CPU time from %.3f s to %.3f s (CLOCK_MONOTONIC)\n",
            run.startMs, run.firstFlowMs, run.resultsMs, run.appliedMs, run.cpuStallBegan / 1000.0,
            run.cpuStallEnded / 1000.0);
        std::fflush(stdout);
    }
    double worst = 0;
    for (int afterMs : {50, 300, 700})
        worst = std::max(worst, cancelLatency(manager, flows, afterMs));
    std::printf("  cancel: queue free again within %.1f ms (worst of three)\n", worst);
    // Let go of here, outside what is measured.
    flows.clear();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // "large" or "small" runs one of the two.
    const std::string only = argc > 1 ? argv[1] : "";
    if (only != "small")
        scenario("1 GB over 100,000 flows", 100'000, 10'000, 100, "needle");
    if (only != "large")
        scenario("1,000,000 small flows", 1'000'000, 400, 10, "needle");
    return 0;
}
