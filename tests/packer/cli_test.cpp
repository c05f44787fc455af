/*
 * Runs the built tavolin-pack as a child process and checks what a shell would see: exit status,
 * standard output and standard error. Status 0 goes with a result on standard output, 1 with a
 * line that starts with "Fehler: " for a package or folder problem, and 2 with a wrong command
 * line. The tests that need folders lay them out in a TempDir and look there afterwards for files
 * that a refused or check-only run must not leave.
 */
#include <gtest/gtest.h>

#include "support/packages.h"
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
    // 1200 bytes push the size into four digits, where a locale would put a group separator; the
    // digit check below depends on that.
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
    // 18 is the length of "OK: demo.widgets (" and 8 that of " Bytes)\n". For "OK: demo.widgets
    // (1543 Bytes)\n", 30 characters, this cuts 4 from position 18: "1543".
    const std::string size = r.out.substr(18, r.out.size() - 18 - 8);
    EXPECT_EQ(r.out.substr(r.out.size() - 8), " Bytes)\n");
    EXPECT_GT(std::stoul(size), 1000u);
    EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << size;
    EXPECT_FALSE(fsys::exists(dir / "missing"));

    r = run_process({program, "tool", (dir / "tool").string(), out, "--check"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("OK: demo.tools (", 0), 0u);
    EXPECT_EQ(test_support::list_names(dir / "out"), "");

    r = run_process({program, "widget", src, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (dir / "out" / "demo.widgets.wg").string() + "\n");
    EXPECT_TRUE(r.err.empty());

    // The same export again: the existing file is refused, and the message gives its name without
    // the folder.
    r = run_process({program, "widget", src, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "Fehler: Zieldatei existiert bereits: demo.widgets.wg\n");

    r = run_process({program, "widget", (dir / "bad").string(), out, "--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: NaN\n");

    r = run_process({program, "widget", (dir / "nothing").string(), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: Quellordner ist nicht lesbar oder ist ein symbolischer Link.\n");
}

TEST(CommandLinePacker, ShapeErrorsAndFileSystemErrorsAreReported) {
    TempDir dir;
    std::string manifest = test_support::tool_manifest();
    // 21 is the length of the string with its quotes, which becomes a one-element array: valid
    // JSON of the wrong shape. If the manifest lost that string, find would give npos and replace
    // would throw.
    manifest.replace(manifest.find(R"("set-page-background")"), 21, R"(["set-page-background"])");
    dir.write("src/manifest.json", manifest);
    auto r = run_process({program, "tool", (dir / "src").string(), dir.path().string(), "--check"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Fehler: ", 0), 0u);
    EXPECT_GT(r.err.size(), 10u);
}

TEST(CommandLinePacker, UsageErrorsTouchNothing) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    // In order: no arguments, no destination, an unknown kind, an unknown option and a surplus
    // argument.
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
        EXPECT_NE(r.err.find("tavolin-pack"), std::string::npos) << r.err;
    }
    EXPECT_EQ(test_support::list_names(dir / "out"), "");
}

TEST(CommandLinePacker, Help) {
    const auto r = run_process({program, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"Tavolin Paketprüfung und Export", "Quellordner mit manifest.json",
                             "Vorhandener Exportordner", "Nur prüfen, nicht exportieren", "--check", "widget,tool"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    }
}

TEST(CommandLinePacker, QtOwnTextsAreGerman) {
    // The English locale must not win: the text of Qt's command-line parser has to stay German.
    const auto r = run_process({program, "--bogus"}, {"LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8", "LANGUAGE=en"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Fehler: Unbekannte Option 'bogus'."), std::string::npos) << r.err;
}

}  // namespace
