// The session search's result outline with 100,000 matches (10,000 flows
// of 10 matches, under 100 origins and under one) on the offscreen
// platform: the results applied, every origin opened with Expand All, then
// scrolled from top to bottom a page at a time with each page painted; the
// longest Expand All, the longest hold-up of the event loop and the
// longest page.
#include "bench/StallMeter.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "session_search/SessionSearchResultView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace vardun;

std::shared_ptr<const SessionSearchFlowMatchesList> results(size_t flows, size_t matchesPerFlow, size_t origins)
{
    auto out = std::make_shared<SessionSearchFlowMatchesList>();
    out->reserve(flows);
    for (size_t i = 0; i < flows; ++i) {
        ostra::flow::FlowRecord record;
        record.id = ostra::flow::makeUuid();
        ostra::http::MessageParts request;
        request.method = "GET";
        request.url = "https://api" + std::to_string(i % origins) + ".example.com/v1/items/" + std::to_string(i)
                      + "?q=1";
        record.request = ostra::http::buildMessage(std::move(request));
        auto requestMessage = record.request;
        auto flow = std::make_shared<Flow>(new ostra_flow {ostra::flow::Flow::restore(std::move(record))});
        flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(requestMessage)));
        FlowScopeMatches entry {FlowSearchScope::responseBody, {}};
        for (size_t m = 0; m < matchesPerFlow; ++m)
            entry.matches.push_back(
                {QStringLiteral("{\"id\": %1, \"name\": \"needle in item\", \"tags\": [\"alpha\"]}").arg(m), 22, 28});
        out->push_back({flow->flowID(), flow->url(), {entry}, {}});
    }
    return out;
}

// The main thread's own CPU time: on a shared machine a page's wall time is
// mostly other processes' time.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The outline with `flows` flows of `matchesPerFlow` matches under
// `origins` origins: the results applied, every origin opened with all
// below it as Expand All does, then every page scrolled to and painted.
// With `viewsOwn`, QTreeView's own expandRecursively instead, to compare.
void scenario(size_t flows, size_t matchesPerFlow, size_t origins, bool viewsOwn = false)
{
    auto data = results(flows, matchesPerFlow, origins);
    SessionSearchResultViewController view;
    view.resize(1000, 600);
    view.show();
    QApplication::processEvents();

    benchsupport::StallMeter meter(1);
    meter.start();
    QElapsedTimer clock;
    clock.start();
    view.model().applyResults(data);
    // Large results come in slices, a turn each.
    while (view.model().isApplying())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    const double applied = msSince(clock);
    const double applyStall = meter.stop();
    meter.start();
    // Expand All on each origin, as its menu does, each laid out before the
    // next.
    double worstOpen = 0;
    double worstOpenCpu = 0;
    clock.restart();
    auto& model = view.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        QElapsedTimer one;
        one.start();
        const double cpuStart = threadCpuMs();
        if (viewsOwn)
            view.outlineView()->expandRecursively(model.index(row, 0));
        else
            view.outlineView()->setExpandedWithDescendants(model.index(row, 0), true);
        view.outlineView()->viewport()->repaint();
        QApplication::processEvents();
        worstOpen = std::max(worstOpen, msSince(one));
        worstOpenCpu = std::max(worstOpenCpu, threadCpuMs() - cpuStart);
    }
    const double expanded = msSince(clock);
    double worstPage = 0;
    double worstPageCpu = 0;
    int pages = 0;
    QScrollBar* bar = view.outlineView()->verticalScrollBar();
    QElapsedTimer all;
    all.start();
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        QElapsedTimer page;
        page.start();
        const double cpuStart = threadCpuMs();
        bar->setValue(value);
        view.outlineView()->viewport()->repaint();
        QApplication::processEvents();
        worstPage = std::max(worstPage, msSince(page));
        worstPageCpu = std::max(worstPageCpu, threadCpuMs() - cpuStart);
        ++pages;
    }
    const double stall = meter.stop();
    std::printf("%zu flows of %zu matches under %zu origins: %d rows shown after opening all; results applied in "
                "%.1f ms (the loop held at most %.1f ms)\n",
                flows, matchesPerFlow, origins, bar->maximum() + bar->pageStep(), applied, applyStall);
    std::printf("  %s on every origin: %.1f ms in all, the longest %.1f ms (its own CPU time at most %.1f ms)\n",
                viewsOwn ? "QTreeView::expandRecursively" : "Expand All", expanded, worstOpen, worstOpenCpu);
    std::printf("  %d pages scrolled in %.0f ms; longest page %.1f ms (its own CPU time at most %.1f ms); longest "
                "hold-up of the loop %.1f ms\n",
                pages, msSince(all), worstPage, worstPageCpu, stall);
    std::fflush(stdout);
    view.model().applyResults(nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // 100,000 matches under a hundred origins, then all under one (one
    // Expand All opens them all).
    scenario(10'000, 10, 100);
    scenario(10'000, 10, 1);
    scenario(10'000, 10, 1, true);
    return 0;
}
