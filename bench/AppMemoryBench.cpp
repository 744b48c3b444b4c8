// The whole application's memory with a recorded session: the session
// window as the application makes it (its services: the flow table, the
// search bar, the sidebar, the inspectors and the info bar) on the
// offscreen platform, fed 1,000,000 small exchanges (another count as the
// argument) through the session intake in batches of 500, one batch a turn
// of the event loop, 100 flows to a client connection. Once the flow table
// lists every flow and the last one is selected (its inspectors showing),
// reports the process's resident memory (VmRSS, VmHWM) and the heap.
//
// malloc is tuned as the application tunes it (the program starts again
// once, as `vardun` does; VARDUN_MALLOC_HUGE_PAGES=0 leaves it alone).
// Preferences are kept in memory: the user's own are neither read nor
// written, so no "Keep Recent Requests" limit trims the session.
#include "sessions/SessionManager.h"
#include "app/AppDelegate.h"
#include "app/services/ApplicationServices.h"
#include "CapturedExchanges.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/Subject.h"
#include "foundation/widgets/Images.h"
#include "platform/MallocTuning.h"
#include "platform/SettingsBackend.h"
#include "platform/UserDefaults.h"
#include "session_window/SessionWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace vardun;

constexpr int kFlowsPerBatch = 500;

// A field of /proc/self/status ("VmRSS", "VmHWM") or another such file, in kB.
long processStatusKilobytes(const std::string& field, const char* file = "/proc/self/status")
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

struct Memory {
    long rssMB = 0;
    long peakMB = 0;
    double heapMB = 0;  // in use (mallinfo2's uordblks)
    double arenaMB = 0; // taken from the system by the main heap
    double mappedMB = 0;
    long hugeMB = 0; // of the RSS, in transparent huge pages

    static Memory now()
    {
        const auto info = mallinfo2();
        return {processStatusKilobytes("VmRSS") / 1024,
                processStatusKilobytes("VmHWM") / 1024,
                static_cast<double>(info.uordblks) / 1048576.0,
                static_cast<double>(info.arena) / 1048576.0,
                static_cast<double>(info.hblkhd) / 1048576.0,
                processStatusKilobytes("AnonHugePages", "/proc/self/smaps_rollup") / 1024};
    }
    void print(const char* when) const
    {
        std::printf("%s: RSS %ld MB (peak %ld MB; %ld MB in huge pages), heap in use %.0f MB of %.0f MB taken, "
                    "%.0f MB in mmapped blocks\n",
                    when, rssMB, peakMB, hugeMB, heapMB, arenaMB, mappedMB);
    }
};

// Runs the event loop for `ms` milliseconds.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    platform::useHugePagesForMalloc(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int flowCount = argc > 1 ? std::max(kFlowsPerBatch, std::atoi(argv[1]) / kFlowsPerBatch * kFlowsPerBatch)
                                   : 1'000'000;
    platform::UserDefaults::standard().replaceBackend(std::make_unique<platform::InMemorySettingsBackend>());
    installImages();

    ConsoleAlertPresenter alerts;
    ApplicationServices services(alerts);
    services.sessionWindows.setRecordingEnabled = [](bool) {};
    PassthroughSubject<FlowEvent> engineEvents;
    SessionManager sessions(engineEvents.publisher(), CustomScheduler::main());
    const std::unique_ptr<AppDelegate> delegate = services.makeDelegate(sessions);
    SessionWindowController* window = delegate->sessionWindowManager().openNewSession(nullptr);
    auto* flowList = dynamic_cast<FlowListController*>(window->flowListPane());
    if (!flowList) {
        std::fprintf(stderr, "the window has no flow table\n");
        return 1;
    }
    window->window()->resize(1400, 900);
    settle(1000);
    malloc_trim(0);
    const Memory empty = Memory::now();
    empty.print("the window, empty");

    qsizetype listed = 0;
    auto countSink = window->session()->filteredFlowCountSubject().publisher().sink(
        [&](const qsizetype& count) { listed = count; });

    QElapsedTimer clock;
    clock.start();
    int fed = 0;
    std::shared_ptr<const ostra::flow::SharedClient> client;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        sessions.applyFlowEvents(
            benchexchanges::capturedBatch(fed, kFlowsPerBatch, benchexchanges::kFlowsPerSharedConnection, client));
        fed += kFlowsPerBatch;
        if (fed >= flowCount)
            feeder.stop();
    });
    feeder.start();
    while ((fed < flowCount || listed < flowCount) && clock.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const qint64 fedMs = clock.elapsed();
    if (listed != flowCount) {
        std::fprintf(stderr, "the flow table listed %lld of %d flows\n", static_cast<long long>(listed), flowCount);
        return 1;
    }
    std::printf("%d flows fed and listed in %.1f s\n", flowCount, static_cast<double>(fedMs) / 1000);

    // The newest flow selected: the inspectors show its request and response.
    flowList->tableView()->selectRow(flowCount - 1);
    settle(2000);
    const Memory full = Memory::now();
    full.print("the window with every flow, the last selected");
    // What the allocator keeps free in the heap is part of the figure above
    // (up to 64 MiB at the top with the application's tuning).
    malloc_trim(0);
    const Memory trimmed = Memory::now();
    trimmed.print("the same after malloc_trim");
    std::printf("per flow, beyond the empty window: %.0f bytes of RSS, %.0f bytes of heap in use\n",
                static_cast<double>(full.rssMB - empty.rssMB) * 1048576.0 / flowCount,
                (full.heapMB - empty.heapMB) * 1048576.0 / flowCount);

    // Deliveries with the newest flow selected, then with every flow
    // selected (Select All): each delivery used to build a set of the
    // selection's ids for the trim, limit or not.
    struct Deliveries {
        double meanMs = 0;
        double longestMs = 0;
    };
    const auto deliver = [&] {
        constexpr int kDeliveries = 20;
        Deliveries result;
        QElapsedTimer timer;
        for (int i = 0; i < kDeliveries; ++i) {
            auto batch = benchexchanges::capturedBatch(fed, kFlowsPerBatch, benchexchanges::kFlowsPerSharedConnection,
                                                       client);
            fed += kFlowsPerBatch;
            timer.start();
            sessions.applyFlowEvents(batch);
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            result.longestMs = std::max(result.longestMs, ms);
            result.meanMs += ms / kDeliveries;
            settle(50);
        }
        return result;
    };
    const Deliveries one = deliver();
    flowList->tableView()->selectAll();
    settle(2000);
    const auto selected = window->session()->selectedFlows().value().size();
    QElapsedTimer timer;
    timer.start();
    const auto ids = window->session()->selectedFlowIDs();
    const double idSetMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const Deliveries all = deliver();
    std::printf("a delivery of %d flows with one flow selected: %.1f ms on average, %.1f ms at most; with %zu "
                "selected: %.1f ms, %.1f ms at most; the set of the selection's %lld ids alone %.0f ms\n",
                kFlowsPerBatch, one.meanMs, one.longestMs, selected, all.meanMs, all.longestMs,
                static_cast<long long>(ids.size()), idSetMs);
    return 0;
}
