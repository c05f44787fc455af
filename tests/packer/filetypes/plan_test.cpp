/*
 * Checks how a registration plan is built from an Environment, how Windows programs are located,
 * and how paths become quoted viewer commands. The lookup tests create program files in a
 * temporary folder, point the environment's search path or program folders at it, and compare the
 * resulting plan, path or error text. One test uses the host's real PATH and compares two plans
 * from the same environment, so the installed programs cancel out.
 */
#include "packer/filetypes/plan.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "filetypes_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;
using filetypes_test::make_program;

namespace {

// Ends in a newline, so the variable last part is appended directly. Comparison is byte for byte,
// so a changed bullet, dash or umlaut in the program's text fails here.
const std::string FIXED =
    "Für den aktuellen Benutzer registrieren:\n"
    "• .wg — Widget-Paket mit eigenem Icon\n"
    "• .tp — Tool-Paket mit eigenem Icon\n"
    "• Packer als sichere Leseoption für beide Dateitypen\n"
    "• Vorhandenes Standardprogramm bleibt unverändert.\n";
const std::string NONE = "Kein grafisches Archivprogramm gefunden; der Packer kann Pakete prüfen.";

// One table row. An empty error means a plan is expected; with an error set, archivers, tools and
// tail are ignored.
struct LinuxCase {
    const char* name;
    std::vector<std::string> installed;  // empty executables on the search path
    std::vector<std::string> archivers;  // expected display names
    std::vector<std::string> tools;
    std::string tail;   // expected description after the five fixed lines
    std::string error;  // expected planning failure
};

// gtest finds this overload by argument type and uses it to print the parameter; without it the
// struct would appear as raw bytes.
void PrintTo(const LinuxCase& c, std::ostream* os) { *os << c.name; }

class LinuxPlan : public testing::TestWithParam<LinuxCase> {};

// Runs one row in its own folder. Rows may list programs in another order than the expected names,
// so a result in row order would fail: "everything" creates unrar first, yet expects 7z, unzip,
// unrar.
TEST_P(LinuxPlan, FindsProgramsInTableOrder) {
    const auto& c = GetParam();
    test_support::TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    for (const auto& name : c.installed) make_program(bin / name);
    Environment env;
    env.search_path = bin.string();

    if (!c.error.empty()) {
        try {
            make_plan(OperatingSystem::linux, env);
            FAIL() << "no failure";
        } catch (const contract::errors::UserError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        return;
    }
    const RegistrationPlan plan = make_plan(OperatingSystem::linux, env);
    EXPECT_EQ(plan.os(), OperatingSystem::linux);
    std::vector<std::string> names;
    for (const auto& [name, path] : plan.archivers()) {
        names.push_back(name);
        EXPECT_EQ(path.parent_path(), bin) << "the path the lookup returned, not resolved";
    }
    EXPECT_EQ(names, c.archivers);
    EXPECT_EQ(plan.cli_tools(), c.tools);
    EXPECT_EQ(plan.description(), FIXED + c.tail);
}

// The last row has archivers but lacks update-mime-database, so planning must fail whatever else
// is installed. The row names become test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LinuxPlan,
    testing::Values(LinuxCase{"nothing_but_mime", {"update-mime-database"}, {}, {}, NONE, ""},
                    LinuxCase{"ark_and_xarchiver",
                              {"update-mime-database", "xarchiver", "ark"},
                              {"Ark", "Xarchiver"},
                              {},
                              "Zusätzliche Öffnen-mit-Programme: Ark, Xarchiver",
                              ""},
                    LinuxCase{"only_unzip",
                              {"update-mime-database", "unzip"},
                              {},
                              {"unzip"},
                              NONE + "\nArchivwerkzeuge für die Kommandozeile: unzip",
                              ""},
                    LinuxCase{
                        "everything",
                        {"unrar", "engrampa", "update-mime-database", "7z", "file-roller", "xarchiver", "unzip", "ark"},
                        {"Archive Manager", "Ark", "Engrampa", "Xarchiver"},
                        {"7z", "unzip", "unrar"},
                        "Zusätzliche Öffnen-mit-Programme: Archive Manager, Ark, Engrampa, Xarchiver\n"
                        "Archivwerkzeuge für die Kommandozeile: 7z, unzip, unrar",
                        ""},
                    LinuxCase{"no_mime_database",
                              {"ark", "file-roller", "7z"},
                              {},
                              {},
                              "",
                              "update-mime-database fehlt; bitte shared-mime-info installieren."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Plan, OtherSystemsAreRefused) {
    try {
        make_plan(OperatingSystem::other, {});
        ADD_FAILURE() << "no failure";
    } catch (const contract::errors::UserError& e) {
        EXPECT_STREQ(e.what(), "Dateityp-Registrierung wird nur unter Windows und Linux unterstützt.");
    }
}

// The first check ties this test to Linux hosts. The PATH must also contain update-mime-database,
// since Linux planning throws without it.
TEST(Plan, NoSystemMeansTheRunningOne) {
    EXPECT_EQ(running_system(), OperatingSystem::linux);
    Environment env;
    env.search_path = std::getenv("PATH");
    EXPECT_EQ(make_plan(std::nullopt, env), make_plan(OperatingSystem::linux, env));
}

// Six lines are the five fixed ones plus the notice that no archiver was found. The search folder
// is never created, and unlike on Linux the absent update-mime-database is no error.
TEST(Plan, WindowsWithoutArchiversHasSixLines) {
    test_support::TempDir dir;
    Environment env;
    env.search_path = (dir / "empty").string();
    const RegistrationPlan plan = make_plan(OperatingSystem::windows, env);
    EXPECT_EQ(plan, RegistrationPlan(OperatingSystem::windows, {}));
    EXPECT_EQ(plan.description(), FIXED + NONE);
}

// The program expected second is created first, so creation order cannot produce the expected
// sequence.
TEST(Plan, WindowsFindsBothArchiversInTableOrder) {
    test_support::TempDir dir;
    Environment env;
    env.search_path = (dir / "empty").string();
    env.program_files = (dir / "pf").string();
    env.program_files_x86 = (dir / "pf86").string();
    const auto winrar = make_program(dir / "pf86" / "WinRAR" / "WinRAR.exe");
    const auto sevenzip = make_program(dir / "pf" / "7-Zip" / "7zFM.exe");
    const RegistrationPlan plan = make_plan(OperatingSystem::windows, env);
    EXPECT_EQ(plan, RegistrationPlan(OperatingSystem::windows, {{"7-Zip", sevenzip}, {"WinRAR", winrar}}));
    EXPECT_TRUE(plan.cli_tools().empty());
    EXPECT_EQ(plan.description(), FIXED + "Zusätzliche Öffnen-mit-Programme: 7-Zip, WinRAR");
}

// Each unequal plan differs from the first in one field: tools, then archiver path, then system.
TEST(Plan, EqualityComparesEveryField) {
    const RegistrationPlan a(OperatingSystem::linux, {{"Ark", "/usr/bin/ark"}}, {"unzip"});
    EXPECT_EQ(a, RegistrationPlan(OperatingSystem::linux, {{"Ark", "/usr/bin/ark"}}, {"unzip"}));
    EXPECT_NE(a, RegistrationPlan(OperatingSystem::linux, {{"Ark", "/usr/bin/ark"}}, {}));
    EXPECT_NE(a, RegistrationPlan(OperatingSystem::linux, {{"Ark", "/usr/local/bin/ark"}}, {"unzip"}));
    EXPECT_NE(a, RegistrationPlan(OperatingSystem::windows, {{"Ark", "/usr/bin/ark"}}, {"unzip"}));
}

// Two copies are reachable: a link through the search path and a file in the program folder.
// Preferring the folder would return the pf path, and skipping resolution would return the link in
// bin.
TEST(FindWindows, SearchPathFirstAndResolved) {
    test_support::TempDir dir;
    const auto real = make_program(dir / "real" / "7zFM.exe");
    fs::create_directories(dir / "bin");
    fs::create_symlink(real, dir / "bin" / "7zFM.exe");
    make_program(dir / "pf" / "7-Zip" / "7zFM.exe");
    Environment env;
    env.search_path = (dir / "bin").string();
    env.program_files = (dir / "pf").string();
    EXPECT_EQ(_find_windows("7zFM.exe", env), fs::canonical(real));
}

TEST(FindWindows, ProgramFilesFolders) {
    struct Case {
        const char* what;
        // No value stands for an unset variable and "" for one set to nothing; the lookup must
        // skip both.
        std::optional<std::string> program_files, program_files_x86;  // relative to the temp folder
        std::vector<std::string> files;
        const char* name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"x86 only, ProgramFiles unset",
         std::nullopt,
         "x86",
         {"x86/WinRAR/WinRAR.exe"},
         "WinRAR.exe",
         "x86/WinRAR/WinRAR.exe"},
        {"ProgramFiles empty", "", "x86", {"x86/WinRAR/WinRAR.exe"}, "WinRAR.exe", "x86/WinRAR/WinRAR.exe"},
        {"ProgramFiles first",
         "pf",
         "x86",
         {"pf/7-Zip/7zFM.exe", "x86/7-Zip/7zFM.exe"},
         "7zFM.exe",
         "pf/7-Zip/7zFM.exe"},
        {"7-Zip folder only for 7zFM.exe", "pf", std::nullopt, {"pf/7-Zip/WinRAR.exe"}, "WinRAR.exe", std::nullopt},
        {"other names look in WinRAR", "pf", std::nullopt, {"pf/WinRAR/Other.exe"}, "Other.exe", "pf/WinRAR/Other.exe"},
        {"not installed", "pf", "x86", {}, "7zFM.exe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per row keeps files of earlier rows from being found.
        test_support::TempDir dir;
        for (const auto& f : c.files) make_program(dir / f);
        Environment env;
        env.search_path = (dir / "empty").string();
        // Keeps an empty value empty instead of turning it into the temporary folder itself; "pf"
        // becomes the pf folder below it. The value_or calls then reduce unset to empty.
        const auto under = [&](const std::optional<std::string>& v) {
            return v ? std::optional<std::string>(v->empty() ? "" : (dir / *v).string()) : std::nullopt;
        };
        env.program_files = under(c.program_files).value_or("");
        env.program_files_x86 = under(c.program_files_x86).value_or("");
        const auto found = _find_windows(c.name, env);
        if (c.expected) EXPECT_EQ(found, dir / *c.expected);
        else EXPECT_EQ(found, std::nullopt);
    }
}

// A directory has the expected name at the expected place, so a check for mere existence would
// accept it.
TEST(FindWindows, AFolderIsNotAProgram) {
    test_support::TempDir dir;
    fs::create_directories(dir / "pf" / "WinRAR" / "WinRAR.exe");
    Environment env;
    env.search_path = (dir / "empty").string();
    env.program_files = (dir / "pf").string();
    EXPECT_EQ(_find_windows("WinRAR.exe", env), std::nullopt);
}

// Backslashes add up over two layers. The quoting rule turns $ into \$, and the string format
// doubles that backslash to give \\$; a single backslash becomes two, then four. In the row a\"b$c
// the backslash gives four and the quote mark two more, hence six in a row. A tab is left to the
// second layer, which writes \t.
TEST(DesktopQuote, EscapesForTheQuotingRuleThenForTheStringFormat) {
    // What the file holds; a reader first turns "\\" into "\", then applies the quoting rule.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/ark", R"("/usr/bin/ark")"},
        {"/opt/My Apps/ark", R"("/opt/My Apps/ark")"},
        {"/opt/100%/ark", R"("/opt/100%%/ark")"},
        {"/opt/$HOME/ark", R"("/opt/\\$HOME/ark")"},
        {"/opt/`id`/ark", R"("/opt/\\`id\\`/ark")"},
        {R"(/opt/"q"/ark)", R"("/opt/\\"q\\"/ark")"},
        {R"(/opt/back\slash)", R"("/opt/back\\\\slash")"},
        {R"(a\"b$c)", R"("a\\\\\\"b\\$c")"},
        {"/opt/'; =/ark", R"("/opt/'; =/ark")"},
        {"/opt/a\tb", R"("/opt/a\tb")"},
        {"", R"("")"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(_desktop_quote(value), expected) << value;
}

// A line break is refused, not escaped; both newline and carriage return count.
TEST(DesktopQuote, LineBreaksAreRefused) {
    for (const char* value : {"/opt/a\nb", "/opt/a\rb"}) {
        try {
            _desktop_quote(value);
            ADD_FAILURE() << value;
        } catch (const contract::errors::UserError& e) {
            EXPECT_STREQ(e.what(), "Pfad enthält einen Zeilenumbruch.");
        }
    }
}

// Windows gets plain quotes and a quoted %1, the other systems desktop quoting and a bare %f. A
// Linux path with a percent sign is started through a shell: once unescaped, the script reads exec
// "$0" "$@", where $0 is the path and $@ holds --inspect and the file.
TEST(ViewerCommand, OwnPathInBothForms) {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    ASSERT_TRUE(fs::path(program).is_absolute());
    const fs::path own = filetypes_test::environment().program;
    EXPECT_EQ(_viewer_command(OperatingSystem::windows, own), "\"" + program + "\" --inspect \"%1\"");
    EXPECT_EQ(_viewer_command(OperatingSystem::linux, own), _desktop_quote(program) + " --inspect %f");
    EXPECT_EQ(_viewer_command(OperatingSystem::other, own), _desktop_quote(program) + " --inspect %f");
    EXPECT_EQ(_viewer_command(OperatingSystem::linux, "/opt/Ä b/packer"), R"("/opt/Ä b/packer" --inspect %f)");
    // Desktops look for "/opt/100%%/packer" before they expand "%%", so the shell starts it.
    EXPECT_EQ(_viewer_command(OperatingSystem::linux, "/opt/100%/packer"),
              R"(/bin/sh -c "exec \\"\\$0\\" \\"\\$@\\"" "/opt/100%%/packer" --inspect %f)");
}

}  // namespace
