// The main window's refresh on a largest-allowed package (a manifest near 500000 bytes with 64
// widgets, images near 1.45 MB), as it runs on every keystroke and timer tick.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/large_package.h"
#include "support/widgets.h"
#include "packer/packing/core.h"
#include "packer/gui/packer_window.h"

namespace fs = std::filesystem;

namespace {

void ensure_app() {
    static std::unique_ptr<QApplication> app;
    static std::unique_ptr<QTemporaryDir> config;
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window writes the export folder into the settings store: keep it away from the user's.
    config = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config->path());
    static int argc = 1;
    static char name[] = "window_bench";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QApplication>(argc, argv);
}

std::uintmax_t bytes_in(const fs::path& dir) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

// The largest-allowed source folder, written once per process.
struct Source {
    QTemporaryDir dir;
    fs::path source;
    std::uintmax_t manifest_bytes = 0;
    std::uintmax_t image_bytes = 0;

    Source() {
        source = fs::path(dir.path().toStdString()) / "large";
        bench_support::write_large_source(source);
        manifest_bytes = fs::file_size(source / "manifest.json");
        image_bytes = bytes_in(source / "icons");
    }
};

Source& large_source() {
    static Source source;
    return source;
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs `step` per iteration (it returns its own time in ms) and reports median and worst.
template <typename Step>
void timed(benchmark::State& state, Step step) {
    std::vector<double> times;
    for (auto _ : state) times.push_back(step(state));
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["worst_ms"] = times.back();
    state.counters["manifest_bytes"] = static_cast<double>(large_source().manifest_bytes);
    state.counters["image_bytes"] = static_cast<double>(large_source().image_bytes);
}

void BM_RefreshReady(benchmark::State& state) {
    ensure_app();
    QTemporaryDir out;
    packer::gui::PackerWindow window;
    const test_support::WindowParts ui(window);
    ui.destination->setText(out.path());
    ui.source->setText(q(large_source().source));
    if (!ui.export_button->isEnabled()) state.SkipWithError("large source is not ready");
    timed(state, [&](benchmark::State&) {
        const auto start = std::chrono::steady_clock::now();
        window.refresh();
        return elapsed_ms(start);
    });
}
BENCHMARK(BM_RefreshReady)->Iterations(50)->Unit(benchmark::kMillisecond);

// After an export the refresh also reads the target back and compares it entry by entry.
void BM_RefreshSaved(benchmark::State& state) {
    ensure_app();
    QTemporaryDir out;
    packer::packing::core::export_package(large_source().source, out.path().toStdString(),
                                          packer::packing::core::WIDGET);
    packer::gui::PackerWindow window;
    const test_support::WindowParts ui(window);
    ui.destination->setText(out.path());
    ui.source->setText(q(large_source().source));
    timed(state, [&](benchmark::State&) {
        const auto start = std::chrono::steady_clock::now();
        window.refresh();
        return elapsed_ms(start);
    });
}
BENCHMARK(BM_RefreshSaved)->Iterations(50)->Unit(benchmark::kMillisecond);

// Twenty keystrokes in the file name field, each one a full refresh.
void BM_TypeFileName20(benchmark::State& state) {
    ensure_app();
    QTemporaryDir out;
    packer::gui::PackerWindow window;
    const test_support::WindowParts ui(window);
    ui.destination->setText(out.path());
    ui.source->setText(q(large_source().source));
    const QString typed = QStringLiteral("my-package-name-2024");
    timed(state, [&](benchmark::State& s) {
        s.PauseTiming();
        ui.filename->clear();
        s.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const QChar c : typed) ui.filename->insert(QString(c));
        return elapsed_ms(start);
    });
}
BENCHMARK(BM_TypeFileName20)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
