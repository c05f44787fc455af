#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "packer/packing/core.h"
#include "packer/system/process.h"
#include "support/packages.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

// tavolin-pack --inspect and --json, run as the real program.
namespace {

using nlohmann::json;
using test_support::run_process;
using test_support::TempDir;
namespace fsys = std::filesystem;

const std::string program = test_support::built_program("tavolin-pack");

// Two exported packages and files of every kind of failure, in one folder.
struct Packages {
    TempDir dir;
    fsys::path widget, tool;

    // The order counts: the manifests and the folder p must exist before the exports, and the
    // exports before the copies made from their results. If an export prints nothing, its path
    // stays empty and copy_file throws, so the test ends here instead of going on with half the
    // files.
    Packages() {
        dir.write("w/manifest.json", test_support::widget_manifest(3));
        dir.write("t/manifest.json", test_support::tool_manifest());
        fsys::create_directories(dir / "p");
        widget = export_one("widget", "w");
        tool = export_one("tool", "t");
        // The ending in capitals must be accepted like .wg; the case table expects the same OK
        // line for both.
        fsys::copy_file(widget, dir / "p" / "UPPER.WG");
        fsys::copy_file(tool, dir / "p" / "tool-as-widget.wg");  // a good ZIP the widget reader refuses
        dir.write("p/junk.tp", "no archive at all");
        // These are the bytes of a good widget package, so the refusal expected for it can come
        // from the name's ending alone.
        dir.write("p/pack.zip", test_support::read_file(widget));
        // A directory with a package's name exists but is no file to read; it must get the same
        // sentence as a missing package.
        fsys::create_directories(dir / "p" / "folder.wg");
    }

    // Exports one source folder into p and returns the path that the program printed, without its
    // final newline. The status check is an EXPECT because the ASSERT macros return without a
    // value and do not compile in a function that has a result. For empty output size() - 1 wraps
    // to the largest value, and substr then returns an empty string.
    fsys::path export_one(const std::string& kind, const std::string& source) {
        const auto r = run_process({program, kind, (dir / source).string(), (dir / "p").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return fsys::path(r.out.substr(0, r.out.size() - 1));
    }

    std::string path(const std::string& name) const { return (dir / "p" / name).string(); }
};

// The digest as coreutils computes it, apart from the program's own hashing.
std::string sha256_of(const fsys::path& file) {
    const auto sha256sum = packer::system::process::find_program("sha256sum", std::getenv("PATH"));
    EXPECT_TRUE(sha256sum.has_value());
    // EXPECT_TRUE does not stop the function, so this return keeps the empty optional from being
    // dereferenced below.
    if (!sha256sum) return "";
    // The -- ends the options, so a file name that starts with a dash is still taken as a name.
    const auto r = run_process({sha256sum->string(), "--", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // sha256sum prints 64 hex digits and then the file name; the digits alone are comparable with
    // the report.
    return r.out.substr(0, 64);
}

TEST(InspectFiles, OneLinePerFileAndTheExitStatus) {
    const Packages p;
    struct Case {
        std::string name;
        std::string line;  // "OK: ..." on standard output, "Fehler: ..." on standard error
    };
    const std::vector<Case> cases = {
        {"demo.widgets.wg", "OK: {f}: Demo · demo.widgets · 1.0.0 · 3 Widgets"},
        {"demo.tools.tp", "OK: {f}: Demo Tools · demo.tools · 1.0.0 · 1 Tool"},
        {"UPPER.WG", "OK: {f}: Demo · demo.widgets · 1.0.0 · 3 Widgets"},
        {"tool-as-widget.wg", "Fehler: {f}: "},
        {"junk.tp", "Fehler: {f}: "},
        {"pack.zip", "Fehler: {f}: Nur .wg- und .tp-Pakete können geprüft werden."},
        {"missing.wg", "Fehler: {f}: Paket fehlt oder ist größer als 2 MB."},
        {"folder.wg", "Fehler: {f}: Paket fehlt oder ist größer als 2 MB."},
    };
    for (const Case& c : cases) {
        const std::string file = p.path(c.name);
        std::string expected = c.line;
        expected.replace(expected.find("{f}"), 3, file);
        const auto r = run_process({program, "--inspect", file});
        const bool ok = expected.rfind("OK: ", 0) == 0;
        EXPECT_EQ(r.status, ok ? 0 : 1) << c.name;
        const std::string& shown = ok ? r.out : r.err;
        EXPECT_TRUE((ok ? r.err : r.out).empty()) << c.name;
        if (expected.back() == ' ') {  // the reader's own sentence follows
            EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
            EXPECT_GT(shown.size(), expected.size() + 10) << shown;
        } else {
            EXPECT_EQ(shown, expected + "\n") << c.name;
        }
    }

    // A mixed run: every file gets its line in order, and one failure makes the status 1.
    auto r = run_process({program, "--inspect", p.widget.string(), p.path("junk.tp"), p.tool.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "OK: " + p.widget.string() + ": Demo · demo.widgets · 1.0.0 · 3 Widgets\nOK: " + p.tool.string() +
                         ": Demo Tools · demo.tools · 1.0.0 · 1 Tool\n");
    EXPECT_EQ(r.err.rfind("Fehler: " + p.path("junk.tp") + ": ", 0), 0u);
    r = run_process({program, "--inspect", p.widget.string(), p.tool.string()});
    EXPECT_EQ(r.status, 0);

    // Usage errors end with 2 and inspect nothing.
    for (const auto& line :
         std::vector<std::vector<std::string>>{{program, "--inspect"},
                                               {program, "--inspect", "--json"},
                                               {program, "--inspect", "--check", p.widget.string()}}) {
        r = run_process(line);
        EXPECT_EQ(r.status, 2) << line.size();
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Inspects four files in one run, two good ones around two failures, and checks that the report
// keeps the order of the command line. A failed file still takes its place in the array, so the
// tool package is found at index 3.
TEST(InspectFiles, JsonReport) {
    const Packages p;
    const auto r = run_process({program, "--inspect", "--json", p.widget.string(), p.path("tool-as-widget.wg"),
                                p.path("missing.wg"), p.tool.string()});
    EXPECT_EQ(r.status, 1);
    // parse throws on anything before or after the document, so this also checks that no human
    // line gets mixed into standard output.
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["mode"], "inspect");
    EXPECT_EQ(doc["ok"], false);
    // This must be an ASSERT: doc is const, and indexing a const json array past its end is
    // undefined behaviour.
    ASSERT_EQ(doc["packages"].size(), 4u);

    const json& widget = doc["packages"][0];
    EXPECT_EQ(widget["file"], p.widget.string());
    EXPECT_EQ(widget["ok"], true);
    EXPECT_TRUE(widget["error"].is_null());
    EXPECT_EQ(widget["kind"], "widget");
    EXPECT_EQ(widget["name"], "Demo");
    EXPECT_EQ(widget["id"], "demo.widgets");
    EXPECT_EQ(widget["version"], "1.0.0");
    EXPECT_EQ(widget["content"], "3 Widgets");
    // Size and digest are compared with the file on disk, not with numbers written here, because
    // the test does not fix the build time of the package.
    const std::string bytes = test_support::read_file(p.widget);
    EXPECT_EQ(widget["size"], bytes.size());
    EXPECT_EQ(widget["sha256"], sha256_of(p.widget));

    // Refused but readable: the verdict, and the size and digest of the bytes that were refused.
    const json& refused = doc["packages"][1];
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].is_string());
    EXPECT_FALSE(refused["error"].get<std::string>().empty());
    EXPECT_TRUE(refused["id"].is_null());
    EXPECT_EQ(refused["sha256"], sha256_of(p.path("tool-as-widget.wg")));

    const json& missing = doc["packages"][2];
    EXPECT_EQ(missing["error"], "Paket fehlt oder ist größer als 2 MB.");
    EXPECT_TRUE(missing["size"].is_null());
    EXPECT_TRUE(missing["sha256"].is_null());

    EXPECT_EQ(doc["packages"][3]["content"], "1 Tool");
    EXPECT_EQ(doc["packages"][3]["kind"], "tool");
    // The human lines for failures still go to standard error.
    EXPECT_NE(r.err.find("Fehler: " + p.path("missing.wg") + ": "), std::string::npos);
}

TEST(CheckAndExportJson, ReadinessLinesAndTheOutcome) {
    TempDir dir;
    dir.write("w/manifest.json", test_support::widget_manifest());
    dir.write("bad/manifest.json", R"({"id": NaN})");
    fsys::create_directories(dir / "out");
    const std::string out = (dir / "out").string();

    auto r = run_process({program, "--json", "widget", (dir / "w").string(), out, "--check"});
    EXPECT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["mode"], "check");
    EXPECT_EQ(doc["ok"], true);
    ASSERT_EQ(doc["packages"].size(), 1u);
    json pkg = doc["packages"][0];
    ASSERT_EQ(pkg["checks"].size(), 6u);
    const std::vector<std::string> labels = {
        "Quellordner",  "manifest.json", "Paketformat und Definitionen", "Paketdateien und Bilder",
        "Exportordner", "Zieldatei"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(pkg["checks"][i]["label"], labels[i]);
        EXPECT_EQ(pkg["checks"][i]["state"], "ok") << i;
    }
    EXPECT_EQ(pkg["checks"][5]["detail"], "demo.widgets.wg");
    EXPECT_EQ(pkg["id"], "demo.widgets");
    EXPECT_EQ(pkg["version"], "1.0.0");
    EXPECT_EQ(pkg["kind"], "widget");
    EXPECT_TRUE(pkg["file"].is_null());
    const auto checked_size = pkg["size"].get<std::uint64_t>();
    EXPECT_EQ(test_support::list_names(dir / "out"), "");

    // Export: the digest is the written file's, and the next report shows it saved.
    r = run_process({program, "widget", (dir / "w").string(), out, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    doc = json::parse(r.out);
    pkg = doc["packages"][0];
    EXPECT_EQ(doc["mode"], "export");
    const fsys::path target = dir / "out" / "demo.widgets.wg";
    EXPECT_EQ(pkg["file"], target.string());
    const std::string bytes = test_support::read_file(target);
    EXPECT_EQ(pkg["size"], bytes.size());
    EXPECT_EQ(checked_size, bytes.size());
    EXPECT_EQ(pkg["sha256"], sha256_of(target));

    // Exporting again fails as without --json, with the report on standard output.
    r = run_process({program, "widget", (dir / "w").string(), out, "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: Zieldatei existiert bereits: demo.widgets.wg\n");
    doc = json::parse(r.out);
    pkg = doc["packages"][0];
    EXPECT_EQ(doc["ok"], false);
    EXPECT_EQ(pkg["error"], "Zieldatei existiert bereits: demo.widgets.wg");
    EXPECT_EQ(pkg["checks"][5]["state"], "saved");
    EXPECT_EQ(pkg["checks"][5]["detail"], "Datei gespeichert: demo.widgets.wg");
    EXPECT_TRUE(pkg["sha256"].is_null());

    // A source the decoder refuses: line 2 fails, later lines wait, nothing is identified.
    r = run_process({program, "widget", (dir / "bad").string(), out, "--check", "--json"});
    EXPECT_EQ(r.status, 1);
    pkg = json::parse(r.out)["packages"][0];
    EXPECT_EQ(pkg["checks"][1]["state"], "error");
    EXPECT_EQ(pkg["checks"][2]["state"], "wait");
    EXPECT_EQ(pkg["error"], "NaN");
    EXPECT_TRUE(pkg["id"].is_null());
    EXPECT_TRUE(pkg["size"].is_null());

    // Same SOURCE_DATE_EPOCH, same digest: what CI compares.
    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1700000000"};
    const auto a =
        json::parse(run_process({program, "--json", "widget", (dir / "w").string(), out, "--check"}, env).out);
    const auto b =
        json::parse(run_process({program, "--json", "widget", (dir / "w").string(), out, "--check"}, env).out);
    EXPECT_EQ(a["packages"][0]["sha256"], b["packages"][0]["sha256"]);
}

// A name in the source folder that is not UTF-8 is refused, and the report still comes out whole.
TEST(CheckAndExportJson, ANameThatIsNotUtf8EndsAsWithoutJson) {
    TempDir dir;
    dir.write("w/manifest.json", test_support::widget_manifest());
    // The byte 0xFE occurs nowhere in valid UTF-8, which makes this a legal Linux file name that
    // JSON text cannot hold as it is.
    fsys::create_directories(dir / "w" / "x\xfe");
    fsys::create_directories(dir / "out");
    for (const char* mode : {"--check", ""}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> line = {program, "widget", (dir / "w").string(), (dir / "out").string()};
        // The empty mode stands for a real export, which has no option of its own; passing the
        // empty string on would add a fifth argument.
        if (*mode) line.push_back(mode);
        const auto plain = run_process(line);
        // Added after the plain run, so both runs share the rest of their arguments. Both are
        // refused before a target exists, so the first cannot influence the second.
        line.push_back("--json");
        const auto as_json = run_process(line);
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(as_json.status, 1);
        EXPECT_EQ(as_json.err, plain.err);
        const json doc = json::parse(as_json.out);
        EXPECT_EQ(doc["ok"], false);
        // The report holds U+FFFD in place of the broken byte, which keeps the document valid
        // UTF-8 and lets parse succeed.
        EXPECT_EQ(doc["packages"][0]["error"], "Unzulässige Paketdatei: x\uFFFD");
    }
}

// Text from a package cannot forge a line: control and bidirectional formatting characters are
// printed as escapes, while the JSON report keeps the text itself (escaped by JSON).
TEST(InspectFiles, PackageTextCannotForgeLines) {
    TempDir dir;
    json manifest = json::parse(test_support::widget_manifest(1));
    const std::string name = "Uhr\nOK: other.wg: x\x1b[1A\u202E\u2066\xc2\x85";
    manifest["name"] = name;
    dir.write("w/manifest.json", manifest.dump());
    fsys::create_directories(dir / "out");
    const auto exported = run_process({program, "widget", (dir / "w").string(), (dir / "out").string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string file = (dir / "out" / "demo.widgets.wg").string();
    auto r = run_process({program, "--inspect", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "OK: " + file +
                  ": Uhr\\u000AOK: other.wg: x\\u001B[1A\\u202E\\u2066\\u0085 · demo.widgets · 1.0.0 · 1 Widgets\n");
    r = run_process({program, "--inspect", "--json", file});
    EXPECT_EQ(json::parse(r.out)["packages"][0]["name"], name);
}

// An export into "." or through a link to a folder is reported on the folder written into: every
// line of the document passes, as the export did.
TEST(CheckAndExportJson, AnExportIntoTheCurrentOrALinkedFolderReportsThatFolder) {
    TempDir dir;
    dir.write("w/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "here");
    fsys::create_directories(dir / "real");
    fsys::create_directory_symlink(dir / "real", dir / "linked");
    const struct {
        const char* name;
        std::string command;
    } rows[] = {
        {"current folder", "cd '" + (dir / "here").string() + "' && exec '" + program + "' widget ../w . --json"},
        {"linked folder",
         "exec '" + program + "' widget '" + (dir / "w").string() + "' '" + (dir / "linked").string() + "' --json"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = run_process({"/bin/sh", "-c", row.command});
        ASSERT_EQ(r.status, 0) << r.err;
        const json pkg = json::parse(r.out)["packages"][0];
        ASSERT_EQ(pkg["checks"].size(), 6u);
        for (const json& line : pkg["checks"]) EXPECT_EQ(line["state"], "ok") << line.dump();
        EXPECT_TRUE(pkg["file"].is_string());
    }
}

// Runs tavolin-pack in a traced child with `args`, its standard output in `printed`; `decide`
// sees every system call at its entry.
test_support::Traced traced_pack(
    std::vector<std::string> args, const std::string& printed,
    const std::function<test_support::Action(const std::vector<test_support::Syscall>&)>& decide) {
    args.insert(args.begin(), "tavolin-pack");
    return test_support::trace_child(
        [&] {
            if (!std::freopen(printed.c_str(), "w", stdout)) return std::string("no output file");
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            return std::to_string(packer::packing::core::main(static_cast<int>(args.size()), argv.data()));
        },
        decide);
}

bool opens(const test_support::Syscall& call, const std::string& path) {
    bool open = call.nr == SYS_openat;
#ifdef SYS_open
    open = open || call.nr == SYS_open;
#endif
    return open && call.path == path;
}

// The exit status follows the export, with and without --json, also when the file just written
// cannot be opened again: written is exported, and the figures are those of the bytes written.
TEST(CheckAndExportJson, AWrittenFileThatCannotBeReadBackIsStillExported) {
    TempDir dir;
    dir.write("w/manifest.json", test_support::widget_manifest());
    for (const bool as_json : {false, true}) {
        SCOPED_TRACE(as_json ? "--json" : "plain");
        const fsys::path out = dir / (as_json ? "json" : "plain");
        fsys::create_directories(out);
        const std::string target = (out / "demo.widgets.wg").string();
        const std::string printed = (dir / "printed").string();
        std::vector<std::string> args = {"widget", (dir / "w").string(), out.string()};
        if (as_json) args.push_back("--json");
        const auto run =
            traced_pack(args, printed, [&, linked = false](const std::vector<test_support::Syscall>& calls) mutable {
                // Once the target name exists, every open of it for reading is refused.
                const auto& call = calls.back();
                bool links = call.nr == SYS_linkat;
#ifdef SYS_link
                links = links || call.nr == SYS_link;
#endif
                linked = linked || (links && call.path2 == target);
                const std::uint64_t flags = call.nr == SYS_openat ? call.args[2] : call.args[1];
                if (linked && opens(call, target) && (flags & O_ACCMODE) == O_RDONLY)
                    return test_support::Action{test_support::Action::fail, EACCES};
                return test_support::Action{};
            });
        EXPECT_EQ(run.report, "0");
        EXPECT_TRUE(fsys::is_regular_file(target));
        const std::string shown = test_support::read_file(printed);
        if (!as_json) {
            EXPECT_EQ(shown, target + "\n");
            continue;
        }
        const json doc = json::parse(shown);
        EXPECT_EQ(doc["ok"], true);
        const json& pkg = doc["packages"][0];
        EXPECT_EQ(pkg["ok"], true);
        EXPECT_TRUE(pkg["error"].is_null());
        EXPECT_EQ(pkg["file"], target);
        EXPECT_EQ(pkg["sha256"], sha256_of(target));
        EXPECT_EQ(pkg["size"], fsys::file_size(target));
        EXPECT_EQ(pkg["id"], "demo.widgets");
    }
}

// Each file is opened once: a file swapped for another one, or for a FIFO, right after that open
// changes neither the verdict nor the figures, which come from the bytes judged, and nothing waits.
TEST(InspectFiles, EachFileIsOpenedOnceAndJudgedWithItsFigures) {
    Packages p;
    fsys::copy_file(p.tool, p.dir / "other.tp");
    const std::string printed = (p.dir / "printed").string();
    const std::string original_sha = sha256_of(p.widget);
    const struct {
        const char* name;
        bool fifo;  // the swapped-in file is a FIFO, else the tool package
    } rows[] = {{"another package", false}, {"a FIFO", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fsys::path file = p.dir / (row.fifo ? "f.wg" : "g.wg");
        fsys::copy_file(p.widget, file);
        const fsys::path swap_in = p.dir / "swap-in";
        fsys::remove(swap_in);
        if (row.fifo) {
            ASSERT_EQ(::mkfifo(swap_in.c_str(), 0600), 0);
        } else {
            fsys::copy_file(p.dir / "other.tp", swap_in);
        }
        int opened = 0;
        const auto run = traced_pack({"--inspect", "--json", file.string()}, printed,
                                     [&, swapped = false](const std::vector<test_support::Syscall>& calls) mutable {
                                         const auto& call = calls.back();
                                         if (opens(call, file.string())) ++opened;
                                         // The call after the first open: the file is another one now.
                                         if (!swapped && opened == 1 && !opens(call, file.string())) {
                                             swapped = true;
                                             fsys::rename(swap_in, file);
                                         }
                                         return test_support::Action{};
                                     });
        EXPECT_EQ(run.report, "0");
        EXPECT_EQ(opened, 1);
        const json pkg = json::parse(test_support::read_file(printed))["packages"][0];
        EXPECT_EQ(pkg["ok"], true) << pkg.dump();
        EXPECT_EQ(pkg["id"], "demo.widgets");
        EXPECT_EQ(pkg["sha256"], original_sha);
        EXPECT_EQ(pkg["size"], fsys::file_size(p.widget));
    }
    // A FIFO there from the start is no package, and is not waited on.
    const fsys::path fifo = p.dir / "named.wg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = run_process({program, "--inspect", "--json", fifo.string()});
    EXPECT_EQ(r.status, 1);
    const json pkg = json::parse(r.out)["packages"][0];
    EXPECT_EQ(pkg["error"], "Paket fehlt oder ist größer als 2 MB.");
    EXPECT_TRUE(pkg["sha256"].is_null());
}

}  // namespace
