// The package snapshot of a largest-allowed package: reading and checking it, and its digest.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "support/large_package.h"
#include "packer/packing/core.h"
#include "packer/publishing/package.h"

namespace {

namespace pub = packer::publishing;

// Writes the large source, exports it as a widget and keeps the path that export_package returns,
// which is the file both benchmarks load. The tree lives as long as this object, so the path must
// not be used after its destruction.
struct Exported {
    std::filesystem::path root;
    std::filesystem::path file;
    Exported() {
        root = std::filesystem::temp_directory_path() / ("packer-bench-publishing-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "out");
        bench_support::write_large_source(root / "large");
        file = packer::packing::core::export_package(root / "large", root / "out", packer::packing::core::WIDGET);
    }
    ~Exported() { std::filesystem::remove_all(root); }
};

// Whichever benchmark asks first builds the export; later calls get the same object.
const Exported& exported() {
    static const Exported e;
    return e;
}

}  // namespace

static void BM_LoadPackageLargest(benchmark::State& state) {
    std::size_t size = 0;
    for (auto _ : state) {
        // Each pass loads the file again and also frees the previous package, whose scope is one
        // pass.
        const auto package = pub::load_package(exported().file);
        size = package.body.size();
        benchmark::DoNotOptimize(package.manifest);
    }
    state.counters["bytes"] = static_cast<double>(size);
}

static void BM_Sha256Largest(benchmark::State& state) {
    // Loaded before the loop, so the file access and the checks stay out of the digest's time.
    const auto package = pub::load_package(exported().file);
    for (auto _ : state) benchmark::DoNotOptimize(package.sha256());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.body.size()));
    state.counters["bytes"] = static_cast<double>(package.body.size());
}

BENCHMARK(BM_LoadPackageLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256Largest)->Unit(benchmark::kMillisecond);
