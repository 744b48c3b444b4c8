// The WebSocket message list with 1,000,000 messages of one flow (arguments
// set another count), on the offscreen platform in a window of 900 x 700:
//   - live: the messages arriving as the poller delivers them, in batches of
//     1,000 every turn of the event loop (a fast stream catching up);
//   - opening: the flow inspected with all its messages already recorded
//     (the poller hands them out in bounded batches, one a turn);
//   - filtering by direction, by a text (engine regular expression over every
//     text payload), hiding ping and pong, and back to no filter;
//   - sorting by size, the reverse, back to arrival order;
//   - scrolling: to the end, then 50 pages up, each page painted.
// For each: the time and the longest hold-up of the event loop (StallMeter,
// 1 ms ticks); the resident memory after the messages are recorded in the
// engine and after the list holds them.
#include "StallMeter.h"
#include "core/flows/Flow.h"
#include "core/flows/Message.h"
#include "core/flows/WebSocketMessage.h"
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "inspectors/streaming/WebSocketMessageListController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

using namespace vardun;

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

struct Recorded {
    std::shared_ptr<ostra::flow::Flow> engine;
    std::shared_ptr<Flow> flow;
};

Recorded recordConversation(int count)
{
    const std::string wire = "GET /feed HTTP/1.1\r\nHost: example.test\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    auto request = ostra::http::parseMessage(ostra::http::Message::Kind::request, wire).message;
    auto engine = std::make_shared<ostra::flow::Flow>(ostra::flow::ClientInfo {});
    engine->setRequest(request);
    auto flow = std::make_shared<Flow>(new ostra_flow {engine});
    flow->setRequest(std::make_shared<Request>(ostra::http::makeMessageHandle(request)));
    auto log = engine->ensureWebSocket();
    for (int i = 0; i < count; ++i) {
        ostra::flow::WebSocketFrame frame;
        const int kind = i % 10;
        frame.direction = i % 2 ? ostra::flow::WebSocketDirection::inbound : ostra::flow::WebSocketDirection::outbound;
        frame.timeMillis = 1'700'000'000'000 + static_cast<uint64_t>(i) * 7;
        if (kind == 9) {
            frame.type = i % 20 == 9 ? ostra::flow::WebSocketFrameType::ping : ostra::flow::WebSocketFrameType::pong;
            frame.payload = std::make_shared<const std::string>();
        } else if (kind == 8) {
            frame.type = ostra::flow::WebSocketFrameType::binary;
            frame.payload = std::make_shared<const std::string>(std::string(16 + i % 50, '\x01'));
        } else {
            frame.type = ostra::flow::WebSocketFrameType::text;
            std::string text = R"({"seq":)" + std::to_string(i) + R"(,"event":"tick","price":)"
                               + std::to_string(1000 + i % 977) + (i % 1000 == 3 ? R"(,"note":"needle"})" : "}");
            frame.payload = std::make_shared<const std::string>(std::move(text));
        }
        log->append(std::move(frame));
    }
    return {engine, flow};
}

struct Measured {
    double ms = 0;
    double stallMs = 0;
};

// Runs `work` from a turn of the event loop and spins until `done`.
Measured measure(
    const std::function<void()>& work, const std::function<bool()>& done = [] { return true; })
{
    benchsupport::StallMeter meter(1);
    QElapsedTimer clock;
    meter.start();
    clock.start();
    bool started = false;
    QTimer::singleShot(0, [&] {
        work();
        started = true;
    });
    while (!started || !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // One more turn so the paint that follows the work counts.
    QCoreApplication::processEvents();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return {ms, meter.stop()};
}

void report(const char* what, const Measured& m, int rows)
{
    std::printf("%-44s %9.1f ms   longest stall %7.1f ms   rows %d\n", what, m.ms, m.stallMs, rows);
}

// Measures first, then counts the rows.
template <class Rows>
void run(const char* what, const std::function<void()>& work, const Rows& rows)
{
    const Measured m = measure(work);
    report(what, m, rows());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1'000'000;

    const double baseMiB = residentMiB();
    const Recorded recorded = recordConversation(count);
    const double engineMiB = residentMiB();
    std::printf("%d messages recorded in the engine: %.0f MiB resident (+%.0f)\n", count, engineMiB,
                engineMiB - baseMiB);

    WebSocketMessageListController controller;
    controller.resize(900, 700);
    controller.show();
    QCoreApplication::processEvents();
    const auto rows = [&] { return controller.tableModel()->rowCount(); };

    // Opening: the poller hands out every message in bounded batches: the
    // whole (poll, list, table) until the list holds all, then the
    // poller's batches alone.
    const Measured open = measure(
        [&] {
            controller.setMessagePoller(recorded.flow->webSocketMessagePoller());
            controller.messagePollerDidChange();
        },
        [&] { return rows() >= count; });
    report("opening the flow (batches until all listed)", open, rows());
    const double listMiB = residentMiB();
    std::printf("list holding them: %.0f MiB resident (+%.0f over the engine's)\n", listMiB, listMiB - engineMiB);
    // Every batch the poller hands out, in order (also for the live step).
    std::vector<WebSocketMessageBatch> all;
    size_t polled = 0;
    {
        auto poller = recorded.flow->webSocketMessagePoller();
        auto take = poller->messagesPublisher().sink([&](const WebSocketMessageBatch& batch) {
            all.push_back(batch);
            polled += batch.size();
        });
        const Measured alone = measure([&] { poller->startPoll(); },
                                       [&] { return polled >= static_cast<size_t>(count); });
        poller->stopPoll();
        report("the core's poller alone, all batches", alone, static_cast<int>(polled));
    }

    auto parameters = controller.filterParameters();
    run(
        "filter: received only", [&] { parameters->direction = WebSocketMessageDirection::inbound; }, rows);
    run(
        "filter: + text \"needle\"", [&] { parameters->text = QStringLiteral("needle"); }, rows);
    run(
        "filter: text \"tick\" (matches most)", [&] { parameters->text = QStringLiteral("tick"); }, rows);
    run(
        "filter: regular expression price\":1\\d{3}\\}",
        [&] {
            parameters->useRegularExpression = true;
            parameters->text = QStringLiteral("price\":1\\d{3}\\}");
        },
        rows);
    run(
        "filter: ping and pong hidden, no text",
        [&] {
            parameters->text = QString();
            parameters->useRegularExpression = false;
            parameters->direction = std::nullopt;
            parameters->hidePingPongFrame = true;
        },
        rows);
    run(
        "filter: none", [&] { parameters->hidePingPongFrame = false; }, rows);

    run(
        "sort: size ascending", [&] { controller.tableViewDidClickTableColumn(1, Qt::NoModifier); }, rows);
    run(
        "sort: size descending", [&] { controller.tableViewDidClickTableColumn(1, Qt::NoModifier); }, rows);
    run(
        "sort: time ascending", [&] { controller.tableViewDidClickTableColumn(2, Qt::NoModifier); }, rows);
    run(
        "sort: arrival order", [&] { controller.tableViewDidClickTableColumn(2, Qt::ControlModifier); }, rows);

    auto* table = controller.tableView();
    run(
        "scroll: to the end",
        [&] {
            table->scrollToBottom();
            table->viewport()->repaint();
        },
        rows);
    QElapsedTimer pages;
    pages.start();
    double longestPage = 0;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer one;
        one.start();
        table->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        table->viewport()->repaint();
        longestPage = std::max(longestPage, static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    std::printf("%-44s %9.1f ms   longest page %7.1f ms\n", "scroll: 50 pages up, each painted",
                static_cast<double>(pages.nsecsElapsed()) / 1e6, longestPage);
    run(
        "scroll: to the middle",
        [&] {
            table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
            table->viewport()->repaint();
        },
        rows);
    controller.clear(false);
    // Live: what the poller hands out, 1,000 at a time, one batch a turn.
    if (!all.empty()) {
        size_t batch = 0;
        size_t next = 0; // in all[batch]
        std::function<void()> step = [&] {
            const WebSocketMessageBatch slice = all[batch].slice(next, 1000);
            controller.appendMessages(slice);
            next += slice.size();
            if (next >= all[batch].size()) {
                ++batch;
                next = 0;
            }
            if (batch < all.size())
                QTimer::singleShot(0, step);
        };
        const Measured live = measure(step, [&] { return batch >= all.size(); });
        report("live, batches of 1,000 (following the end)", live, rows());
    }
    return 0;
}
