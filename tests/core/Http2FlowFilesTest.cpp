// A flow recorded over HTTP/2 from a real h2 origin (a call, recorded as
// the engine records it: pseudo-fields in the heads, trailers after the
// body) written to a HAR file and to a session archive and read back: the
// version, the pseudo-fields in their places and the trailers come back, and
// the flow read back can be repeated over HTTP/2.

#include "core/flows/Archive.h"
#include "core/flows/HAR.h"
#include "core/services/HTTPCall.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/core/H2TestOrigin.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using testing::fieldLines;

class Http2FlowFilesTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureRuntimeStarted(); }

    // The recorded flow of one call to `url` as HTTP/2; null when it failed.
    std::shared_ptr<Flow> recordedCall(const QString& url)
    {
        auto call = HTTPCall::make();
        call->method(QStringLiteral("GET")).url(url).version(HTTPCallVersion::http2);
        std::optional<HTTPCallResult> result;
        call->send([&](const HTTPCallResult& r) { result = r; });
        EXPECT_TRUE(testing::spinUntil([&] { return result.has_value(); }));
        if (!result || !result->isSuccess() || !call->callID()) {
            ADD_FAILURE() << (result ? result->errorDescription().toStdString() : "no outcome");
            return nullptr;
        }
        return recorded_.flow(*call->callID());
    }

    testing::RecordedCalls recorded_;
    testing::TemporaryDirectory dir_;
};

TEST_F(Http2FlowFilesTest, AnHTTP2FlowComesBackFromAHARFileAndAnArchive)
{
    testing::H2TestOrigin origin;
    ASSERT_NE(origin.port(), 0) << "the h2 origin did not start";
    const std::shared_ptr<Flow> flow = recordedCall(origin.url("/trailers"));
    ASSERT_TRUE(flow && flow->response());
    const Request& request = *flow->request();
    const Response& response = *flow->response();
    ASSERT_EQ(request.httpVersion(), HTTPVersion::http2);
    ASSERT_EQ(response.httpVersion(), HTTPVersion::http2);
    const QStringList requestFields = fieldLines(request.headers());
    const QStringList responseFields = fieldLines(response.headers());
    // As recorded: the pseudo-fields lead each head.
    ASSERT_GE(requestFields.size(), 4);
    for (const QString& pseudo :
         {QStringLiteral(":method: GET"), QStringLiteral(":scheme: https"), QStringLiteral(":path: /trailers")})
        EXPECT_TRUE(requestFields.mid(0, 4).contains(pseudo)) << requestFields.join(" | ").toStdString();
    EXPECT_EQ(responseFields.value(0), QStringLiteral(":status: 200")) << responseFields.join(" | ").toStdString();
    const QStringList trailers {"grpc-status: 0", "grpc-message: ok"};
    ASSERT_EQ(fieldLines(response.trailers()), trailers);

    const QString harPath = QString::fromStdString((dir_.path() / "h2.har").string());
    HAR::exportFile(harPath, {flow}, {});
    // What other programs read: the version as HAR writes it and the
    // pseudo-fields among the headers.
    QFile file(harPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(file.readAll())["log"]["entries"][0].toObject();
    for (const char* side : {"request", "response"}) {
        SCOPED_TRACE(side);
        const QJsonObject message = entry[QLatin1String(side)].toObject();
        EXPECT_EQ(message["httpVersion"].toString(), QStringLiteral("HTTP/2"));
        QStringList names;
        for (const auto& header : message["headers"].toArray())
            names.append(header.toObject()["name"].toString());
        EXPECT_TRUE(names.contains(QLatin1String(std::string_view(side) == "request" ? ":path" : ":status")))
            << names.join(' ').toStdString();
    }

    const QString archivePath = QString::fromStdString((dir_.path() / "h2.vardun").string());
    Archive::exportFile(archivePath, {flow}, {});

    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Flow>> flows;
    };
    for (const Case& c : {Case {"HAR", HAR::importFile(harPath)}, Case {"archive", Archive::importFile(archivePath)}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.flows.size(), 1u);
        const Flow& read = *c.flows[0];
        ASSERT_TRUE(read.response());
        EXPECT_EQ(rawValue(read.request()->httpVersion()), QStringLiteral("HTTP/2"));
        EXPECT_EQ(rawValue(read.response()->httpVersion()), QStringLiteral("HTTP/2"));
        EXPECT_EQ(read.url()->string(), origin.url("/trailers"));
        EXPECT_EQ(fieldLines(read.request()->headers()), requestFields);
        EXPECT_EQ(fieldLines(read.response()->headers()), responseFields);
        EXPECT_EQ(read.response()->statusCode(), 200);
        EXPECT_EQ(read.response()->body().utf8String(), QStringLiteral("body before trailers"));
        EXPECT_EQ(fieldLines(read.response()->trailers()), trailers);

        // Repeated, it goes as HTTP/2 again, its pseudo-fields the engine's own.
        auto repeat = HTTPCall::make(*read.request());
        std::optional<HTTPCallResult> result;
        repeat->send([&](const HTTPCallResult& r) { result = r; });
        ASSERT_TRUE(testing::spinUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->isSuccess()) << result->errorDescription().toStdString();
        const std::shared_ptr<Flow> repeated = recorded_.flow(*repeat->callID());
        ASSERT_TRUE(repeated);
        EXPECT_EQ(repeated->request()->httpVersion(), HTTPVersion::http2);
        EXPECT_EQ(fieldLines(repeated->response()->trailers()), trailers);
    }
}

} // namespace
} // namespace vardun
