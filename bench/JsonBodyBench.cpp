// A 10 MB JSON response shown in the "Text" tab (the code editor, pretty
// printed) and in the "JSON" tab (the tree), each in a window of 1000 x 700
// on the current platform, then the tree scrolled to its end (the next
// batch of rows) and its root selected (its whole text in the value pane):
// the time from the click until the tab has shown
// it (the text was built, and the editor page holds it and answered; the
// outline has its first rows laid out), the longest hold-up of the event
// loop meanwhile (ticks of a 5 ms timer), and the memory it took: the
// program's resident set and that of the web engine's processes.
// Arguments: the body's size in MB (10).
#include "core/flows/Message.h"
#include "http/MessageFactory.h"
#include "editor/EditorCall.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspectors/MessageTextInspector.h"
#include "inspector_views/MessageContentRules.h"
#include "inspectors/structured/StructuredInspector.h"
#include "inspectors/structured/StructuredTextInspector.h"
#include "inspectors/structured/StructuredValueInspector.h"
#include "StallMeter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTimer>
#include <QScrollBar>
#include <QTreeView>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::shared_ptr<vardun::Response> jsonResponse(size_t megabytes)
{
    std::string body = "[";
    for (int i = 0; body.size() < megabytes * 1000 * 1000; ++i) {
        body += (i ? ",\n" : "") + std::string("{\"id\":") + std::to_string(i) + ",\"name\":\"item " + std::to_string(i)
                + "\",\"tags\":[\"alpha\",\"beta\"]," + "\"price\":" + std::to_string(i % 997)
                + ".25,\"active\":" + (i % 2 ? "true" : "false") + ",\"owner\":{\"id\":" + std::to_string(i * 7)
                + ",\"email\":\"user" + std::to_string(i) + "@example.test\"}}";
    }
    body += "]";
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                             + std::to_string(body.size()) + "\r\n\r\n" + body;
    auto message = ostra::http::parseMessage(ostra::http::Message::Kind::response, wire).message;
    auto response = std::make_shared<vardun::Response>(ostra::http::makeMessageHandle(message));
    response->body().setFinalized();
    return response;
}

// Resident kilobytes of a process.
long residentKB(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// The program's and its web engine processes' (its descendants')
// resident kilobytes.
std::pair<long, long> memoryKB()
{
    QHash<QString, QString> parents;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        parents.insert(pid, QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2).split(' ').value(1)));
    }
    const QString self = QString::number(::getpid());
    long descendants = 0;
    for (auto it = parents.begin(); it != parents.end(); ++it) {
        for (QString at = it.value(); !at.isEmpty() && at != QLatin1String("0"); at = parents.value(at)) {
            if (at == self) {
                descendants += residentKB(it.key());
                break;
            }
        }
    }
    return {residentKB(self), descendants};
}

struct Result {
    double shownMs = 0;
    double inspectMs = 0; // inside the click (waits for the page included)
    double longestStallMs = 0;
    long programKB = 0;
    long engineKB = 0;
};

template <class Action, class Done>
Result measureAction(Action action, Done done)
{
    const auto before = memoryKB();
    QElapsedTimer clock;
    benchsupport::StallMeter stalls(5);
    bool inspected = false;
    double inspectMs = 0;
    clock.start();
    stalls.start();
    QTimer::singleShot(0, [&] {
        QElapsedTimer inspecting;
        inspecting.start();
        action();
        inspectMs = double(inspecting.nsecsElapsed()) / 1e6;
        inspected = true;
    });
    while (!inspected || !done())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Result result;
    result.shownMs = double(clock.nsecsElapsed()) / 1e6;
    result.inspectMs = inspectMs;
    // A little more loop, so a hold-up right after the showing counts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    result.longestStallMs = stalls.stop();
    const auto after = memoryKB();
    result.programKB = after.first - before.first;
    result.engineKB = after.second - before.second;
    return result;
}

template <class Inspector, class Done>
Result measure(Inspector& inspector, const std::shared_ptr<vardun::Response>& response, Done done)
{
    return measureAction([&] { inspector.inspect(response); }, done);
}

void print(const char* what, const Result& result)
{
    std::printf("%-28s shown %6.0f ms (in the click %6.0f ms)   longest stall %5.0f ms   memory +%4ld MB (program) "
                "+%4ld MB (web engine)\n",
                what, result.shownMs, result.inspectMs, result.longestStallMs, result.programKB / 1024,
                result.engineKB / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    if (::geteuid() == 0)
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 10;
    const auto response = jsonResponse(megabytes);
    std::printf("body: %.1f MB of JSON\n", double(response->body().length()) / 1e6);
    {
        QElapsedTimer parsing;
        parsing.start();
        const auto root = jsonResponse(megabytes)->body().asJSON();
        std::printf("%-28s %8.0f ms (%lld entries)\n", "Body::asJSON() alone", double(parsing.nsecsElapsed()) / 1e6,
                    static_cast<long long>(root ? root->childCount() : 0));
        // The text tab's steps on the main thread, alone.
        QElapsedTimer step;
        step.start();
        const auto formatted = response->body().formattedWebStringResult(vardun::ResourceType::json,
                                                                         vardun::viewerTextFormattingOptions());
        const double formatMs = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        const QString text = formatted ? formatted->webString.toQString() : QString();
        const double convertMs = double(step.nsecsElapsed()) / 1e6;
        step.restart();
        const QString script = vardun::EditorCall::SetText(text, QStringLiteral("json"), {}, false).script();
        const double scriptMs = double(step.nsecsElapsed()) / 1e6;
        std::printf("%-28s %8.0f ms format, %.0f ms to QString, %.0f ms script (%.1f MB)\n", "Text steps alone",
                    formatMs, convertMs, scriptMs, double(script.size()) / 1e6);
    }

    {
        QWidget window;
        window.resize(1000, 700);
        vardun::ConsoleAlertPresenter alerts;
        auto text = vardun::MessageTextInspector::make({}, alerts);
        text->setParent(&window);
        text->setGeometry(0, 0, 1000, 700);
        window.show();
        QApplication::processEvents();
        // The page loaded beforehand, as it is once any text was shown.
        text->inspect(jsonResponse(1));
        while (text->isBuildingText())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Built off the main thread, then handed to the page (whose answer
        // the handing waits for).
        const auto shown = [&] { return !text->isBuildingText() && !text->shownText().isEmpty(); };
        print("Text tab (first body)", measure(*text, response, shown));
        print("Text tab (again)", measure(*text, response, shown));
    }
    {
        QWidget window;
        window.resize(1000, 700);
        vardun::ConsoleAlertPresenter alerts;
        auto tree = vardun::StructuredInspector::make({}, alerts);
        tree->setParent(&window);
        tree->setGeometry(0, 0, 1000, 700);
        window.show();
        QApplication::processEvents();
        print("JSON tab", measure(*tree, response, [&] {
                  return tree->currentTab() == vardun::StructuredInspector::Tab::original
                         && tree->originalNodeViewController()->outlineView()->indexAt(QPoint(5, 5)).isValid();
              }));
        // The outline scrolled to its end: the array's next batch of rows.
        vardun::StructuredNodeViewController* outline = tree->originalNodeViewController();
        const QModelIndex top = outline->model()->index(0, 0);
        const int rows = outline->model()->rowCount(top);
        print("JSON tab, next rows", measureAction(
                                         [&] {
                                             QScrollBar* bar = outline->outlineView()->verticalScrollBar();
                                             bar->setValue(bar->maximum());
                                         },
                                         [&] { return outline->model()->rowCount(top) > rows; }));
        // The root selected: the whole document pretty-printed (off the
        // main thread) into the value pane, whose page loads first.
        vardun::StructuredTextInspector* pane = tree->valueInspector()->textInspector();
        const auto root = tree->nodeState().originalRootNode;
        print("JSON tab, root selected", measureAction([&] { tree->originalNodeViewController()->reveal(root); },
                                                       [&] {
                                                           return pane->node() == root && !pane->isBuildingText()
                                                                  && pane->editorController().isRemoteEdtiorLoaded();
                                                       }));
    }
    return 0;
}
