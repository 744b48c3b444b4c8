#pragma once

// The search of one flow: a pattern over its URL, headers, bodies and
// WebSocket messages, answered as matches with a line of context each.
// Reads snapshots only, so it runs on any thread while capture goes on.

#include "flow/Flow.h"
#include "text/LiteralText.h"
#include "text/Regex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostra::search {

enum Scope : uint32_t {
    url = 1,
    requestHeader = 2,
    requestBody = 4,
    responseHeader = 8,
    responseBody = 16,
    webSocket = 32,
};

struct Match {
    std::string context; // UTF-8
    int64_t start = 0;   // byte offsets of the match in `context`
    int64_t end = 0;
};

struct ScopeMatches {
    uint32_t scope = 0;
    std::vector<Match> matches;
};

// Bytes of context kept on each side of a match, and of a long match itself.
inline constexpr size_t kContextSideBytes = 60;
inline constexpr size_t kLongestShownMatchBytes = 1000;

// Scopes with at least one match, in the order of their bits. Header names
// are matched with `headerName`, header values and everything else with
// `pattern`. At most `maxMatches` in all; bodies are searched up to
// `bodyLimit` bytes of their text (the engine's text limit without one);
// bodies that are not text are not searched.
std::vector<ScopeMatches> searchFlow(const flow::Flow& flow, const Regex& pattern, const Regex& headerName,
                                     uint32_t scopes, int64_t maxMatches, std::optional<uint64_t> bodyLimit);
// The same for text searched as it is written.
std::vector<ScopeMatches> searchFlow(const flow::Flow& flow, const LiteralText& text, const LiteralText& headerName,
                                     uint32_t scopes, int64_t maxMatches, std::optional<uint64_t> bodyLimit);

// Every match in valid UTF-8 text, with its context, while `budget` lasts.
void collectMatches(std::string_view text, const Regex& pattern, size_t& budget, std::vector<Match>& out);

} // namespace ostra::search
