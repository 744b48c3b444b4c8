// The sidebar's traffic store under a live session of 1,000,000 flows: the
// flows reach the session through the intake in deliveries of 10,000 every
// 20 ms (fifty times a busy proxy's pace), and the sidebar collects them
// every 800 ms and ingests them in slices. Reports the longest hold-up of
// the event loop, the longest delivery, the time from the last flow to a
// complete sidebar (in collections), and the time until the flows of one
// host and of one application are shown after such a row is selected.
#include "StallMeter.h"
#include "core/flows/Flow.h"
#include "core/flows/FlowEvent.h"
#include "core/flows/Message.h"
#include "flow/Flow.h"
#include "foundation/utils/Scheduler.h"
#include "http/MessageFactory.h"
#include "sessions/BuiltinSessionFlowFilters.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"
#include "sidebar/model/SidebarLibrary.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "sidebar/model/SidebarTrafficFeed.h"
#include "sidebar/model/SidebarTrafficStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace vardun;
using Clock = std::chrono::steady_clock;
using Kind = ostra::http::Message::Kind;

constexpr size_t kApplications = 300;
constexpr size_t kClients = 40;
constexpr size_t kRootHosts = 4'000;
constexpr size_t kHostsPerRoot = 5;
constexpr size_t kPerDelivery = 10'000;
constexpr auto kDeliveryInterval = std::chrono::milliseconds(20);

double millisSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The main thread's processor time, in milliseconds.
double threadCPUMillis()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Flow n: every fifth from one of 40 remote clients, to any of 20,000
// hosts; the others from one of 300 applications on this machine (every
// tenth a system process), each talking to 20 hosts of its own. The hosts
// lie under 4,000 domains, every fiftieth an IP literal; every hundredth
// flow is starred.
std::shared_ptr<Flow> makeFlow(size_t n)
{
    ostra::flow::ClientInfo client;
    const size_t app = n * 7 % kApplications;
    size_t hostIndex = 0;
    if (n % 5 == 0) {
        client.isLocal = false;
        client.sourceIp = "10.0.0." + std::to_string(n / 5 % kClients + 1);
        hostIndex = n * 13 % (kRootHosts * kHostsPerRoot);
    } else {
        client.sourceIp = "127.0.0.1";
        client.pid = static_cast<int32_t>(1000 + app);
        client.processName = "app" + std::to_string(app);
        client.processPath = (app % 10 == 0 ? "/usr/libexec/" : "/opt/app" + std::to_string(app) + "/bin/")
                             + *client.processName;
        hostIndex = (app * 997 + n / kApplications % 20 * 101) % (kRootHosts * kHostsPerRoot);
    }
    client.sourceAddr = client.sourceIp + ":40000";
    const size_t root = hostIndex / kHostsPerRoot;
    const std::string host = root % 50 == 0 ? "192.168." + std::to_string(root / 250) + "." + std::to_string(root % 250)
                                            : "h" + std::to_string(hostIndex % kHostsPerRoot) + ".domain"
                                                  + std::to_string(root) + ".example";
    const std::string wire = "GET http://" + host + "/items/" + std::to_string(n) + " HTTP/1.1\r\nHost: " + host
                             + "\r\nAccept: */*\r\n\r\n";
    auto engine = std::make_shared<ostra::flow::Flow>(std::move(client));
    auto request = ostra::http::parseMessage(Kind::request, wire, nullptr, 0).message;
    engine->setRequest(request);
    auto flow = std::make_shared<Flow>(new ostra_flow {engine});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    flow->request()->setCompleted(true);
    flow->setStarred(n % 100 == 0);
    return flow;
}

void spinUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// From the selection to the last flow of the new filters' pass.
double showFlows(Session& session, std::shared_ptr<const SessionFiltering> filter, size_t& shown)
{
    shown = 0;
    auto subscription = session.filteredFlowsPublisher().sink([&](const Session::FilteredFlows& flows) {
        if (flows.second == FlowAdditionAction::replace)
            shown = 0;
        shown += flows.first.size();
    });
    const auto start = Clock::now();
    session.setCustomFilters({std::move(filter)});
    spinUntil([&] { return !session.isRematching(); });
    return millisSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1'000'000;

    PassthroughSubject<FlowEvent> silent;
    SessionManager manager(silent.publisher(), CustomScheduler::main());
    auto session = manager.newSession();

    SidebarLibrary library;
    SidebarCategories categories;
    SidebarTrafficStore store(library, categories, [] { return SidebarPins(); });
    store.resetToPinnedItems();
    // The window's outline model takes a new picture whenever rows were
    // added, right after the slice that added them.
    SidebarOutlineModel outline(library, categories, [] { return SidebarPins(); });
    int reloads = 0;
    double longestReload = 0;
    double longestReloadCPU = 0;
    SidebarTrafficFeed feed(store, CustomScheduler::main(), [&] {
        ++reloads;
        const auto t = Clock::now();
        const double cpu = threadCPUMillis();
        outline.reload();
        longestReload = std::max(longestReload, millisSince(t));
        longestReloadCPU = std::max(longestReloadCPU, threadCPUMillis() - cpu);
    });
    feed.follow(session->newFlowsPublisher());

    auto start = Clock::now();
    std::vector<std::vector<FlowEvent>> deliveries;
    for (size_t first = 0; first < total; first += kPerDelivery) {
        std::vector<FlowEvent> delivery;
        for (size_t n = first; n < std::min(total, first + kPerDelivery); ++n)
            delivery.push_back(FlowEvent::newRequest(makeFlow(n)));
        deliveries.push_back(std::move(delivery));
    }
    std::printf("flows: %zu made in %.1f s\n", total, millisSince(start) / 1000);

    benchsupport::StallMeter stalls;
    stalls.start();
    double longestDelivery = 0;
    size_t next = 0;
    QTimer deliverer;
    deliverer.setTimerType(Qt::PreciseTimer);
    deliverer.setInterval(kDeliveryInterval);
    QObject::connect(&deliverer, &QTimer::timeout, [&] {
        if (next == deliveries.size())
            return;
        const auto t = Clock::now();
        manager.applyFlowEvents(deliveries[next]);
        deliveries[next].clear();
        ++next;
        longestDelivery = std::max(longestDelivery, millisSince(t));
    });
    start = Clock::now();
    deliverer.start();
    spinUntil([&] { return next == deliveries.size(); });
    deliverer.stop();
    const double arrival = millisSince(start);
    const auto lastFlow = Clock::now();
    spinUntil([&] { return feed.isIdle(); });
    const double settled = millisSince(lastFlow);
    const double stall = stalls.stop();

    size_t hostRows = store.categories().hosts->items().size();
    std::printf("arrival: %zu flows in %.1f s; sidebar complete %.0f ms after the last flow (%.2f collections of "
                "%lld ms); %d outline reloads\n",
                session->allFlows().size(), arrival / 1000, settled,
                settled / SidebarTrafficFeed::kCollectionInterval.count(),
                static_cast<long long>(SidebarTrafficFeed::kCollectionInterval.count()), reloads);
    std::printf("rows: %zu applications (with the System row), %zu clients, %zu root hosts, %zu starred root hosts\n",
                store.categories().applications->items().size(), store.categories().clients->items().size(), hostRows,
                library.starredItem()->subitems().size());
    const auto& slices = feed.statistics();
    std::printf("event loop: longest stall %.1f ms (the intake's longest delivery of %zu flows %.1f ms)\n", stall,
                kPerDelivery, longestDelivery);
    std::printf("feed: %zu flows in %zu slices, busy %.0f ms (%.2f us per flow), longest slice %.1f ms\n", slices.flows,
                slices.slices, std::chrono::duration<double, std::milli>(slices.total).count(),
                std::chrono::duration<double, std::micro>(slices.total).count() / static_cast<double>(slices.flows),
                std::chrono::duration<double, std::milli>(slices.longest).count());
    std::printf("feed, processor time: %.0f ms (%.2f us per flow), longest slice %.1f ms\n",
                std::chrono::duration<double, std::milli>(slices.totalCPU).count(),
                std::chrono::duration<double, std::micro>(slices.totalCPU).count() / static_cast<double>(slices.flows),
                std::chrono::duration<double, std::milli>(slices.longestCPU).count());
    std::printf("outline: %d reloads, longest %.1f ms (processor %.1f ms), %d rows at the top of the categories\n",
                reloads, longestReload, longestReloadCPU, outline.rowCount(outline.index(outline.rowCount() - 1, 0)));

    // Selecting rows: a host, then an application.
    size_t shown = 0;
    const double hostMs = showFlows(*session, std::make_shared<ByRootHost>(QStringLiteral("domain7.example")), shown);
    std::printf("select the host domain7.example: %zu flows shown in %.0f ms\n", shown, hostMs);
    const double hostCPU = threadCPUMillis();
    showFlows(*session, std::make_shared<ByRootHost>(QStringLiteral("domain8.example")), shown);
    std::printf("select the host domain8.example: main thread's processor time %.0f ms\n", threadCPUMillis() - hostCPU);
    const double appMs = showFlows(
        *session,
        std::make_shared<ByApplication>(Application(QStringLiteral("app7"), QStringLiteral("/opt/app7/bin/app7"))),
        shown);
    std::printf("select the application app7: %zu flows shown in %.0f ms\n", shown, appMs);
    return 0;
}
