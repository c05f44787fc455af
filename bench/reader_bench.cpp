// The package reader on a largest-allowed archive, and the image checks it runs per image.
#include <benchmark/benchmark.h>

#include "contract/images.h"
#include "contract/widget_packages.h"
#include "support/large_package.h"
#include "packer/packing/core.h"

// The SVG is generated before the loop, so only the sanitizer is timed. BM_QtXmlOnly45k reads the
// same input for comparison.
static void BM_SanitizeSvg45k(benchmark::State& state) {
    const std::string svg = bench_support::svg_of_size(45000);
    for (auto _ : state) benchmark::DoNotOptimize(contract::images::sanitize_svg(svg));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * svg.size()));
}
BENCHMARK(BM_SanitizeSvg45k)->Unit(benchmark::kMillisecond);

static void BM_ValidatePng49k(benchmark::State& state) {
    const std::string png = bench_support::png_of_size(49000);
    for (auto _ : state) benchmark::DoNotOptimize(contract::images::validate_png(png));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_ValidatePng49k)->Unit(benchmark::kMillisecond);

// The archive is held in memory and its source folder is deleted before the loop, so the figure
// contains no disk access for the source.
static void BM_ReadLargestPackage(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("packer-reader-bench-" + std::to_string(::getpid()));
    bench_support::write_large_source(dir);
    const std::string body = packer::packing::core::build_package(dir, packer::packing::core::WIDGET).body;
    std::filesystem::remove_all(dir);
    for (auto _ : state) benchmark::DoNotOptimize(contract::widget_packages::read_package_zip(body));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadLargestPackage)->Unit(benchmark::kMillisecond);

// Here the folder must outlive the loop, because every iteration builds from it again; reading the
// files is therefore part of the time. Its name differs from the one in BM_ReadLargestPackage, so
// the two never share a folder.
static void BM_BuildLargestPackage(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("packer-build-bench-" + std::to_string(::getpid()));
    bench_support::write_large_source(dir);
    for (auto _ : state)
        benchmark::DoNotOptimize(packer::packing::core::build_package(dir, packer::packing::core::WIDGET));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BuildLargestPackage)->Unit(benchmark::kMillisecond);

#include <QXmlStreamReader>
// A baseline for BM_SanitizeSvg45k: Qt's XML reader alone, on an SVG of the same requested size.
// The conversion to QString happens before the loop and is not timed.
static void BM_QtXmlOnly45k(benchmark::State& state) {
    const std::string svg = bench_support::svg_of_size(45000);
    const QString source = QString::fromUtf8(svg.data(), static_cast<qsizetype>(svg.size()));
    for (auto _ : state) {
        // A reader that has reached its end stays there, so each iteration needs a new one.
        QXmlStreamReader reader(source);
        reader.setNamespaceProcessing(true);
        int n = 0;
        // atEnd also becomes true after a parse error, so malformed input would end the loop early
        // instead of hanging it.
        while (!reader.atEnd()) {
            reader.readNext();
            // Asking for the attributes makes the baseline include their retrieval; the sum gives
            // DoNotOptimize a result that depends on the whole document.
            if (reader.isStartElement()) n += reader.attributes().size();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_QtXmlOnly45k)->Unit(benchmark::kMillisecond);
