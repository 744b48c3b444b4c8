// The session search over 1 GB of bodies: 1,024 flows with 512 KiB text
// request and response bodies (JSON-like lines), searched flow by flow as
// the session search does, for a word that is rare and for one that is
// common (capped at 100 matches per flow). Reports the time of each pass.
#include "flow/Flow.h"
#include "http/MessageFactory.h"
#include "search/FlowSearch.h"
#include "text/Regex.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFlows = 1024;
constexpr size_t kBodyBytes = 512 * 1024;

std::string body(size_t seed)
{
    std::string out;
    out.reserve(kBodyBytes + 128);
    size_t line = 0;
    while (out.size() < kBodyBytes) {
        out += "{\"id\": " + std::to_string(seed * 100000 + line) + ", \"name\": \"item " + std::to_string(line)
               + "\", \"tags\": [\"alpha\", \"beta\"], \"price\": 12.5}\n";
        ++line;
    }
    if (seed % 97 == 0)
        out += "{\"note\": \"needle\"}\n"; // the rare word: in about one flow of a hundred
    return out;
}

std::shared_ptr<ostra::flow::Flow> makeFlow(size_t i)
{
    ostra::flow::FlowRecord record;
    ostra::http::MessageParts request;
    request.method = "POST";
    request.url = "https://api.example.com/v1/items/" + std::to_string(i);
    request.headers = {{"Host", "api.example.com"}, {"Content-Type", "application/json"}};
    request.body = body(i);
    record.request = ostra::http::buildMessage(std::move(request));
    ostra::http::MessageParts response;
    response.kind = ostra::http::Message::Kind::response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = body(i + kFlows);
    record.response = ostra::http::buildMessage(std::move(response), record.request.get());
    return ostra::flow::Flow::restore(std::move(record));
}

double pass(const std::vector<std::shared_ptr<ostra::flow::Flow>>& flows, const ostra::Regex& pattern, size_t& matches)
{
    const ostra::Regex names(pattern.pattern(), [] {
        auto config = ostra::Regex::defaultConfig();
        config.case_insensitive = 1;
        return config;
    }());
    matches = 0;
    const auto start = Clock::now();
    for (const auto& flow : flows) {
        for (const auto& scope : ostra::search::searchFlow(*flow, pattern, names, 63, 100, std::nullopt))
            matches += scope.matches.size();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main()
{
    std::vector<std::shared_ptr<ostra::flow::Flow>> flows;
    flows.reserve(kFlows);
    for (size_t i = 0; i < kFlows; ++i)
        flows.push_back(makeFlow(i));
    const double gib = 2.0 * kFlows * kBodyBytes / (1024.0 * 1024 * 1024);
    std::printf("%zu flows, %.2f GiB of bodies\n", kFlows, gib);

    auto config = ostra::Regex::defaultConfig();
    config.case_insensitive = 1;
    for (const char* word : {"needle", "beta"}) {
        const ostra::Regex pattern(ostra::Regex::escape(word), config);
        size_t matches = 0;
        // Two passes: the second shows what a repeated search costs.
        const double first = pass(flows, pattern, matches);
        const double second = pass(flows, pattern, matches);
        std::printf("\"%s\": %zu matches, first pass %.0f ms, second pass %.0f ms (%.2f GiB/s)\n", word, matches, first,
                    second, gib / (second / 1000.0));
    }
    return 0;
}
