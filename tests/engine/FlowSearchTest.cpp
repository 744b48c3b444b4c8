// The search of one flow: each scope of a flow captured through the proxy,
// contexts and byte offsets, the caps.

#include "ProxyTestSupport.h"
#include "tests/support/TestSupport.h"

#include "flow/Flow.h"
#include "har/HarReader.h"
#include "http/MessageFactory.h"
#include "search/FlowSearch.h"

#include <zlib.h>

namespace {

using namespace proxytest;
using ostra::search::Scope;

ostra::Regex searchRegex(std::string_view pattern, bool caseInsensitive = false)
{
    ostra_regex_config config = ostra::Regex::defaultConfig();
    config.case_insensitive = caseInsensitive;
    return ostra::Regex(pattern, config);
}

std::shared_ptr<ostra::flow::Flow> restoredFlow(std::string requestBody, std::string responseBody,
                                                std::vector<ostra::http::HeaderField> responseHeaders = {})
{
    ostra::flow::FlowRecord record;
    ostra::http::MessageParts request;
    request.method = "POST";
    request.url = "http://example.test/path";
    request.headers = {{"Host", "example.test"}, {"Content-Type", "text/plain"}};
    request.body = std::move(requestBody);
    record.request = ostra::http::buildMessage(request);
    ostra::http::MessageParts response;
    response.kind = ostra::http::Message::Kind::response;
    response.status = 200;
    response.headers = responseHeaders.empty() ? std::vector<ostra::http::HeaderField> {{"Content-Type", "text/plain"}}
                                               : std::move(responseHeaders);
    response.body = std::move(responseBody);
    record.response = ostra::http::buildMessage(response, record.request.get());
    return ostra::flow::Flow::restore(std::move(record));
}

std::vector<uint32_t> scopesOf(const std::vector<ostra::search::ScopeMatches>& found)
{
    std::vector<uint32_t> out;
    for (const auto& s : found)
        out.push_back(s.scope);
    return out;
}

std::string matchedText(const ostra::search::Match& m)
{
    return m.context.substr(static_cast<size_t>(m.start), static_cast<size_t>(m.end - m.start));
}

class FlowSearchTest : public ProxyTestBase {};

TEST_F(FlowSearchTest, FindsEveryScopeOfACapturedFlow)
{
    Origin origin(standardHandler);
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/echo";
    const CurlResult result = runCurl({"-x", proxyUrl(), "-H", "X-Needle: a needle here", "-H",
                                       "Content-Type: text/plain", "--data-binary", "first line\nthe needle line\nlast",
                                       url});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto events = waitForFlow(url, Kind::responseEnd);
    ASSERT_FALSE(events.empty());
    const auto& flow = *events[0].flow;

    const auto found = ostra::search::searchFlow(flow, searchRegex("needle", true), searchRegex("needle", true),
                                                 Scope::url | Scope::requestHeader | Scope::requestBody
                                                     | Scope::responseHeader | Scope::responseBody | Scope::webSocket,
                                                 100, std::nullopt);
    EXPECT_EQ(scopesOf(found), (std::vector<uint32_t> {Scope::requestHeader, Scope::requestBody, Scope::responseBody}));
    ASSERT_EQ(found.size(), 3u);
    const auto inUrl = ostra::search::searchFlow(flow, searchRegex("ECHO", true), searchRegex("ECHO", true), 63, 100,
                                                 std::nullopt);
    ASSERT_EQ(scopesOf(inUrl), std::vector<uint32_t> {Scope::url});
    EXPECT_EQ(inUrl[0].matches[0].context, url);
    EXPECT_EQ(matchedText(inUrl[0].matches[0]), "echo");
    // Header name and value both match, each showing the whole line.
    ASSERT_EQ(found[0].matches.size(), 2u);
    EXPECT_EQ(found[0].matches[0].context, "X-Needle: a needle here");
    EXPECT_EQ(found[0].matches[0].start, 2);
    EXPECT_EQ(found[0].matches[1].start, 12);
    // Body matches show their own line.
    EXPECT_EQ(found[1].matches[0].context, "the needle line");
    EXPECT_EQ(found[1].matches[0].start, 4);
    EXPECT_EQ(found[2].matches[0].context, "the needle line");

    // Only the scopes asked for; the caps cut across scopes.
    EXPECT_EQ(scopesOf(ostra::search::searchFlow(flow, searchRegex("needle"), searchRegex("needle"),
                                                 Scope::responseBody, 100, std::nullopt)),
              (std::vector<uint32_t> {Scope::responseBody}));
    const auto capped = ostra::search::searchFlow(flow, searchRegex("needle", true), searchRegex("needle", true), 63, 2,
                                                  std::nullopt);
    EXPECT_EQ(scopesOf(capped), (std::vector<uint32_t> {Scope::requestHeader}));
    EXPECT_EQ(capped[0].matches.size(), 2u);
    const auto cappedAcross = ostra::search::searchFlow(flow, searchRegex("needle", true), searchRegex("needle", true),
                                                        63, 3, std::nullopt);
    EXPECT_EQ(scopesOf(cappedAcross), (std::vector<uint32_t> {Scope::requestHeader, Scope::requestBody}));
    EXPECT_TRUE(
        ostra::search::searchFlow(flow, searchRegex("needle"), searchRegex("needle"), 63, 0, std::nullopt).empty());
    EXPECT_TRUE(
        ostra::search::searchFlow(flow, searchRegex("needle"), searchRegex("needle"), 0, 10, std::nullopt).empty());
}

// Header values are searched as the Headers show them: bytes from the wire
// that are UTF-8 as the text they spell, other bytes a character each; a
// file's text as the file gave it, beyond U+00FF or held as ISO 8859-1 (its
// "ZoÃ«" stays that, though its bytes would spell "Zoë").
TEST(FlowSearch, HeaderValuesAreSearchedAsTheyAreShown)
{
    const auto imported = ostra::har::importFile(
        (vardun::testing::sourceRoot() / "tests/engine/data/har/browser-entries.har").string());
    ASSERT_FALSE(imported.empty());
    const auto captured = restoredFlow(
        "", "", {{"X-Wire", "caf\xc3\xa9"}, {"X-Old", "caf\xe9"}, {"X-Name", "Zo\xc3\xab \xe2\x9c\x93"}});
    const struct {
        const ostra::flow::Flow& flow;
        uint32_t scope;
        const char* pattern;
        std::vector<std::string> lines;
    } cases[] = {
        {*imported[0], Scope::requestHeader, "日本語", {"X-User: Zoë Ünïcødé 日本語 😀"}},
        {*imported[0], Scope::requestHeader, "Zoë", {"X-User: Zoë Ünïcødé 日本語 😀", "X-Latin: Zoë Ünïcødé"}},
        {*imported[0], Scope::requestHeader, "ZoÃ«", {"X-Mojibake: ZoÃ«"}},
        {*imported[0], Scope::requestHeader, "Zoë$", {}},
        {*captured, Scope::responseHeader, "café", {"X-Wire: café", "X-Old: café"}},
        {*captured, Scope::responseHeader, "Ã", {}},
        {*captured, Scope::responseHeader, "Zoë ✓", {"X-Name: Zoë ✓"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto found = ostra::search::searchFlow(c.flow, searchRegex(c.pattern), searchRegex(c.pattern), c.scope,
                                                     100, std::nullopt);
        std::vector<std::string> lines;
        for (const auto& scope : found)
            for (const auto& match : scope.matches) {
                lines.push_back(match.context);
                EXPECT_EQ(matchedText(match), c.pattern);
            }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(FlowSearch, ContextsAndByteOffsets)
{
    struct Case {
        std::string text;
        std::string pattern;
        std::string context;
        int64_t start;
        int64_t end;
    };
    const std::string longLine = std::string(100, 'x') + "needle" + std::string(100, 'y');
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::vector<Case> cases = {
        {"a\xC3\xA9 b", "b", "a\xC3\xA9 b", 4, 5}, // é takes two bytes
        {"b at the start", "b", "b at the start", 0, 1},
        {"one\r\ntwo needle\r\nthree", "needle", "two needle", 4, 10}, // CRLF lines
        {longLine, "needle", ellipsis + std::string(60, 'x') + "needle" + std::string(60, 'y') + ellipsis, 63, 69},
        // A cut never splits a character: it would fall inside the é.
        {"\xC3\xA9" + std::string(59, 'x') + "needle", "needle", ellipsis + std::string(59, 'x') + "needle", 62, 68},
        {"multi\nline match", "i\nl", "multi\nline match", 4, 7}, // a match across lines keeps both
    };
    for (const auto& c : cases) {
        size_t budget = 10;
        std::vector<ostra::search::Match> out;
        ostra::search::collectMatches(c.text, searchRegex(c.pattern), budget, out);
        ASSERT_EQ(out.size(), 1u) << c.text;
        EXPECT_EQ(out[0].context, c.context) << c.text;
        EXPECT_EQ(out[0].start, c.start) << c.text;
        EXPECT_EQ(out[0].end, c.end) << c.text;
    }

    // Empty matches advance; a long match is shown cut.
    size_t budget = 100;
    std::vector<ostra::search::Match> empties;
    ostra::search::collectMatches("ab", searchRegex("x*"), budget, empties);
    EXPECT_EQ(empties.size(), 3u);
    budget = 1;
    std::vector<ostra::search::Match> huge;
    ostra::search::collectMatches(std::string(5000, 'n'), searchRegex("n+"), budget, huge);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_EQ(huge[0].end - huge[0].start, static_cast<int64_t>(ostra::search::kLongestShownMatchBytes));
    EXPECT_EQ(budget, 0u);
}

TEST(FlowSearch, BodiesAreSearchedAsTextUpToTheLimit)
{
    std::string gz(256, '\0');
    {
        const std::string plain = "compressed needle";
        z_stream z {};
        deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = reinterpret_cast<Bytef*>(gz.data());
        z.avail_out = static_cast<uInt>(gz.size());
        deflate(&z, Z_FINISH);
        gz.resize(z.total_out);
        deflateEnd(&z);
    }
    auto flow = restoredFlow("0123456789 needle", gz, {{"Content-Type", "text/plain"}, {"Content-Encoding", "gzip"}});
    const auto all = ostra::search::searchFlow(*flow, searchRegex("needle"), searchRegex("needle"), 63, 10,
                                               std::nullopt);
    ASSERT_EQ(scopesOf(all), (std::vector<uint32_t> {Scope::requestBody, Scope::responseBody}));
    EXPECT_EQ(all[1].matches[0].context, "compressed needle"); // the decoded body

    // A limit cuts each body's text; 0 searches no body.
    EXPECT_EQ(scopesOf(ostra::search::searchFlow(*flow, searchRegex("needle"), searchRegex("needle"),
                                                 Scope::requestBody, 10, 12)),
              std::vector<uint32_t> {});
    EXPECT_EQ(scopesOf(ostra::search::searchFlow(*flow, searchRegex("needle"), searchRegex("needle"),
                                                 Scope::requestBody, 10, 17)),
              std::vector<uint32_t> {Scope::requestBody});
    EXPECT_TRUE(ostra::search::searchFlow(*flow, searchRegex("needle"), searchRegex("needle"), 63, 10, 0).empty());

    // Bodies that are not text are not searched.
    auto binary = restoredFlow("", std::string("\x00\x01needle\xFF\xFE\x00\x00", 12),
                               {{"Content-Type", "application/octet-stream"}});
    EXPECT_TRUE(ostra::search::searchFlow(*binary, searchRegex("needle"), searchRegex("needle"), Scope::responseBody,
                                          10, std::nullopt)
                    .empty());
}

TEST(FlowSearch, WebSocketMessagesAndTheCEntryPoint)
{
    ostra::flow::FlowRecord record;
    ostra::http::MessageParts request;
    request.method = "GET";
    request.url = "http://example.test/ws";
    record.request = ostra::http::buildMessage(request);
    record.hasWebSocket = true;
    using ostra::flow::WebSocketFrameType;
    for (auto [type, payload] : std::vector<std::pair<WebSocketFrameType, std::string>> {
             {WebSocketFrameType::text, "a needle in text"},
             {WebSocketFrameType::binary, "needle as bytes"},
             {WebSocketFrameType::binary, std::string("\xFF needle", 8)},
             {WebSocketFrameType::ping, "needle"}}) {
        ostra::flow::WebSocketFrame frame;
        frame.type = type;
        frame.payload = std::make_shared<const std::string>(payload);
        record.webSocketFrames.push_back(frame);
    }
    ostra_flow handle {ostra::flow::Flow::restore(std::move(record))};

    ostra_regex_config config = ostra_regex_default_config();
    ostra_error* err = nullptr;
    ostra_regex* pattern = ostra_regex_new("needle", config, &err);
    ASSERT_NE(pattern, nullptr);
    ostra_scope_matches_vec found = ostra_flow_search(&handle, pattern, nullptr, 32, 10, false, 0);
    ASSERT_EQ(found.len, 1u);
    EXPECT_EQ(found.ptr[0].scope, 32u);
    // Text messages and binary ones that hold text; control frames never.
    ASSERT_EQ(found.ptr[0].len, 2u);
    EXPECT_EQ(std::string(found.ptr[0].matches[1].context, found.ptr[0].matches[1].context_len), "needle as bytes");
    ostra_scope_matches_vec_free(&found);
    EXPECT_EQ(found.ptr, nullptr);

    ostra_scope_matches_vec none = ostra_flow_search(&handle, pattern, nullptr, 1, 10, false, 0);
    EXPECT_EQ(none.len, 0u);
    ostra_scope_matches_vec_free(&none);
    ostra_regex_free(pattern);
}

// Plain text through the C entry point: found as written whatever its
// length and syntax, header names by their own text in any case.
TEST(FlowSearch, PlainTextThroughTheCEntryPoint)
{
    std::string text;
    while (text.size() < 100'000)
        text += "(a+b)*[c]? \\d{2} $x ^y | z.\n";
    ostra_flow handle {restoredFlow("", "head\n" + text + "tail", {{"Content-Type", "text/plain"}, {"X-Needle", "1"}})};
    auto literal = [](std::string_view t, bool anyCase) {
        ostra_error* err = nullptr;
        ostra_literal* made = ostra_literal_new(reinterpret_cast<const uint8_t*>(t.data()), t.size(),
                                                {uint8_t(anyCase ? 1 : 0), 0}, &err);
        EXPECT_EQ(err, nullptr);
        return made;
    };
    ostra_literal* body = literal(text, false);
    ostra_scope_matches_vec found = ostra_flow_search_literal(&handle, body, nullptr, 63, 10, false, 0);
    ASSERT_EQ(found.len, 1u);
    EXPECT_EQ(found.ptr[0].scope, 16u);
    EXPECT_EQ(found.ptr[0].len, 1u);
    ostra_scope_matches_vec_free(&found);

    ostra_literal* exact = literal("x-needle", false);
    ostra_literal* anyCase = literal("x-needle", true);
    found = ostra_flow_search_literal(&handle, exact, anyCase, 8, 10, false, 0);
    ASSERT_EQ(found.len, 1u);
    ASSERT_EQ(found.ptr[0].len, 1u);
    EXPECT_EQ(std::string(found.ptr[0].matches[0].context, found.ptr[0].matches[0].context_len), "X-Needle: 1");
    ostra_scope_matches_vec_free(&found);
    found = ostra_flow_search_literal(&handle, exact, exact, 8, 10, false, 0);
    EXPECT_EQ(found.len, 0u);
    ostra_scope_matches_vec_free(&found);
    found = ostra_flow_search_literal(&handle, nullptr, nullptr, 63, 10, false, 0);
    EXPECT_EQ(found.len, 0u);
    ostra_literal_free(body);
    ostra_literal_free(exact);
    ostra_literal_free(anyCase);
}

} // namespace
