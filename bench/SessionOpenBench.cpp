// Opening a session archive of 100,000 small flows in the application, on
// the offscreen platform: how long the event loop is held up at a time
// (the longest gap between ticks of a 5 ms timer) from the Open command until
// the window has shown its rows, and how long the whole opening takes.
#include "sessions/SessionManager.h"
#include "app/AppDelegate.h"
#include "archive/Archive.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/utils/Scheduler.h"
#include "foundation/utils/Subject.h"
#include "ArchiveFlows.h"
#include "session_window/SessionFlowsModel.h"
#include "session_window/SessionWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 100'000;
    const std::string path = (std::filesystem::temp_directory_path()
                              / ("vardun-open-bench-" + std::to_string(getpid()) + ".vardun"))
                                 .string();
    {
        std::vector<std::shared_ptr<ostra::flow::Flow>> owned;
        std::vector<const ostra::flow::Flow*> flows;
        for (size_t i = 0; i < count; ++i) {
            owned.push_back(benchflows::makeFlow(i, 200));
            flows.push_back(owned.back().get());
        }
        ostra::archive::exportArchive(path, flows, std::nullopt);
    }

    vardun::PassthroughSubject<vardun::FlowEvent> events;
    vardun::SessionManager sessions(events.publisher(), vardun::CustomScheduler::main());
    vardun::ConsoleAlertPresenter alerts;
    const vardun::SessionWindowServices windowServices {alerts};
    vardun::AppDelegate delegate(sessions, windowServices);

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    qint64 shownAt = -1;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        const auto& windows = delegate.sessionWindowManager().windowControllers();
        if (shownAt < 0 && !windows.empty() && windows.front()->flowsModel()->rowCount() == static_cast<int>(count))
            shownAt = now;
        // Two more seconds with the window up, as a user would scroll it.
        if (shownAt >= 0 && now - shownAt > 2000)
            app.quit();
        if (now > 120'000)
            app.quit();
    });
    clock.start();
    ticker.start();
    QTimer::singleShot(
        0, [&] { delegate.documents().openSessionArchive(QString::fromStdString(path), nullptr, nullptr); });
    app.exec();
    std::filesystem::remove(path);
    std::printf("flows %zu\nwindow with every row after %lld ms\nlongest event-loop stall %lld ms\n", count,
                static_cast<long long>(shownAt), static_cast<long long>(longestGap));
    return shownAt < 0 ? 1 : 0;
}
