/*
 * Runs the built packer with an earlier package at hand and checks which updates it accepts, which
 * sentence a refusal carries and what the JSON report holds. Each table row edits two copies of
 * one base source; a Pair writes both to a temporary folder and builds them with the library, and
 * the tests pass the resulting paths to the program. The expected lines are put together from the
 * same row by refusal() and summary(). The order of the rules is itself under test, and later
 * tests pick rows by index, so a row's position in the table matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "packer/packing/core.h"
#include "support/packages.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

// tavolin-pack --previous: a new widget package judged as an update of the version users have, by
// the Studio's own rule, through the real program.
namespace {

using nlohmann::json;
using test_support::run_process;
using test_support::TempDir;
namespace fsys = std::filesystem;

const std::string program = test_support::built_program("tavolin-pack");

// The three sentences stand in the order in which the rules are judged: identity, version,
// widgets. They are compared byte for byte with the program's output. They also have to stay above
// CASES, which copies them during static initialisation; that runs from top to bottom within a
// file, so a table placed higher would copy strings not yet constructed.
const std::string KEPT = "Paket-Updates dürfen bestehende Paketangaben nicht ändern.";
const std::string HIGHER = "Das Paket ist bereits installiert; eine Aktualisierung benötigt eine höhere Version.";
const std::string WIDGETS = "Paket-Updates dürfen vorhandene Widgets nicht ändern oder entfernen.";

// Another colour gives other bytes under the same file name, which is how a case redraws an image.
// The first raw literal ends with the opening quote of fill, the second begins with the closing
// one.
std::string svg(const std::string& colour) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8" fill=")" + colour +
           R"("/></svg>)";
}

// A package source: the manifest and the images under icons/.
struct Source {
    // The images named here and the keys of icons have to agree. build_package refuses an image
    // that is missing or unused, so a case that moves or drops one edits both sides.
    json manifest;
    std::map<std::string, std::string> icons;

    // Returns a reference into the manifest, so assignments and std::swap on the result change the
    // package. The widget has to exist: a mutable json array indexed past its end grows with
    // nulls.
    json& widget(std::size_t i) { return manifest["widgets"][i]; }

    void write(const fsys::path& dir) const {
        // Creates icons/ even when the map is empty; the streams below create no folders
        // themselves.
        fsys::create_directories(dir / "icons");
        // dump() writes the integer 1 as 1 and the double 1.0 as 1.0, so the case that changes
        // only the number's form does reach the package file.
        std::ofstream(dir / "manifest.json", std::ios::binary) << manifest.dump();
        for (const auto& [name, data] : icons) std::ofstream(dir / "icons" / name, std::ios::binary) << data;
    }
};

// The two widgets differ in what a case can do with them: uhr has an image, two property groups
// and a numeric default, modus has no image and a single group. Returned by value, so edits to the
// earlier source never show in the new one.
Source base() {
    Source s;
    s.manifest = json::parse(R"({
        "id": "demo.widgets", "name": "Demo", "format": "tavolin-widget-package", "license": "MIT",
        "version": "1.0.0", "apiVersion": "0.1", "icon": "icons/logo.svg",
        "widgets": [
            {"type": "demo.widgets/uhr", "label": "Uhr", "icon": "icons/uhr.svg",
             "render": {"kind": "text", "valueKey": "text"}, "defaults": {"text": "hi", "size": 1},
             "propertyGroups": [
                 {"label": "Inhalt", "fields": [{"key": "text", "type": "text", "label": "Text"}]},
                 {"label": "Form", "fields": [{"key": "size", "type": "number", "label": "Größe"}]}]},
            {"type": "demo.widgets/modus", "label": "Modus", "render": {"kind": "text", "valueKey": "mode"},
             "defaults": {"mode": "a"},
             "propertyGroups": [{"label": "Inhalt", "fields": [
                 {"key": "mode", "type": "select", "label": "Modus", "options": ["a", "b"]}]}]}
        ]})");
    s.icons = {{"logo.svg", svg("#111111")}, {"uhr.svg", svg("#222222")}};
    return s;
}

// The widget has no image, so adding it raises the count of new widgets but not that of changed
// images. json::array states that the single group and the single field sit in arrays; bare braces
// would leave the library to infer array or object.
json added_widget(const std::string& slug) {
    return {{"type", "demo.widgets/" + slug},
            {"label", slug},
            {"render", {{"kind", "text"}, {"valueKey", "text"}}},
            {"defaults", {{"text", ""}}},
            {"propertyGroups",
             json::array({{{"label", "Inhalt"},
                           {"fields", json::array({{{"key", "text"}, {"type", "text"}, {"label", "Text"}}})}}})}};
}

// For rows in which the version is the only difference.
void none(Source&, Source&) {}

struct Case {
    const char* name;
    const char* previous_version;
    const char* version;
    // Gets both sides because some differences are made by editing the earlier package. It runs
    // after the versions are set and before either folder is written.
    std::function<void(Source& previous, Source& next)> change;
    std::string rule;  // the rule's sentence; empty when the update is accepted
    std::string adds;  // accepted: what the line says after "zulässig: "
};

// Rows 15, 19 and 22, counted from zero, are used by index in the tests below; inserting or
// removing a row above them means adjusting those numbers. A row that breaks two rules shows which
// one is judged first: "identity before version" has a new name and an unchanged version, and
// expects KEPT.
const Case CASES[] = {
    // The package's identity, its image included, comes first.
    {"changed id", "1.0.0", "1.1.0",
     [](Source&, Source& n) {
         // The widget types carry the package id as their prefix and move along with it. Both old
         // types thereby vanish as well, yet KEPT is expected, because identity is judged before
         // the widgets.
         n.manifest["id"] = "demo.andere";
         n.widget(0)["type"] = "demo.andere/uhr";
         n.widget(1)["type"] = "demo.andere/modus";
     },
     KEPT, ""},
    {"changed apiVersion", "1.0.0", "1.1.0", [](Source&, Source& n) { n.manifest["apiVersion"] = "0.2"; }, KEPT, ""},
    {"changed name", "1.0.0", "1.1.0", [](Source&, Source& n) { n.manifest["name"] = "Demo 2"; }, KEPT, ""},
    {"changed license", "1.0.0", "1.1.0", [](Source&, Source& n) { n.manifest["license"] = "Apache-2.0"; }, KEPT, ""},
    {"package image moved", "1.0.0", "1.1.0",
     [](Source&, Source& n) {
         // The bytes stay the same and only the path changes, which already counts as a changed
         // identity. The old file has to go, or the build would refuse it as unused.
         n.manifest["icon"] = "icons/logo2.svg";
         n.icons["logo2.svg"] = n.icons["logo.svg"];
         n.icons.erase("logo.svg");
     },
     KEPT, ""},
    {"package image redrawn", "1.0.0", "1.1.0", [](Source&, Source& n) { n.icons["logo.svg"] = svg("#999999"); }, KEPT,
     ""},
    {"package image removed", "1.0.0", "1.1.0",
     [](Source&, Source& n) {
         n.manifest.erase("icon");
         n.icons.erase("logo.svg");
     },
     KEPT, ""},
    {"package image gained", "1.0.0", "1.1.0",
     [](Source& p, Source&) {
         // Taking the image out of the earlier package makes the untouched new one appear to gain
         // it.
         p.manifest.erase("icon");
         p.icons.erase("logo.svg");
     },
     KEPT, ""},
    {"identity before version", "1.0.0", "1.0.0", [](Source&, Source& n) { n.manifest["name"] = "Demo 2"; }, KEPT, ""},
    // Then the version, group by group as whole numbers.
    {"same version", "1.0.0", "1.0.0", none, HIGHER, ""},
    {"lower version", "2.0.0", "1.9.9", none, HIGHER, ""},
    {"1.2.10 after 1.2.9", "1.2.9", "1.2.10", none, "", "keine neuen Widgets, keine geänderten Bilder"},
    {"1.2.9 after 1.2.10", "1.2.10", "1.2.9", none, HIGHER, ""},
    {"01.2.3 equals 1.2.3", "1.2.3", "01.2.3", none, HIGHER, ""},
    {"version before widgets", "1.0.0", "1.0.0", [](Source&, Source& n) { n.manifest["widgets"].erase(1); }, HIGHER,
     ""},
    // Then every installed widget, apart from its image.
    {"dropped widget", "1.0.0", "1.1.0", [](Source&, Source& n) { n.manifest["widgets"].erase(1); }, WIDGETS, ""},
    {"renamed widget type", "1.0.0", "1.1.0", [](Source&, Source& n) { n.widget(1)["type"] = "demo.widgets/art"; },
     WIDGETS, ""},
    {"changed label", "1.0.0", "1.1.0", [](Source&, Source& n) { n.widget(0)["label"] = "Zeit"; }, WIDGETS, ""},
    {"changed default", "1.0.0", "1.1.0", [](Source&, Source& n) { n.widget(0)["defaults"]["size"] = 2; }, WIDGETS, ""},
    {"swapped property groups", "1.0.0", "1.1.0",
     [](Source&, Source& n) { std::swap(n.widget(0)["propertyGroups"][0], n.widget(0)["propertyGroups"][1]); }, WIDGETS,
     ""},
    {"default 1 becomes 1.0", "1.0.0", "1.0.1", [](Source&, Source& n) { n.widget(0)["defaults"]["size"] = 1.0; }, "",
     "keine neuen Widgets, keine geänderten Bilder"},
    {"reordered widgets", "1.0.0", "1.0.1", [](Source&, Source& n) { std::swap(n.widget(0), n.widget(1)); }, "",
     "keine neuen Widgets, keine geänderten Bilder"},
    {"one widget added, one image redrawn", "1.0.0", "1.1.0",
     [](Source&, Source& n) {
         // The new widget and the redrawn image belong to different widgets, so each shows up in
         // just one of the two counts.
         n.manifest["widgets"].push_back(added_widget("datum"));
         n.icons["uhr.svg"] = svg("#333333");
     },
     "", "1 neues Widget (datum), 1 geändertes Bild (uhr)"},
    {"two widgets added", "1.0.0", "2.0.0",
     [](Source&, Source& n) {
         n.manifest["widgets"].push_back(added_widget("datum"));
         n.manifest["widgets"].push_back(added_widget("karte"));
     },
     "", "2 neue Widgets (datum, karte)"},
    {"images gained and removed", "1.0.0", "1.0.1",
     [](Source&, Source& n) {
         // Losing an image and getting a first one both count as a changed image. The line names
         // the widgets, uhr and modus, and not the image files.
         n.widget(0).erase("icon");
         n.widget(1)["icon"] = "icons/modus.svg";
         n.icons.erase("uhr.svg");
         n.icons["modus.svg"] = svg("#444444");
     },
     "", "2 geänderte Bilder (uhr, modus)"},
};

// The earlier and the new package of a case, built by the library the program uses.
struct Pair {
    // The three paths below lie inside this folder, so a Pair has to live as long as the program
    // runs that use them.
    TempDir dir;
    fsys::path previous, next_source, next_file;

    // Both sources have to be valid packages on their own, even in rows that expect a refusal:
    // build_package throws on a bad folder, and the case would end before the program is started.
    explicit Pair(const Case& c) {
        Source p = base();
        Source n = base();
        p.manifest["version"] = c.previous_version;
        n.manifest["version"] = c.version;
        c.change(p, n);
        p.write(dir / "old");
        n.write(dir / "new");
        previous =
            dir.write("old.wg", packer::packing::core::build_package(dir / "old", packer::packing::core::WIDGET).body);
        // The new package is kept in two forms, as a folder for the widget command and as a file
        // for --inspect.
        next_source = dir / "new";
        next_file =
            dir.write("new.wg", packer::packing::core::build_package(next_source, packer::packing::core::WIDGET).body);
    }
};

// Takes the version as written in the earlier manifest. The rule brings its own full stop, so none
// is added.
std::string refusal(const char* previous_version, const std::string& rule) {
    return "Das Studio nimmt dieses Paket nicht als Update von Version " + std::string(previous_version) +
           " an: " + rule;
}

// For the row with 1.2.9 and 1.2.10 this gives "Update von 1.2.9 auf 1.2.10 zulässig: keine neuen
// Widgets, keine geänderten Bilder."
std::string summary(const Case& c) {
    return "Update von " + std::string(c.previous_version) + " auf " + c.version + " zulässig: " + c.adds + ".";
}

// Puts each row through the program twice, first with the source folder and --check, then with the
// finished file and --inspect, and expects the same verdict from both.
TEST(UpdateCheck, EveryRuleInItsOrder) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        const Pair pair(c);
        const bool accepted = c.rule.empty();
        const std::string previous = pair.previous.string();

        auto r = run_process({program, "widget", pair.next_source.string(), pair.dir.path().string(), "--check",
                              "--previous", previous});
        EXPECT_EQ(r.status, accepted ? 0 : 1);
        if (accepted) {
            // Without a line break find() gives npos, and npos + 1 wraps to 0; first is then empty
            // and the "OK: " check fails instead of passing by accident.
            const std::string first = r.out.substr(0, r.out.find('\n') + 1);
            EXPECT_EQ(first.rfind("OK: ", 0), 0u) << r.out;
            // Compares the whole remainder, so the summary has to be the second and last line.
            EXPECT_EQ(r.out.substr(first.size()), summary(c) + "\n");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "Fehler: " + refusal(c.previous_version, c.rule) + "\n");
        }

        // Two package files give the same verdict.
        const std::string next = pair.next_file.string();
        r = run_process({program, "--inspect", next, "--previous", previous});
        EXPECT_EQ(r.status, accepted ? 0 : 1);
        if (accepted) {
            // --inspect prints more than the verdict, so the summary is searched for. The line
            // breaks on both sides make sure it fills a line of its own.
            EXPECT_NE(r.out.find("\n" + summary(c) + "\n"), std::string::npos) << r.out;
        } else {
            // With --inspect the path of the judged file stands before the sentence; the widget
            // command leaves it out.
            EXPECT_EQ(r.err, "Fehler: " + next + ": " + refusal(c.previous_version, c.rule) + "\n");
        }
    }
}

TEST(UpdateCheck, ARefusedUpdateExportsNothing) {
    const Pair refused(CASES[15]);  // dropped widget
    fsys::create_directories(refused.dir / "out");
    // No --check here, so the program would export if the update were allowed.
    auto r = run_process({program, "widget", refused.next_source.string(), (refused.dir / "out").string(), "--previous",
                          refused.previous.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Fehler: " + refusal("1.0.0", WIDGETS) + "\n");
    r = run_process({program, "widget", refused.next_source.string(), (refused.dir / "out").string(), "--json",
                     "--previous", refused.previous.string()});
    EXPECT_EQ(r.status, 1);
    // Covers both runs above, the plain one and the one with --json.
    EXPECT_EQ(test_support::list_names(refused.dir / "out"), "");

    // The row "one widget added, one image redrawn", from 1.0.0 to 1.1.0.
    const Case& added = CASES[22];
    const Pair accepted(added);
    fsys::create_directories(accepted.dir / "out");
    r = run_process({program, "widget", accepted.next_source.string(), (accepted.dir / "out").string(), "--previous",
                     accepted.previous.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // An allowed export prints the path of the written file first and the verdict after it. The
    // file name is the package id with .wg.
    EXPECT_EQ(r.out, (accepted.dir / "out" / "demo.widgets.wg").string() + "\n" + summary(added) + "\n");
}

TEST(UpdateCheck, JsonReport) {
    const Case& added = CASES[22];
    const Pair pair(added);
    auto r = run_process({program, "--json", "widget", pair.next_source.string(), pair.dir.path().string(), "--check",
                          "--previous", pair.previous.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The report gives full types such as demo.widgets/datum, where the text line shortens them to
    // datum. changed_images also lists widget types, not paths.
    json update = json::parse(r.out)["packages"][0]["update"];
    EXPECT_EQ(update, json::parse(R"({"previous_version": "1.0.0", "ok": true, "error": null,
        "added_widgets": ["demo.widgets/datum"], "changed_images": ["demo.widgets/uhr"]})"));

    const Pair refused(CASES[19]);  // swapped property groups
    r = run_process(
        {program, "--json", "--inspect", refused.next_file.string(), "--previous", refused.previous.string()});
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["ok"], false);
    const json& package = doc["packages"][0];
    EXPECT_EQ(package["ok"], false);
    // The package error is the full refusal with the earlier version in it, while the error inside
    // update is the bare rule sentence.
    EXPECT_EQ(package["error"], refusal("1.0.0", WIDGETS));
    EXPECT_EQ(package["version"], "1.1.0");  // the file itself was read
    EXPECT_EQ(package["update"], json({{"previous_version", "1.0.0"},
                                       {"ok", false},
                                       {"error", WIDGETS},
                                       {"added_widgets", json::array()},
                                       {"changed_images", json::array()}}));

    // Without --previous there is no verdict.
    r = run_process({program, "--json", "--inspect", refused.next_file.string()});
    EXPECT_EQ(r.status, 0);
    // Passes for null and for an absent key alike, since operator[] on a mutable json adds a
    // missing key as null.
    EXPECT_TRUE(json::parse(r.out)["packages"][0]["update"].is_null());
    r = run_process({program, "--json", "widget", pair.next_source.string(), pair.dir.path().string(), "--check"});
    EXPECT_TRUE(json::parse(r.out)["packages"][0]["update"].is_null());
}

// Feeds --previous with packages of the wrong kind, a damaged file, a missing file and no value at
// all. Wrong usage ends with status 2, a file that cannot be read with status 1.
TEST(UpdateCheck, WrongOrUnreadableEarlierVersions) {
    TempDir dir;
    test_support::write_source(dir / "w", test_support::widget_manifest());
    test_support::write_source(dir / "t", test_support::tool_manifest());
    fsys::create_directories(dir / "out");
    const std::string widget =
        dir.write("w.wg", packer::packing::core::build_package(dir / "w", packer::packing::core::WIDGET).body).string();
    const std::string tool =
        dir.write("t.tp", packer::packing::core::build_package(dir / "t", packer::packing::core::TOOL).body).string();
    const std::string junk = dir.write("junk.wg", "no archive").string();
    const std::string missing = (dir / "missing.wg").string();
    const std::string src = (dir / "w").string();
    const std::string out = (dir / "out").string();
    const std::string widgets_only = "--previous gilt nur für Widget-Pakete (.wg).";

    struct Line {
        std::vector<std::string> args;
        int status;
        std::string error;  // the end of standard error
    };
    // Several lines leave out --check, so the empty output folder checked after the loop shows
    // that a failing --previous stops the export.
    const std::vector<Line> lines = {
        {{"tool", (dir / "t").string(), out, "--check", "--previous", widget}, 2, widgets_only},
        {{"widget", src, out, "--check", "--previous", tool}, 2, widgets_only},
        {{"--inspect", tool, "--previous", widget}, 2, widgets_only},
        {{"widget", src, out, "--previous", missing},
         1,
         "Fehler: Die frühere Version " + missing +
             " kann nicht gelesen werden: Paket fehlt oder ist größer als 2 MB."},
        {{"widget", src, out, "--previous", junk},
         1,
         "Fehler: Die frühere Version " + junk + " kann nicht gelesen werden: "},
        {{"--inspect", widget, "--previous", missing},
         1,
         "Fehler: " + widget + ": Die frühere Version " + missing +
             " kann nicht gelesen werden: Paket fehlt oder ist größer als 2 MB."},
        {{"widget", src, out, "--previous"}, 2, ""},
    };
    for (const Line& line : lines) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), line.args.begin(), line.args.end());
        const auto r = run_process(argv);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, line.status);
        EXPECT_EQ(r.out, "");
        // Status 2 has to be tested first: the last line of the table has an empty error, and
        // back() on an empty string is undefined.
        if (line.status == 2) {
            // Usage errors carry the program name before "Fehler: ", the others do not. The text
            // is searched for, so more output may surround it.
            EXPECT_NE(r.err.find("tavolin-pack: Fehler: " + line.error), std::string::npos);
        } else if (line.error.back() == ' ') {  // the reader's own sentence follows
            EXPECT_EQ(r.err.rfind(line.error, 0), 0u);
            // Asks for more than ten further bytes, enough to show that a reason follows without
            // fixing its wording.
            EXPECT_GT(r.err.size(), line.error.size() + 10);
        } else {
            EXPECT_EQ(r.err, line.error + "\n");
        }
    }
    EXPECT_EQ(test_support::list_names(dir / "out"), "");

    // In the JSON report the unreadable file is the verdict.
    const auto r = run_process({program, "--json", "widget", src, out, "--check", "--previous", missing});
    EXPECT_EQ(r.status, 1);
    const json update = json::parse(r.out)["packages"][0]["update"];
    // The earlier file could not be read, so there is no version to report; the error comes
    // without the "Fehler: " that standard error shows.
    EXPECT_TRUE(update["previous_version"].is_null());
    EXPECT_EQ(update["ok"], false);
    EXPECT_EQ(update["error"], "Die frühere Version " + missing +
                                   " kann nicht gelesen werden: Paket fehlt oder ist "
                                   "größer als 2 MB.");
}

}  // namespace
