// The search bar's filters at 1,000,000 flows (or the count given as the
// first argument): queries applied as if typed, one character at a time,
// each through a real Session into the flow list's model. Per query: the
// time from a keystroke's query to the list holding its result (worst and
// last keystroke), and the longest hold-up of the event loop over the
// whole typing (a 1 ms timer's longest gap).
#include "FlowListBenchSupport.h"
#include "sessions/Session.h"
#include "core/text/QuickQuery.h"
#include "filtering/SearchBarBodySearch.h"
#include "filtering/SearchBarFilterMatcher.h"
#include "flow_list/model/FlowList.h"
#include "foundation/utils/GradualRelease.h"
#include "foundation/utils/Scheduler.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vardun;
using namespace flowlistbench;

struct Typing {
    double listMs = 0;
    double worstMs = 0;
    double lastMs = 0;
    double stallMs = 0;
    size_t shown = 0;
};

// The list's side, as the table model does it: a replace empties it (its
// references let go a slice a turn) and appends, a supplement appends.
class ListFollower {
public:
    explicit ListFollower(Session& session)
    {
        subscription_ = session.filteredFlowsPublisher().sink([this](const Session::FilteredFlows& filtered) {
            const auto start = Clock::now();
            if (filtered.second == FlowAdditionAction::replace)
                replaced_.add(list_.takeAll());
            list_.append(filtered.take());
            ++deliveries_;
            longestApplyMs_ = std::max(longestApplyMs_, millisSince(start));
        });
    }
    size_t deliveries() const { return deliveries_; }
    size_t count() const { return static_cast<size_t>(list_.count()); }
    // References of replaced lists not let go yet.
    size_t heldBack() const { return replaced_.held(); }
    // The longest the list took to take one delivery; read and reset.
    double takeLongestApplyMs() { return std::exchange(longestApplyMs_, 0.0); }

private:
    FlowList list_;
    ReleaseQueue<FlowList::FlowPtr> replaced_ {CustomScheduler::main(), 65'536, FlowList::replacedFlowsReleaseDelay,
                                               FlowList::replacedFlowsHeldAtMost};
    size_t deliveries_ = 0;
    double longestApplyMs_ = 0;
    AnyCancellable subscription_;
};

Typing type(Session& session, ListFollower& list, const std::string& query)
{
    Typing result;
    StallMeter meter;
    meter.start();
    for (size_t length = 1; length <= query.size(); ++length) {
        const QString text = QString::fromStdString(query.substr(0, length));
        const size_t before = list.deliveries();
        const auto start = Clock::now();
        auto matcher = SearchBarFilterMatcher::make(ParsedQuickQuery(text));
        if (matcher && matcher->searchesBodies()) {
            // As the search bar does: the bodies on a thread of their own,
            // then the matcher with their answers.
            std::shared_ptr<const SearchBarFilterMatcher> searched;
            SearchBarBodySearch search(session.snapshotFlows(), matcher, CustomScheduler::main(), {},
                                       [&](std::shared_ptr<const SearchBarFilterMatcher> m) { searched = m; });
            spinUntil([&] { return searched != nullptr; });
            matcher = searched;
        }
        session.setSearchBarFilter(std::move(matcher));
        spinUntil([&] { return list.deliveries() > before && !session.isRematching(); });
        const double ms = millisSince(start);
        if (std::getenv("BENCH_KEYS"))
            std::printf("  %-24s %6.0f ms, %zu shown\n", text.toStdString().c_str(), ms, list.count());
        result.worstMs = std::max(result.worstMs, ms);
        result.lastMs = ms;
        // The typing pause between keystrokes lets the loop breathe.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result.stallMs = meter.stop();
    result.listMs = list.takeLongestApplyMs();
    result.shown = list.count();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 1'000'000;
    std::printf("== %zu flows ==\n", count);
    auto start = Clock::now();
    auto session = std::make_shared<Session>(QStringLiteral("bench"), CustomScheduler::main());
    for (size_t i = 0; i < count; ++i)
        session->appendFlow(makeFlow(i));
    std::printf("flows made and admitted: %.1f s\n", millisSince(start) / 1000);
    ListFollower list(*session);
    start = Clock::now();
    session->rematchAllFlows();
    spinUntil([&] { return !session->isRematching(); });
    std::printf("the first pass without a filter: %.0f ms, %zu shown\n", millisSince(start), list.count());

    const std::vector<std::string> queries {
        "items/12345", "#header[accept]:json", "#status=200-299", "#size>300", "#response-body:qwz",
    };
    const std::string only = argc > 2 ? argv[2] : std::string(); // one query alone, for profiles
    for (const auto& query : queries) {
        if (!only.empty() && query != only)
            continue;
        const Typing typing = type(*session, list, query);
        std::printf("%-24s worst keystroke %6.0f ms, last %6.0f ms, longest stall %6.0f ms (the list's longest "
                    "take %4.0f ms), %zu shown\n",
                    query.c_str(), typing.worstMs, typing.lastMs, typing.stallMs, typing.listMs, typing.shown);
        session->setSearchBarFilter(nullptr);
        // The user reads the result before typing the next query: the
        // earlier lists are let go meanwhile, as they would be.
        spinUntil([&] { return !session->isRematching() && list.heldBack() == 0; });
    }
    return 0;
}
