// The flow table at 100,000 and 1,000,000 flows (or the counts given as
// arguments) on the offscreen platform: a real session feeding a real
// FlowListController in a window tall enough for 1,000 rows (--rows=N for
// another height).
//
// - Appending: deliveries of 2,000 flows (what a busy proxy's 200 ms
//   deliveries bring) every 20 ms, ten times the intake's pace, in arrival
//   order and sorted by Full URL, one flow near the end selected from the
//   middle on: the time a delivery takes and the longest event-loop stall
//   (the longest gap between ticks of a 1 ms timer), over the whole fill and
//   over its last tenth; then 40,000 more with the view in the middle (out
//   of sight of the new rows).
// - Sorting by Full URL and by Total Payload Size: time from the header's
//   new sort to the result shown, longest stall.
// - Scrolling: a page at a time, each painted at once (repaint of the
//   viewport); time per page.
// - Select All (what Ctrl+A does), published to the session; then removal
//   of the oldest tenth (the session's trim) with a flow near the end
//   selected: time and stall.
// - Memory: the process's resident memory given back when the table goes
//   (its list, model, cell cache, selection, sorter and kept keys), per
//   flow; the flows' own cost is the model benchmark's.
//
// BENCH_GAPS=1 prints every stall over 100 ms while filling (with its times
// on the monotonic clock, to find it in a profile, and the events that took
// 2 ms or more in it, nested ones indented), and the events of 2 ms or more
// in Select All and the turns after it; BENCH_FILLS=1 runs the two fills
// alone, BENCH_FILLS=arrival the fill in arrival order alone;
// BENCH_SCROLL=1 the fill in arrival order and the page scrolls alone.
#include "FlowListBenchSupport.h"
#include "sessions/Session.h"
#include "flow_list/FlowListController.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/widgets/TableRows.h"
#include "platform/SettingsBackend.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

// Times every event it delivers, to tell what a long turn of the loop held:
// the events of 2 ms and more since the last tick of the gap probe.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    struct Entry {
        int depth;
        double startMs, ms;
        const char* className;
        QEvent::Type type;
        const char* parentClassName; // a timer's owner
        int interval;
        QRect area; // a widget's, or what a paint covers
    };
    bool recording = false;
    std::vector<Entry> entries;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording)
            return QApplication::notify(receiver, event);
        const int depth = depth_++;
        const auto begin = std::chrono::steady_clock::now();
        const char* className = receiver->metaObject()->className();
        const QEvent::Type type = event->type();
        const auto* timer = qobject_cast<QTimer*>(receiver);
        const char* parentClassName = timer && timer->parent() ? timer->parent()->metaObject()->className() : "";
        const int interval = timer ? timer->interval() : -1;
        QRect area;
        if (type == QEvent::Paint)
            area = static_cast<QPaintEvent*>(event)->region().boundingRect();
        else if (receiver->isWidgetType())
            area = static_cast<QWidget*>(receiver)->rect();
        const bool result = QApplication::notify(receiver, event);
        const auto end = std::chrono::steady_clock::now();
        --depth_;
        const double ms = std::chrono::duration<double, std::milli>(end - begin).count();
        if (ms >= 2)
            entries.push_back({depth, std::chrono::duration<double, std::milli>(begin.time_since_epoch()).count(), ms,
                               className, type, parentClassName, interval, area});
        return result;
    }

private:
    int depth_ = 0;
};

TimedApplication* timedApp = nullptr;

using namespace vardun;
using namespace flowlistbench;
using FlowPtr = std::shared_ptr<Flow>;

constexpr size_t kBatch = 2'000;
int visibleRowCount = 1'000; // --rows=N
constexpr int kPages = 20;
constexpr size_t kMoreFlows = 40'000;

struct Table {
    // Held apart: the table moves, the list keeps the presenter it was given.
    std::shared_ptr<ConsoleAlertPresenter> alerts = std::make_shared<ConsoleAlertPresenter>();
    std::shared_ptr<Session> session;
    std::unique_ptr<FlowListController> controller;
    // When the session last sent flows and a trim, heard before the table
    // hears them: a sink subscribed after the table's tells the table's part.
    struct Sent {
        Clock::time_point flows, trim;
    };
    std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    AnyCancellable flowsSink, trimSink;

    FlowListTableView& view() const { return *controller->tableView(); }
    int rowCount() const { return controller->model()->rowCount(); }
};

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A session and its table in a window with room for visibleRowCount rows.
Table makeTable()
{
    Table table;
    table.session = std::make_shared<Session>(QStringLiteral("Bench"), CustomScheduler::main());
    table.flowsSink = table.session->filteredFlowsPublisher().sink(
        [sent = table.sent](const Session::FilteredFlows&) { sent->flows = Clock::now(); });
    table.trimSink = table.session->trimmedFlowsPublisher().sink(
        [sent = table.sent](const QSet<QUuid>&) { sent->trim = Clock::now(); });
    table.controller = std::make_unique<FlowListController>(*table.alerts);
    table.controller->setSession(table.session);
    table.controller->subscribeToSession();
    FlowListTableView& view = table.view();
    const int rowHeight = view.verticalHeader()->defaultSectionSize();
    table.controller->resize(1200, view.horizontalHeader()->sizeHint().height()
                                       + view.horizontalScrollBar()->sizeHint().height() + visibleRowCount * rowHeight
                                       + 4);
    table.controller->show();
    settle();
    return table;
}

void freeMemory(Table& table)
{
    table.controller.reset();
    table.session.reset();
    settle();
    malloc_trim(0);
}

struct Given {
    double rss = 0;
    double heap = 0;
};

// What the process gives back when the table goes (the session and its
// flows stay).
Given givenBack(Table& table)
{
    malloc_trim(0);
    const double rss = static_cast<double>(residentBytes()), heap = static_cast<double>(heapInUse());
    table.controller.reset();
    settle();
    malloc_trim(0);
    return {rss - static_cast<double>(residentBytes()), heap - static_cast<double>(heapInUse())};
}

// Per flow, what the table gives back less what the same window without
// rows does (its backing store, its widgets).
Given tableBytesPerFlow(Table& table, size_t count)
{
    const Given full = givenBack(table);
    Table empty = makeTable();
    empty.controller->repaint();
    const Given base = givenBack(empty);
    const auto n = static_cast<double>(count);
    return {(full.rss - base.rss) / n, (full.heap - base.heap) / n};
}

struct FillRun {
    double meanDeliveryMs = 0; // the session's part included
    double worstDeliveryMs = 0;
    double meanTableMs = 0; // the table's part
    double worstTableMs = 0;
    double stallMs = 0;
    double lateStallMs = 0; // over the last tenth
    double totalS = 0;
};

// Every flow delivered to the session in batches, every 20 ms; from the
// middle on, the row before the last is selected (unless the view is away
// from the end: then it stays where it is).
FillRun fill(Table& table, const std::vector<FlowPtr>& flows, bool awayFromEnd = false)
{
    const size_t rowsBefore = static_cast<size_t>(table.rowCount());
    FillRun run;
    size_t delivered = 0, deliveries = 0;
    double deliveryTotal = 0, tableTotal = 0, tableMs = 0, lastDeliveryMs = 0, lastAppendMs = 0;
    auto heard = table.session->filteredFlowsPublisher().sink([&](const Session::FilteredFlows&) {
        tableMs = std::chrono::duration<double, std::milli>(Clock::now() - table.sent->flows).count();
    });
    bool selected = awayFromEnd;
    StallMeter whole, late;
    bool lateStarted = false;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto begin = Clock::now();
        const size_t end = std::min(delivered + kBatch, flows.size());
        const std::vector<FlowPtr> batch(flows.begin() + static_cast<ptrdiff_t>(delivered),
                                         flows.begin() + static_cast<ptrdiff_t>(end));
        for (const auto& flow : batch)
            table.session->appendFlow(flow);
        lastAppendMs = millisSince(begin);
        table.session->evaluateFlows(batch, FlowAdditionAction::supplement);
        const double ms = millisSince(begin);
        lastDeliveryMs = ms;
        delivered = end;
        if (deliveries++ > 0) { // the first list comes through the event loop
            deliveryTotal += ms;
            run.worstDeliveryMs = std::max(run.worstDeliveryMs, ms);
            tableTotal += tableMs;
            run.worstTableMs = std::max(run.worstTableMs, tableMs);
        }
        if (!selected && delivered >= flows.size() / 2 && table.rowCount() > 1) {
            table.view().selectRow(table.rowCount() - 2);
            selected = true;
        }
        if (!lateStarted && delivered >= flows.size() * 9 / 10) {
            late.start();
            lateStarted = true;
        }
        if (delivered == flows.size())
            timer.stop();
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    auto lastTick = Clock::now();
    // The main thread's own time and the times it was made to give way: on
    // a loaded machine a gap can be mostly other processes' turns.
    const auto threadUsage = [] {
        rusage usage {};
        getrusage(RUSAGE_THREAD, &usage);
        return usage;
    };
    const auto cpuMs = [](const rusage& usage) {
        return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3)
               + (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    };
    rusage lastUsage = threadUsage();
    const bool printGaps = std::getenv("BENCH_GAPS") != nullptr;
    size_t gaps = 0, gapsOnCPU = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
        const rusage usage = printGaps ? threadUsage() : rusage {};
        if (gap > 100 && printGaps) {
            const double onCPU = cpuMs(usage) - cpuMs(lastUsage);
            ++gaps;
            gapsOnCPU += onCPU > 100 ? 1 : 0;
            std::printf("gap %.0f ms (on the CPU %.0f ms, made to give way %ld times) at %zu delivered, %d rows, "
                        "scroll %d; the last delivery %.0f ms (appending %.0f ms), the table's part %.0f ms; monotonic "
                        "%.6f-%.6f s\n",
                        gap, onCPU, usage.ru_nivcsw - lastUsage.ru_nivcsw, delivered, table.rowCount(),
                        table.view().verticalScrollBar()->value(), lastDeliveryMs, lastAppendMs, tableMs,
                        std::chrono::duration<double>(lastTick.time_since_epoch()).count(),
                        std::chrono::duration<double>(now.time_since_epoch()).count());
            // Inner events end first: shown in the order they began.
            auto& entries = timedApp->entries;
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
            const double tickMs = std::chrono::duration<double, std::milli>(lastTick.time_since_epoch()).count();
            for (const auto& entry : entries) {
                if (entry.startMs + entry.ms < tickMs)
                    continue;
                std::printf("  %*s+%.0f ms: %.1f ms %s event %d %s %d; %dx%d+%d+%d\n", entry.depth * 2, "",
                            entry.startMs - tickMs, entry.ms, entry.className, static_cast<int>(entry.type),
                            entry.parentClassName, entry.interval, entry.area.width(), entry.area.height(),
                            entry.area.x(), entry.area.y());
            }
        }
        if (printGaps)
            timedApp->entries.clear();
        lastTick = now;
        lastUsage = usage;
    });
    probe.start();
    timedApp->recording = printGaps;
    const auto start = Clock::now();
    whole.start();
    timer.start();
    spinUntil([&] {
        return delivered == flows.size() && table.rowCount() == static_cast<int>(rowsBefore + flows.size())
               && !table.controller->isSorting();
    });
    timedApp->recording = false;
    timedApp->entries.clear();
    settle();
    run.stallMs = whole.stop();
    run.lateStallMs = late.stop();
    run.totalS = millisSince(start) / 1000;
    if (printGaps)
        std::printf("gaps over 100 ms: %zu, of which over 100 ms on the CPU: %zu\n", gaps, gapsOnCPU);
    run.meanDeliveryMs = deliveryTotal / static_cast<double>(std::max<size_t>(1, deliveries - 1));
    run.meanTableMs = tableTotal / static_cast<double>(std::max<size_t>(1, deliveries - 1));
    return run;
}

void printFill(const char* name, const FillRun& run)
{
    std::printf("append, %s: the table's part of a delivery mean %.1f ms, worst %.1f ms (with the session's mean %.1f, "
                "worst %.1f); longest stall %.1f ms, over the last tenth %.1f ms; %.1f s in all\n",
                name, run.meanTableMs, run.worstTableMs, run.meanDeliveryMs, run.worstDeliveryMs, run.stallMs,
                run.lateStallMs, run.totalS);
}

// A tenth of a second more of the event loop: what a change left to do
// (paints) is done.
void drain()
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct TimedRun {
    double ms = 0;
    double stallMs = 0;
    double handoffMs = 0;
};

// Paints the viewport now and waits for the rows it left for later turns.
void paintWhole(Table& table)
{
    table.view().viewport()->repaint();
    spinUntil([&] { return !table.view().hasDeferredRows(); });
}

// A new sort from the header, until its result is shown.
TimedRun sortBy(Table& table, const FlowSortDescriptor& descriptor, bool& sawSorting)
{
    sawSorting = false;
    auto subscription = table.session->flowListSortingSubject().publisher().sink(
        [&](const bool& sorting) { sawSorting = sawSorting || sorting; });
    StallMeter meter;
    meter.start();
    const auto start = Clock::now();
    table.view().setSortDescriptor(descriptor);
    spinUntil([&] { return !table.controller->isSorting(); });
    paintWhole(table);
    TimedRun run {millisSince(start), 0};
    drain();
    run.stallMs = meter.stop();
    return run;
}

struct ScrollRun {
    double meanMs = 0; // until the whole page is shown
    double worstMs = 0;
    double stallMs = 0; // the longest hold-up meanwhile
    double repaintMs = 0;
    // The main thread's processor time: what a loaded machine's other
    // processes do not add to, as they do to the wall times.
    double meanCpuMs = 0;
    double repaintCpuMs = 0;
    int visibleRows = 0;
};

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Pages down from the middle, each painted at once.
ScrollRun scrollPages(Table& table)
{
    ScrollRun run;
    QScrollBar* bar = table.view().verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    paintWhole(table);
    run.visibleRows = static_cast<int>(visibleRows(table.view()).size());
    double total = 0;
    StallMeter meter;
    meter.start();
    const double cpuStart = threadCpuMs();
    for (int page = 0; page < kPages; ++page) {
        const auto start = Clock::now();
        bar->setValue(bar->value() + bar->pageStep());
        paintWhole(table);
        const double ms = millisSince(start);
        total += ms;
        run.worstMs = std::max(run.worstMs, ms);
        QCoreApplication::processEvents(); // the next page comes as an event would
    }
    run.meanCpuMs = (threadCpuMs() - cpuStart) / kPages;
    run.stallMs = meter.stop();
    run.meanMs = total / kPages;
    // The floor: the same page painted again, every cell already built.
    const quint64 built = table.controller->model()->builtCellCount();
    const auto start = Clock::now();
    const double repaintCpuStart = threadCpuMs();
    for (int i = 0; i < 3; ++i)
        paintWhole(table);
    run.repaintMs = millisSince(start) / 3;
    run.repaintCpuMs = (threadCpuMs() - repaintCpuStart) / 3;
    if (table.controller->model()->builtCellCount() != built)
        std::printf("CELLS BUILT AGAIN on a repaint\n");
    return run;
}

TimedRun selectAll(Table& table, size_t count)
{
    StallMeter meter;
    const bool printEvents = std::getenv("BENCH_GAPS") != nullptr;
    timedApp->entries.clear();
    timedApp->recording = printEvents;
    meter.start();
    const auto start = Clock::now();
    table.view().selectAll();
    TimedRun run {millisSince(start), 0};
    drain();
    run.stallMs = meter.stop();
    timedApp->recording = false;
    if (printEvents) {
        // What held the loop after the call: the events of 2 ms or more.
        auto& entries = timedApp->entries;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.startMs < b.startMs; });
        const double startMs = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
        for (const auto& entry : entries)
            std::printf("  %*s+%.0f ms: %.1f ms %s event %d %s %d; %dx%d+%d+%d\n", entry.depth * 2, "",
                        entry.startMs - startMs, entry.ms, entry.className, static_cast<int>(entry.type),
                        entry.parentClassName, entry.interval, entry.area.width(), entry.area.height(), entry.area.x(),
                        entry.area.y());
        entries.clear();
    }
    if (table.session->selectedFlows().value().size() != count)
        std::printf("SELECT ALL did not reach the session\n");
    // What handing that many flows to the session costs by itself: the
    // vector of them made, shared by the session's subject and a reader.
    RowSet rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    const auto start2 = Clock::now();
    {
        FlowList::BorrowedFlows borrowed = table.controller->flowList()->borrowFlows(rows);
        const SharedFlowList kept = SharedFlowList::borrowed(std::move(borrowed.flows), std::move(borrowed.owner));
        const SharedFlowList read = kept;
    }
    run.handoffMs = millisSince(start2);
    return run;
}

struct TrimRun {
    double sessionMs = 0; // the whole trim, the session's own walk included
    double tableMs = 0;   // the table's part
    double stallMs = 0;
};

// The session's trim of the oldest tenth, with the row before the last
// selected.
TrimRun trimOldest(Table& table, size_t count)
{
    table.view().selectRow(table.rowCount() - 2);
    settle();
    TrimRun run;
    // The table hears the trim between the table's sink and this one.
    Clock::time_point tableEnd;
    auto after = table.session->trimmedFlowsPublisher().sink([&](const QSet<QUuid>&) { tableEnd = Clock::now(); });
    StallMeter meter;
    meter.start();
    const auto start = Clock::now();
    table.session->trimToLimitSparingSelection(static_cast<qint64>(count - count / 10));
    run.sessionMs = millisSince(start);
    run.tableMs = std::chrono::duration<double, std::milli>(tableEnd - table.sent->trim).count();
    drain();
    run.stallMs = meter.stop();
    // The selected flow is spared when it is among the oldest.
    if (std::abs(table.rowCount() - static_cast<int>(count - count / 10)) > 1)
        std::printf("TRIM left %d rows\n", table.rowCount());
    return run;
}

void benchmark(size_t count)
{
    std::printf("\n== %zu flows, a window of %d rows ==\n", count, visibleRowCount);
    std::vector<FlowPtr> flows;
    flows.reserve(count);
    for (size_t i = 0; i < count; ++i)
        flows.push_back(makeFlow(i));
    // Delivered after the first fill, with the view away from the end.
    std::vector<FlowPtr> more;
    for (size_t i = 0; i < kMoreFlows; ++i)
        more.push_back(makeFlow(count + i));

    const FlowSortDescriptor byURL(FlowListColumn::Case::url, true);
    const FlowSortDescriptor bySize(FlowListColumn::Case::totalSize, false);
    // BENCH_FILLS=1: the two fills alone.
    const bool fillsOnly = std::getenv("BENCH_FILLS") != nullptr;
    if (fillsOnly) {
        Table table = makeTable();
        printFill("arrival order", fill(table, flows));
        freeMemory(table);
        if (std::string_view(std::getenv("BENCH_FILLS")) == "arrival")
            return;
    } else {
        Table table = makeTable();
        const FillRun unsorted = fill(table, flows);
        printFill("arrival order", unsorted);
        const ScrollRun scroll = scrollPages(table);
        std::printf("scroll a page (%d rows visible), whole page shown: mean %.1f ms, worst %.1f ms, longest stall "
                    "%.1f ms; the same page painted again %.1f ms; the main thread's processor time a page %.1f ms, "
                    "painted again %.1f ms\n",
                    scroll.visibleRows, scroll.meanMs, scroll.worstMs, scroll.stallMs, scroll.repaintMs,
                    scroll.meanCpuMs, scroll.repaintCpuMs);
        if (std::getenv("BENCH_SCROLL")) {
            freeMemory(table);
            return;
        }
        // Deliveries while the reader looks at rows in the middle: nothing
        // they show changes.
        QScrollBar* bar = table.view().verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        paintWhole(table);
        const FillRun away = fill(table, more, true);
        printFill("out of sight, the view in the middle", away);
        const TimedRun all = selectAll(table, count + more.size());
        std::printf("select all: %.0f ms, longest stall %.0f ms; the flows handed to the session alone %.0f ms\n",
                    all.ms, all.stallMs, all.handoffMs);
        table.view().clearSelection();
        settle();
        for (const auto& [descriptor, name] : {std::pair {byURL, "Full URL"}, std::pair {bySize, "Total Payload Size"},
                                               std::pair {byURL.reversed(), "Full URL descending, URL texts made"}}) {
            bool sawSorting = false;
            const TimedRun sort = sortBy(table, descriptor, sawSorting);
            std::printf("sort by %s: %.0f ms to the result shown, longest stall %.1f ms%s\n", name, sort.ms,
                        sort.stallMs, sawSorting ? ", Sorting… shown" : "");
        }
        const ScrollRun sortedScroll = scrollPages(table);
        std::printf("scroll a page, sorted: mean %.1f ms, worst %.1f ms, longest stall %.1f ms\n", sortedScroll.meanMs,
                    sortedScroll.worstMs, sortedScroll.stallMs);
        const Given bytes = tableBytesPerFlow(table, count + more.size());
        std::printf("the table, sorted by Full URL: %.0f bytes of RSS, %.0f of heap per flow\n", bytes.rss, bytes.heap);
        freeMemory(table);
    }
    {
        Table table = makeTable();
        table.view().setSortDescriptor(byURL);
        const FillRun sorted = fill(table, flows);
        printFill("sorted by Full URL", sorted);
        if (fillsOnly) {
            freeMemory(table);
            return;
        }
        const TimedRun all = selectAll(table, count);
        std::printf(
            "select all, sorted: %.0f ms, longest stall %.0f ms; the flows handed to the session alone %.0f ms\n",
            all.ms, all.stallMs, all.handoffMs);
        const TrimRun trim = trimOldest(table, count);
        std::printf(
            "trim the oldest tenth, sorted: the table %.0f ms (the whole trim %.0f ms), longest stall %.0f ms\n",
            trim.tableMs, trim.sessionMs, trim.stallMs);
        const Given bytes = tableBytesPerFlow(table, table.rowCount());
        std::printf("the table, filled sorted by Full URL: %.0f bytes of RSS, %.0f of heap per flow\n", bytes.rss,
                    bytes.heap);
        freeMemory(table);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Every large block is mapped apart, whichever thread made it: freed, it
    // leaves the resident memory and the heap counts, so the readings add up.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    TimedApplication app(argc, argv);
    timedApp = &app;
    platform::UserDefaults::standard().replaceBackend(std::make_unique<platform::InMemorySettingsBackend>());
    Keys::tableFontSize().set(FontSize(FontSize::rangeLowerBound)); // the shortest rows
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--rows="))
            visibleRowCount = std::stoi(argument.substr(7));
        else
            counts.push_back(std::stoul(argument));
    }
    if (counts.empty())
        counts = {100'000, 1'000'000};
    for (const size_t count : counts)
        benchmark(count);
    return 0;
}
