// Session archives: saving and opening many small flows, and a gigabyte of
// bodies. The flows are made here as restored records.
#include "archive/Archive.h"
#include "http/MessageFactory.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

std::shared_ptr<ostra::flow::Flow> makeFlow(size_t index, size_t bodyBytes)
{
    ostra::flow::FlowRecord r;
    r.id = ostra::flow::makeUuid();
    r.client.sourceAddr = "127.0.0.1:50000";
    r.client.sourceIp = "127.0.0.1";
    r.client.processName = "curl";
    r.requestWallNanos = 1'700'000'000'000'000'000ULL + index * 1'000'000;
    r.requestEnd = 100'000;
    r.responseStart = 200'000;
    r.responseEnd = 300'000;
    r.number = static_cast<int64_t>(index + 1);
    r.destinationAddr = "127.0.0.1:443";
    r.uploaded = 400;
    r.downloaded = static_cast<int64_t>(300 + bodyBytes);
    ostra::http::MessageParts request;
    request.method = "GET";
    request.url = "https://api.example.test/v1/items/" + std::to_string(index) + "?expand=all";
    request.headers = {{"Host", "api.example.test"}, {"User-Agent", "bench/1.0"}, {"Accept", "application/json"},
                       {"Accept-Encoding", "gzip, br"}, {"Cookie", "session=abcdef0123456789; theme=dark"}};
    r.request = ostra::http::buildMessage(request);
    ostra::http::MessageParts response;
    response.kind = ostra::http::Message::Kind::response;
    response.status = 200;
    response.reason = "OK";
    response.headers = {{"Content-Type", "application/json"}, {"Content-Length", std::to_string(bodyBytes)},
                        {"Cache-Control", "no-store"}, {"Date", "Tue, 14 Nov 2023 22:13:20 GMT"}};
    std::string body(bodyBytes, 'x');
    for (size_t i = 0; i < body.size(); i += 61)
        body[i] = static_cast<char>('a' + (index + i) % 26);
    response.body = std::move(body);
    r.response = ostra::http::buildMessage(response, r.request.get());
    return ostra::flow::Flow::restore(std::move(r));
}

struct Sample {
    std::vector<std::shared_ptr<ostra::flow::Flow>> owned;
    std::vector<const ostra::flow::Flow*> flows;
};

const Sample& sample(size_t count, size_t bodyBytes)
{
    static std::map<std::pair<size_t, size_t>, Sample> made;
    auto& s = made[{count, bodyBytes}];
    if (s.owned.empty()) {
        for (size_t i = 0; i < count; ++i) {
            s.owned.push_back(makeFlow(i, bodyBytes));
            s.flows.push_back(s.owned.back().get());
        }
    }
    return s;
}

std::string archivePath(const char* name)
{
    return (fs::temp_directory_path() / ("vardun-archive-bench-" + std::to_string(getpid()) + "-" + name)).string();
}

void save(benchmark::State& state, size_t count, size_t bodyBytes)
{
    const Sample& s = sample(count, bodyBytes);
    const std::string path = archivePath("save.vardun");
    for (auto _ : state)
        ostra::archive::exportArchive(path, s.flows, std::nullopt);
    state.counters["file MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * bodyBytes));
    fs::remove(path);
}

void open(benchmark::State& state, size_t count, size_t bodyBytes)
{
    const Sample& s = sample(count, bodyBytes);
    const std::string path = archivePath("open.vardun");
    ostra::archive::exportArchive(path, s.flows, std::nullopt);
    for (auto _ : state) {
        auto flows = ostra::archive::importArchive(path);
        benchmark::DoNotOptimize(flows.data());
        if (flows.size() != count)
            state.SkipWithError("wrong flow count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * bodyBytes));
    fs::remove(path);
}

void BM_SaveSmallFlows(benchmark::State& state) { save(state, 100'000, 200); }
void BM_OpenSmallFlows(benchmark::State& state) { open(state, 100'000, 200); }
void BM_SaveLargeBodies(benchmark::State& state) { save(state, 1'000, 1'000'000); }
void BM_OpenLargeBodies(benchmark::State& state) { open(state, 1'000, 1'000'000); }

BENCHMARK(BM_SaveSmallFlows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSmallFlows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveLargeBodies)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenLargeBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
