// The readiness check as the main window runs it: on the examples and on a largest-allowed source,
// with a free target and with a target that already holds the package.
#include <benchmark/benchmark.h>

#include "support/large_package.h"
#include "packer/packing/checks.h"
#include "packer/packing/core.h"

using packer::packing::core::TOOL;
using packer::packing::core::WIDGET;

namespace {

const std::filesystem::path examples = std::filesystem::path(PACKER_SOURCE_DIR) / "examples";

// Temporary tree shared by all runs in this process; the process id keeps parallel processes
// apart. "free" stays empty, while "saved" receives an export of each of the three sources, so any
// of them can be checked against an existing package.
struct Folders {
    std::filesystem::path root;
    Folders() {
        root = std::filesystem::temp_directory_path() / ("packer-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "free");
        std::filesystem::create_directories(root / "saved");
        bench_support::write_large_source(root / "large");
        // The kinds are held by pointer, so the list refers to the shared WIDGET and TOOL objects
        // and does not copy them.
        for (const auto& [src, kind] :
             {std::pair{examples / "widget-package", &WIDGET}, std::pair{examples / "tool-package", &TOOL},
              std::pair{root / "large", &WIDGET}}) {
            packer::packing::core::export_package(src, root / "saved", *kind);
        }
    }
    // Runs at normal process exit, because the only instance is a static local; a killed process
    // leaves the tree behind.
    ~Folders() { std::filesystem::remove_all(root); }
};

// Built on the first call. Callers reach it before their timing loop starts, so writing and
// exporting the sources is never part of a figure.
const Folders& folders() {
    static const Folders f;
    return f;
}

void run(benchmark::State& state, const std::filesystem::path& source, const packer::packing::core::Kind& kind,
         const char* dest) {
    const auto destination = folders().root / dest;
    std::size_t size = 0;
    for (auto _ : state) {
        const auto result = packer::packing::checks::inspect(source.string(), destination.string(), kind);
        // Either state passes, since the same function serves the empty target and the one that
        // already holds the package. Anything else would time a check that stopped at a problem.
        if (!result.ready() && !result.saved()) state.SkipWithError("source does not pass");
        // Kept outside the loop so that the counter can report the size from the last check.
        size = result.size;
    }
    state.counters["archive_bytes"] = static_cast<double>(size);
}

}  // namespace

static void BM_InspectWidgetExample(benchmark::State& s) { run(s, examples / "widget-package", WIDGET, "free"); }
static void BM_InspectToolExample(benchmark::State& s) { run(s, examples / "tool-package", TOOL, "free"); }
static void BM_InspectLargest(benchmark::State& s) { run(s, folders().root / "large", WIDGET, "free"); }
// Same source and kind as BM_InspectLargest, so the gap between the two is the cost of finding the
// package already in the target.
static void BM_InspectLargestSaved(benchmark::State& s) { run(s, folders().root / "large", WIDGET, "saved"); }
BENCHMARK(BM_InspectWidgetExample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectToolExample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectLargestSaved)->Unit(benchmark::kMillisecond);
