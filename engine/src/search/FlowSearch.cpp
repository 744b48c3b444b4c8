#include "search/FlowSearch.h"

#include "text/Utf8.h"

#include <algorithm>

namespace ostra::search {

namespace {

const std::string kEllipsis = "\xE2\x80\xA6"; // …

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Moves `at` back (or forward) to a character boundary of valid UTF-8.
size_t boundaryBack(std::string_view text, size_t at)
{
    while (at > 0 && at < text.size() && isContinuation(text[at]))
        --at;
    return at;
}

size_t boundaryForward(std::string_view text, size_t at)
{
    while (at < text.size() && isContinuation(text[at]))
        ++at;
    return at;
}

// The match's line, cut to a few bytes on each side, with ellipses where
// it was cut.
Match contextOf(std::string_view text, size_t start, size_t end)
{
    size_t lineStart = 0;
    if (start > 0) {
        const size_t newline = text.rfind('\n', start - 1);
        if (newline != std::string_view::npos)
            lineStart = newline + 1;
    }
    size_t lineEnd = text.find('\n', end);
    if (lineEnd == std::string_view::npos)
        lineEnd = text.size();
    if (lineEnd > end && lineEnd > lineStart && text[lineEnd - 1] == '\r')
        --lineEnd;
    lineEnd = std::max(lineEnd, end);

    size_t shownEnd = end;
    if (end - start > kLongestShownMatchBytes)
        shownEnd = boundaryBack(text, start + kLongestShownMatchBytes);
    const size_t from = start - lineStart > kContextSideBytes ? boundaryForward(text, start - kContextSideBytes)
                                                              : lineStart;
    const size_t to = lineEnd - shownEnd > kContextSideBytes ? boundaryBack(text, shownEnd + kContextSideBytes)
                                                             : (shownEnd < end ? shownEnd : lineEnd);

    Match match;
    if (from > lineStart)
        match.context = kEllipsis;
    const size_t prefix = match.context.size();
    match.context.append(text.substr(from, to - from));
    if (to < lineEnd)
        match.context += kEllipsis;
    match.start = static_cast<int64_t>(prefix + (start - from));
    match.end = static_cast<int64_t>(prefix + (shownEnd - from));
    return match;
}

// Calls `found(start, end)` for each match in `text` (valid UTF-8) from
// `from` on, while `budget` lasts. A pattern is a Regex or a LiteralText.
template <class Pattern, class F>
void eachMatch(std::string_view text, size_t from, const Pattern& pattern, size_t& budget, F&& found)
{
    size_t at = from;
    while (budget > 0 && at <= text.size()) {
        auto hit = pattern.findFrom(text, at, true);
        if (!hit)
            break;
        found(hit->first, hit->second);
        --budget;
        // An empty match moves on by one character.
        at = hit->second > hit->first ? hit->second : boundaryForward(text, hit->second + 1);
    }
}

template <class Pattern>
void collect(std::string_view text, const Pattern& pattern, size_t& budget, std::vector<Match>& out)
{
    eachMatch(text, 0, pattern, budget, [&](size_t start, size_t end) { out.push_back(contextOf(text, start, end)); });
}

template <class Pattern>
void searchHeaders(const http::Message& message, const Pattern& pattern, const Pattern& headerName, size_t& budget,
                   std::vector<Match>& out)
{
    // Values read as they are shown.
    const http::FileFacts* facts = message.fileFacts();
    for (size_t i = 0; i < message.headers.size(); ++i) {
        if (budget == 0)
            return;
        const auto field = message.headers[i];
        const std::string name = utf8OrLatin1(field.name);
        const std::string line = name + ": " + http::headerValueText(field.value, facts, i);
        // Names and values are matched apart; both show the whole line.
        auto add = [&](size_t start, size_t end) { out.push_back(contextOf(line, start, end)); };
        eachMatch(std::string_view(line).substr(0, name.size()), 0, headerName, budget, add);
        eachMatch(line, name.size() + 2, pattern, budget, add);
    }
}

template <class Pattern>
void searchBody(const std::shared_ptr<http::Message>& message, const Pattern& pattern,
                std::optional<uint64_t> bodyLimit, size_t& budget, std::vector<Match>& out)
{
    if (!message || !message->body)
        return;
    const size_t limit = bodyLimit ? static_cast<size_t>(
                             std::min<uint64_t>(*bodyLimit, http::MessageBody::kStringSoftLimitBytes))
                                   : http::MessageBody::kStringSoftLimitBytes;
    if (limit == 0)
        return;
    // Read in place: most bodies are UTF-8 already, and a copy of each
    // would cost a search about as much as the matching.
    const auto text = message->body->textView(limit);
    if (!text)
        return;
    collect(text->utf8, pattern, budget, out);
}

template <class Pattern>
std::vector<ScopeMatches> searchWith(const flow::Flow& flow, const Pattern& pattern, const Pattern& headerName,
                                     uint32_t scopes, int64_t maxMatches, std::optional<uint64_t> bodyLimit)
{
    std::vector<ScopeMatches> result;
    if (maxMatches <= 0 || scopes == 0)
        return result;
    size_t budget = static_cast<size_t>(maxMatches);
    const auto request = flow.request();
    const auto response = flow.response();

    auto run = [&](Scope scope, auto&& search) {
        if (!(scopes & scope) || budget == 0)
            return;
        ScopeMatches matches {scope, {}};
        search(matches.matches);
        if (!matches.matches.empty())
            result.push_back(std::move(matches));
    };

    run(Scope::url, [&](std::vector<Match>& out) {
        if (request && request->uri)
            collect(sanitizedUtf8(request->uri->string()), pattern, budget, out);
    });
    run(Scope::requestHeader, [&](std::vector<Match>& out) {
        if (request)
            searchHeaders(*request, pattern, headerName, budget, out);
    });
    run(Scope::requestBody, [&](std::vector<Match>& out) { searchBody(request, pattern, bodyLimit, budget, out); });
    run(Scope::responseHeader, [&](std::vector<Match>& out) {
        if (response)
            searchHeaders(*response, pattern, headerName, budget, out);
    });
    run(Scope::responseBody, [&](std::vector<Match>& out) { searchBody(response, pattern, bodyLimit, budget, out); });
    run(Scope::webSocket, [&](std::vector<Match>& out) {
        auto log = flow.webSocket();
        if (!log)
            return;
        for (const auto& frame : log->from(0)) {
            if (budget == 0)
                break;
            if (flow::isControl(frame.type) || !frame.payload)
                continue;
            // Binary messages are searched when they hold text.
            if (frame.type == flow::WebSocketFrameType::binary && !isValidUtf8(*frame.payload))
                continue;
            collect(sanitizedUtf8(*frame.payload), pattern, budget, out);
        }
    });
    return result;
}

} // namespace

void collectMatches(std::string_view text, const Regex& pattern, size_t& budget, std::vector<Match>& out)
{
    collect(text, pattern, budget, out);
}

std::vector<ScopeMatches> searchFlow(const flow::Flow& flow, const Regex& pattern, const Regex& headerName,
                                     uint32_t scopes, int64_t maxMatches, std::optional<uint64_t> bodyLimit)
{
    return searchWith(flow, pattern, headerName, scopes, maxMatches, bodyLimit);
}

std::vector<ScopeMatches> searchFlow(const flow::Flow& flow, const LiteralText& text, const LiteralText& headerName,
                                     uint32_t scopes, int64_t maxMatches, std::optional<uint64_t> bodyLimit)
{
    return searchWith(flow, text, headerName, scopes, maxMatches, bodyLimit);
}

} // namespace ostra::search
