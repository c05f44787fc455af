/*
 * Runs the packer's report on a source and an export folder against real files in a temporary
 * folder and compares the resulting states and texts. Most cases go through `lines`, which
 * flattens the report into one string, so a single comparison covers the state and detail of six
 * lines. The lines depend on each other: a failed source line leaves the later source lines and
 * the target on "wait", while the export folder is judged on its own. Further tests export a
 * package and inspect again, measure memory in a forked child, and read finished archives.
 */
#include "packer/packing/checks.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "contract/errors.h"
#include "packer/packing/core.h"
#include "support/packages.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace {

using packer::packing::checks::inspect;
using packer::packing::checks::Result;
using packer::packing::core::TOOL;
using packer::packing::core::WIDGET;
using test_support::TempDir;
namespace fsys = std::filesystem;

using packer::packing::checks::State;

// Gives the word that the expected strings use for a state. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a state is added; until then
// such a state would show as "?".
std::string state_name(State state) {
    switch (state) {
    case State::ok: return "ok";
    case State::error: return "error";
    case State::wait: return "wait";
    case State::saved: return "saved";
    }
    return "?";
}

// "state detail" per line, the six lines joined by " | ".
std::string lines(const Result& r) {
    std::string out;
    for (const auto& c : r.checks) {
        // The separator goes in front of an entry once something has been written, and an empty
        // detail adds no space, so a waiting line is the bare word "wait".
        out += (out.empty() ? "" : " | ") + state_name(c.state) + (c.detail.empty() ? "" : " " + c.detail);
    }
    return out;
}

// A folder where even the superuser may not create entries.
fsys::path unwritable_folder(const TempDir& dir) {
    // Permission bits don't stop the superuser, but the kernel refuses new entries in this procfs
    // folder. `canonical` turns the link /proc/self into the real folder behind it; as a link it
    // would be refused for that reason instead.
    if (::geteuid() == 0) return fsys::canonical("/proc/self");
    fsys::create_directories(dir / "locked");
    // Read and execute without write: the folder can be listed and entered, but nothing can be
    // created in it.
    fsys::permissions(dir / "locked", fsys::perms::owner_read | fsys::perms::owner_exec);
    return dir / "locked";
}

TEST(Inspect, LabelsAndNothingChosen) {
    const Result r = inspect("", "", WIDGET);
    // An assertion that ends the test, because the loop below indexes six entries.
    ASSERT_EQ(r.checks.size(), 6u);
    // The order matters beyond the labels: other tests pick lines by index, such as 3 for the
    // package files, 4 for the export folder and 5 for the target.
    const char* labels[] = {"Quellordner",  "manifest.json", "Paketformat und Definitionen", "Paketdateien und Bilder",
                            "Exportordner", "Zieldatei"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.checks[i].label, labels[i]);
    // With nothing chosen, the two folder lines report errors on their own and the lines that
    // build on them wait.
    EXPECT_EQ(lines(r),
              "error Quellordner wählen. | wait | wait | wait | error Vorhandenen, beschreibbaren "
              "Exportordner wählen. | wait");
    EXPECT_FALSE(r.ready());
    EXPECT_FALSE(r.saved());
    EXPECT_FALSE(r.manifest);
    EXPECT_FALSE(r.target);
}

// One row of the table: `setup` fills a fresh temporary folder that already holds an empty "out",
// then "src" is inspected against "out" with `kind` and `filename`. An empty `filename` leaves the
// name to the manifest's id, as in demo.widgets.wg.
struct Case {
    const char* title;
    std::function<void(const TempDir&)> setup;
    const packer::packing::core::Kind& kind;
    const char* filename;
    // lines(), with {dir} for the temporary folder and {size} for the grouped archive size.
    std::string expected;
    // A line whose detail is the platform's text: only that it is there is checked, and lines()
    // shows it as {platform}.
    int platform_detail = -1;
};

TEST(Inspect, ReportLines) {
    const std::string widget = test_support::widget_manifest();
    std::string shape_tool = test_support::tool_manifest();
    // The 21 characters are the 19 of the name plus its two quotes. Wrapping them in brackets
    // keeps the JSON valid but puts an array where a string stood, so the failure comes on the
    // contract line and not on the JSON line. If the text were missing from the manifest,
    // `replace` would throw on npos.
    shape_tool.replace(shape_tool.find(R"("set-page-background")"), 21, R"(["set-page-background"])");
    const Case cases[] = {
        {"valid and free", [&](const TempDir& d) { d.write("src/manifest.json", widget); }, WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | ok {size} Bytes | ok Beschreibbar | ok "
         "demo.widgets.wg"},
        {"source linked to a folder",
         [&](const TempDir& d) {
             // The link leads to a valid source, so only its being a link can cause the refusal.
             d.write("real/manifest.json", widget);
             fsys::create_directory_symlink(d / "real", d / "src");
         },
         WIDGET, "", "error Quellordner wählen. | wait | wait | wait | ok Beschreibbar | wait"},
        {"missing manifest", [](const TempDir& d) { fsys::create_directories(d / "src"); }, WIDGET, "",
         "ok Lesbar | error Datei fehlt oder JSON ist ungültig: No such file or directory: {dir}/src/manifest.json | "
         "wait | wait | ok Beschreibbar | wait"},
        {"folder named manifest.json", [](const TempDir& d) { fsys::create_directories(d / "src/manifest.json"); },
         WIDGET, "",
         "ok Lesbar | error Datei fehlt oder JSON ist ungültig: Is a directory: {dir}/src/manifest.json | wait | "
         "wait | ok Beschreibbar | wait"},
        {"NaN", [](const TempDir& d) { d.write("src/manifest.json", R"({"a": NaN})"); }, WIDGET, "",
         "ok Lesbar | error Datei fehlt oder JSON ist ungültig: NaN | wait | wait | ok Beschreibbar | wait"},
        {"oversized manifest", [](const TempDir& d) { d.write("src/manifest.json", std::string(500001, ' ')); }, WIDGET,
         "",
         "ok Lesbar | error Datei fehlt oder JSON ist ungültig: Manifest ist größer als 200 KB. | wait | wait | ok "
         "Beschreibbar | wait"},
        {"contract failure", [](const TempDir& d) { d.write("src/manifest.json", "null"); }, WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | error Das Paketmanifest hat ungültige oder fehlende Felder. | wait "
         "| ok Beschreibbar | wait"},
        {"linked manifest",
         [&](const TempDir& d) {
             // The manifest is readable through the link, so the first three lines pass and the
             // refusal comes only when the package files are gathered.
             d.write("elsewhere.json", widget);
             fsys::create_directories(d / "src");
             fsys::create_symlink(d / "elsewhere.json", d / "src/manifest.json");
         },
         WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | error Symbolische Links sind nicht "
         "erlaubt: manifest.json | ok Beschreibbar | wait"},
        {"reader failure",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             // The image is valid in itself, but the manifest doesn't mention it.
             d.write("src/icons/logo.svg", test_support::tiny_svg());
         },
         WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | error Paketbild fehlt oder wird im "
         "Manifest nicht verwendet. | ok Beschreibbar | wait"},
        {"custom name refused", [&](const TempDir& d) { d.write("src/manifest.json", widget); }, WIDGET, "Big",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | ok {size} Bytes | ok Beschreibbar | error "
         "Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."},
        {"target taken by a folder",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             fsys::create_directories(d / "out/demo.widgets.wg");
         },
         WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | ok {size} Bytes | ok Beschreibbar | error "
         "Zieldatei existiert bereits: demo.widgets.wg"},
        {"target taken by a dangling link",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             // A check that follows links would find nothing here and call the name free; the link
             // itself already occupies it.
             fsys::create_symlink(d / "nowhere", d / "out/demo.widgets.wg");
         },
         WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | ok {size} Bytes | ok Beschreibbar | error "
         "Zieldatei existiert bereits: demo.widgets.wg"},
        {"target holds another file",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("out/demo.widgets.wg", "not a zip");
         },
         WIDGET, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | ok {size} Bytes | ok Beschreibbar | error "
         "Zieldatei existiert bereits: demo.widgets.wg"},
        {"shape error", [&](const TempDir& d) { d.write("src/manifest.json", shape_tool); }, TOOL, "",
         "ok Lesbar | ok Gültiges UTF-8-JSON | error {platform} | wait | ok Beschreibbar | wait", 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Made before `setup`, since some cases place an entry at the target name inside it.
        fsys::create_directories(dir / "out");
        c.setup(dir);
        Result r = inspect(dir / "src", dir / "out", c.kind, c.filename);
        if (c.platform_detail >= 0) {
            EXPECT_FALSE(r.checks[c.platform_detail].detail.empty()) << c.title;
            // Done before the comparison, so that wording from the platform can't decide it; the
            // check above has already made sure there was some.
            r.checks[c.platform_detail].detail = "{platform}";
        }
        std::string expected = c.expected;
        for (auto pos = expected.find("{dir}"); pos != std::string::npos; pos = expected.find("{dir}")) {
            expected.replace(pos, 5, dir.path().string());
        }
        if (auto pos = expected.find("{size}"); pos != std::string::npos) {
            // The size comes from the result itself, so this pins the grouping and the place of
            // the number, not its value. The test with the inflating archive compares it with a
            // separately built package.
            expected.replace(pos, 6, packer::packing::checks::group_digits(r.size));
        }
        EXPECT_EQ(lines(r), expected) << c.title;
        // In this table a line waits only where another one fails, and no case has an exported
        // package, so the absence of "error" is the same as being ready.
        EXPECT_EQ(r.ready(), expected.find("error") == std::string::npos) << c.title;
    }
}

TEST(Inspect, NotChosenPathsAndUnwritableFolder) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    // These spellings are empty or lead back to the current folder, "src/.." by cancelling itself
    // out, and count as no choice.
    for (const char* path : {"", ".", "./", "src/.."}) {
        EXPECT_TRUE(packer::packing::checks::_not_chosen(path)) << path;
    }
    EXPECT_FALSE(packer::packing::checks::_not_chosen("src"));
    const fsys::path here = fsys::current_path();
    // Inside "src" the dot names a folder with a valid manifest, so an error can only come from
    // the spelling. The working folder belongs to the whole process and is set back before the
    // checks.
    fsys::current_path(dir / "src");
    const Result dot = inspect(".", "./", WIDGET);
    fsys::current_path(here);
    EXPECT_EQ(dot.checks[0].state, State::error);
    EXPECT_EQ(dot.checks[4].state, State::error);

    const Result locked = inspect(dir / "src", unwritable_folder(dir), WIDGET);
    EXPECT_EQ(locked.checks[4].state, State::error);
    EXPECT_EQ(locked.checks[5].state, State::wait);
    // The source lines passed, so the manifest is kept, but without a usable export folder there
    // is no target path.
    EXPECT_TRUE(locked.manifest);
    EXPECT_FALSE(locked.target);
}

TEST(Inspect, SavedAfterExportUntilTheContentChanges) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    dir.write("src/README.md", "Zeile 1\nZeile 2\n");
    fsys::create_directories(dir / "out");
    const fsys::path src = dir / "src";
    const fsys::path out = dir / "out";

    Result r = inspect(src, out, WIDGET);
    ASSERT_TRUE(r.ready());
    EXPECT_EQ(*r.target, dir / "out" / "demo.widgets.wg");
    packer::packing::core::export_package(src, out, WIDGET);

    // The same inputs now meet their own exported file: the target is taken, yet by the same
    // package, which counts as saved and no longer as ready.
    r = inspect(src, out, WIDGET);
    EXPECT_EQ(r.checks[5].state, State::saved);
    EXPECT_EQ(r.checks[5].detail, "Datei gespeichert: demo.widgets.wg");
    EXPECT_TRUE(r.saved());
    EXPECT_FALSE(r.ready());

    // Only the line ends change: the package stores LF, so it is still the same package.
    dir.write("src/README.md", "Zeile 1\r\nZeile 2\r\n");
    EXPECT_TRUE(inspect(src, out, WIDGET).saved());

    dir.write("src/README.md", "Zeile 1\nZeile 3\n");
    r = inspect(src, out, WIDGET);
    EXPECT_EQ(r.checks[5].state, State::error);
    EXPECT_EQ(r.checks[5].detail, "Zieldatei existiert bereits: demo.widgets.wg");
    // The path stays available although its line is an error, so a set target doesn't mean that
    // the name is free.
    EXPECT_TRUE(r.target);
    EXPECT_FALSE(r.saved());
}

TEST(Inspect, FolderLinksAreRefusedAlsoWithATrailingSlash) {
    TempDir dir;
    dir.write("real/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    fsys::create_directory_symlink(dir / "real", dir / "srclink");
    fsys::create_directory_symlink(dir / "out", dir / "outlink");
    // With a slash or "/." at the end, the system resolves the link and sees the folder behind it,
    // so a link test on the unchanged path would miss it. The tails are joined as strings to reach
    // `inspect` exactly as written.
    for (const char* tail : {"", "/", "//", "/.", "/./"}) {
        const std::string source = (dir / "srclink").string() + tail;
        const std::string destination = (dir / "outlink").string() + tail;
        EXPECT_EQ(lines(inspect(source, dir / "out", WIDGET)),
                  "error Quellordner wählen. | wait | wait | wait | ok Beschreibbar | wait")
            << tail;
        const Result r = inspect(dir / "real", destination, WIDGET);
        EXPECT_EQ(r.checks[4].state, State::error) << tail;
        EXPECT_EQ(r.checks[5].state, State::wait) << tail;
    }
    // A real folder keeps passing with a trailing slash.
    EXPECT_TRUE(inspect((dir / "real").string() + "/", (dir / "out").string() + "/", WIDGET).ready());
}

// The child's peak resident memory in bytes beyond the parent's at the fork, and the report lines.
std::pair<long, std::string> inspect_in_child(const fsys::path& source, const fsys::path& destination) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    // A peak never falls within a process, so each inspection gets its own child and one can't
    // hide the next.
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(out[0]);
        const std::string text = lines(inspect(source, destination, WIDGET));
        // The exit code is 0 only when the whole report went into the pipe. Leaving by `_exit`
        // keeps the child from running the test program's exit handlers and flushing its copied
        // output buffers.
        const ssize_t written = ::write(out[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // Reading ends when no write end is open, which is why the parent closes its own first. It
    // reads before it waits, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    // `wait4` reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest
    // among those already waited for.
    struct rusage child {};
    ::wait4(pid, &status, 0, &child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Linux counts ru_maxrss in units of 1024 bytes.
    return {(child.ru_maxrss - before.ru_maxrss) * 1024, text};
}

TEST(Inspect, ATargetThatInflatesFarBeyondTheLimitsIsJudgedWithinThem) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    dir.write("src/LICENSE.txt", "MIT");
    fsys::create_directories(dir / "out");
    // Built from the same source to get the size that the fourth line must show, whatever lies at
    // the target.
    const auto built = packer::packing::core::build_package(dir / "src", WIDGET);

    // LICENSE.txt declared as 400 MiB of zeros; and declared as the three bytes it should hold
    // while its data runs on for 400 MiB.
    auto declared_short = test_support::deflated_zeros("LICENSE.txt", 400);
    // Three is the length of "MIT", so the declared size matches the real file and only a limit on
    // the bytes actually inflated can stop the reading.
    declared_short.uncompressed_size = 3;
    const test_support::ZipEntry licences[] = {test_support::deflated_zeros("LICENSE.txt", 400), declared_short};
    for (const auto& licence : licences) {
        const std::string target =
            test_support::ZipBuilder().add(licence).add("manifest.json", test_support::widget_manifest()).build();
        // Deflate shrinks zeros about a thousandfold, so 400 MiB become roughly 400 KB. The
        // archive must stay this small, or its own file size could be the reason for turning it
        // down.
        ASSERT_LT(target.size(), 500'000u);
        fsys::remove(dir / "out/demo.widgets.wg");
        dir.write("out/demo.widgets.wg", target);

        const auto [grown, report] = inspect_in_child(dir / "src", dir / "out");
        EXPECT_EQ(report, "ok Lesbar | ok Gültiges UTF-8-JSON | ok Vertrag 0.1 erfüllt | ok " +
                              packer::packing::checks::group_digits(built.body.size()) +
                              " Bytes | ok Beschreibbar | error Zieldatei existiert bereits: demo.widgets.wg");
        // Reading the whole entry would take 400 MiB; the package limits allow a few MB.
        EXPECT_LT(grown, 64L << 20) << *licence.uncompressed_size;
    }
}

TEST(Inspect, DigitGrouping) {
    // Covers both sides of the first separator, 999 and 1000, a leading group of two digits, and a
    // number with two separators.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {12345, "12.345"}, {1234567, "1.234.567"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(packer::packing::checks::group_digits(value), text);
}

TEST(InspectArchive, KindByExtensionAndSizeRules) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    const auto built = packer::packing::core::build_package(dir / "src", WIDGET);
    // The same bytes go under five names, so differences in the outcome come from the name alone.
    // The capitals show that the extension is matched without regard to case.
    dir.write("PACK.WG", built.body);
    dir.write("pack.zip", built.body);
    dir.write(".wg", built.body);
    dir.write("..wg", built.body);
    dir.write("pack.tp", built.body);
    fsys::create_symlink(dir / "PACK.WG", dir / "link.wg");

    const auto [kind, manifest] = packer::packing::checks::inspect_archive(dir / "PACK.WG");
    EXPECT_EQ(kind->name, "widget");
    EXPECT_EQ(manifest["id"], "demo.widgets");
    // A link to an archive is accepted here, unlike links to the source or export folder in the
    // report.
    EXPECT_EQ(packer::packing::checks::inspect_archive(dir / "link.wg").kind->name, "widget");
    // In the sense of std::filesystem, "..wg" has the extension ".wg", while ".wg" is a name
    // without one and is refused below.
    EXPECT_EQ(packer::packing::checks::inspect_archive(dir / "..wg").kind->name, "widget");

    // "pack.tp" holds a widget package: the extension alone selects the kind, so its manifest is
    // measured against the rules for tools and fails there.
    const std::pair<const char*, const char*> failures[] = {
        {"pack.zip", "Nur .wg- und .tp-Pakete können geprüft werden."},
        {".wg", "Nur .wg- und .tp-Pakete können geprüft werden."},
        {"missing.wg", "Paket fehlt oder ist größer als 2 MB."},
        {"pack.tp", "Tool-Paketmanifest hat ungültige oder fehlende Felder."},
    };
    for (const auto& [name, message] : failures) {
        try {
            packer::packing::checks::inspect_archive(dir / name);
            ADD_FAILURE() << name;
        } catch (const contract::errors::UserError& e) {
            EXPECT_STREQ(e.what(), message) << name;
        }
    }
    // One byte more than 2 MB counted as 2,000,000.
    dir.write("big.wg", std::string(2000001, 'x'));
    EXPECT_THROW(packer::packing::checks::inspect_archive(dir / "big.wg"), contract::errors::UserError);
}

}  // namespace

namespace {

// The window's report shows a wrong SOURCE_DATE_EPOCH on the build line, where the export would
// fail with the same sentence; a valid one keeps an exported package "saved".
TEST(Inspect, SourceDateEpochInTheReport) {
    TempDir dir;
    test_support::write_source(dir / "src", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    const auto target = packer::packing::core::export_package(dir / "src", dir / "out", WIDGET, {}, "1700000000");
    // The same time stamp must be given again, because the saved state rests on comparing the
    // exported file with a package built from these inputs.
    Result r = inspect(dir / "src", dir / "out", WIDGET, {}, "1700000000");
    EXPECT_EQ(r.checks[5].state, State::saved);

    r = inspect(dir / "src", dir / "out", WIDGET, {}, "yesterday");
    // The contract line doesn't depend on the time stamp and stays ok; the build line fails, and
    // the target goes back to waiting although the exported file is still there.
    EXPECT_EQ(r.checks[2].state, State::ok);
    EXPECT_EQ(r.checks[3].state, State::error);
    EXPECT_EQ(r.checks[3].detail,
              "SOURCE_DATE_EPOCH muss eine ganze Zahl von Sekunden seit 1970 zwischen 315532800 (1980) und "
              "4354819199 (2107) sein.");
    EXPECT_EQ(r.checks[5].state, State::wait);
    EXPECT_FALSE(r.ready());
}

}  // namespace
