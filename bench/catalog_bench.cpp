// A whole catalog submission of a largest-allowed package against the loopback HTTPS catalog
// double of the tests: form page, multipart POST of the snapshot, answer page. The double parses
// every POST with Python's MIME parser, so its time is part of the figure.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QSslCertificate>

#include <fstream>

#include "support/large_package.h"
#include "packer/packing/core.h"
#include "packer/publishing/catalog.h"
#include "support/catalog_double.h"
#include "support/trust.h"
#include "support/temp_dir.h"

namespace {

namespace pub = packer::publishing;

// The kernel keeps ru_maxrss as a high-water mark for the whole process, in kilobytes on Linux. It
// never falls when memory is freed, so two readings differ only if the peak rose between them.
long peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_SubmitLargest(benchmark::State& state) {
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // All of them are static because each repetition enters this function again, and a process may
    // hold only one application object.
    static int argc = 1;
    static char name[] = "catalog_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    test_support::TempDir dir;
    bench_support::write_large_source(dir / "src");
    const auto built = packer::packing::core::build_package(dir / "src", packer::packing::core::WIDGET);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_package opens it.
    std::ofstream(dir / "large.wg", std::ios::binary) << built.body;
    const pub::Package package = pub::load_package(dir / "large.wg");
    const pub::Metadata metadata{
        {"github", std::string("owner/repo")},
        {"download", std::string("https://github.com/owner/repo/releases/download/v1/bench.large.wg")},
        {"license_url", std::string("https://example.org/lizenz")},
        {"minimum", std::string("0.1.216")},
        {"email", std::string("autorin@example.org")},
        {"description", std::string("Groesstes Paket")},
        {"new_functions", std::string("no")},
        {"minimum_unknown", false},
        {"new_functions_description", std::string()},
        {"processing", true},
        {"rights", true},
    };
    // The answer page carries this path, and the check in the loop expects it back with the
    // server's base address in front.
    const std::string link = "/manage/" + std::string(64, 'b');
    test_support::CatalogDouble server(
        nlohmann::json{{"GET /register/widget?lang=de",
                        {{"body", "<input name=csrf value=t>"}, {"headers", {{"Set-Cookie", "s=1"}}}}},
                       {"POST /register/widget?lang=de", {{"body", "<a href=\"" + link + "\">x</a>"}}}},
        {}, {}, 600);
    pub::CatalogSettings settings;
    settings.address = server.base();
    settings.extra_authorities = test_support::trusted_authorities();

    // Read after the package is built and loaded, so the setup's memory is already in this figure.
    // From the second repetition on it also includes the peak of earlier submissions.
    const long before = peak_rss_kb();
    for (auto _ : state) {
        // A new client for each submission, so nothing held in the object carries over from an
        // earlier one.
        pub::Catalog catalog(settings);
        const std::string result = catalog.submit(package, metadata);
        if (result != server.base() + link) state.SkipWithError("submission not confirmed");
    }
    state.counters["package_bytes"] = static_cast<double>(package.body.size());
    state.counters["peak_rss_kb_before"] = static_cast<double>(before);
    state.counters["peak_rss_kb_after"] = static_cast<double>(peak_rss_kb());
}

}  // namespace

// One submission per repetition gives ten separate samples, each with its own untimed setup. Real
// time is used because waiting for the server costs this thread hardly any CPU time.
BENCHMARK(BM_SubmitLargest)->Iterations(1)->Repetitions(10)->UseRealTime()->Unit(benchmark::kMillisecond);
