#include "flow_list/RequestCommandResponder.h"

#include "core/services/HTTPCall.h"
#include "foundation/widgets/MenuItems.h"
#include "hosting/RepeatedRequestManager.h"
#include "hosting/SessionToolbarItems.h"
#include "session_window/SessionWindowController.h"
#include "tests/engine/ProxyTestSupport.h"
#include "tests/flow_list/RequestCommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QToolBar>

#include <gtest/gtest.h>

namespace vardun::testing {
namespace {

const QStringList kAllCommands = {
    QStringLiteral("openRequestInNewWindow:"),
    QStringLiteral("openURLViewer:"),
    QStringLiteral("copyURL:"),
    QStringLiteral("copyRequestNumber:"),
    QStringLiteral("copyAsCurl:"),
    QStringLiteral("copyAsMultilineCurl:"),
    QStringLiteral("copyAsCSV:"),
    QStringLiteral("copyRequestHeaders:"),
    QStringLiteral("copyRequestBody:"),
    QStringLiteral("copyRequest:"),
    QStringLiteral("copyResponseHeaders:"),
    QStringLiteral("copyResponseBody:"),
    QStringLiteral("copyResponse:"),
    QStringLiteral("saveAsCSV:"),
    QStringLiteral("saveAsHAR:"),
    QStringLiteral("saveRequestBody:"),
    QStringLiteral("saveResponseBody:"),
    QStringLiteral("repeatRequest:"),
    QStringLiteral("editRequestInComposer:"),
    QStringLiteral("toggleStarred:"),
    QStringLiteral("deleteRequest:"),
};

// Enabled whenever one row or more is targeted.
const QStringList kAnyRowCommands = {
    QStringLiteral("copyURL:"),       QStringLiteral("copyRequestNumber:"),
    QStringLiteral("copyAsCurl:"),    QStringLiteral("copyAsMultilineCurl:"),
    QStringLiteral("copyAsCSV:"),     QStringLiteral("saveAsCSV:"),
    QStringLiteral("saveAsHAR:"),     QStringLiteral("toggleStarred:"),
    QStringLiteral("deleteRequest:"),
};

const char* const kNotUTF8Log = "Unable to copy body as text because it cannot be decoded as UTF-8.";
const char* const kClipboardLog = "Unable to write text to the clipboard.";

// The rows of every test:
//   0  #12 GET http://example.test/a, 200 "hello"
//   1  #15 GET http://example.test/b, 200 "hello"
//   2  POST http://example.test/form "name=value", no response
//   3  POST http://example.test/bin, request and response bodies not UTF-8
//   4  GET http://example.test/bare (HTTP/1.0) without headers, 204 without headers
//   5  GET ws://example.test/socket, 101
class RequestCommandResponderTest : public RequestCommandsTest {
protected:
    void SetUp() override
    {
        RequestCommandsTest::SetUp();
        addGet("http://example.test/a", 12);
        addGet("http://example.test/b", 15);
        addFlow("POST http://example.test/form HTTP/1.1\r\nHost: example.test\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\nname=value");
        addFlow("POST http://example.test/bin HTTP/1.1\r\nHost: example.test\r\n"
                "Content-Type: application/octet-stream\r\nContent-Length: 4\r\n\r\n\xc3(\xa0\xa1",
                "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 4\r\n\r\n\xc3(\xa0\xa1");
        addFlow("GET http://example.test/bare HTTP/1.0\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n");
        addFlow("GET ws://example.test/socket HTTP/1.1\r\nHost: example.test\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\n\r\n",
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    }

    QStringList enabledCommands()
    {
        QStringList enabled;
        for (const QString& selector : kAllCommands) {
            QAction item;
            item.setProperty(kMenuItemActionProperty, selector);
            if (responder->validateMenuItem(&item))
                enabled.append(selector);
        }
        return enabled;
    }
    void registerWindows()
    {
        auto& windows = responder->windows();
        windows.showDetachedInspector = [this](const FlowPtr& flow, const QString& title, QObject* sender) {
            opened.push_back(QStringLiteral("inspector #%1 %2").arg(flow->number()).arg(title));
            senders.push_back(sender);
        };
        windows.showURLViewer = [this](const QString& url, const URLViewerRequestContext& context, const QUuid& id,
                                       QObject* sender) {
            opened.push_back(
                QStringLiteral("viewer %1 #%2 %3").arg(url).arg(context.requestNumber).arg(context.sessionTitle));
            viewerIDs.push_back(id);
            senders.push_back(sender);
        };
        windows.editInComposer = [this](const std::shared_ptr<Request>& request, QObject* sender) {
            opened.push_back(QStringLiteral("composer ") + request->requestLine());
            senders.push_back(sender);
        };
    }
    // What the session window's logger recorded at error level.
    static QStringList errorLogs(RecordingLogSink& sink)
    {
        QStringList messages;
        for (const auto& record : sink.records()) {
            if (record.level == platform::LogLevel::error && record.category == "Default")
                messages.append(QString::fromStdString(record.message));
        }
        return messages;
    }

    std::vector<QString> opened;
    std::vector<QUuid> viewerIDs;
    std::vector<QObject*> senders;
};

TEST_F(RequestCommandResponderTest, CommandsAreEnabledForTheRowsTheyActOn)
{
    const auto with = [](QStringList extra) {
        QStringList all;
        for (const QString& selector : kAllCommands) {
            if (kAnyRowCommands.contains(selector) || extra.contains(selector))
                all.append(selector);
        }
        return all;
    };
    const QStringList fullResponse = {QStringLiteral("copyRequestHeaders:"), QStringLiteral("copyResponseHeaders:"),
                                      QStringLiteral("copyResponseBody:"),   QStringLiteral("copyResponse:"),
                                      QStringLiteral("saveResponseBody:"),   QStringLiteral("repeatRequest:")};
    const QStringList requestBodyOnly = {QStringLiteral("copyRequestHeaders:"), QStringLiteral("copyRequestBody:"),
                                         QStringLiteral("copyRequest:"), QStringLiteral("saveRequestBody:"),
                                         QStringLiteral("repeatRequest:")};
    const QStringList windows = {QStringLiteral("openRequestInNewWindow:"), QStringLiteral("openURLViewer:"),
                                 QStringLiteral("editRequestInComposer:")};
    struct Case {
        const char* name;
        std::initializer_list<int> selected;
        int clicked;
        bool windowsExist;
        QStringList enabled;
    };
    const Case cases[] = {
        {"no row", {}, -1, false, {}},
        {"no row, windows", {}, -1, true, {}},
        {"a flow with a response body", {0}, -1, false, with(fullResponse)},
        {"a request body, no response", {2}, -1, false, with(requestBodyOnly)},
        {"bodies that are not UTF-8 still count", {3}, -1, false, with(fullResponse + requestBodyOnly)},
        {"no headers, an empty response body",
         {4},
         -1,
         false,
         with({QStringLiteral("copyRequestHeaders:"), QStringLiteral("copyResponseHeaders:"),
               QStringLiteral("repeatRequest:")})},
        {"not http or https: no repeat",
         {5},
         -1,
         false,
         with({QStringLiteral("copyRequestHeaders:"), QStringLiteral("copyResponseHeaders:")})},
        {"several: one response body is enough",
         {0, 2},
         -1,
         false,
         with({QStringLiteral("saveResponseBody:"), QStringLiteral("repeatRequest:")})},
        {"several without a response body", {2, 4, 5}, -1, false, with({QStringLiteral("repeatRequest:")})},
        {"clicked outside the selection: that row alone", {0, 1}, 2, false, with(requestBodyOnly)},
        {"clicked inside the selection: the selection",
         {0, 1},
         1,
         false,
         with({QStringLiteral("saveResponseBody:"), QStringLiteral("repeatRequest:")})},
        {"one flow, the windows exist", {0}, -1, true, with(fullResponse + windows)},
        {"the composer takes http and https only",
         {5},
         -1,
         true,
         with({QStringLiteral("copyRequestHeaders:"), QStringLiteral("copyResponseHeaders:"),
               QStringLiteral("openRequestInNewWindow:"), QStringLiteral("openURLViewer:")})},
        {"several, the windows exist",
         {0, 1},
         -1,
         true,
         with({QStringLiteral("saveResponseBody:"), QStringLiteral("repeatRequest:")})},
    };
    for (const Case& c : cases) {
        responder->windows() = {};
        if (c.windowsExist)
            registerWindows();
        selectRows(c.selected, c.clicked);
        EXPECT_EQ(enabledCommands(), c.enabled) << c.name;
    }
    QAction other;
    other.setProperty(kMenuItemActionProperty, QStringLiteral("clearSession:"));
    selectRows({});
    EXPECT_TRUE(responder->validateMenuItem(&other)) << "commands of others are left enabled";
    EXPECT_TRUE(responder->validateMenuItem(std::make_unique<QAction>().get())) << "an item without action";
}

TEST_F(RequestCommandResponderTest, CopiedTexts)
{
    const auto curl = [&](int row, CurlCommandRenderOptions::LineMode mode) {
        CurlCommandRenderOptions options;
        options.lineMode = mode;
        return flowList->at(row)->request()->toCurlCommand(options);
    };
    using Mode = CurlCommandRenderOptions::LineMode;
    struct Case {
        std::initializer_list<int> selected;
        int clicked;
        const char* command;
        QString text;
    };
    const Case cases[] = {
        {{0, 1}, -1, "copyRequestNumber:", QStringLiteral("#12;15")},
        {{0}, -1, "copyRequestNumber:", QStringLiteral("#12")},
        {{0, 1}, -1, "copyURL:", QStringLiteral("http://example.test/a\nhttp://example.test/b")},
        {{0, 1}, 2, "copyURL:", QStringLiteral("http://example.test/form")},
        {{0, 1}, -1, "copyAsCurl:", curl(0, Mode::singleLine) + QStringLiteral("\n") + curl(1, Mode::singleLine)},
        {{0, 1},
         -1,
         "copyAsMultilineCurl:",
         curl(0, Mode::multiline) + QStringLiteral("\n\n") + curl(1, Mode::multiline)},
        {{2},
         -1,
         "copyRequestHeaders:",
         QStringLiteral("Host: example.test\nContent-Type: application/x-www-form-urlencoded\nContent-Length: 10")},
        {{4}, -1, "copyRequestHeaders:", QString()},
        {{2}, -1, "copyRequestBody:", QStringLiteral("name=value")},
        {{2},
         -1,
         "copyRequest:",
         QStringLiteral("POST http://example.test/form HTTP/1.1\nHost: example.test\n"
                        "Content-Type: application/x-www-form-urlencoded\nContent-Length: 10\n\nname=value")},
        {{0}, -1, "copyResponseHeaders:", QStringLiteral("Content-Type: text/plain\nContent-Length: 5")},
        {{4}, -1, "copyResponseHeaders:", QString()},
        {{0}, -1, "copyResponseBody:", QStringLiteral("hello")},
        {{0},
         -1,
         "copyResponse:",
         QStringLiteral("HTTP/1.1 200 OK\nContent-Type: text/plain\nContent-Length: 5\n\nhello")},
    };
    EXPECT_NE(curl(0, Mode::multiline), curl(0, Mode::singleLine));
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
        selectRows(c.selected, c.clicked);
        ASSERT_TRUE(responder->perform(QString::fromLatin1(c.command)));
        EXPECT_EQ(clipboardText(), c.text) << c.command;
    }
    selectRows({0, 1}, 2);
    responder->copyAsCSV(nullptr);
    EXPECT_EQ(csvFlowIDs(clipboardText()), flowIDTexts({flowList->at(2)}));
    selectRows({0, 1});
    responder->copyAsCSV(nullptr);
    EXPECT_EQ(csvFlowIDs(clipboardText()), flowIDTexts({flowList->at(0), flowList->at(1)}));
    EXPECT_EQ(beeps, 0);
}

TEST_F(RequestCommandResponderTest, ACommandThatCannotActBeepsAndLeavesThePasteboard)
{
    struct Case {
        std::initializer_list<int> selected;
        const char* command;
        const char* log;
    };
    const Case cases[] = {
        {{}, "copyURL:", nullptr},
        {{}, "copyAsCurl:", nullptr},
        {{0, 1}, "copyRequestHeaders:", nullptr},
        {{0}, "copyRequest:", nullptr},
        {{0}, "copyRequestBody:", nullptr},
        {{2}, "copyResponseHeaders:", nullptr},
        {{4}, "copyResponseBody:", nullptr},
        {{3}, "copyResponseBody:", kNotUTF8Log},
        {{3}, "copyResponse:", kNotUTF8Log},
        {{3}, "copyRequestBody:", kNotUTF8Log},
        {{0}, "openRequestInNewWindow:", nullptr},
        {{0}, "openURLViewer:", nullptr},
        {{0}, "editRequestInComposer:", nullptr},
        {{5}, "repeatRequest:", nullptr},
        {{}, "toggleStarred:", nullptr},
        {{}, "deleteRequest:", nullptr},
    };
    for (const Case& c : cases) {
        ScopedLogCapture logs;
        QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
        beeps = 0;
        selectRows(c.selected);
        responder->perform(QString::fromLatin1(c.command));
        EXPECT_EQ(beeps, 1) << c.command;
        EXPECT_EQ(clipboardText(), QStringLiteral("previous")) << c.command;
        const QStringList logged = c.log ? QStringList {QString::fromLatin1(c.log)} : QStringList();
        EXPECT_EQ(errorLogs(logs.sink()), logged) << c.command;
    }
    EXPECT_EQ(session->allFlows().size(), 6u);
    EXPECT_TRUE(sheets.shown.empty());
}

TEST_F(RequestCommandResponderTest, APasteboardThatRefusesTheTextIsLogged)
{
    ScopedLogCapture logs;
    responder->services().writeText = [](const QString&) { return false; };
    selectRows({0});
    responder->copyURL(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(errorLogs(logs.sink()), QStringList {QString::fromLatin1(kClipboardLog)});
}

TEST_F(RequestCommandResponderTest, ACurlCommandThatCannotBeMadeStopsTheCopyWithAnAlert)
{
    // A body cut by the record limit cannot be sent again.
    addFlow("POST http://example.test/up HTTP/1.1\r\nHost: example.test\r\nContent-Length: 100\r\n\r\n"
                + std::string(100, 'x'),
            std::nullopt, std::nullopt, 10);
    QGuiApplication::clipboard()->setText(QStringLiteral("previous"));
    selectRows({0, 6, 1});
    for (const char* command : {"copyAsCurl:", "copyAsMultilineCurl:"}) {
        sheets.shown.clear();
        sheets.windows.clear();
        responder->perform(QString::fromLatin1(command));
        ASSERT_EQ(sheets.shown.size(), 1u) << command;
        EXPECT_FALSE(sheets.shown[0].messageText.isEmpty());
        EXPECT_EQ(sheets.shown[0].buttons, QStringList {QStringLiteral("OK")});
        EXPECT_EQ(sheets.windows[0], window.get()) << "a sheet on the table's window";
        EXPECT_EQ(clipboardText(), QStringLiteral("previous"));
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(RequestCommandResponderTest, TheWindowsOpenWhenTheyExist)
{
    registerWindows();
    selectRows({0, 1}, 1);
    QObject sender;
    responder->openRequestInNewWindow(&sender);
    EXPECT_EQ(beeps, 1) << "two flows";

    selectRows({0});
    responder->openRequestInNewWindow(&sender);
    responder->openURLViewer(&sender);
    responder->editRequestInComposer(&sender);
    EXPECT_EQ(opened, (std::vector<QString> {QStringLiteral("inspector #12 ") + session->title(),
                                             QStringLiteral("viewer http://example.test/a #12 ") + session->title(),
                                             QStringLiteral("composer GET http://example.test/a HTTP/1.1")}));
    EXPECT_EQ(viewerIDs, std::vector<QUuid> {flowList->at(0)->flowID()});
    EXPECT_EQ(senders, (std::vector<QObject*> {&sender, &sender, &sender}));

    responder->setWindowDispatcher(nullptr);
    responder->openURLViewer(&sender);
    EXPECT_EQ(beeps, 2) << "no session title without the window";
    EXPECT_EQ(opened.size(), 3u);
}

TEST_F(RequestCommandResponderTest, StarIsTitledForTheTargetsAndStarsAMixedSelection)
{
    makeToolbar();
    const QToolBar* toolbar = toolbarOf(window.get());
    auto* toolbarItem = qobject_cast<QAction*>(existingToolbarItem(*toolbar, QStringLiteral("OSTStarredButton")));
    ASSERT_NE(toolbarItem, nullptr);
    select({flowList->at(0)->flowID(), flowList->at(1)->flowID()});

    QAction star(QStringLiteral("Star"));
    star.setProperty(kMenuItemActionProperty, QStringLiteral("toggleStarred:"));
    QAction starWithImage(QStringLiteral("Star"));
    starWithImage.setProperty(kMenuItemActionProperty, QStringLiteral("toggleStarred:"));
    starWithImage.setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogYesButton));
    const auto title = [&] {
        const bool enabled = responder->validateMenuItem(&star);
        return (enabled ? QStringLiteral("enabled ") : QStringLiteral("disabled ")) + star.text();
    };

    flowList->at(0)->setStarred(true);
    selectRows({0, 1});
    EXPECT_EQ(title(), QStringLiteral("enabled Star")) << "some starred";
    responder->toggleStarred(nullptr);
    EXPECT_TRUE(flowList->at(0)->isStarred() && flowList->at(1)->isStarred());
    EXPECT_EQ(title(), QStringLiteral("enabled Unstar"));
    EXPECT_EQ(toolbarItem->toolTip(), QStringLiteral("Unstar the selected requests")) << "the toolbar follows";
    responder->validateMenuItem(&starWithImage);
    EXPECT_EQ(starWithImage.text(), QStringLiteral("Unstar"));
    EXPECT_FALSE(starWithImage.icon().isNull());
    EXPECT_TRUE(star.icon().isNull()) << "an item without an image keeps none";

    responder->toggleStarred(nullptr);
    EXPECT_FALSE(flowList->at(0)->isStarred() || flowList->at(1)->isStarred());
    EXPECT_EQ(toolbarItem->toolTip(), QStringLiteral("Star the selected requests"));

    flowList->at(2)->setStarred(true);
    selectRows({0, 1}, 2);
    EXPECT_EQ(title(), QStringLiteral("enabled Unstar")) << "the clicked row alone is starred";
    selectRows({});
    EXPECT_EQ(title(), QStringLiteral("disabled Star"));
    EXPECT_EQ(beeps, 0);

    responder->setWindowDispatcher(nullptr);
    selectRows({0});
    responder->toggleStarred(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(flowList->at(0)->isStarred());
}

TEST_F(RequestCommandResponderTest, DeleteMovesTheSelectionForwardUnlessAltIsHeld)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        FlowListHandling::SelectionMove move;
    };
    const Case cases[] = {
        {Qt::NoModifier, FlowListHandling::SelectionMove::forward},
        {Qt::AltModifier, FlowListHandling::SelectionMove::backward},
    };
    for (const Case& c : cases) {
        list.moves.clear();
        modifiers = c.modifiers;
        const QUuid first = flowList->at(0)->flowID();
        const QUuid second = flowList->at(1)->flowID();
        selectRows({0, 1});
        responder->deleteRequest(nullptr);
        EXPECT_EQ(list.moves, std::vector<FlowListHandling::SelectionMove> {c.move});
        EXPECT_EQ(session->flow(first), nullptr);
        EXPECT_EQ(session->flow(second), nullptr);
        // The list's own model follows the session through its controller.
        flowList->removeRows({0, 1});
        model->reload();
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(RequestCommandResponderTest, DeletingARepeatedFlowStopsItsCallInFlight)
{
    ensureRuntimeStarted();
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    const std::string silentURL = "http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/";
    auto ownedManager = std::make_unique<RepeatedRequestManager>();
    RepeatedRequestManager& manager = *ownedManager;
    responder->setRepeatedRequestManager(&manager);
    const FlowPtr repeated = addFlow("GET " + silentURL + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    repeated->request()->setCompleted(true);
    selectRows({6});
    responder->repeatRequest(nullptr);
    responder->repeatRequest(nullptr);
    ASSERT_EQ(manager.calls().size(), 2);
    // The flow the first call made.
    const QUuid callID = manager.calls().keys().front();
    const QByteArray bytes = callID.toRfc4122();
    ostra::flow::Uuid engineID {};
    std::copy(bytes.begin(), bytes.end(), engineID.begin());
    engineFlows.back()->setCallId(engineID);

    selectRows({6});
    responder->deleteRequest(nullptr);
    EXPECT_FALSE(manager.calls().contains(callID));
    EXPECT_EQ(manager.calls().size(), 1) << "the other call was not the deleted flow's";

    // Both cancelled calls are answered by the engine's threads: the test
    // waits for the answers, which must not reach a process already ending.
    std::vector<std::weak_ptr<HTTPCall>> waiting(manager.calls().begin(), manager.calls().end());
    responder->setRepeatedRequestManager(nullptr);
    ownedManager.reset();
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(waiting.begin(), waiting.end(), [](const auto& call) { return call.expired(); })
               && !HTTPCallHub::isPending(callID);
    }));
}

TEST_F(RequestCommandResponderTest, MoreThanAHundredRequestsAreRepeatedOnlyAfterAsking)
{
    ensureRuntimeStarted();
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::address_v4::loopback(), 0});
    const std::string request = "GET http://127.0.0.1:" + std::to_string(silent.local_endpoint().port())
                                + "/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    auto manager = std::make_unique<RepeatedRequestManager>();
    responder->setRepeatedRequestManager(manager.get());
    // Rows 6 to 106: 101 requests to repeat; row 5 (ws) is no http request.
    for (int i = 0; i < 101; ++i)
        addFlow(request)->request()->setCompleted(true);
    const auto selectRange = [&](int first, int last) {
        table->clearSelection();
        table->selectionModel()->select(QItemSelection(model->index(first, 0), model->index(last, 0)),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    selectRange(5, 105); // ws + 100
    responder->repeatRequest(nullptr);
    EXPECT_TRUE(sheets.shown.empty());
    EXPECT_EQ(manager->calls().size(), 100);

    selectRange(5, 106); // ws + 101
    responder->repeatRequest(nullptr);
    ASSERT_EQ(sheets.shown.size(), 1u);
    const Alert& question = sheets.shown[0];
    EXPECT_EQ(question.messageText, QStringLiteral("Are you sure you want to repeat 101 requests?"));
    EXPECT_EQ(question.informativeText, QStringLiteral("Vardun will repeat each selected request once."));
    EXPECT_EQ(question.buttons, (QStringList {QStringLiteral("Repeat"), QStringLiteral("Cancel")}));
    EXPECT_EQ(question.style, AlertStyle::warning);
    EXPECT_EQ(sheets.windows[0], window.get());
    EXPECT_EQ(manager->calls().size(), 100) << "nothing before the answer";
    sheets.answer(kCancel);
    EXPECT_EQ(manager->calls().size(), 100);

    responder->repeatRequest(nullptr);
    sheets.answer(kClear); // the first button: "Repeat"
    EXPECT_EQ(manager->calls().size(), 201);

    // A responder gone before the answer repeats nothing.
    responder->repeatRequest(nullptr);
    responder.reset();
    sheets.answer(kClear);
    EXPECT_EQ(manager->calls().size(), 201);
    EXPECT_EQ(beeps, 0);

    // The calls still waiting are cancelled with the manager (and say so).
    std::vector<std::weak_ptr<HTTPCall>> waiting(manager->calls().begin(), manager->calls().end());
    ScopedLogCapture cancellations;
    manager.reset();
    ASSERT_TRUE(spinUntil(
        [&] { return std::all_of(waiting.begin(), waiting.end(), [](const auto& call) { return call.expired(); }); }));
}

TEST_F(RequestCommandResponderTest, AltMakesTheRepeatedRequestsFollowRedirects)
{
    ensureRuntimeStarted();
    proxytest::Origin origin([](proxytest::OriginConnection& c) -> boost::asio::awaitable<bool> {
        co_await c.readBody();
        if (c.request().head.target == "/start")
            co_await c.send("HTTP/1.1 302 Found\r\nLocation: /end\r\nContent-Length: 0\r\n\r\n");
        else
            co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        co_return true;
    });
    RepeatedRequestManager manager;
    responder->setRepeatedRequestManager(&manager);
    addFlow("GET http://127.0.0.1:" + std::to_string(origin.port()) + "/start HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        ->request()
        ->setCompleted(true);
    selectRows({6});

    const auto targets = [&] {
        std::vector<std::string> seen;
        for (const auto& request : origin.requests())
            seen.push_back(request.head.target);
        return seen;
    };
    responder->repeatRequest(nullptr);
    ASSERT_TRUE(spinUntil([&] { return manager.calls().isEmpty(); }));
    EXPECT_EQ(targets(), std::vector<std::string> {"/start"});

    modifiers = Qt::AltModifier;
    responder->repeatRequest(nullptr);
    ASSERT_TRUE(spinUntil([&] { return manager.calls().isEmpty(); }));
    EXPECT_EQ(targets(), (std::vector<std::string> {"/start", "/start", "/end"}));

    responder->setRepeatedRequestManager(nullptr);
    responder->repeatRequest(nullptr);
    EXPECT_EQ(beeps, 1) << "no manager while the list is hidden";
}

TEST_F(RequestCommandResponderTest, SavingNeedsTheTableInAWindow)
{
    ScriptedFilePanels panels;
    FlowListTableView loose;
    auto looseModel = std::make_unique<FlowRowsModel>(flowList);
    loose.setModel(looseModel.get());
    RequestCommandResponder looseResponder(loose, flowList, sheets);
    loose.selectionModel()->select(looseModel->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (const char* command : {"saveAsCSV:", "saveAsHAR:", "saveRequestBody:", "saveResponseBody:"})
        looseResponder.perform(QString::fromLatin1(command));
    EXPECT_EQ(beeps, 4);
    EXPECT_TRUE(panels.opened.empty());
}

// The window controller leads the window's responder chain on to the
// responder it is given: actions sent from the window without a target.
TEST_F(RequestCommandResponderTest, TheSessionWindowsActionsReachTheResponderBehindItsController)
{
    const SessionWindowServices services {sheets};
    SessionWindowController controller(session, *sessionManager, services);
    QWidget* content = controller.window()->centralWidget();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(nextResponderResponds(content, "copyURL(QObject*)"), nullptr);

    controller.setNextResponder(responder.get());
    EXPECT_EQ(controller.nextResponder(), responder.get());
    EXPECT_EQ(nextResponderResponds(content, "copyURL(QObject*)"), responder.get());
    EXPECT_EQ(nextResponderImplementsMenuItemValidation(content), responder.get());

    controller.window()->show();
    QApplication::setActiveWindow(controller.window());
    content->setFocusPolicy(Qt::StrongFocus);
    content->setFocus();
    ASSERT_EQ(ResponderChain::firstResponder(), content);
    selectRows({1});
    QAction menuItem;
    EXPECT_TRUE(ResponderChain::sendAction("copyURL(QObject*)", &menuItem));
    EXPECT_EQ(clipboardText(), QStringLiteral("http://example.test/b"));

    controller.setNextResponder(nullptr);
    EXPECT_EQ(nextResponderResponds(content, "copyURL(QObject*)"), nullptr);
}

} // namespace
} // namespace vardun::testing
