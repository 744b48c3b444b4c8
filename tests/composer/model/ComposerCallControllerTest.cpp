// A composer's calls to loopback origins: what reaches the server for each
// option and body, the status and flow of the outcome, cancelling, time-outs,
// refusals, the reveal of the flow and the import of curl commands.

#include "composer/model/ComposerCallController.h"
#include "core/flows/FlowEvent.h"
#include "core/services/ProxiesController.h"
#include "tests/composer/model/ComposerModelTestSupport.h"
#include "tests/composer/model/LoopbackOrigin.h"
#include "tests/core/H2TestOrigin.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include <sys/stat.h>

#include <map>
#include <stdexcept>

namespace vardun {
namespace {

using testing::LoopbackOrigin;
using testing::originAnswer;
using testing::OriginReply;
using Format = RequestBody::TextFormat;

std::string requestLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}
std::string bodyOf(const std::string& request)
{
    return request.substr(request.find("\r\n\r\n") + 4);
}
bool hasHeader(const std::string& request, const std::string& line)
{
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

class ComposerCallControllerTest : public testing::ComposerSettingsTest {
protected:
    void SetUp() override
    {
        ComposerSettingsTest::SetUp();
        testing::ensureRuntimeStarted();
    }

    static std::unique_ptr<RequestDraft> draftFor(const QString& url, KnownMethod method = KnownMethod::GET)
    {
        auto draft = std::make_unique<RequestDraft>();
        draft->httpMethod = method;
        draft->baseURL = url;
        draft->options().setAddDefaultUserAgent(false);
        return draft;
    }

    // Sends and waits for the status of the outcome.
    static const HTTPCallStatus& sendAndWait(ComposerCallController& controller)
    {
        QSignalSpy status(&controller.statusModel(), &ResponseStatusModel::statusChanged);
        QSignalSpy refused(&controller, &ComposerCallController::errorPresented);
        controller.sendRequest();
        EXPECT_EQ(refused.count(), 0) << (refused.isEmpty() ? "" : refused[0][0].toString().toStdString());
        EXPECT_TRUE(testing::spinUntil([&] { return !controller.httpCall() && !status.isEmpty(); }));
        return controller.statusModel().status();
    }
};

TEST_F(ComposerCallControllerTest, ADraftGoesOutAsBuiltAndItsStatusAndFlowComeBack)
{
    LoopbackOrigin origin([](const std::string&) { return originAnswer(201); });
    testing::RecordedCalls flows;
    testing::ScopedLogCapture capture;
    testing::RecordingLogSink& log = capture.sink();
    auto draft = draftFor(origin.url("/submit"), KnownMethod::POST);
    draft->urlParameters = {KeyValueItem::make("a", "1"), KeyValueItem::make("b", "x y")};
    draft->headers = {KeyValueItem::make("X-One", "1"), KeyValueItem::make("Content-Type", "text/plain")};
    draft->body = RequestBody::text("hello", Format::raw);
    ComposerCallController controller(std::move(draft));
    QSignalSpy shown(&controller, &ComposerCallController::statusIndicatorShown);
    EXPECT_FALSE(controller.isStatusIndicatorVisible());

    const HTTPCallStatus& status = sendAndWait(controller);
    EXPECT_EQ(status.text(), QStringLiteral("201"));
    EXPECT_EQ(status.color(), SystemColor::green);
    EXPECT_EQ(controller.statusModel().accessibleLabel(), QStringLiteral("Response Status: 201"));
    EXPECT_FALSE(controller.statusModel().isProgressing());
    EXPECT_TRUE(controller.isStatusIndicatorVisible());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(controller.isCancelButtonShown());

    ASSERT_EQ(origin.requests().size(), 1u);
    const std::string request = origin.requests()[0];
    EXPECT_EQ(requestLine(request), "POST /submit?a=1&b=x%20y HTTP/1.1");
    EXPECT_TRUE(hasHeader(request, "X-One: 1")) << request;
    EXPECT_EQ(request.find("User-Agent"), std::string::npos) << "the default agent is switched off";
    EXPECT_EQ(bodyOf(request), "hello");
    EXPECT_TRUE(testing::spinUntil([&] { return !flows.statuses(status.callID).empty(); }));
    EXPECT_EQ(flows.statuses(status.callID), std::vector<quint16> {201});

    EXPECT_TRUE(testing::spinUntil([&] { return log.count(platform::LogLevel::notice) > 0; }));
    bool logged = false;
    for (const auto& record : log.records())
        logged |= record.category == "Composer"
                  && record.message
                         == "Composer HTTP call completed with status code 201 for Request \"POST "
                                + origin.url("/submit").toStdString() + "\"";
    EXPECT_TRUE(logged);
}

TEST_F(ComposerCallControllerTest, EveryKindOfBodyReachesTheServer)
{
    testing::TemporaryDirectory dir;
    const QString path = QString::fromStdString((dir.path() / "body.bin").string());
    struct Case {
        const char* name;
        RequestBody body;
        std::string received;
        const char* contentType = nullptr;
    };
    const std::vector<Case> cases {
        {"form rows switched on",
         RequestBody::form(
             {KeyValueItem::make("k", "v 1"), KeyValueItem::make("off", "x", false), KeyValueItem::make("", "e")}),
         "k=v+1&=e", "application/x-www-form-urlencoded"},
        {"a form of rows switched off sends nothing", RequestBody::form({KeyValueItem::make("k", "v", false)}), ""},
        {"JSON text", RequestBody::text("{\"a\":1}", Format::json), "{\"a\":1}", "application/json"},
        {"XML text", RequestBody::text("<a/>", Format::xml), "<a/>", "application/xml"},
        {"an empty text is sent, with its type", RequestBody::text("", Format::raw), "", "text/plain; charset=utf-8"},
        {"bytes", RequestBody::binary(QByteArray("\x00\xff", 2)), std::string("\x00\xff", 2)},
        {"no bytes", RequestBody::binary({}), ""},
        {"a file as it is when sent", RequestBody::file(path), "grown since it was chosen"},
        {"none", RequestBody(), ""},
    };
    LoopbackOrigin origin([](const std::string&) { return originAnswer(200); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("short");
        file.close();
        auto draft = draftFor(origin.url("/b"), KnownMethod::PUT);
        draft->body = c.body;
        ComposerCallController controller(std::move(draft));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("grown since it was chosen");
        file.close();

        const size_t before = origin.requests().size();
        EXPECT_EQ(sendAndWait(controller).text(), QStringLiteral("200"));
        ASSERT_EQ(origin.requests().size(), before + 1);
        const std::string request = origin.requests().back();
        EXPECT_EQ(bodyOf(request), c.received);
        if (c.contentType) {
            EXPECT_TRUE(hasHeader(request, std::string("Content-Type: ") + c.contentType)) << request;
        }
    }
}

TEST_F(ComposerCallControllerTest, OnlyRegularFilesAreSent)
{
    testing::TemporaryDirectory dir;
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LoopbackOrigin origin([](const std::string&) { return originAnswer(200); });
    for (const auto& path : {QString::fromStdString(dir.path().string()), QString::fromStdString(fifo),
                             QStringLiteral("/dev/zero"), QString::fromStdString((dir.path() / "absent").string())}) {
        SCOPED_TRACE(path.toStdString());
        auto draft = draftFor(origin.url("/"), KnownMethod::POST);
        draft->body = RequestBody::file(path);
        ComposerCallController controller(std::move(draft));
        QSignalSpy refused(&controller, &ComposerCallController::errorPresented);
        controller.sendRequest();
        ASSERT_EQ(refused.count(), 1);
        EXPECT_TRUE(refused[0][0].toString().contains(path)) << refused[0][0].toString().toStdString();
        EXPECT_FALSE(controller.httpCall());
    }
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(ComposerCallControllerTest, CertificateValidationIsWhatTheOptionsSay)
{
    LoopbackOrigin origin([](const std::string&) { return originAnswer(200); },
                          LoopbackOrigin::Security::selfSignedTLS);
    struct Case {
        bool validate;
        const char* status;
    };
    for (const Case& c : {Case {true, "Error"}, Case {false, "200"}, Case {true, "Error"}}) {
        SCOPED_TRACE(c.validate);
        auto draft = draftFor(origin.url("/secure"));
        draft->options().setValidateTLSCertificates(c.validate);
        ComposerCallController controller(std::move(draft));
        const HTTPCallStatus& status = sendAndWait(controller);
        EXPECT_EQ(status.text(), QString::fromLatin1(c.status));
        if (c.validate) {
            EXPECT_TRUE(status.errorMessage().contains(QStringLiteral("certificate")))
                << status.errorMessage().toStdString();
            EXPECT_EQ(status.color(), SystemColor::red);
        }
    }
    EXPECT_EQ(origin.requests().size(), 1u) << "only the unchecked call got through";
}

TEST_F(ComposerCallControllerTest, RedirectsAreFollowedOrNotAsTheOptionsSay)
{
    LoopbackOrigin origin([](const std::string& request) {
        if (requestLine(request).find("/start") != std::string::npos)
            return originAnswer(302, "Location: /next\r\n");
        return originAnswer(200);
    });
    testing::RecordedCalls flows;
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow);
        auto draft = draftFor(origin.url("/start"));
        draft->options().setFollowRedirects(follow);
        ComposerCallController controller(std::move(draft));
        const HTTPCallStatus status = sendAndWait(controller);
        EXPECT_EQ(status.text(), follow ? QStringLiteral("200") : QStringLiteral("302"));
        EXPECT_EQ(status.color(), follow ? SystemColor::green : SystemColor::mint);
        const std::vector<quint16> expected = follow ? std::vector<quint16> {302, 200} : std::vector<quint16> {302};
        EXPECT_TRUE(testing::spinUntil([&] { return flows.statuses(status.callID).size() == expected.size(); }));
        EXPECT_EQ(flows.statuses(status.callID), expected);
    }
}

TEST_F(ComposerCallControllerTest, TheVersionAskedForIsTheVersionSent)
{
    struct Case {
        RequestHTTPVersion version;
        const char* line;
    };
    // A plain URL leaves nothing to negotiate: HTTP/2 goes as HTTP/1.1.
    const std::vector<Case> cases {
        {RequestHTTPVersion::automatic, "GET /v HTTP/1.1"},
        {RequestHTTPVersion::http10, "GET /v HTTP/1.0"},
        {RequestHTTPVersion::http11, "GET /v HTTP/1.1"},
        {RequestHTTPVersion::http2, "GET /v HTTP/1.1"},
    };
    LoopbackOrigin origin([](const std::string&) { return originAnswer(204); });
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.version).toStdString());
        auto draft = draftFor(origin.url("/v"));
        draft->options().setHTTPVersion(c.version);
        ComposerCallController controller(std::move(draft));
        const HTTPCallStatus& status = sendAndWait(controller);
        EXPECT_EQ(status.text(), QStringLiteral("204"));
        EXPECT_EQ(requestLine(origin.requests().back()), c.line);
    }
}

TEST_F(ComposerCallControllerTest, HTTP2GoesAsHTTP2ToAnOriginOverTLSThatSpeaksIt)
{
    testing::H2TestOrigin origin; // only h2: a call over HTTP/1.1 fails
    ASSERT_NE(origin.port(), 0) << "the h2 origin did not start";
    testing::RecordedCalls recorded;
    struct Case {
        KnownMethod method;
        const char* path;
        std::optional<QString> body;
        QString answer;
    };
    for (const Case& c : {Case {KnownMethod::GET, "/hello", std::nullopt, QStringLiteral("hello over h2")},
                          Case {KnownMethod::POST, "/echo", QStringLiteral("ping"), QStringLiteral("ping")}}) {
        SCOPED_TRACE(c.path);
        auto draft = draftFor(origin.url(c.path), c.method);
        if (c.body)
            draft->body = RequestBody::text(*c.body, Format::raw);
        draft->options().setHTTPVersion(RequestHTTPVersion::http2);
        ComposerCallController controller(std::move(draft));
        const HTTPCallStatus& status = sendAndWait(controller);
        ASSERT_EQ(status.text(), QStringLiteral("200")) << status.errorMessage().toStdString();
        const std::shared_ptr<Flow> flow = recorded.flow(status.callID);
        ASSERT_TRUE(flow);
        EXPECT_EQ(rawValue(flow->request()->httpVersion()), QStringLiteral("HTTP/2"));
        EXPECT_EQ(rawValue(flow->response()->httpVersion()), QStringLiteral("HTTP/2"));
        EXPECT_EQ(flow->response()->body().utf8String(), c.answer);
    }
}

TEST_F(ComposerCallControllerTest, ATimeOutEndsTheCallWithItsError)
{
    LoopbackOrigin origin([](const std::string&) { return OriginReply {{}, true}; });
    auto draft = draftFor(origin.url("/slow"));
    draft->options().setTimeoutInSeconds(1);
    ComposerCallController controller(std::move(draft));
    const HTTPCallStatus& status = sendAndWait(controller);
    EXPECT_EQ(status.text(), QStringLiteral("Error"));
    EXPECT_TRUE(status.errorMessage().contains(QStringLiteral("timed out"))) << status.errorMessage().toStdString();
}

TEST_F(ComposerCallControllerTest, CancelShowsSendAgainAndTheOutcomeStillArrives)
{
    LoopbackOrigin origin([](const std::string&) { return OriginReply {{}, true}; });
    ComposerCallController controller(draftFor(origin.url("/slow")));
    QSignalSpy beeps(&controller, &ComposerCallController::beep);
    QSignalSpy status(&controller.statusModel(), &ResponseStatusModel::statusChanged);
    controller.sendRequest();
    ASSERT_TRUE(controller.httpCall());
    controller.sendRequest();
    EXPECT_EQ(beeps.count(), 1) << "one call at a time";
    ASSERT_TRUE(testing::spinUntil([&] { return controller.isCancelButtonShown(); }));
    ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == 1; }));

    controller.cancelRequest();
    EXPECT_FALSE(controller.httpCall());
    EXPECT_FALSE(controller.isCancelButtonShown());
    ASSERT_TRUE(testing::spinUntil([&] { return status.count() == 1; }));
    EXPECT_EQ(controller.statusModel().status().text(), QStringLiteral("Error"));
    EXPECT_TRUE(controller.statusModel().status().errorMessage().contains(QStringLiteral("cancelled")));
}

TEST_F(ComposerCallControllerTest, ALateOutcomeOfACancelledCallNeverEndsTheNewerOne)
{
    LoopbackOrigin origin([](const std::string&) { return OriginReply {{}, true}; });
    LoopbackOrigin quick([](const std::string&) { return originAnswer(200); });
    ComposerCallController controller(draftFor(quick.url("/first")));
    sendAndWait(controller);
    controller.draft().baseURL = origin.url("/slow");
    QSignalSpy status(&controller.statusModel(), &ResponseStatusModel::statusChanged);

    controller.sendRequest();
    ASSERT_TRUE(controller.httpCall());
    const QUuid older = *controller.httpCall()->callID();
    EXPECT_TRUE(controller.statusModel().isProgressing());
    ASSERT_TRUE(testing::spinUntil([&] { return origin.requests().size() == 1; }));
    controller.cancelRequest();
    controller.sendRequest();
    ASSERT_TRUE(controller.httpCall());
    const QUuid newer = *controller.httpCall()->callID();
    const int before = status.count();

    // The cancelled call's failure is delivered while the newer call runs.
    ASSERT_TRUE(testing::spinUntil([&] { return !HTTPCallHub::isPending(older); }));
    ASSERT_TRUE(controller.httpCall());
    EXPECT_EQ(controller.httpCall()->callID(), newer);
    EXPECT_EQ(status.count(), before);
    EXPECT_EQ(controller.statusModel().status().text(), QStringLiteral("200"));
    EXPECT_TRUE(controller.statusModel().isProgressing());

    controller.cancelRequest();
    ASSERT_TRUE(testing::spinUntil([&] { return !controller.statusModel().isProgressing(); }));
    EXPECT_EQ(controller.statusModel().status().callID, newer);
}

// The composer's own refusals reach the sheet as the title and details they
// were written with.
TEST_F(ComposerCallControllerTest, RefusedCallsAreExplainedAndSendNothing)
{
    LoopbackOrigin origin([](const std::string&) { return originAnswer(200); });
    struct Case {
        const char* name;
        std::function<void(RequestDraft&)> edit;
        const char* title;
        const char* details = "";
    };
    const std::vector<Case> cases {
        {"a line break in a header value",
         [](RequestDraft& d) { d.headers = {KeyValueItem::make("X-Evil", "a\r\nInjected: 1")}; },
         "Invalid header value", "The value of the header “X-Evil” contains a line break, which cannot be sent."},
        {"a line feed in a header name", [](RequestDraft& d) { d.headers = {KeyValueItem::make("X\nY", "1")}; },
         "Invalid header name", "The header name “X\\nY” contains a line break, which cannot be sent."},
        {"a URL the engine cannot call", [](RequestDraft& d) { d.baseURL = QStringLiteral("ftp://127.0.0.1/"); },
         nullptr},
        {"a URL without its scheme, whole in the title",
         [](RequestDraft& d) { d.baseURL = QStringLiteral("127.0.0.1/"); },
         "The URL must start with http:// or https://"},
        {"an editor that refuses its contents",
         [](RequestDraft&) { throw ComposerError(QStringLiteral("URL cannot be empty.")); }, "URL cannot be empty."},
    };
    ComposerCallController controller(draftFor(origin.url("/")));
    sendAndWait(controller);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy refused(&controller, &ComposerCallController::errorPresented);
        controller.sendRequest([&](RequestDraft& draft) {
            draft.baseURL = origin.url("/");
            draft.headers.clear();
            c.edit(draft);
        });
        ASSERT_EQ(refused.count(), 1);
        if (c.title) {
            EXPECT_EQ(refused[0][0].toString(), QString::fromUtf8(c.title));
            EXPECT_EQ(refused[0][1].toString(), QString::fromUtf8(c.details));
        }
        EXPECT_FALSE(controller.httpCall());
        EXPECT_FALSE(controller.statusModel().isProgressing()) << "progress is switched off again";
    }
    EXPECT_EQ(origin.requests().size(), 1u);
}

// Any other refusal (the engine's, a library's) names what failed before its
// first colon and why after it; a colon inside a word (a URL's, a path's)
// splits nothing.
TEST_F(ComposerCallControllerTest, OtherRefusalsAreSplitAtTheirFirstColon)
{
    LoopbackOrigin origin([](const std::string&) { return originAnswer(200); });
    testing::TemporaryDirectory dir;
    const QString gone = QString::fromStdString((dir.path() / "gone.bin").string());
    struct Case {
        const char* name;
        std::function<void(RequestDraft&)> edit;
        QString title;
        QString details;
    };
    const auto refusing = [](const char* text) { return [text](RequestDraft&) { throw std::runtime_error(text); }; };
    const std::vector<Case> cases {
        {"no colon", refusing("the body could not be made"), "The body could not be made", ""},
        {"one colon", refusing("cannot read the file /tmp/x.bin: it is a folder"), "Cannot read the file /tmp/x.bin",
         "It is a folder"},
        {"several colons, split at the first",
         refusing("the request head cannot be sent: invalid header: a space in its name"),
         "The request head cannot be sent", "Invalid header: a space in its name"},
        {"a colon inside a word first", refusing("cannot read the file /tmp/a:b.bin: it is a folder"),
         "Cannot read the file /tmp/a:b.bin", "It is a folder"},
        {"blanks around the reason", refusing("timed out:\t  after 30 s \t"), "Timed out", "After 30 s"},
        {"a colon at the end", refusing("refused:"), "Refused", ""},
        {"a colon first", refusing(": nothing before it"), ": nothing before it", ""},
        {"the engine's own, for a file gone", [&](RequestDraft& d) { d.body = RequestBody::file(gone); },
         "Cannot read the file " + gone, "No such file or directory"},
        {"the engine's own, a URL's colons whole", [](RequestDraft& d) { d.baseURL = QStringLiteral("127.0.0.1/"); },
         "The URL must start with http:// or https://", ""},
    };
    ComposerCallController controller(draftFor(origin.url("/")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy refused(&controller, &ComposerCallController::errorPresented);
        controller.sendRequest([&](RequestDraft& draft) {
            draft.baseURL = origin.url("/");
            draft.body = RequestBody();
            c.edit(draft);
        });
        ASSERT_EQ(refused.count(), 1);
        EXPECT_EQ(refused[0][0].toString(), c.title);
        EXPECT_EQ(refused[0][1].toString(), c.details);
        EXPECT_FALSE(controller.httpCall());
    }
    EXPECT_TRUE(origin.requests().empty());
}

TEST_F(ComposerCallControllerTest, TheStatusRevealsItsFlowOrExplainsItself)
{
    LoopbackOrigin origin([](const std::string&) { return originAnswer(404); });
    ComposerCallController alone(draftFor(origin.url("/")));
    QSignalSpy aloneBeeps(&alone, &ComposerCallController::beep);
    sendAndWait(alone);
    alone.revealStatus(false, nullptr);
    EXPECT_EQ(aloneBeeps.count(), 1) << "nothing can reveal";

    std::vector<RevealActionContext> asked;
    bool answer = true;
    ComposerCallController controller(draftFor(origin.url("/")), [&](const RevealActionContext& context) {
        asked.push_back(context);
        return answer;
    });
    QSignalSpy beeps(&controller, &ComposerCallController::beep);
    QSignalSpy popover(&controller, &ComposerCallController::statusErrorPopoverToggled);
    const QUuid found = sendAndWait(controller).callID;
    controller.revealStatus(true, &controller);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].callID, found);
    EXPECT_TRUE(asked[0].opensDetachedInspector);
    EXPECT_EQ(asked[0].sender, &controller);

    answer = false;
    controller.revealStatus(false, nullptr);
    EXPECT_EQ(beeps.count(), 1) << "a response whose flow is gone";
    EXPECT_EQ(popover.count(), 0);

    controller.draft().baseURL = QStringLiteral("http://127.0.0.1:1/");
    const HTTPCallStatus& failed = sendAndWait(controller);
    EXPECT_EQ(failed.text(), QStringLiteral("Error"));
    controller.revealStatus(false, nullptr);
    ASSERT_EQ(popover.count(), 1);
    EXPECT_EQ(popover[0][0].toString(), failed.errorMessage());
    EXPECT_FALSE(failed.errorMessage().isEmpty());
}

TEST_F(ComposerCallControllerTest, PastedCurlCommandsFillTheDraftOrSayWhyNot)
{
    ComposerCallController controller(std::make_unique<RequestDraft>());
    QSignalSpy imported(&controller, &ComposerCallController::curlCommandImported);
    QSignalSpy failed(&controller, &ComposerCallController::curlCommandImportFailed);

    controller.importCurlCommand(QStringLiteral("curl -X PUT 'http://127.0.0.1/a?b=1' -d x=1"));
    EXPECT_EQ(imported.count(), 1);
    EXPECT_EQ(controller.draft().httpMethod, HTTPMethod(KnownMethod::PUT));
    EXPECT_EQ(controller.draft().baseURL, QStringLiteral("http://127.0.0.1/a"));

    const std::vector<std::pair<QString, QString>> refusals {
        {"curl --oauth2-bearer t http://127.0.0.1/", "Unsupported curl option: --oauth2-bearer"},
        {"curl -d @data.json http://127.0.0.1/", "This curl command loads request body data from a file."},
        {"wget http://127.0.0.1/", "Not a curl command"},
    };
    for (const auto& [command, message] : refusals) {
        SCOPED_TRACE(command.toStdString());
        failed.clear();
        controller.importCurlCommand(command);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_TRUE(failed[0][0].toString().contains(message)) << failed[0][0].toString().toStdString();
    }
    EXPECT_EQ(imported.count(), 1);
    EXPECT_EQ(controller.draft().baseURL, QStringLiteral("http://127.0.0.1/a"));
}

} // namespace
} // namespace vardun
