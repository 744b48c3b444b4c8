// Session archives: saving and opening many small flows, and a gigabyte of
// bodies. The flows are made here as restored records.
#include "archive/Archive.h"
#include "ArchiveFlows.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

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
            s.owned.push_back(benchflows::makeFlow(i, bodyBytes));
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

void BM_SaveSmallFlows(benchmark::State& state)
{
    save(state, 100'000, 200);
}
void BM_OpenSmallFlows(benchmark::State& state)
{
    open(state, 100'000, 200);
}
void BM_SaveLargeBodies(benchmark::State& state)
{
    save(state, 1'000, 1'000'000);
}
void BM_OpenLargeBodies(benchmark::State& state)
{
    open(state, 1'000, 1'000'000);
}

BENCHMARK(BM_SaveSmallFlows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSmallFlows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveLargeBodies)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenLargeBodies)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
