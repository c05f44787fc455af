/*
 * Starts the built tavolin-pack as a child process and holds it to its command line: the exit
 * status, the text on standard output and standard error, and what is left on disk. Tests that
 * need files build them in a TempDir of their own, so tests share nothing but the program path,
 * while the runs inside one test often build on files an earlier run wrote. Status 0 means done, 1
 * a refused source, package, target or environment value, and 2 a malformed command line. One test
 * also reads the exported ZIP back to check the dates of its entries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "contract/zip_archive.h"

#include "support/packages.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using test_support::run_process;
using test_support::TempDir;
namespace fsys = std::filesystem;

const std::string program = test_support::built_program("tavolin-pack");

TEST(CommandLinePacker, OutputsAndExitStatuses) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    // Together with the manifest this pushes the package past 1000 bytes, so the size printed
    // below has at least four digits and a thousands separator would show.
    dir.write("src/README.md", std::string(1200, 'r'));
    dir.write("tool/manifest.json", test_support::tool_manifest());
    dir.write("bad/manifest.json", R"({"id": NaN})");
    fsys::create_directories(dir / "out");
    const std::string src = (dir / "src").string();
    const std::string out = (dir / "out").string();

    // --check needs no existing destination and prints plain digits.
    auto r = run_process({program, "widget", src, (dir / "missing").string(), "--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty());
    ASSERT_EQ(r.out.rfind("OK: demo.widgets (", 0), 0u) << r.out;
    // The prefix "OK: demo.widgets (" is 18 characters and the tail " Bytes)" with its newline is
    // 8. For "OK: demo.widgets (1234 Bytes)" plus newline, 30 characters, this takes 30 - 18 - 8 =
    // 4 characters from position 18: "1234". The prefix is asserted first because a shorter output
    // would make substr throw.
    const std::string size = r.out.substr(18, r.out.size() - 18 - 8);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), " Bytes)\n");
    // stoul stops at the first character that is no digit, so "1.234" would read as 1 and fail
    // here; the next check covers the whole string.
    EXPECT_GT(std::stoul(size), 1000u);
    EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << size;
    EXPECT_FALSE(fsys::exists(dir / "missing"));

    r = run_process({program, "tool", (dir / "tool").string(), out, "--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("OK: demo.tools (", 0), 0u);
    // Still empty after the check, which also means that the export below meets no existing
    // target.
    EXPECT_EQ(test_support::list_names(dir / "out"), "");

    r = run_process({program, "widget", src, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (dir / "out" / "demo.widgets.wg").string() + "\n");
    EXPECT_TRUE(r.err.empty());

    // The same command once more: it relies on the file the run above wrote, and the existing
    // target is refused rather than replaced.
    r = run_process({program, "widget", src, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "Fehler: Zieldatei existiert bereits: demo.widgets.wg\n");

    // NaN is not valid JSON, so the decoder stops at it and the message is no more than that
    // token.
    r = run_process({program, "widget", (dir / "bad").string(), out, "--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: NaN\n");

    // The folder is simply missing here; one sentence covers both a missing source and a linked
    // one.
    r = run_process({program, "widget", (dir / "nothing").string(), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: Quellordner ist nicht lesbar oder ist ein symbolischer Link.\n");
}

TEST(CommandLinePacker, ShapeErrorsAndFileSystemErrorsAreReported) {
    TempDir dir;
    std::string manifest = test_support::tool_manifest();
    // The 21 characters replaced are the 19 of the name and its two quotes. The result is still
    // valid JSON, but an array stands where a string belongs, so the failure comes from the shape
    // and not from parsing.
    manifest.replace(manifest.find(R"("set-page-background")"), 21, R"(["set-page-background"])");
    dir.write("src/manifest.json", manifest);
    auto r = run_process({program, "tool", (dir / "src").string(), dir.path().string(), "--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Fehler: ", 0), 0u);
    // "Fehler: " alone is 8 bytes and 9 with a newline, so more than 10 means that a reason
    // follows. The wording itself is left open.
    EXPECT_GT(r.err.size(), 10u);
}

TEST(CommandLinePacker, UsageErrorsTouchNothing) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    // In order: no arguments, no destination, an unknown kind, an unknown option, and one
    // positional argument too many.
    const std::vector<std::vector<std::string>> lines = {
        {program},
        {program, "widget", (dir / "src").string()},
        {program, "theme", (dir / "src").string(), (dir / "out").string()},
        {program, "widget", (dir / "src").string(), (dir / "out").string(), "--force"},
        {program, "widget", (dir / "src").string(), (dir / "out").string(), "extra"},
    };
    for (const auto& line : lines) {
        const auto r = run_process(line);
        EXPECT_EQ(r.status, 2) << line.size();
        EXPECT_TRUE(r.out.empty());
        // What is wrong in one line, then where the whole help is; not the help itself.
        EXPECT_EQ(r.err.rfind("tavolin-pack: Fehler: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_NE(r.err.find("\n„tavolin-pack --help“ zeigt alle Aufrufe und Optionen.\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Optionen:"), std::string::npos) << r.err;
    }
    // Checked once after all the lines, so a file written by any one of them would show here.
    EXPECT_EQ(test_support::list_names(dir / "out"), "");
}

TEST(CommandLinePacker, SourceDateEpochMakesExportsByteIdentical) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    dir.write("src/README.md", "Hallo\r\n");
    fsys::create_directories(dir / "a");
    fsys::create_directories(dir / "b");
    // 2023-11-14 22:13:21 UTC; the odd second falls to the two-second step below it.
    const std::vector<std::string> env = {"SOURCE_DATE_EPOCH=1700000001", "TZ=Pacific/Kiritimati"};

    auto r = run_process({program, "widget", (dir / "src").string(), (dir / "a").string()}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    // ZIP times advance in steps of two seconds, so 2.3 seconds put the two exports in different
    // steps. Without the wait, two exports stamped with the current time could match by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    r = run_process({program, "widget", (dir / "src").string(), (dir / "b").string()}, env);
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string first = test_support::read_file(dir / "a" / "demo.widgets.wg");
    const std::string second = test_support::read_file(dir / "b" / "demo.widgets.wg");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    const contract::zip_archive::Reader reader(first);
    // One entry for each source file, manifest.json and README.md, and none for a folder.
    ASSERT_EQ(reader.entries().size(), 2u);
    for (const auto& entry : reader.entries()) {
        // A DOS date holds the year since 1980 from bit 9, the month from bit 5 and the day below:
        // 43 << 9 | 11 << 5 | 14 = 22382. The moment is taken as UTC: in the zone set above, 14
        // hours ahead, it would already be the 15th.
        EXPECT_EQ(entry.dos_date, (2023 - 1980) << 9 | 11 << 5 | 14) << entry.name;
        // Hours from bit 11, minutes from bit 5, then seconds halved: second 21 is stored as 10,
        // which reads back as 20.
        EXPECT_EQ(entry.dos_time, 22 << 11 | 13 << 5 | 20 / 2) << entry.name;
    }

    // --check builds with the same moment: the same size, and a valid value is no failure there.
    r = run_process({program, "widget", (dir / "src").string(), (dir / "a").string(), "--check"}, env);
    // Folder a already holds demo.widgets.wg from the first export, and the check passes all the
    // same: an existing target stops an export, not a check.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "OK: demo.widgets (" + std::to_string(first.size()) + " Bytes)\n");
}

TEST(CommandLinePacker, InvalidSourceDateEpochIsRefusedBeforeWriting) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    // The upper limit comes from the ZIP date, whose year field has seven bits: 1980 + 127 = 2107.
    const std::string sentence =
        "Fehler: SOURCE_DATE_EPOCH muss eine ganze Zahl von Sekunden seit 1970 zwischen 315532800 (1980) "
        "und 4354819199 (2107) sein.\n";
    // Among these are signs, a fraction, blanks on either side, the two values just outside the
    // range, and a number too large for 64 bits.
    for (const char* value : {"", "abc", "-1", "+1700000000", "1.5", " 1700000000", "1700000000 ", "0", "315532799",
                              "4354819200", "99999999999999999999999"}) {
        for (const bool check : {false, true}) {
            std::vector<std::string> line = {program, "widget", (dir / "src").string(), (dir / "out").string()};
            if (check) line.push_back("--check");
            const auto r = run_process(line, {std::string("SOURCE_DATE_EPOCH=") + value});
            // Status 1 and not 2: the command line is well formed, it is the environment that is
            // refused.
            EXPECT_EQ(r.status, 1) << "'" << value << "'";
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_EQ(r.err, sentence) << "'" << value << "'";
        }
    }
    EXPECT_EQ(test_support::list_names(dir / "out"), "");

    // The first and last moments a ZIP date can hold are accepted.
    for (const char* value : {"315532800", "4354819199"}) {
        const auto r = run_process({program, "widget", (dir / "src").string(), (dir / "out").string(), "--check"},
                                   {std::string("SOURCE_DATE_EPOCH=") + value});
        EXPECT_EQ(r.status, 0) << value << r.err;
    }
}

// A path that is not UTF-8 names its own file, from the command line to the system call, even
// beside a folder whose name is its U+FFFD spelling.
TEST(CommandLinePacker, PathsThatAreNotUtf8KeepTheirBytes) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    // The byte 0xFF never occurs in UTF-8, so this name cannot survive a conversion to text and
    // back. The three bytes in the next name are U+FFFD in UTF-8, which is what such a conversion
    // would turn it into.
    const fsys::path raw = dir / "out\xff";
    const fsys::path replaced = dir / "out\xef\xbf\xbd";
    fsys::create_directories(raw);
    fsys::create_directories(replaced);
    auto r = run_process({program, "widget", (dir / "src").string(), raw.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fsys::is_regular_file(raw / "demo.widgets.wg"));
    // Both folders exist, so a converted path would not fail but write here unnoticed.
    EXPECT_TRUE(fsys::is_empty(replaced));
    // Shown with U+FFFD, as every reader of UTF-8 would.
    EXPECT_EQ(r.out, (replaced / "demo.widgets.wg").string() + "\n");

    // --inspect reads the file named, not its U+FFFD twin.
    fsys::copy_file(raw / "demo.widgets.wg", replaced / "good.wg");
    // good.wg lies only in the twin folder. Opening the converted path would find a valid package
    // and end with 0, so the failure shows that the raw bytes were used. The message still spells
    // the path with U+FFFD.
    r = run_process({program, "--inspect", (raw / "good.wg").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: " + (replaced / "good.wg").string() + ": Paket fehlt oder ist größer als 2 MB.\n");
    r = run_process({program, "--inspect", "--json", (raw / "demo.widgets.wg").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["packages"][0]["file"], (replaced / "demo.widgets.wg").string());
}

// `new` writes a source folder that passes --check as written, and refuses what it must.
TEST(CommandLinePacker, NewWritesASourceThatPassesTheCheck) {
    TempDir dir;
    const struct {
        const char* kind;
        const char* id;
        std::vector<std::string> files;
    } kinds[] = {{"widget", "anna.uhren", {"LICENSE.txt", "README.md", "icons", "manifest.json"}},
                 {"tool", "anna.werkzeug", {"icons", "manifest.json"}}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const fsys::path folder = dir / (std::string("neu-") + k.kind);
        auto r = run_process({program, "new", k.kind, folder.string(), "--id", k.id, "--name", "Annas Paket"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string listed;
        // Joined with single spaces in the order given, the form list_names returns, so the
        // expected names must stay sorted.
        for (const auto& name : k.files) listed += (listed.empty() ? "" : " ") + name;
        EXPECT_EQ(test_support::list_names(folder), listed);
        r = run_process({program, k.kind, folder.string(), (dir / "out").string(), "--check"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("OK: " + std::string(k.id) + " (", 0), 0u) << r.out;

        // A second time into the same folder: refused, nothing replaced.
        const std::string manifest = test_support::read_file(folder / "manifest.json");
        // The id and name differ from the first run, so a rewritten manifest could not match the
        // text saved above.
        r = run_process({program, "new", k.kind, folder.string(), "--id", "anna.andere", "--name", "Anders"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Fehler: Ordner ist nicht leer: " + folder.string() + "\n");
        EXPECT_EQ(test_support::read_file(folder / "manifest.json"), manifest);
    }
    // The contract's sentence for an id it refuses; nothing is made.
    auto r = run_process({program, "new", "tool", (dir / "falsch").string(), "--id", "Anna", "--name", "W"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: Ungültige Tool-Paket-ID.\n");
    EXPECT_FALSE(fsys::exists(dir / "falsch"));
    // Without --id the command line is incomplete, hence status 2, while the malformed id above
    // was a refused value with status 1. Neither leaves a folder behind.
    r = run_process({program, "new", "widget", (dir / "ohne").string(), "--name", "W"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fsys::exists(dir / "ohne"));
}

TEST(CommandLinePacker, HelpShowsEveryFormAndVersionTheVersion) {
    for (const char* option : {"--help", "--help-all"}) {
        const auto r = run_process({program, option});
        EXPECT_EQ(r.status, 0) << option;
        for (const char* text :
             {"Tavolin Paketprüfung und Export", "Quellordner mit manifest.json", "Vorhandener Exportordner",
              "Nur prüfen, nicht exportieren", "--check", "widget,tool", "--inspect FILE...", "--json", "--previous",
              "--version", "new {widget,tool} FOLDER --id ID --name NAME"}) {
            EXPECT_NE(r.out.find(text), std::string::npos) << option << ": " << text << "\n" << r.out;
        }
    }
    const auto r = run_process({program, "--version"});
    EXPECT_EQ(r.status, 0);
    // The version is spelled out here, so it has to change together with the program's.
    EXPECT_EQ(r.out, "tavolin-pack 0.3.1\n");
}

TEST(CommandLinePacker, QtOwnTextsAreGerman) {
    // All three locale variables ask for English, so the German sentence below cannot come from
    // the environment.
    const auto r = run_process({program, "--bogus"}, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8", "LANGUAGE=en"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Fehler: Unbekannte Option 'bogus'."), std::string::npos) << r.err;
}

}  // namespace
