// Decoding and validating a widget manifest; run at two sizes to show the cost grows linearly.
#include <benchmark/benchmark.h>

#include "contract/json.h"
#include "contract/widget_packages.h"
#include "large_package.h"

static void BM_DecodeAndValidate(benchmark::State& state) {
    const std::string manifest = bench_support::large_manifest(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto decoded = json::decode_manifest(manifest);
        benchmark::DoNotOptimize(&widget_packages::validate_manifest(decoded));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.size()));
    state.counters["manifest_bytes"] = static_cast<double>(manifest.size());
}
BENCHMARK(BM_DecodeAndValidate)->Arg(125000)->Arg(250000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_DecodeOnly(benchmark::State& state) {
    const std::string manifest = bench_support::large_manifest(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(json::decode_manifest(manifest));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.size()));
}
BENCHMARK(BM_DecodeOnly)->Arg(250000)->Arg(500000)->Unit(benchmark::kMillisecond);
