// The flow list's model at 100,000 and 1,000,000 flows (or the counts given
// as arguments): appending in batches of 2,000 flows (what a busy proxy's
// 200 ms deliveries bring), sorting by Full URL and by Total Payload Size at
// once and through FlowListSorter (its longest hold-up of the event loop,
// measured as the longest gap between ticks of a 1 ms timer, and its total
// time), and the memory the list and the kept sort keys add per flow, apart
// from what the flows themselves cost.
#include "FlowListBenchSupport.h"
#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowListSorter.h"
#include "flow_list/model/FlowSortKeys.h"
#include "flow_list/model/FlowSorting.h"

#include <QCoreApplication>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace vardun;
using namespace flowlistbench;
using FlowPtr = std::shared_ptr<Flow>;

constexpr size_t kBatch = 2'000;

struct SortRun {
    double totalMs = 0;
    double longestStallMs = 0;
};

// One request through the sorter, from sort() to its result.
SortRun sortThroughSorter(FlowListSorter& sorter, const FlowSortDescriptor& descriptor)
{
    bool done = false;
    auto subscription = sorter.results().sink([&](const FlowSortResult&) { done = true; });
    StallMeter meter;
    meter.start();
    const auto start = Clock::now();
    sorter.sort(descriptor);
    spinUntil([&] { return done; });
    return {millisSince(start), meter.stop()};
}

void benchmark(size_t count)
{
    std::printf("\n== %zu flows ==\n", count);
    malloc_trim(0);
    const size_t heapBefore = heapInUse(), rssBefore = residentBytes();
    auto start = Clock::now();
    std::vector<FlowPtr> flows;
    flows.reserve(count);
    for (size_t i = 0; i < count; ++i)
        flows.push_back(makeFlow(i));
    const double makeMs = millisSince(start);
    malloc_trim(0);
    std::printf("the flows themselves: %.1f s to make, %.0f bytes of heap and %.0f bytes of RSS each\n", makeMs / 1000,
                static_cast<double>(heapInUse() - heapBefore) / static_cast<double>(count),
                static_cast<double>(residentBytes() - rssBefore) / static_cast<double>(count));

    // Appending, arrival order, as the controller does per delivery.
    const size_t heapFlows = heapInUse();
    FlowList list;
    double appendWorst = 0, appendTotal = 0;
    for (size_t first = 0; first < count; first += kBatch) {
        const std::vector<FlowPtr> batch(flows.begin() + static_cast<ptrdiff_t>(first),
                                         flows.begin() + static_cast<ptrdiff_t>(std::min(first + kBatch, count)));
        start = Clock::now();
        list.append(batch);
        list.sort(std::nullopt);
        const double ms = millisSince(start);
        appendWorst = std::max(appendWorst, ms);
        appendTotal += ms;
    }
    const size_t listBytes = heapInUse() - heapFlows;
    std::printf("append in batches of %zu, arrival order: mean %.2f ms, worst %.2f ms per batch\n", kBatch,
                appendTotal / static_cast<double>((count + kBatch - 1) / kBatch), appendWorst);
    std::printf("FlowList: %.1f bytes per flow\n", static_cast<double>(listBytes) / static_cast<double>(count));

    const FlowSortDescriptor byURL(FlowListColumn::Case::url, true);
    const FlowSortDescriptor bySize(FlowListColumn::Case::totalSize, false);
    for (const auto& descriptor : {byURL, bySize}) {
        const std::string name = descriptor.key().toStdString();
        // At once, on the calling thread: the key reading, then the ordering.
        // The first reading also fills the flow model's own caches (a URL's
        // wrapper and text are made on first use and kept by the flow).
        const size_t heapBeforeKeys = heapInUse();
        start = Clock::now();
        const FlowSortKeyReader reader(descriptor.column());
        FlowSortKeys keys(reader.kind());
        keys.reserve(count);
        const auto& all = list.allFlows();
        for (size_t i = 0; i < all.size(); i += 64) { // as the sorter reads: 64 at a time, asked for first
            const size_t end = std::min(all.size(), i + 64);
            reader.prefetch(all.data() + i, end - i);
            for (size_t k = i; k < end; ++k)
                reader.read(*all[k], keys);
        }
        const double readMs = millisSince(start);
        const double cachedByFlows = static_cast<double>(heapInUse() - heapBeforeKeys - keys.heapBytes())
                                     / static_cast<double>(count);
        start = Clock::now();
        const auto order = orderFlowSortKeys(keys, descriptor.ascending());
        const double orderMs = millisSince(start);
        start = Clock::now();
        const auto whole = sortedFlowIndexes(list.allFlows(), descriptor.column(), descriptor.ascending());
        const double wholeMs = millisSince(start);
        std::printf("%s, at once: %.0f ms; first reading of the keys %.0f ms (the flows cached %.0f bytes each), "
                    "ordering %.0f ms\n",
                    name.c_str(), wholeMs, readMs, cachedByFlows, orderMs);

        // Through the sorter: cold (no kept keys), then after one more
        // delivery (kept keys; the new flows are read).
        FlowListSorter sorter(list);
        const SortRun cold = sortThroughSorter(sorter, descriptor);
        const size_t keptBytes = sorter.keptKeyBytes();
        std::printf("%s, sorter, cold: %.0f ms, longest event-loop stall %.1f ms; kept keys %.1f bytes per flow\n",
                    name.c_str(), cold.totalMs, cold.longestStallMs,
                    static_cast<double>(keptBytes) / static_cast<double>(count));
        std::vector<FlowPtr> more;
        for (size_t i = 0; i < kBatch; ++i)
            more.push_back(makeFlow(count + i));
        list.append(more);
        const SortRun warm = sortThroughSorter(sorter, descriptor);
        std::printf("%s, sorter, after a delivery of %zu: %.0f ms, longest event-loop stall %.1f ms\n", name.c_str(),
                    kBatch, warm.totalMs, warm.longestStallMs);
        list.removeRows(makeRowSet([&] {
            std::vector<int> rows(kBatch);
            std::iota(rows.begin(), rows.end(), static_cast<int>(count));
            return rows;
        }()));
        if (order->size() != count || whole != *order)
            std::printf("MISMATCH between the two ways of sorting\n");
    }

    // Live: deliveries every 20 ms (ten times the intake's pace) with the
    // list sorted by Full URL, as the controller would run it.
    FlowList live;
    FlowListSorter sorter(live);
    size_t delivered = 0, results = 0;
    auto subscription = sorter.results().sink([&](const FlowSortResult& result) {
        live.setOrder(result.order);
        ++results;
    });
    double deliveryWorst = 0;
    QTimer deliveries;
    deliveries.setInterval(20);
    QObject::connect(&deliveries, &QTimer::timeout, [&] {
        const auto begin = Clock::now();
        const size_t end = std::min(delivered + kBatch, count);
        live.append({flows.begin() + static_cast<ptrdiff_t>(delivered), flows.begin() + static_cast<ptrdiff_t>(end)});
        delivered = end;
        sorter.sort(byURL);
        deliveryWorst = std::max(deliveryWorst, millisSince(begin));
        if (delivered == count)
            deliveries.stop();
    });
    StallMeter meter;
    meter.start();
    start = Clock::now();
    deliveries.start();
    spinUntil([&] { return delivered == count && !sorter.isSorting(); });
    const double liveMs = millisSince(start);
    std::printf("live, sorted by Full URL, a delivery of %zu every 20 ms: %zu results, all in after %.1f s; worst "
                "delivery %.1f ms, longest event-loop stall %.1f ms\n",
                kBatch, results, liveMs / 1000, deliveryWorst, meter.stop());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::stoul(argv[i]));
    if (counts.empty())
        counts = {100'000, 1'000'000};
    for (const size_t count : counts)
        benchmark(count);
    return 0;
}
