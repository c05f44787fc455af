// The Linux registration against the desktop's real tools: update-mime-database and
// update-desktop-database rebuild their caches in a temporary data folder, and independent tools
// (desktop-file-validate, gio, xdg-mime) read the result back, choose the default and launch the
// written entries with recording programs in place of the packer and the archivers.
#include "packer/filetypes/linux.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <thread>

#include "contract/errors.h"
#include "filetypes_fixtures.h"
#include "packer/filetypes/flow.h"
#include "packer/filetypes/icons.h"
#include "packer/system/process.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;
using filetypes_test::make_program;
using filetypes_test::snapshot;

namespace {

// The outcome is an ordered list of kind and message, so comparisons with it also fix that widget
// comes before tool.
const RegistrationResult ALL_OK = {{"widget", "OK"}, {"tool", "OK"}};
const std::string WIDGET_MIME = "application/x-korvo-widget-package";
const std::string TOOL_MIME = "application/x-korvo-tool-package";

// Searches the PATH of the test process and not environment.search_path, which several tests
// replace to hide or fake a tool. A missing tool throws, so the test fails instead of passing
// without having checked anything.
fs::path tool(const std::string& name) {
    const auto found = packer::system::process::find_program(name, std::getenv("PATH"));
    if (!found) throw std::runtime_error(name + " is not installed; run scripts/install-deps.sh");
    return *found;
}

// Writes its argument list, $0 first, NUL-separated, to the file that RECORD names.
const std::string RECORDER =
    "#!/bin/sh\n"
    "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done >\"$RECORD.part\" && mv \"$RECORD.part\" \"$RECORD\"\n";

// The recording script writes to a .part file and renames it at the end, so whoever waits for the
// record never reads half of one.
fs::path recorder(const fs::path& path) { return make_program(path, RECORDER); }

// Gives each test its own data, configuration and home folder below one temporary folder. The
// order of the members matters: dir must exist before the paths made from it, and environment is
// built last from both. GoogleTest creates a new object for each test, so nothing is carried over,
// not even the launch counter.
class LinuxDesktop : public testing::Test {
protected:
    test_support::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path config = dir / "config";
    const fs::path applications = data / "applications";
    // Not const, because tests swap the program, the search path or the data folder before they
    // register. The home folder also points into the temporary folder, so the fallback below home
    // cannot reach the real one.
    Environment environment = [this] {
        Environment e = filetypes_test::environment();
        e.xdg_data_home = data;
        e.home = dir / "home";
        return e;
    }();

    // The desktop tools see only the temporary data and configuration folders besides the system's.
    packer::system::process::Result run(const std::string& name, const std::vector<std::string>& args,
                                        std::map<std::string, std::string> extra = {}) const {
        packer::system::process::Options options;
        options.base = environment.variables;
        // These values name the fixture's own data folder, whatever environment.xdg_data_home says
        // by then. A test that registers elsewhere has to hand the tools full paths to its
        // entries.
        options.environment = {{"XDG_DATA_HOME", data.string()},
                               {"XDG_CONFIG_HOME", config.string()},
                               {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"},
                               {"XDG_CONFIG_DIRS", (dir / "etc-xdg").string()},
                               {"XDG_CURRENT_DESKTOP", "X-Generic"},
                               {"LC_ALL", "C.UTF-8"}};
        // Applied after the fixed values, so a test can override one of them, such as
        // XDG_DATA_DIRS or XDG_CURRENT_DESKTOP.
        for (auto& [key, value] : extra) options.environment[key] = value;
        options.timeout = std::chrono::seconds(60);
        // The tool itself is found through the test's PATH; a PATH in extra does not change which
        // tool is started here.
        return packer::system::process::run(tool(name), args, options);
    }

    // Runs a gio command that starts a program and returns the arguments that the program got.
    std::vector<std::string> launched(const std::vector<std::string>& args,
                                      std::map<std::string, std::string> extra = {}) {
        // A new name for each launch, record-1 then record-2, so that the record of an earlier
        // launch cannot pass for this one.
        const fs::path record = dir / ("record-" + std::to_string(++launches_));
        extra["RECORD"] = record.string();
        const auto result = run("gio", args, extra);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // gio returns once the program is started; it records on its own time.
        for (int i = 0; i < 400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // The wait above ends after at most 400 * 25 ms = 10 s. The empty list returned here then
        // also fails the caller's comparison.
        if (!fs::exists(record)) {
            ADD_FAILURE() << "nothing was started";
            return {};
        }
        std::vector<std::string> argv;
        const std::string text = test_support::read_file(record);
        // Each argument ends with a NUL, the one byte an argument cannot contain, so spaces, tabs
        // and empty arguments survive: "a\0b c\0" gives "a" and "b c". Text after the last NUL
        // would be dropped.
        for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
            argv.push_back(text.substr(at, end - at));
        return argv;
    }

    // The validator can print warnings and still exit with 0, so its output has to be empty too.
    void expect_valid(const fs::path& entry) const {
        const auto checked = run("desktop-file-validate", {entry.string()});
        EXPECT_EQ(checked.status, 0) << entry << "\n" << checked.out << checked.err;
        EXPECT_EQ(checked.out + checked.err, "") << entry;
    }

    // The default application for `mime` as xdg-mime and as GLib name it.
    std::pair<std::string, std::string> defaults(const std::string& mime) const {
        const auto xdg = run("xdg-mime", {"query", "default", mime});
        const auto gio = run("gio", {"mime", mime});
        // GLib's tool prints a sentence that ends in ": " and the entry's name. When that
        // separator is missing the whole line is returned, so a failed comparison shows what was
        // said. The xdg-mime answer keeps its line break, which is why expected pairs have "\n" in
        // the first half alone.
        const std::string first = gio.out.substr(0, gio.out.find('\n'));
        const auto colon = first.rfind(": ");
        return {xdg.out, colon == std::string::npos ? first : first.substr(colon + 2)};
    }

private:
    int launches_ = 0;
};

TEST_F(LinuxDesktop, RealToolsAcceptAndFindBothTypes) {
    // A space in the folder, and a space and a percent sign in the program name, so the archiver's
    // Exec line needs quoting and escaping to pass validation.
    const fs::path ark = make_program(dir / "Archiv Programme" / "100% ark");
    const RegistrationPlan plan(OperatingSystem::linux, {{"Ark", ark}});
    ASSERT_EQ(register_current_user(plan, environment), ALL_OK);

    for (const auto& type : TYPES) {
        expect_valid(applications / _viewer_entry_name(type.kind));
        // Archiver entries are numbered from 1, not from 0.
        expect_valid(applications / _archiver_entry_name(type.kind, 1));
    }
    EXPECT_NE(test_support::read_file(applications / "korvo-packer-widget-archive-1.desktop")
                  .find("Name=Korvo Widget-Paket mit Ark öffnen\n"),
              std::string::npos);
    // The picture is copied unchanged under the type's icon name, which is how the icon theme
    // finds it.
    EXPECT_EQ(test_support::read_file(data / "icons/hicolor/scalable/mimetypes/application-x-korvo-widget-package.svg"),
              test_support::read_file(svg_path(environment.assets, "widget")));
    EXPECT_EQ(test_support::read_file(data / "icons/hicolor/scalable/mimetypes/application-x-korvo-tool-package.svg"),
              test_support::read_file(svg_path(environment.assets, "tool")));

    // Lines in globs2 have the form weight:type:pattern. The search below starts at the type, so
    // it does not depend on the weight.
    const std::string glob = test_support::read_file(data / "mime" / "globs2");
    for (const auto& [kind, ext] : {std::pair<std::string, std::string>{"widget", "wg"}, {"tool", "tp"}}) {
        SCOPED_TRACE(kind);
        const std::string mime = "application/x-korvo-" + kind + "-package";
        // These four bytes open a ZIP file, so the content alone points to application/zip. The
        // file extension has to lead to the more specific type.
        const fs::path file = dir.write("x." + ext, std::string("PK\3\4", 4));
        const auto info = run("gio", {"info", "-a", "standard::content-type,standard::icon", file.string()});
        ASSERT_EQ(info.status, 0) << info.err;
        // The line break closes the comparison, so a longer type name that merely starts the same
        // way does not match.
        EXPECT_NE(info.out.find("standard::content-type: " + mime + "\n"), std::string::npos) << info.out;
        // Compared without a line break, because gio may list fallback icon names after the first
        // one.
        EXPECT_NE(info.out.find("standard::icon: application-x-korvo-" + kind + "-package"), std::string::npos)
            << info.out;
        EXPECT_NE(glob.find(mime + ":*." + ext), std::string::npos);
        // xdg-mime asks a different reader of the database on each kind of desktop.
        for (const char* desktop : {"X-Generic", "GNOME"}) {
            const auto type = run("xdg-mime", {"query", "filetype", file.string()}, {{"XDG_CURRENT_DESKTOP", desktop}});
            EXPECT_EQ(type.out, mime + "\n") << desktop << type.err;
        }
    }
}

// A double-click on a desktop where the user chose nothing opens the first entry listed for the
// type: that must be the inspection, also with every archiver installed.
TEST_F(LinuxDesktop, DoubleClickInspectsAndChangesNoChoice) {
    const fs::path bin = dir / "bin";
    for (const auto& [name, executable] : LINUX_ARCHIVERS) recorder(bin / executable);
    environment.program = recorder(bin / "tavolin-packer");
    environment.search_path = bin.string() + ":" + qEnvironmentVariable("PATH").toStdString();
    const RegistrationPlan plan = make_plan(OperatingSystem::linux, environment);
    // Equal sizes show that each archiver was found, and make sure that a first element exists for
    // the next check.
    ASSERT_EQ(plan.archivers().size(), LINUX_ARCHIVERS.size());
    ASSERT_EQ(plan.archivers()[0].second, bin / "file-roller");
    ASSERT_EQ(register_current_user(plan, environment), ALL_OK);

    // A line of mimeinfo.cache lists the entries for a type in order, as in type=first;second;.
    // The viewer must stand directly before archiver 1, because without a user's choice the first
    // one is opened.
    const std::string cache = test_support::read_file(applications / "mimeinfo.cache");
    for (const auto& type : TYPES) {
        SCOPED_TRACE(type.kind);
        EXPECT_NE(cache.find(std::string(type.mime) + "=" + _viewer_entry_name(type.kind) + ";" +
                             _archiver_entry_name(type.kind, 1) + ";"),
                  std::string::npos)
            << cache;
        EXPECT_EQ(defaults(std::string(type.mime)),
                  std::pair(_viewer_entry_name(type.kind) + "\n", _viewer_entry_name(type.kind)));
        // The space in the name checks that the file reaches the program as one argument.
        const fs::path file = dir.write("Mein Paket" + std::string(type.extension), std::string("PK\3\4", 4));
        // The first recorded argument is $0, the path the script was started by, so the comparison
        // also proves which program ran.
        EXPECT_EQ(launched({"open", file.string()}),
                  (std::vector<std::string>{environment.program.string(), "--inspect", file.string()}));
    }
    // No association list anywhere: the choice stays the user's.
    for (const auto& [name, content] : snapshot(dir.path()))
        EXPECT_EQ(name.find("mimeapps.list"), std::string::npos) << name;
    EXPECT_FALSE(fs::exists(config));
}

// The Debian package registers the types for every user; a user who also registers by hand gets
// entries of the same names that shadow the package's, and still the inspection first.
TEST_F(LinuxDesktop, RegisteringOnTopOfThePackageStillInspects) {
    // Plays the part of the system-wide data folder: it reaches the tools through XDG_DATA_DIRS,
    // while the user's registration goes into the fixture's data folder.
    const fs::path system = dir / "usr-share";
    const fs::path packaging = test_support::source_dir() / "packaging";
    fs::create_directories(system / "mime" / "packages");
    fs::create_directories(system / "applications");
    fs::copy_file(packaging / "korvo-packer.xml", system / "mime" / "packages" / "korvo-packer.xml");
    for (const auto& type : TYPES)
        fs::copy_file(packaging / _viewer_entry_name(type.kind),
                      system / "applications" / _viewer_entry_name(type.kind));
    // Lookups read the generated caches, so the system folder needs both tools run over it before
    // its types and entries count.
    ASSERT_EQ(run("update-mime-database", {(system / "mime").string()}).status, 0);
    ASSERT_EQ(run("update-desktop-database", {(system / "applications").string()}).status, 0);

    const fs::path bin = dir / "bin";
    // This is what the package's entries would start, since they name the program without a
    // folder. The user's registration points to another copy, so the recorded path tells which of
    // two equally named entries won.
    const fs::path installed = recorder(bin / "tavolin-packer");
    const fs::path roller = recorder(bin / "file-roller");
    environment.program = recorder(dir / "own build" / "tavolin-packer");
    ASSERT_EQ(
        register_current_user(RegistrationPlan(OperatingSystem::linux, {{"Archive Manager", roller}}), environment),
        ALL_OK);

    // Replaces the fixed XDG_DATA_DIRS, so entries of the real system stay out of the result. bin
    // leads the PATH so that the package's bare program name can be resolved.
    const std::map<std::string, std::string> desktop = {
        {"XDG_DATA_DIRS", system.string()}, {"PATH", bin.string() + ":" + qEnvironmentVariable("PATH").toStdString()}};
    for (const auto& type : TYPES) {
        SCOPED_TRACE(type.kind);
        // Both folders hold an entry of this name, so this shows that the viewer is the default
        // but not whose entry it is. The launch below settles that.
        EXPECT_EQ(run("xdg-mime", {"query", "default", std::string(type.mime)}, desktop).out,
                  _viewer_entry_name(type.kind) + "\n");
        const fs::path file = dir.write("x" + std::string(type.extension), std::string("PK\3\4", 4));
        EXPECT_EQ(launched({"open", file.string()}, desktop),
                  (std::vector<std::string>{environment.program.string(), "--inspect", file.string()}));
    }
}

TEST_F(LinuxDesktop, ChosenDefaultStaysChosen) {
    const fs::path bin = dir / "bin";
    const fs::path ark = recorder(bin / "ark");
    // An entry as an archiver's own package would bring it, placed in the same applications folder
    // that the registration writes to.
    dir.write("data/applications/org.kde.ark.desktop", "[Desktop Entry]\nType=Application\nName=Ark\nExec=" +
                                                           ark.string() + " %f\nMimeType=" + WIDGET_MIME + ";\n");
    // Stores the user's choice in the configuration folder, which the registration must leave
    // alone.
    ASSERT_EQ(run("xdg-mime", {"default", "org.kde.ark.desktop", WIDGET_MIME}).status, 0);
    const auto chosen = snapshot(config);
    // Makes sure that the choice really was written; two empty snapshots would also compare equal.
    ASSERT_EQ(chosen.size(), 1u);

    ASSERT_EQ(register_current_user(RegistrationPlan(OperatingSystem::linux, {{"Ark", ark}}), environment), ALL_OK);
    EXPECT_EQ(snapshot(config), chosen);
    using Names = std::pair<std::string, std::string>;
    // The chosen archiver stays the default for widgets. Nothing was chosen for tools, so there
    // the viewer comes first.
    EXPECT_EQ(defaults(WIDGET_MIME), Names("org.kde.ark.desktop\n", "org.kde.ark.desktop"));
    EXPECT_EQ(defaults(TOOL_MIME), std::pair(_viewer_entry_name("tool") + "\n", _viewer_entry_name("tool")));
}

// Program and archiver folders with every character that the Exec line's two escape levels
// treat specially: GLib's own launcher must hand each program exactly its path and the file.
TEST_F(LinuxDesktop, ExecLinesStartEveryPathAsWritten) {
    // The raw strings keep their backslashes as written, while "tab\there" is an ordinary literal
    // and holds a real tab. The second name contains slashes and therefore becomes several nested
    // folders, with quotes and backslashes spread over them.
    const std::vector<std::string> folders = {
        "Programme mit Leerzeichen",
        R"(a\" /tmp/evil \"b)",
        R"(Zitat 'a' "b" `id` $HOME ${x})",
        R"(back\slash\\ \" \$ \` end\)",
        "100% %f %% ; = x=y;",
        "Ünïcödé Größe ñ 日本",
        "tab\there",
    };
    const fs::path file = dir.write("Paket (1).wg", std::string("PK\3\4", 4));
    int row = 0;
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        // The row number keeps the program folders apart, and the data folder below is new for
        // each row too, so entries of an earlier row cannot satisfy a later check.
        const fs::path place = dir / ("row" + std::to_string(++row)) / folder;
        environment.program = recorder(place / "tavolin-packer");
        const fs::path roller = recorder(place / "file-roller");
        environment.xdg_data_home = dir / ("data" + std::to_string(row));
        ASSERT_EQ(
            register_current_user(RegistrationPlan(OperatingSystem::linux, {{"Archive Manager", roller}}), environment),
            ALL_OK);
        const fs::path entries = environment.xdg_data_home / "applications";
        for (const auto& type : TYPES) {
            expect_valid(entries / _viewer_entry_name(type.kind));
            expect_valid(entries / _archiver_entry_name(type.kind, 1));
        }
        // gio launch takes the path of the entry, so it does not matter that this row's data
        // folder differs from the one the tools are told about.
        EXPECT_EQ(launched({"launch", (entries / _viewer_entry_name("widget")).string(), file.string()}),
                  (std::vector<std::string>{environment.program.string(), "--inspect", file.string()}));
        // An archiver gets the file and no --inspect. Launching by path does not compare types, so
        // the tool entry can be tried with the widget file.
        EXPECT_EQ(launched({"launch", (entries / _archiver_entry_name("tool", 1)).string(), file.string()}),
                  (std::vector<std::string>{roller.string(), file.string()}));
    }
}

TEST_F(LinuxDesktop, LineBreakInAPathStopsTheRun) {
    // One break in the archiver's path alone, then a carriage return and a line feed in the
    // program's path. The first row copies environment.program before the loop starts to overwrite
    // it.
    const std::vector<std::pair<fs::path, fs::path>> cases = {
        {environment.program, "/opt/a\nb/ark"},
        {"/opt/a\rb/tavolin-packer", "/usr/bin/ark"},
        {"/opt/a\nb/tavolin-packer", "/usr/bin/ark"},
    };
    for (const auto& [program, archiver] : cases) {
        SCOPED_TRACE(program.string() + " " + archiver.string());
        environment.program = program;
        // One bad path fails both kinds, even when it belongs to an archiver and the program's own
        // path is fine.
        EXPECT_EQ(register_current_user(RegistrationPlan(OperatingSystem::linux, {{"Ark", archiver}}), environment),
                  (RegistrationResult{{"widget", "Pfad enthält einen Zeilenumbruch."},
                                      {"tool", "Pfad enthält einen Zeilenumbruch."}}));
        // The paths are checked before the first file is written.
        EXPECT_FALSE(fs::exists(data / "mime" / "packages" / "korvo-packer.xml"));
    }
}

// Desktop entries are UTF-8: a program whose path is not is refused with the registration's
// sentence, and nothing is written. A data folder whose name is not UTF-8 is written into as it is.
TEST_F(LinuxDesktop, PathsThatAreNotUtf8) {
    const std::string refused = packer::filetypes::NOT_UTF8_PATH;
    // The byte FC followed by an ASCII letter is not valid UTF-8. The folder is never created, so
    // the refusal comes from the name and not from what is on the disk.
    environment.program = dir / "pro\xfcgramm" / "tavolin-packer";
    EXPECT_EQ(register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment),
              (RegistrationResult{{"widget", refused}, {"tool", refused}}));
    EXPECT_FALSE(fs::exists(data / "mime" / "packages" / "korvo-packer.xml"));

    // Brings back a valid program path, but also drops the fixture's data and home folders.
    // xdg_data_home must therefore be set again before the next registration, or it would write
    // outside the temporary folder.
    environment = filetypes_test::environment();
    const fs::path raw = dir / "da\xfften";
    // EF BF BD is the UTF-8 form of the replacement character, which a lossy conversion puts in
    // place of FF. The folder exists from the start, so files that ended up there would be noticed
    // by the check for emptiness.
    const fs::path replaced = dir / "da\xef\xbf\xbdten";
    fs::create_directories(replaced);
    environment.xdg_data_home = raw;
    const RegistrationResult result = register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment);
    EXPECT_EQ(result, (RegistrationResult{{"widget", "OK"}, {"tool", "OK"}}));
    EXPECT_TRUE(fs::is_regular_file(raw / "mime" / "packages" / "korvo-packer.xml"));
    EXPECT_TRUE(fs::is_regular_file(raw / "applications" / _viewer_entry_name("widget")));
    EXPECT_TRUE(fs::is_empty(replaced));
}

// A package manager installs the pictures read-only; the copies and entries still get the user's
// normal mode, so that the next registration (and the user) can replace them.
TEST_F(LinuxDesktop, WrittenFilesHaveTheNormalMode) {
    const fs::path assets = dir / "assets";
    fs::create_directories(assets);
    for (const char* kind : {"widget", "tool"}) {
        fs::copy_file(svg_path(environment.assets, kind), assets / (std::string(kind) + "-package.svg"));
        fs::permissions(assets / (std::string(kind) + "-package.svg"),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // An ordinary new file supplies the expected mode, so the test holds under whatever umask it
    // runs.
    const fs::perms normal = fs::status(dir.write("normal", "")).permissions();
    environment.assets = assets;
    const RegistrationPlan plan(OperatingSystem::linux, {{"Ark", "/usr/bin/ark"}});
    const RegistrationResult first = register_current_user(plan, environment);
    // An entry left read-only by an earlier run is replaced too.
    fs::permissions(applications / _viewer_entry_name("tool"), fs::perms::owner_read);
    // The second run meets files that already exist, among them the read-only entry, and has to
    // leave the normal mode on them as well.
    const RegistrationResult second = register_current_user(plan, environment);
    EXPECT_EQ(first, ALL_OK);
    EXPECT_EQ(second, ALL_OK);
    std::size_t written = 0;
    for (const auto& [name, content] : snapshot(data)) {
        // rfind with position 0 tests for a prefix. Caches made by the database tools are passed
        // over, because their mode is not set by the registration.
        if (name.rfind("icons/", 0) != 0 && name.rfind("applications/korvo", 0) != 0 &&
            name.rfind("mime/packages/", 0) != 0)
            continue;
        ++written;
        EXPECT_EQ(fs::status(data / name).permissions(), normal) << name;
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
    // Two pictures, a viewer and an archiver entry for each of the two kinds, and one MIME
    // package. The exact count keeps the loop from passing when files are missing.
    EXPECT_EQ(written, 2u + 4u + 1u);
}

TEST_F(LinuxDesktop, AFileThatCannotBeWrittenIsNamed) {
    const fs::path blocked = applications / _viewer_entry_name("widget");
    // A folder with content cannot be replaced by a file, so writing this entry has to fail.
    fs::create_directories(blocked / "inside");
    const RegistrationResult result = register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment);
    EXPECT_EQ(result[0].second, result[1].second);
    const std::string suffix = ": " + blocked.string();
    // Only the end of the message is fixed, namely the path. The size is compared first because
    // the subtraction is unsigned: a shorter message would wrap around and make compare throw.
    EXPECT_TRUE(result[0].second.size() > suffix.size() &&
                result[0].second.compare(result[0].second.size() - suffix.size(), suffix.size(), suffix) == 0)
        << result[0].second;
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    // A failed write must not leave its temporary file beside the entries.
    for (const auto& entry : fs::directory_iterator(applications))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(LinuxDesktop, SecondRunGivesIdenticalFiles) {
    // Two archivers, so the numbering of their entries has to come out the same in both runs as
    // well.
    const RegistrationPlan plan(OperatingSystem::linux, {{"Ark", "/usr/bin/ark"}, {"Xarchiver", "/usr/bin/xarchiver"}});
    ASSERT_EQ(register_current_user(plan, environment), ALL_OK);
    const auto first = snapshot(data);
    EXPECT_EQ(first.count("mime/packages/korvo-packer.xml"), 1u);
    EXPECT_EQ(first.at("mime/packages/korvo-packer.xml"), _mime_package());
    ASSERT_EQ(register_current_user(plan, environment), ALL_OK);
    // The snapshot includes the generated caches, so neither the written files nor the rebuilt
    // databases may change or gain an entry.
    EXPECT_EQ(snapshot(data), first);
}

TEST_F(LinuxDesktop, NoArchiverWritesTwoEntries) {
    ASSERT_EQ(register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment), ALL_OK);
    std::vector<std::string> desktop;
    for (const auto& entry : fs::directory_iterator(applications))
        if (entry.path().extension() == ".desktop") desktop.push_back(entry.path().filename().string());
    // A directory iterator promises no order. Sorted, the tool entry comes before the widget
    // entry.
    std::sort(desktop.begin(), desktop.end());
    EXPECT_EQ(desktop, (std::vector<std::string>{_viewer_entry_name("tool"), _viewer_entry_name("widget")}));
}

TEST_F(LinuxDesktop, WithoutUpdateDesktopDatabaseTheMimeDatabaseIsEnough) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    // The link is the sole content of the search path, so update-desktop-database cannot be found,
    // however the machine is set up.
    fs::create_symlink(tool("update-mime-database"), bin / "update-mime-database");
    environment.search_path = bin.string();
    ASSERT_EQ(register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment), ALL_OK);
    EXPECT_TRUE(fs::is_regular_file(data / "mime" / "mime.cache"));
    // The missing cache shows that the second tool did not run, yet both kinds were reported as
    // OK.
    EXPECT_FALSE(fs::exists(applications / "mimeinfo.cache"));
}

TEST_F(LinuxDesktop, FailingMimeDatabaseFailsBothKindsAndKeepsTheFiles) {
    const fs::path bin = dir / "bin";
    // Stands before the real tool in the search path, so the registration picks this one.
    make_program(bin / "update-mime-database", "#!/bin/sh\necho broken >&2\nexit 1\n");
    environment.search_path = bin.string() + ":" + qEnvironmentVariable("PATH").toStdString();
    const RegistrationResult result =
        register_current_user(RegistrationPlan(OperatingSystem::linux, {{"Ark", "/usr/bin/ark"}}), environment);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].first, "widget");
    EXPECT_EQ(result[1].first, "tool");
    EXPECT_EQ(result[0].second, result[1].second);
    // The message consists of the command line and the exit status; what the tool printed to
    // stderr is not part of it.
    EXPECT_EQ(result[0].second,
              (bin / "update-mime-database").string() + " " + (data / "mime").string() + " endete mit dem Status 1.");
    // The package and the entries are written before the database is rebuilt, and a failure there
    // does not remove them.
    EXPECT_TRUE(fs::is_regular_file(data / "mime" / "packages" / "korvo-packer.xml"));
    EXPECT_TRUE(fs::is_regular_file(applications / "korvo-packer-tool-archive-1.desktop"));
    EXPECT_FALSE(fs::exists(applications / "mimeinfo.cache")) << "the run stopped at the first failure";
}

TEST_F(LinuxDesktop, PreconditionsCreateNothing) {
    const fs::path work = dir / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    // A relative data folder would be created below the working directory, so an empty one is used
    // to make that visible.
    fs::current_path(work);
    environment.xdg_data_home = "relative/share";
    const RegistrationResult relative =
        register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment);
    // The working directory belongs to the whole process, so it is put back before the checks and
    // later tests do not inherit it.
    fs::current_path(before);
    EXPECT_EQ(relative, (RegistrationResult{{"widget", "XDG_DATA_HOME muss ein absoluter Pfad sein."},
                                            {"tool", "XDG_DATA_HOME muss ein absoluter Pfad sein."}}));
    EXPECT_TRUE(fs::is_empty(work));

    environment.xdg_data_home = data;
    // A search path whose single folder does not exist, so no tool can be found.
    environment.search_path = (dir / "nothing").string();
    const RegistrationResult missing = register_current_user(RegistrationPlan(OperatingSystem::linux, {}), environment);
    EXPECT_EQ(missing[0].second, "update-mime-database fehlt; MIME-Typen wurden nicht registriert.");
    EXPECT_EQ(missing[1].second, missing[0].second);
    // The tool is looked up before the first folder is created; even the data folder itself is
    // missing afterwards.
    EXPECT_FALSE(fs::exists(data));
}

}  // namespace
