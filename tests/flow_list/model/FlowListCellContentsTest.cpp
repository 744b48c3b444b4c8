#include "flow_list/model/FlowListCellContents.h"

#include "tests/flow_list/model/FlowListTestFlows.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

namespace vardun::testing {
namespace {

using Case = FlowListColumn::Case;
using Collection = FlowListCustomColumn::Collection;

// What a cell holds, with its kind: "none", "text:...", "styled:...", "duration:...".
std::string describe(const FlowListCellValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        return "none";
    if (const auto* text = std::get_if<QString>(&value))
        return "text:" + text->toStdString();
    if (const auto* styled = std::get_if<StyledText>(&value))
        return "styled:" + styled->text().toStdString();
    return "duration:" + std::get<FormattedDuration>(value).description().toStdString();
}

FlowListColumn customColumn(Collection collection, const QString& key)
{
    return FlowListColumn::custom(std::make_shared<FlowListCustomColumn>(collection, key, QStringLiteral("T")));
}

std::string cell(const TestFlow& t, const FlowListColumn& column)
{
    return describe(cellValue(*t.flow, column, FontOptions {}));
}

const std::string kPost = requestWire("POST", "/items", "Host: example.test\r\nContent-Length: 0\r\n");

TEST(FlowListCellContents, TextOfEveryColumn)
{
    const auto finished = makeFlow({.number = 7,
                                    .request = requestWire("GET", "http://example.test:8080/a?b=1"),
                                    .response = responseWire(404, "", "HTTP/1.0"),
                                    .complete = true,
                                    .rulesModified = true,
                                    .client = clientAt("127.0.0.1:5000", "127.0.0.1", "curl"),
                                    .destination = std::pair {std::string("192.0.2.1:8080"), std::string("192.0.2.1")},
                                    .uploaded = 1500,
                                    .downloaded = 600});
    // No Host header: no scheme and no host to make a full URL with.
    const auto waiting = makeFlow({.number = 8, .request = requestWire("GET", "/origin", "")});
    struct Row {
        FlowListColumn column;
        std::string finished;
        std::string waiting;
    };
    const Row rows[] = {
        {Case::number, "text:7", "text:8"},
        {Case::icon, "none", "none"},
        {Case::statusCode, "text:404", "none"},
        {Case::method, "text:GET", "text:GET"},
        {Case::scheme, "text:http", "none"},
        {Case::host, "text:example.test:8080", "none"},
        {Case::path, "styled:/a?b=1", "styled:/origin"},
        {Case::url, "styled:http://example.test:8080/a?b=1", "styled:/origin"},
        {Case::protocol, "text:HTTP", "text:HTTP"},
        {Case::clientHTTPVersion, "text:HTTP/1.1", "text:HTTP/1.1"},
        {Case::remoteHTTPVersion, "text:HTTP/1.0", "none"},
        {Case::clientAddress, "text:127.0.0.1:5000", "text:"},
        {Case::clientIP, "text:127.0.0.1", "text:"},
        {Case::remoteAddress, "text:192.0.2.1:8080", "none"},
        {Case::remoteIP, "text:192.0.2.1", "none"},
        {Case::client, "text:curl", "text:Unknown"},
        {Case::location, "none", "none"},
        {Case::status, "text:Complete", "text:Active"},
        {Case::totalSize, "text:2.1 KB", "text:0 bytes"},
        {Case::uploadSize, "text:1.5 KB", "text:0 bytes"},
        {Case::downloadSize, "text:600 bytes", "text:0 bytes"},
        {Case::rulesModified, "text:\u2713", "text:"},
        {Case::notes, "none", "none"},
        {customColumn(Collection::requestHeaders, QStringLiteral("HOST")), "text:example.test", "none"},
        {customColumn(Collection::responseHeaders, QStringLiteral("content-length")), "text:0", "none"},
        {customColumn(Collection::responseHeaders, QStringLiteral("X-Missing")), "none", "none"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.column.rawValue().toStdString());
        EXPECT_EQ(cell(finished, row.column), row.finished);
        EXPECT_EQ(cell(waiting, row.column), row.waiting);
    }
}

TEST(FlowListCellContents, AnAsteriskPathShowsThePlainURLWithoutIt)
{
    const auto options = makeFlow({.request = requestWire("OPTIONS", "*")});
    EXPECT_EQ(cell(options, Case::path), "styled:*");
    EXPECT_EQ(cell(options, Case::url), "text:http://example.test");
}

TEST(FlowListCellContents, StartTimeShowsTheDateOnlyForOtherDays)
{
    const auto nanos = [](const QDateTime& at) {
        return static_cast<uint64_t>(at.toMSecsSinceEpoch()) * 1'000'000 + 456;
    };
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime yesterday = now.addDays(-1);
    const auto today = makeFlow({.startNanos = nanos(now)});
    const auto earlier = makeFlow({.startNanos = nanos(yesterday), .durationNanos = 1'500'000});

    const std::string todayText = cell(today, Case::requestStart);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^text:\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"))
                    .match(QString::fromStdString(todayText))
                    .hasMatch())
        << todayText;
    EXPECT_EQ(cell(earlier, Case::requestStart),
              "text:" + yesterday.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString());
    EXPECT_EQ(cell(earlier, Case::duration), "duration:2ms");
}

TEST(FlowListCellContents, StatusIndicatorImageAndTint)
{
    using Tint = FlowListTint;
    const Tint webSocket = QStringLiteral("StatusIndicatorWebSocket");
    const std::string websocketRequest = requestWire(
        "GET", "/chat",
        "Host: example.test\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: "
        "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n");
    const std::string connect = requestWire("CONNECT", "example.test:443", "Host: example.test:443\r\n");
    struct Row {
        std::string name;
        FlowRecipe recipe;
        QString image;
        Tint tint;
    };
    const std::vector<Row> rows = {
        {"waiting for its response", {}, "FlowIconCircle", SystemColor::orange},
        {"response head, body still coming", {.response = responseWire(200)}, "FlowIconCircle", SystemColor::orange},
        {"failed",
         {.response = responseWire(200), .complete = true, .error = "reset"},
         "FlowIconDiscontinued",
         SystemColor::red},
        {"tunnel", {.request = connect, .tunnelCompleted = true}, "FlowIconLocked", SystemColor::gray},
        {"tunnel still open", {.request = connect, .tunnelCompleted = false}, "FlowIconCircle", SystemColor::orange},
        {"CONNECT answered",
         {.request = connect, .response = responseWire(200), .complete = true},
         "FlowIconLocked",
         SystemColor::gray},
        {"tunnel refused",
         {.request = connect, .response = responseWire(502), .complete = true},
         "FlowIconLocked",
         SystemColor::gray},
        {"WebSocket",
         {.request = websocketRequest, .response = responseWire(101), .complete = true},
         "FlowIconWebSocket",
         webSocket},
        {"302", {.response = responseWire(302), .complete = true}, "FlowIconRedirection", SystemColor::gray},
        {"304", {.response = responseWire(304), .complete = true}, "FlowIconEqual", SystemColor::gray},
        {"404", {.response = responseWire(404), .complete = true}, "FlowIconCircle", SystemColor::red},
        {"200", {.response = responseWire(200), .complete = true}, "FlowIconCircle", SystemColor::green},
        {"event stream",
         {.response = responseWire(200, "Content-Type: text/event-stream\r\n"), .complete = true},
         "FlowIconSSE",
         webSocket},
        {"POST answered 201",
         {.request = kPost, .response = responseWire(201), .complete = true},
         "FlowIconUpload",
         QStringLiteral("StdUpload")},
        {"POST answered 500",
         {.request = kPost, .response = responseWire(500), .complete = true},
         "FlowIconCircle",
         SystemColor::purple},
        {"POST redirected",
         {.request = kPost, .response = responseWire(303), .complete = true},
         "FlowIconRedirection",
         SystemColor::gray},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto t = makeFlow(row.recipe);
        EXPECT_EQ(statusIndicatorImage(*t.flow), row.image);
        EXPECT_EQ(statusIndicatorTintColor(*t.flow, Case::icon), row.tint);
        EXPECT_EQ(statusIndicatorTintColor(*t.flow, Case::status), std::nullopt) << "only the indicator is tinted";
    }
}

// The type comes with the response's head and is kept once read: read
// while the body was still coming (a filter, a tint), it holds when the
// flow completes and the event stream's image is drawn.
TEST(FlowListCellContents, ATypeReadBeforeTheFlowCompletesGivesItsImageAfter)
{
    const auto t = makeFlow({.response = responseWire(200, "Content-Type: text/event-stream\r\n")});
    EXPECT_EQ(statusIndicatorImage(*t.flow), "FlowIconCircle");
    EXPECT_EQ(t.flow->response()->resourceType(), ResourceType::eventStream);
    t.flow->request()->setCompleted(true);
    t.flow->response()->setCompleted(true);
    EXPECT_EQ(statusIndicatorImage(*t.flow), "FlowIconSSE");
    EXPECT_EQ(statusIndicatorTintColor(*t.flow, Case::icon), FlowListTint(QStringLiteral("StatusIndicatorWebSocket")));
}

} // namespace
} // namespace vardun::testing

namespace vardun::testing {
namespace {

// A cell built from a settled value is never built again, so a value that
// can still change must not count as settled.
TEST(FlowListCellSettling, ValuesSettleOnlyWhenNothingCanChangeThem)
{
    const std::string connect = requestWire("CONNECT", "example.test:443");
    struct Row {
        const char* name;
        FlowRecipe recipe;
        Case column;
        bool settled;
    };
    const Row rows[] = {
        {"unfinished flow", {}, Case::host, false},
        {"finished flow", {.response = responseWire(200), .complete = true}, Case::host, true},
        {"finished flow's status", {.response = responseWire(200), .complete = true}, Case::status, true},
        {"tunnel before its bodies", {.request = connect, .tunnelCompleted = true}, Case::status, false},
        {"tunnel's host", {.request = connect, .tunnelCompleted = true}, Case::host, true},
        {"location not found", {.response = responseWire(200), .complete = true}, Case::location, false},
        {"notes", {.response = responseWire(200), .complete = true}, Case::notes, false},
    };
    for (const auto& row : rows) {
        const auto flow = makeFlow(row.recipe).flow;
        EXPECT_EQ(isColumnValueSettled(*flow, row.column), row.settled) << row.name;
    }
}

} // namespace
} // namespace vardun::testing
