#include "flow_list/model/FlowList.h"
#include "flow_list/model/FlowListSorter.h"
#include "flow_list/model/FlowSortDescriptor.h"
#include "flow_list/model/FlowSortKeys.h"
#include "flow_list/model/FlowSorting.h"

#include "tests/flow_list/model/FlowListTestFlows.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vardun::testing {
namespace {

using Case = FlowListColumn::Case;
using Collection = FlowListCustomColumn::Collection;

std::vector<qint64> numbersInOrder(const std::vector<std::shared_ptr<Flow>>& flows, const std::vector<int32_t>& order)
{
    std::vector<qint64> out;
    for (const int32_t index : order)
        out.push_back(flows[static_cast<size_t>(index)]->number());
    return out;
}

FlowListColumn customSortColumn(Collection collection, const QString& key)
{
    return FlowListColumn::custom(std::make_shared<FlowListCustomColumn>(collection, key, QStringLiteral("Title")));
}

const std::string kOk = responseWire(200);

// One column, its flows (numbers deliberately not in arrival order, so that
// ties broken by position rather than number show), and the numbers in
// ascending display order. Numbers are distinct, so descending is the exact
// reverse.
struct SortCase {
    std::string name;
    FlowListColumn column;
    std::vector<FlowRecipe> flows;
    std::vector<qint64> ascending;
};

std::vector<SortCase> sortCases()
{
    const auto get = [](const std::string& target, const std::string& host = "Host: example.test\r\n") {
        return requestWire("GET", target, host);
    };
    const auto withHeader = [](const std::string& header) {
        return requestWire("GET", "/p", "Host: example.test\r\n" + header);
    };
    const uint64_t millisecond = 1'700'000'000'000'000'000ULL;
    return {
        {"number", Case::number, {{.number = 3}, {.number = 1}, {.number = 2}}, {1, 2, 3}},
        {"status indicator sorts as number", Case::icon, {{.number = 3}, {.number = 1}, {.number = 2}}, {1, 2, 3}},
        {"status code, no response first",
         Case::statusCode,
         {{.number = 4, .response = responseWire(404)},
          {.number = 7, .response = kOk},
          {.number = 9},
          {.number = 5, .response = kOk}},
         {9, 5, 7, 4}},
        {"method, equal methods by number",
         Case::method,
         {{.number = 7, .request = requestWire("GET", "/")},
          {.number = 2, .request = requestWire("POST", "/")},
          {.number = 5, .request = requestWire("GET", "/")},
          {.number = 1, .request = requestWire("DELETE", "/")}},
         {1, 5, 7, 2}},
        // Without a Host header an origin-form target has neither.
        {"scheme, none first",
         Case::scheme,
         {{.number = 1, .request = get("https://a.test/")},
          {.number = 2, .request = get("/origin-form", "")},
          {.number = 3, .request = get("http://a.test/")}},
         {2, 3, 1}},
        {"host with port, none first",
         Case::host,
         {{.number = 1, .request = get("http://b.test/")},
          {.number = 2, .request = get("http://a.test:8080/")},
          {.number = 3, .request = get("http://a.test/")},
          {.number = 4, .request = get("/origin-form", "")}},
         {4, 3, 2, 1}},
        {"path and query",
         Case::path,
         {{.number = 1, .request = get("/b")},
          {.number = 2, .request = get("/a?x=1")},
          {.number = 3, .request = get("/a")}},
         {3, 2, 1}},
        // The authority form has no scheme: it sorts first although its text
        // is larger than every "http" URL.
        {"full URL, no scheme first",
         Case::url,
         {{.number = 1, .request = get("https://b.test/")},
          {.number = 2, .request = requestWire("CONNECT", "www.example.test:443", "Host: www.example.test:443\r\n")},
          {.number = 3, .request = get("http://z.test/")},
          {.number = 4, .request = get("https://a.test/")}},
         {2, 3, 4, 1}},
        {"protocol by declaration",
         Case::protocol,
         {{.number = 1, .request = withHeader("Content-Type: application/grpc\r\n")},
          {.number = 2,
           .request = withHeader("Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: "
                                 "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n")},
          {.number = 3}},
         {3, 2, 1}},
        {"client HTTP version",
         Case::clientHTTPVersion,
         {{.number = 1}, {.number = 2, .request = requestWire("GET", "/p", "Host: example.test\r\n", "HTTP/1.0")}},
         {2, 1}},
        {"remote HTTP version, missing first",
         Case::remoteHTTPVersion,
         {{.number = 1, .response = kOk}, {.number = 2}, {.number = 3, .response = responseWire(200, "", "HTTP/1.0")}},
         {2, 3, 1}},
        {"client address as text, not as number",
         Case::clientAddress,
         {{.number = 1, .client = clientAt("9.0.0.1:1", "9.0.0.1")},
          {.number = 2, .client = clientAt("10.0.0.2:5", "10.0.0.2")},
          {.number = 3, .client = clientAt("10.0.0.10:5", "10.0.0.10")}},
         {3, 2, 1}},
        {"client IP",
         Case::clientIP,
         {{.number = 1, .client = clientAt("10.0.0.2:9", "10.0.0.2")},
          {.number = 2, .client = clientAt("10.0.0.10:1", "10.0.0.10")}},
         {2, 1}},
        {"remote address, none first",
         Case::remoteAddress,
         {{.number = 1, .destination = std::pair {std::string("198.51.100.7:443"), std::string("198.51.100.7")}},
          {.number = 2},
          {.number = 3, .destination = std::pair {std::string("192.0.2.1:80"), std::string("192.0.2.1")}}},
         {2, 3, 1}},
        {"remote IP, none first",
         Case::remoteIP,
         {{.number = 1, .destination = std::pair {std::string("198.51.100.7:443"), std::string("198.51.100.7")}},
          {.number = 2}},
         {2, 1}},
        {"client name, upper case before lower",
         Case::client,
         {{.number = 1, .client = clientAt("127.0.0.1:1", "127.0.0.1", "curl")},
          {.number = 2, .client = clientAt("127.0.0.1:2", "127.0.0.1", "Zed")},
          {.number = 3, .client = clientAt("127.0.0.1:3", "127.0.0.1", "apt")}},
         {2, 3, 1}},
        {"location: none found, by number", Case::location, {{.number = 2}, {.number = 1}}, {1, 2}},
        {"status: active, complete, failed",
         Case::status,
         {{.number = 1, .response = kOk, .complete = true, .error = "reset"},
          {.number = 2, .response = kOk, .complete = true},
          {.number = 3}},
         {3, 2, 1}},
        // Nanoseconds: two flows that started in the same millisecond keep
        // their order in time, whatever their numbers.
        {"request start",
         Case::requestStart,
         {{.number = 1, .startNanos = millisecond + 700},
          {.number = 2, .startNanos = millisecond + 200},
          {.number = 3, .startNanos = millisecond - 1'000'000}},
         {3, 2, 1}},
        {"duration",
         Case::duration,
         {{.number = 1, .startNanos = millisecond, .durationNanos = 5'000},
          {.number = 2, .startNanos = millisecond, .durationNanos = 4'000},
          {.number = 3, .startNanos = millisecond, .durationNanos = 4'000}},
         {2, 3, 1}},
        {"total payload size",
         Case::totalSize,
         {{.number = 1, .uploaded = 10, .downloaded = 100},
          {.number = 2, .uploaded = 100, .downloaded = 0},
          {.number = 3, .uploaded = 1, .downloaded = 1}},
         {3, 2, 1}},
        {"upload size", Case::uploadSize, {{.number = 1, .uploaded = 10}, {.number = 2, .uploaded = 9}}, {2, 1}},
        {"download size",
         Case::downloadSize,
         {{.number = 1, .downloaded = 10}, {.number = 2, .downloaded = 90}, {.number = 3}},
         {3, 1, 2}},
        {"rules modified first",
         Case::rulesModified,
         {{.number = 1}, {.number = 2, .rulesModified = true}, {.number = 3}, {.number = 4, .rulesModified = true}},
         {2, 4, 1, 3}},
        // No notes and empty notes tie; composed and decomposed accents tie;
        // code point order puts U+FFFF before U+1F600 (UTF-16 would not).
        {"notes",
         Case::notes,
         {{.number = 6, .notes = "\xf0\x9f\x98\x80"},
          {.number = 1, .notes = "b"},
          {.number = 5, .notes = "\xef\xbf\xbf"},
          {.number = 4},
          {.number = 3, .notes = ""},
          {.number = 8, .notes = "e\xcc\x81"},
          {.number = 7, .notes = "\xc3\xa9"},
          {.number = 2, .notes = "Z"}},
         {3, 4, 2, 1, 7, 8, 5, 6}},
        // Header values in the engine's order: code points, not UTF-16.
        {"request header, first value, name in any case",
         customSortColumn(Collection::requestHeaders, QStringLiteral("x-tag")),
         {{.number = 1, .request = withHeader("X-Tag: \xf0\x9f\x98\x80\r\n")},
          {.number = 2, .request = withHeader("X-TAG: \xef\xbf\xbf\r\n")},
          {.number = 3, .request = withHeader("x-tag: b\r\nX-Tag: a\r\n")},
          {.number = 4}},
         {4, 3, 2, 1}},
        {"response header: no response and no header are empty",
         customSortColumn(Collection::responseHeaders, QStringLiteral("Content-Type")),
         {{.number = 1, .response = responseWire(200, "content-type: text/html\r\n")},
          {.number = 2},
          {.number = 3, .response = responseWire(200, "Content-Type: application/json\r\n")},
          {.number = 4, .response = kOk}},
         {2, 4, 3, 1}},
    };
}

// Each case sorted at once and through the sorter's slices and thread,
// which must agree.
TEST(FlowSorting, EveryColumnOrdersByItsKeyThenByNumber)
{
    for (const auto& c : sortCases()) {
        SCOPED_TRACE(c.name);
        const auto flows = makeFlows(c.flows);
        const std::vector<qint64> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(numbersInOrder(flows, sortedFlowIndexes(flows, c.column, true)), c.ascending);
        EXPECT_EQ(numbersInOrder(flows, sortedFlowIndexes(flows, c.column, false)), descending);

        FlowList list;
        list.append(flows);
        FlowListSorter sorter(list);
        sorter.setSynchronousLimit(0);
        std::vector<FlowSortResult> results;
        auto subscription = sorter.results().sink([&](const FlowSortResult& r) { results.push_back(r); });
        for (const bool ascending : {true, false}) {
            sorter.sort(FlowSortDescriptor(c.column, ascending));
            ASSERT_TRUE(spinUntil([&] { return !sorter.isSorting(); }));
        }
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(numbersInOrder(flows, results[0].order), c.ascending);
        EXPECT_EQ(numbersInOrder(flows, results[1].order), descending);
    }
}

TEST(FlowSorting, ShortListsAndFullTies)
{
    EXPECT_TRUE(sortedFlowIndexes({}, Case::method, true).empty());
    EXPECT_EQ(sortedFlowIndexes(makeFlows({{.number = 4}}), Case::method, false), (std::vector<int32_t> {0}));

    // Key and number equal: the given order stays, in both directions.
    const auto flows = makeFlows({{.number = 1}, {.number = 0}, {.number = 0}, {.number = 0}});
    for (const Case column : {Case::method, Case::statusCode}) {
        EXPECT_EQ(sortedFlowIndexes(flows, column, true), (std::vector<int32_t> {1, 2, 3, 0}));
        EXPECT_EQ(sortedFlowIndexes(flows, column, false), (std::vector<int32_t> {0, 1, 2, 3}));
    }
}

TEST(FlowSorting, FlowListSortsByTheDescriptorOrBackToArrival)
{
    FlowList list;
    list.append(makeFlows({{.number = 2, .request = requestWire("PUT", "/")},
                           {.number = 3, .request = requestWire("GET", "/")},
                           {.number = 1, .request = requestWire("GET", "/")}}));
    list.sort(FlowSortDescriptor(Case::method, true));
    EXPECT_EQ(list.orderedFlows(), (std::vector<int32_t> {2, 1, 0}));
    list.sort(FlowSortDescriptor(Case::method, false));
    EXPECT_EQ(list.orderedFlows(), (std::vector<int32_t> {0, 1, 2}));
    list.removeRow(0);
    list.sort(std::nullopt);
    EXPECT_EQ(list.orderedFlows(), (std::vector<int32_t> {0, 1}));
}

// A settled key is kept across sorts, so settling too early leaves a flow
// in a stale place for good.
TEST(FlowSorting, KeysSettleOnceNothingCanChangeThem)
{
    const std::string ok = responseWire(200);
    struct Row {
        std::string name;
        FlowListColumn column;
        FlowRecipe flow;
        bool settled;
    };
    const std::vector<Row> rows = {
        {"running", Case::method, {.response = ok}, false},
        {"the URL of a running flow: fixed with its request", Case::url, {}, true},
        {"complete", Case::method, {.response = ok, .complete = true}, true},
        {"failed", Case::totalSize, {.response = ok, .complete = true, .error = "reset"}, true},
        {"notes of a complete flow", Case::notes, {.response = ok, .complete = true, .notes = "n"}, false},
        {"no location found yet", Case::location, {.response = ok, .complete = true}, false},
        {"tunnel, running",
         Case::host,
         {.request = requestWire("CONNECT", "a.test:443"), .tunnelCompleted = false},
         false},
        {"tunnel, complete",
         Case::host,
         {.request = requestWire("CONNECT", "a.test:443"), .tunnelCompleted = true},
         true},
        {"tunnel's status before its bodies are in",
         Case::status,
         {.request = requestWire("CONNECT", "a.test:443"), .tunnelCompleted = true},
         false},
        {"status of a complete exchange", Case::status, {.response = ok, .complete = true}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const FlowSortKeyReader reader(row.column);
        FlowSortKeys keys(reader.kind());
        EXPECT_EQ(reader.read(*makeFlow(row.flow).flow, keys), row.settled);
    }
}

// The ordering of the key arrays against a plain stable sort of the same
// keys with the engine's own comparison, over texts made to trip the
// eight-byte steps: shared prefixes of every length, keys that end at a
// step, NUL bytes, many duplicates, numbers that tie.
TEST(FlowSorting, KeyOrderingMatchesAStableSortWithTheEngineOrder)
{
    std::mt19937 random(11);
    const std::string alphabet[] = {"a", "b", std::string(1, '\0'), "\xc3\xa9", "\xef\xbf\xbf", "\xf0\x9f\x98\x80"};
    for (const size_t n : {2, 3, 17, 40, 300, 3000}) {
        FlowSortKeys texts(FlowSortKeys::Kind::text);
        FlowSortKeys integers(FlowSortKeys::Kind::integer);
        std::vector<std::string> keys;
        std::vector<int64_t> numbers, values;
        for (size_t i = 0; i < n; ++i) {
            std::string key = std::string("https://example.test/").substr(0, random() % 22);
            const size_t extra = random() % 12;
            for (size_t k = 0; k < extra; ++k)
                key += alphabet[random() % 6];
            keys.push_back(key);
            numbers.push_back(static_cast<int64_t>(random() % (n / 2 + 1)));
            values.push_back(static_cast<int64_t>(random() % 7) - 3);
            texts.appendText(numbers.back(), [&](std::string& out) { out += key; });
            integers.appendInteger(numbers.back(), values.back());
        }
        for (const bool ascending : {true, false}) {
            SCOPED_TRACE(::testing::Message() << n << (ascending ? " ascending" : " descending"));
            std::vector<int32_t> expected(n);
            std::iota(expected.begin(), expected.end(), 0);
            const auto mirror = [&](auto less) {
                return [=](int32_t a, int32_t b) { return ascending ? less(a, b) : less(b, a); };
            };
            auto textOrder = expected;
            std::stable_sort(textOrder.begin(), textOrder.end(), mirror([&](int32_t a, int32_t b) {
                                 const LiteralString x(QString::fromUtf8(keys[a])), y(QString::fromUtf8(keys[b]));
                                 if (x < y || y < x)
                                     return x < y;
                                 return numbers[a] < numbers[b];
                             }));
            EXPECT_EQ(orderFlowSortKeys(texts, ascending), textOrder);
            auto integerOrder = expected;
            std::stable_sort(integerOrder.begin(), integerOrder.end(), mirror([&](int32_t a, int32_t b) {
                                 return values[a] != values[b] ? values[a] < values[b] : numbers[a] < numbers[b];
                             }));
            EXPECT_EQ(orderFlowSortKeys(integers, ascending), integerOrder);
        }
    }
}

TEST(FlowSorting, AnOrderingStopsWhenCancelledAndReportsProgress)
{
    FlowSortKeys keys(FlowSortKeys::Kind::integer);
    for (int i = 0; i < 200'000; ++i)
        keys.appendInteger(i, (i * 7919) % 1000);
    std::vector<double> reported;
    FlowSortControl control;
    control.progress = [&](double fraction) { reported.push_back(fraction); };
    ASSERT_TRUE(orderFlowSortKeys(keys, true, control));
    ASSERT_GE(reported.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 1.0);

    const std::atomic<bool> cancelled {true};
    control.cancelled = &cancelled;
    EXPECT_EQ(orderFlowSortKeys(keys, true, control), std::nullopt);
    FlowSortKeys texts(FlowSortKeys::Kind::text);
    texts.appendText(1, [](std::string& out) { out += "a"; });
    texts.appendText(2, [](std::string& out) { out += "b"; });
    EXPECT_EQ(orderFlowSortKeys(texts, true, control), std::nullopt);
}

} // namespace
} // namespace vardun::testing
