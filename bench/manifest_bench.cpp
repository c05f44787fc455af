// Decoding and validating a widget manifest; run at several sizes to show the cost grows linearly.
#include <benchmark/benchmark.h>

#include "contract/json.h"
#include "contract/widget_packages.h"
#include "support/large_package.h"

// What the readiness check and the reader do with a manifest before the package is accepted.
static void BM_DecodeAndValidate(benchmark::State& state) {
    const std::string manifest = bench_support::large_manifest(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const auto document = contract::json::Document::parse(manifest);
        contract::widget_packages::validate_manifest(document.root());
        benchmark::DoNotOptimize(&document);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.size()));
    state.counters["manifest_bytes"] = static_cast<double>(manifest.size());
}
BENCHMARK(BM_DecodeAndValidate)->Arg(125000)->Arg(250000)->Arg(500000)->Unit(benchmark::kMillisecond);

static void BM_ParseOnly(benchmark::State& state) {
    const std::string manifest = bench_support::large_manifest(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(contract::json::Document::parse(manifest));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.size()));
}
BENCHMARK(BM_ParseOnly)->Arg(250000)->Arg(500000)->Unit(benchmark::kMillisecond);

// The accepted manifest as a Json tree, built and freed, as the reader returns it.
static void BM_DecodeToJson(benchmark::State& state) {
    const std::string manifest = bench_support::large_manifest(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(contract::json::decode_manifest(manifest));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * manifest.size()));
}
BENCHMARK(BM_DecodeToJson)->Arg(250000)->Arg(500000)->Unit(benchmark::kMillisecond);
