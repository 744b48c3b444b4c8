// The core's session archives and CSV text over the real engine: what the
// application reads off imported flows, the errors it is shown, and the
// options it passes.

#include "core/flows/Archive.h"
#include "core/flows/Flow.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include "archive/Sqlite.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vardun {
namespace {

using testing::fieldLines;

namespace http = ostra::http;
namespace fs = std::filesystem;

struct RecordOptions {
    bool request = true;
    bool response = true;
    bool tunnel = false;
    bool http2 = false;
    std::string body = "0123456789";
    std::optional<std::string> notes;

    RecordOptions& noRequest()
    {
        request = false;
        return *this;
    }
    RecordOptions& noResponse()
    {
        response = false;
        return *this;
    }
    RecordOptions& asTunnel()
    {
        tunnel = true;
        return *this;
    }
    RecordOptions& withBody(std::string text)
    {
        body = std::move(text);
        return *this;
    }
    // Heads as HTTP/2 records them: pseudo-fields first, and trailers.
    RecordOptions& overHTTP2()
    {
        http2 = true;
        return *this;
    }
    RecordOptions& withNotes(std::string text)
    {
        notes = std::move(text);
        return *this;
    }
};

// A finished engine flow, and the core's flow over it.
std::shared_ptr<Flow> makeFlow(const RecordOptions& o)
{
    ostra::flow::FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.requestWallNanos = 1'700'000'000'000'000'000ULL;
    r.requestEnd = 1'000;
    r.upgradeRequested = o.tunnel;
    r.notes = o.notes;
    r.client.sourceAddr = "127.0.0.1:5000";
    r.client.sourceIp = "127.0.0.1";
    r.client.processName = "curl";
    if (o.request) {
        http::MessageParts request;
        request.method = o.tunnel ? "CONNECT" : "POST";
        request.url = o.tunnel ? "tunnel.test:443" : "http://example.test/post";
        request.headers = {{"Host", o.tunnel ? "tunnel.test:443" : "example.test"}};
        if (o.http2) {
            request.version = http::HttpVersion::http2;
            request.headers = {{":method", "POST"},
                               {":scheme", "http"},
                               {":authority", "example.test"},
                               {":path", "/post"},
                               {"content-type", "application/grpc"}};
        }
        request.body = o.tunnel ? std::string() : o.body;
        r.request = http::buildMessage(request);
    }
    if (o.response) {
        r.responseStart = 2'000;
        r.responseEnd = 3'000;
        http::MessageParts response;
        response.kind = http::Message::Kind::response;
        response.status = 200;
        response.reason = "OK";
        response.headers = {{"Content-Type", "text/plain"}};
        if (o.http2) {
            response.version = http::HttpVersion::http2;
            response.reason.reset();
            response.headers = {{":status", "200"}, {"content-type", "application/grpc"}};
            response.trailers = {{"grpc-status", "0"}, {"grpc-message", "ok"}};
        }
        response.body = o.tunnel ? std::string() : o.body;
        r.response = http::buildMessage(response, r.request.get());
    }
    if (o.tunnel)
        r.tunnelEnd = 9'000;
    auto engine = ostra::flow::Flow::restore(std::move(r));
    auto flow = std::make_shared<Flow>(new ostra_flow {engine});
    if (auto request = engine->request())
        flow->setRequest(std::make_shared<Request>(http::makeMessageHandle(request)));
    return flow;
}

class ArchiveTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return dir_.path() / name; }
    QString path(const std::string& name) const { return QString::fromStdString(file(name).string()); }

    testing::TemporaryDirectory dir_;
};

TEST_F(ArchiveTest, ImportedFlowsReadAsFinishedInTheirOrder)
{
    const std::vector<std::shared_ptr<Flow>> flows = {
        makeFlow(RecordOptions()),
        makeFlow(RecordOptions().noResponse()),
        makeFlow(RecordOptions().asTunnel()),
        makeFlow(RecordOptions().noResponse().asTunnel()),
    };
    Archive::exportFile(path("round.vardun"), flows, {});
    const auto imported = Archive::importFile(path("round.vardun"));
    ASSERT_EQ(imported.size(), flows.size());
    for (size_t i = 0; i < flows.size(); ++i) {
        SCOPED_TRACE(i);
        const Flow& flow = *imported[i];
        EXPECT_EQ(flow.flowID(), flows[i]->flowID());
        ASSERT_NE(flow.request(), nullptr);
        EXPECT_TRUE(flow.request()->isCompleted());
        EXPECT_TRUE(flow.request()->body().isFinalized());
        EXPECT_TRUE(flow.isTunnelCompleted());
        EXPECT_EQ(flow.isTunneled(), i >= 2);
        // An exchange without a response never completes its transaction.
        EXPECT_EQ(flow.isFlowCompleted(), i != 1);
        EXPECT_EQ(flow.requestStartTime(), flows[i]->requestStartTime());
    }
    EXPECT_TRUE(imported[0]->hasResponse());
    EXPECT_TRUE(imported[0]->response()->isCompleted());
    EXPECT_EQ(imported[0]->status(), FlowStatus::complete);
    EXPECT_EQ(imported[0]->request()->body().length(), 10);
    EXPECT_EQ(imported[0]->duration(), flows[0]->duration());

    // Without a response: a finished request and tunnel, and no response
    // arrives later.
    const auto& lone = imported[1];
    EXPECT_FALSE(lone->hasResponse());
    EXPECT_FALSE(lone->isTransactionCompleted());
    int responses = 0;
    auto subscription = lone->responsePublisher().sink([&](const std::shared_ptr<Response>&) { ++responses; });
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(responses, 0);
    EXPECT_FALSE(lone->hasResponse());
    // A tunnel is complete once its tunnel is, response or not.
    EXPECT_NE(imported[3]->status(), FlowStatus::active);
}

TEST_F(ArchiveTest, AFlowWithoutARequestFailsTheWholeImport)
{
    const std::vector<std::shared_ptr<Flow>> flows = {makeFlow(RecordOptions()), makeFlow(RecordOptions().noRequest()),
                                                      makeFlow(RecordOptions())};
    Archive::exportFile(path("missing.vardun"), flows, {});
    try {
        Archive::importFile(path("missing.vardun"));
        FAIL() << "imported";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::Kind::missingRequest);
        EXPECT_EQ(e.description(), QStringLiteral("Missing request."));
        EXPECT_STREQ(e.what(), "Missing request.");
    }
}

TEST_F(ArchiveTest, TheBodyLimitIsPassedAsTheOptionsSay)
{
    struct Case {
        std::optional<qint64> limit;
        bool shortKept; // 3 bytes
        bool longKept;  // 10 bytes
    };
    for (const Case c : {Case {std::nullopt, true, true}, Case {-1, false, false}, Case {0, false, false},
                         Case {5, true, false}, Case {10, true, true}}) {
        SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "absent");
        const std::vector<std::shared_ptr<Flow>> flows = {makeFlow(RecordOptions().withBody("abc")),
                                                          makeFlow(RecordOptions())};
        Archive::exportFile(path("limit.vardun"), flows, {c.limit});
        const auto imported = Archive::importFile(path("limit.vardun"));
        ASSERT_EQ(imported.size(), 2u);
        EXPECT_EQ(imported[0]->request()->body().length(), c.shortKept ? 3 : 0);
        EXPECT_EQ(imported[0]->request()->body().isTruncated(), !c.shortKept);
        EXPECT_EQ(imported[1]->response()->body().length(), c.longKept ? 10 : 0);
        EXPECT_EQ(imported[1]->response()->body().isTruncated(), !c.longKept);
    }
}

TEST_F(ArchiveTest, EngineFailuresAreShownWithTheirWholeMessage)
{
    // An empty list is a valid archive.
    Archive::exportFile(path("empty.vardun"), {}, {});
    EXPECT_TRUE(Archive::importFile(path("empty.vardun")).empty());

    std::ofstream(file("foreign.vardun")) << "not an archive";
    struct Case {
        std::function<void()> run;
        QString description;
    };
    const std::vector<Case> cases = {
        {[&] { Archive::importFile(path("foreign.vardun")); },
         QStringLiteral("The file “foreign.vardun” is not a Vardun session archive.")},
        {[&] { Archive::importFile(path("absent.vardun")); }, QStringLiteral("Could not open the archive: ")
                                                                  + path("absent.vardun")
                                                                  + QStringLiteral(": No such file or directory")},
        {[&] { Archive::exportFile(path("no/such/folder.vardun"), {makeFlow(RecordOptions())}, {}); },
         QStringLiteral("Could not save the archive: cannot create a file in ") + path("no/such")
             + QStringLiteral(": No such file or directory")},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            ADD_FAILURE() << "no error for " << c.description.toStdString();
        } catch (const ArchiveError& e) {
            EXPECT_EQ(e.kind(), ArchiveError::Kind::operationFailed);
            EXPECT_EQ(e.description(), c.description);
        }
    }
}

// An HTTP/2 flow's pseudo-fields are names of their own: kept where they
// stand, while a name that only starts like one is refused as damage.
TEST_F(ArchiveTest, HTTP2PseudoFieldsComeBackAndLookalikesAreRefused)
{
    const auto flow = makeFlow(RecordOptions().overHTTP2());
    Archive::exportFile(path("h2.vardun"), {flow}, {});
    const auto imported = Archive::importFile(path("h2.vardun"));
    ASSERT_EQ(imported.size(), 1u);
    const Flow& read = *imported[0];
    EXPECT_EQ(read.request()->httpVersion(), HTTPVersion::http2);
    EXPECT_EQ(fieldLines(read.request()->headers()), fieldLines(flow->request()->headers()));
    EXPECT_EQ(fieldLines(read.request()->headers()).first(), QStringLiteral(":method: POST"));
    ASSERT_TRUE(read.response());
    EXPECT_EQ(read.response()->httpVersion(), HTTPVersion::http2);
    EXPECT_EQ(fieldLines(read.response()->headers()), (QStringList {":status: 200", "content-type: application/grpc"}));
    EXPECT_EQ(fieldLines(read.response()->trailers()), (QStringList {"grpc-status: 0", "grpc-message: ok"}));
    EXPECT_EQ(read.request()->requestLine(), QStringLiteral("POST http://example.test/post HTTP/2"));

    for (const char* name : {":", "::path", ":pa th", ":path:", "pa:th", ""}) {
        SCOPED_TRACE(name);
        const fs::path copy = file("lookalike.vardun");
        fs::copy_file(file("h2.vardun"), copy, fs::copy_options::overwrite_existing);
        {
            ostra::archive::Database db(copy.string(), SQLITE_OPEN_READWRITE);
            // Names are stored as blobs.
            const std::string sql = "UPDATE headers SET name = CAST('" + std::string(name)
                                    + "' AS BLOB) WHERE name = CAST(':path' AS BLOB)";
            db.exec(sql.c_str());
            ASSERT_EQ(sqlite3_changes(db.get()), 1);
        }
        try {
            Archive::importFile(path("lookalike.vardun"));
            ADD_FAILURE() << "read as valid";
        } catch (const ArchiveError& e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("“name” in “headers” is not valid")))
                << e.description().toStdString();
        }
    }
}

TEST_F(ArchiveTest, CsvQuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(Flow::exportCSV({}),
              QStringLiteral("Number,ID,Method,URL,Status,Request Time,Duration (ms),Request Size,Response Size,"
                             "Client,Client Address,Remote Address,Content Type,Error,Starred,Notes\r\n"));
    struct Case {
        std::string notes;
        QString field;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("plain")},
        {"a, b", QStringLiteral("\"a, b\"")},
        {"say \"hi\"", QStringLiteral("\"say \"\"hi\"\"\"")},
        {"two\nlines", QStringLiteral("\"two\nlines\"")},
        {"cr\rhere", QStringLiteral("\"cr\rhere\"")},
        {"ünïcödé ✓ 😀", QStringLiteral("ünïcödé ✓ 😀")},
        {"=1+2", QStringLiteral("=1+2")},
        {"", QString()},
    };
    std::vector<std::shared_ptr<Flow>> flows;
    for (const auto& c : cases)
        flows.push_back(makeFlow(RecordOptions().withNotes(c.notes)));
    const QString csv = Flow::exportCSV(flows);
    QStringList rows = csv.split(QStringLiteral("\r\n"));
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(cases.size() + 2)); // header, rows, the empty rest
    EXPECT_EQ(rows.last(), QString());
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString& row = rows[static_cast<qsizetype>(i + 1)];
        SCOPED_TRACE(row.toStdString());
        EXPECT_TRUE(row.startsWith(QStringLiteral(",") + flows[i]->flowID().toString(QUuid::WithoutBraces)
                                   + QStringLiteral(",POST,http://example.test/post,200,2023-11-14T22:13:20.000Z,"
                                                    "0.003,0,0,curl,127.0.0.1:5000,,text/plain,,false,")));
        EXPECT_TRUE(row.endsWith(QStringLiteral(",false,") + cases[i].field));
    }
}

} // namespace
} // namespace vardun
