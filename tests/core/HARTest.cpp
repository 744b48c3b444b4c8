// HAR files through the core: flows written and read back as completed
// captures, the body limit handed to the engine, and the engine's failures
// as HARError.

#include "CoreTestSupport.h"

#include "core/flows/HAR.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::makeTestFlow;

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Runs `body` and answers the HARError it threw.
template <class F>
std::optional<HARError> harErrorOf(F&& body)
{
    try {
        body();
    } catch (const HARError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(HARTest, FlowsComeBackInOrderAsCompletedCaptures)
{
    QTemporaryDir dir;
    auto answered = makeTestFlow("POST /form HTTP/1.1\r\nHost: one.example\r\nContent-Length: 3\r\n\r\na=1");
    answered.respond("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    auto unanswered = makeTestFlow("GET /quiet HTTP/1.1\r\nHost: two.example\r\n\r\n");
    const QString path = dir.filePath("flows.har");

    HAR::exportFile(path, {answered.flow, unanswered.flow}, {});
    const auto flows = HAR::importFile(path);

    ASSERT_EQ(flows.size(), 2u);
    EXPECT_EQ(flows[0]->flowID(), answered.flow->flowID());
    EXPECT_EQ(flows[0]->url()->string(), "http://one.example/form");
    EXPECT_EQ(flows[1]->url()->string(), "http://two.example/quiet");
    ASSERT_TRUE(flows[0]->hasResponse());
    EXPECT_EQ(flows[0]->response()->body().utf8String(), QStringLiteral("hello"));
    EXPECT_EQ(flows[0]->request()->body().utf8String(), QStringLiteral("a=1"));
    for (const auto& flow : flows) {
        EXPECT_TRUE(flow->request()->isCompleted());
        EXPECT_TRUE(flow->isTunnelCompleted());
    }
    EXPECT_TRUE(flows[0]->response()->isCompleted());

    // The one without an answer stays without, and sends none later.
    EXPECT_FALSE(flows[1]->hasResponse());
    int responses = 0;
    auto sub = flows[1]->responsePublisher().sink([&](const std::shared_ptr<Response>&) { ++responses; });
    EXPECT_EQ(responses, 0);
}

TEST(HARTest, TheBodyLimitReachesTheEngine)
{
    QTemporaryDir dir;
    auto flow = makeTestFlow("POST /up HTTP/1.1\r\nHost: limit.example\r\nContent-Length: 10\r\n\r\n0123456789");
    struct Case {
        std::optional<qint64> limit;
        bool bodyKept;
    };
    // A negative limit is passed as 0 with the limit in force: every
    // non-empty body is left out.
    for (const Case c :
         {Case {std::nullopt, true}, Case {-5, false}, Case {0, false}, Case {9, false}, Case {10, true}}) {
        SCOPED_TRACE(c.limit ? std::to_string(*c.limit) : "none");
        const QString path = dir.filePath("limit.har");
        HAR::exportFile(path, {flow.flow}, {.maximumBodyBytes = c.limit});
        const auto flows = HAR::importFile(path);
        ASSERT_EQ(flows.size(), 1u);
        const Body& body = flows[0]->request()->body();
        EXPECT_EQ(body.length(), c.bodyKept ? 10 : 0);
        EXPECT_EQ(body.isTruncated(), !c.bodyKept);
    }
}

TEST(HARTest, EngineFailuresBecomeOperationFailedWithTheirMessage)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray document; // empty: no file at all
        const char* expected;
    };
    for (const Case& c : {Case {"not JSON", "<html>", "The file is not valid JSON (line 1, column 1)"},
                          Case {"no log", "{\"entries\": []}", "it has no \"log\" object"},
                          Case {"missing file", {}, "Could not open"}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + ".har");
        if (!c.document.isEmpty())
            writeText(path, c.document);
        const auto error = harErrorOf([&] { HAR::importFile(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), HARError::Kind::operationFailed);
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.expected))) << error->what();
    }

    auto flow = makeTestFlow();
    const auto error = harErrorOf([&] { HAR::exportFile(dir.filePath("no/such/folder.har"), {flow.flow}, {}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HARError::Kind::operationFailed);
    EXPECT_TRUE(error->description().contains("Could not write")) << error->what();

    EXPECT_EQ(HARError::missingRequest().description(), "Missing request.");
    EXPECT_EQ(HARError::missingRequest().kind(), HARError::Kind::missingRequest);
}

TEST(HARTest, AnEmptyListMakesAFileWithNoEntries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("empty.har");
    HAR::exportFile(path, {}, {});
    EXPECT_TRUE(HAR::importFile(path).empty());
}

} // namespace
} // namespace vardun
