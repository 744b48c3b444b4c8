// Throughput of the engine's hot paths on fixed inputs made here:
// message parsing, content decoding, JSON trees and regular expressions.
#include "tests/engine/support/Gzip.h"

#include "body/ContentDecoder.h"
#include "http/MessageFactory.h"
#include "ostra.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

std::string requestOf(size_t size)
{
    std::string head = "POST /api/v1/orders?customer=42&expand=items HTTP/1.1\r\nHost: api.example.test\r\n"
                       "User-Agent: bench/1.0\r\nAccept: application/json\r\nContent-Type: application/json\r\n"
                       "Cookie: session=abcdef0123456789; theme=dark\r\n";
    std::string body = "{\"items\":[";
    while (head.size() + body.size() + 64 < size)
        body += "{\"sku\":\"A-1\",\"qty\":1},";
    body += "{}]}";
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunkedResponseOf(size_t size)
{
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(4096, 'x');
    char line[32];
    for (size_t sent = 0; sent < size; sent += chunk.size()) {
        std::snprintf(line, sizeof line, "%zx\r\n", chunk.size());
        out += line + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

std::string jsonDocumentOf(size_t size)
{
    std::mt19937 rng(7);
    std::string out = "[";
    for (int i = 0; out.size() < size; ++i) {
        out += "{\"id\":" + std::to_string(i) + ",\"name\":\"user" + std::to_string(rng() % 100000)
               + "\",\"score\":" + std::to_string(rng() % 1000) + ".5,\"tags\":[\"a\",\"b\"],\"active\":true},";
    }
    out.back() = ']';
    return out;
}

void ParseRequest1KB(benchmark::State& state)
{
    const std::string wire = requestOf(1024);
    for (auto _ : state) {
        auto parsed = ostra::http::parseMessage(ostra::http::Message::Kind::request, wire);
        benchmark::DoNotOptimize(parsed.message);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(ParseRequest1KB);

void ParseChunkedResponse100KB(benchmark::State& state)
{
    const std::string wire = chunkedResponseOf(100 * 1024);
    for (auto _ : state) {
        auto parsed = ostra::http::parseMessage(ostra::http::Message::Kind::response, wire);
        benchmark::DoNotOptimize(parsed.message);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}
BENCHMARK(ParseChunkedResponse100KB);

void DecodeGzip10MB(benchmark::State& state)
{
    const std::string plain = jsonDocumentOf(10 * 1024 * 1024);
    const std::string encoded = ostra::test::gzip(plain);
    for (auto _ : state) {
        auto decoded = ostra::decodeContent(encoded, "gzip", 256 * 1024 * 1024);
        benchmark::DoNotOptimize(decoded.bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(DecodeGzip10MB)->Unit(benchmark::kMillisecond);

// Parse, then read every element of the top-level array as the tree's first
// expansion does.
void JsonTree10MB(benchmark::State& state)
{
    const std::string doc = jsonDocumentOf(10 * 1024 * 1024);
    for (auto _ : state) {
        ostra_error* err = nullptr;
        ostra_json_value* root = ostra_parse_json(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), &err);
        const intptr_t n = ostra_json_array_len(root);
        if (err || n < 1000) {
            state.SkipWithError("the document did not parse");
            break;
        }
        for (intptr_t i = 0; i < n; ++i)
            ostra_json_value_free(ostra_json_array_get(root, static_cast<size_t>(i)));
        ostra_json_value_free(root);
        ostra_error_free(err);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(JsonTree10MB)->Unit(benchmark::kMillisecond);

// A search-bar pattern run over 100 bodies of 1 MB that do not contain it.
void Regex100MBOfBodies(benchmark::State& state)
{
    std::vector<std::string> bodies;
    for (int i = 0; i < 100; ++i)
        bodies.push_back(jsonDocumentOf(1024 * 1024));
    ostra_regex_config config = ostra_regex_default_config();
    config.case_insensitive = 1;
    ostra_error* err = nullptr;
    ostra_regex* regex = ostra_regex_new("token=[0-9a-f]{32}", config, &err);
    if (!regex) {
        state.SkipWithError("the pattern did not compile");
        return;
    }
    size_t total = 0;
    for (const auto& b : bodies)
        total += b.size();
    for (auto _ : state) {
        int matches = 0;
        for (const auto& b : bodies)
            matches += ostra_regex_is_match(regex, reinterpret_cast<const uint8_t*>(b.data()), b.size());
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    ostra_regex_free(regex);
}
BENCHMARK(Regex100MBOfBodies)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
