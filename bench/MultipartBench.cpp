// The multipart tab showing a hostile body of many small parts (10,000 and
// 3,000 by default; arguments set other counts), on the offscreen platform in
// a window of 1000 x 700: the time until the first cards are on screen, until
// every part has its card, and the longest hold-up of the event loop from the
// click that shows the body until then (the gap between ticks of a 5 ms
// timer, the showing itself included). Then the window narrowed to 700
// with every card made: each card's text is laid out again for the new
// width: the time of that change's own turn, until every card is laid out
// for the new width, and the longest hold-up meanwhile.
#include "core/flows/Message.h"
#include "http/MessageFactory.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/MultipartInspector.h"
#include "inspector_views/MultipartView.h"
#include "StallMeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vardun::MultipartView;

std::shared_ptr<vardun::Request> multipartRequest(int parts)
{
    std::string body;
    for (int i = 0; i < parts; ++i)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i)
                + "\"\r\n\r\nvalue of field " + std::to_string(i) + "\r\n";
    body += "--XyZ--\r\n";
    const std::string wire = "POST /upload HTTP/1.1\r\nHost: example.test\r\n"
                             "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: "
                             + std::to_string(body.size()) + "\r\n\r\n" + body;
    auto message = ostra::http::parseMessage(ostra::http::Message::Kind::request, wire).message;
    auto request = std::make_shared<vardun::Request>(ostra::http::makeMessageHandle(message));
    request->body().setFinalized();
    return request;
}

struct Shown {
    double inspectMs = 0; // the parse and the first cards, in the click
    double firstCardsMs = -1;
    double allCardsMs = -1;
    double longestStallMs = 0;
    double resizeMs = 0; // the width change's own turn
    double relaidMs = 0; // until every card is laid out for it
    double resizeStallMs = 0;
    size_t firstCards = 0;
};

Shown show(int parts)
{
    vardun::ConsoleAlertPresenter alerts;
    QWidget window;
    window.resize(1000, 700);
    auto inspector = vardun::MultipartInspector::make({}, alerts);
    inspector->setParent(&window);
    inspector->setGeometry(0, 0, 1000, 700);
    window.show();
    QApplication::processEvents();
    const auto request = multipartRequest(parts);

    QElapsedTimer clock;
    benchsupport::StallMeter stalls(5);
    Shown shown;
    bool inspected = false;
    clock.start();
    stalls.start();
    QTimer::singleShot(0, [&] {
        QElapsedTimer inspecting;
        inspecting.start();
        inspector->inspect(request);
        shown.inspectMs = double(inspecting.nsecsElapsed()) / 1e6;
        inspected = true;
    });
    const auto ms = [&] { return double(clock.nsecsElapsed()) / 1e6; };
    while (true) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        MultipartView* view = inspector->multipartView();
        if (!inspected || !view)
            continue;
        if (shown.firstCardsMs < 0 && !view->cards().empty() && view->cards().front()->isVisible()
            && view->cards().front()->height() > 0) {
            shown.firstCardsMs = ms();
            shown.firstCards = view->cards().size();
        }
        if (shown.firstCardsMs >= 0 && view->isComplete()) {
            // Until the last batch is laid out.
            QApplication::processEvents();
            shown.allCardsMs = ms();
            break;
        }
    }
    shown.longestStallMs = stalls.stop();

    // From the middle of the cards, as a reader would be.
    MultipartView* view = inspector->multipartView();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    QElapsedTimer resize;
    benchsupport::StallMeter resizeStalls(5);
    resizeStalls.start();
    resize.start();
    window.resize(700, 700);
    inspector->setGeometry(0, 0, 700, 700);
    QApplication::processEvents();
    shown.resizeMs = double(resize.nsecsElapsed()) / 1e6;
    while (view->staleColumnCount() > 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QApplication::processEvents();
    shown.relaidMs = double(resize.nsecsElapsed()) / 1e6;
    shown.resizeStallMs = resizeStalls.stop();
    inspector->reset();
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::stoi(argv[i]));
    if (counts.empty())
        counts = {10'000, 3'000};
    std::printf("%8s %12s %18s %14s %20s %12s %16s %14s\n", "parts", "inspect (ms)", "first cards (ms)",
                "all cards (ms)", "longest stall (ms)", "resize (ms)", "all relaid (ms)", "resize stall");
    for (const int parts : counts) {
        const Shown shown = show(parts);
        std::printf("%8d %12.1f %11.1f (%3zu) %14.0f %20.1f %12.0f %16.0f %14.1f\n", parts, shown.inspectMs,
                    shown.firstCardsMs, shown.firstCards, shown.allCardsMs, shown.longestStallMs, shown.resizeMs,
                    shown.relaidMs, shown.resizeStallMs);
    }
    return 0;
}
