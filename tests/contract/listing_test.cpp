/*
 * Checks the contract library in two halves: which stored manifests a folder listing returns, in
 * what order and how faithfully, and which changes an installed widget package accepts as an
 * update. The listing half writes one table of good and bad files into a temporary folder and runs
 * the widget and the tool listing over that same folder, so each must pass over the other's files.
 * The update half builds an installed and an incoming manifest from one base, lets a table row
 * alter them, and compares the outcome with the rule number the row expects. Several expectations
 * rest on exact text, so the member order and spacing of the fixtures matter.
 */
#include "contract/listing.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "contract/installed.h"
#include "contract/widget_packages.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using contract::json::Json;
using test_support::TempDir;

// A stored widget manifest as the reader returns it; `name` tells the files apart. Written with a
// member order of its own, so that a listing that reorders members shows up.
std::string widget_text(const std::string& name, const std::string& size = "3") {
    // `size` is pasted in without quotes, so "NaN", "-Infinity" or "true" become bare tokens
    // rather than strings. `name` is pasted between quotes without escaping and must hold no quote
    // or backslash. The text has no spaces between tokens because a test compares it with the
    // output of dump().
    return R"({"version":"1.0.0","id":"demo.widgets","name":")" + name +
           R"(","format":"tavolin-widget-package","license":"MIT","apiVersion":"0.1",)"
           R"("icon":"icons/logo.svg","widgets":[)"
           R"({"type":"demo.widgets/clock","label":"Uhr","render":{"kind":"text","valueKey":"text"},)"
           R"("defaults":{"text":"hi","size":)" +
           size +
           R"(},"propertyGroups":[{"label":"Inhalt","fields":[)"
           R"({"key":"text","type":"text","label":"Text"},{"key":"size","type":"number","label":"Größe"}]}],)"
           R"("icon":"icons/clock.svg","iconData":"data:image/svg+xml;base64,PHN2Zy8+"},)"
           R"({"type":"demo.widgets/date","label":"Datum","render":{"kind":"text","valueKey":"text"},)"
           R"("defaults":{"text":"heute"},"propertyGroups":[{"label":"Inhalt","fields":[)"
           R"({"key":"text","type":"text","label":"Text"}]}],)"
           R"("icon":"icons/clock.svg","iconData":"data:image/svg+xml;base64,PHN2Zy8+"}],)"
           R"("iconData":"data:image/svg+xml;base64,PHN2Zy8+"})";
}

// `capabilities` becomes the raw content of a JSON array, so the caller supplies the quotes and
// commas; an empty string gives [].
std::string tool_text(const std::string& name, const std::string& capabilities = R"("project.read","project.write")") {
    return R"({"format":"tavolin-tool-package","apiVersion":"0.1","id":"demo.tools","name":")" + name +
           R"(","version":"1.0.0","license":"MIT","icon":"icons/tool.svg","tools":[)"
           R"({"id":"demo.tools/background","definitionVersion":"0.1","label":"Hintergrund",)"
           R"("description":"Setzt die Seitenfarbe","context":"page","capabilities":[)" +
           capabilities +
           R"(],"action":{"kind":"set-page-background","defaultColor":"#224466"},)"
           R"("icon":"icons/tool.svg","iconData":"data:image/svg+xml;base64,PHN2Zy8+"}],)"
           R"("iconData":"data:image/svg+xml;base64,PHN2Zy8+"})";
}

// The names inside the manifests differ from file to file, so a list of names shows both which
// files were listed and in which order.
std::vector<std::string> names_of(const std::vector<Json>& manifests) {
    std::vector<std::string> names;
    for (const Json& m : manifests) names.push_back(m.at("name").get<std::string>());
    return names;
}

// `bytes` is written as it stands and need not be valid JSON or UTF-8; it may also be empty.
struct StoredFile {
    const char* file;
    std::string bytes;
};

// One folder shared by both kinds, as the Studio may keep it.
const std::vector<StoredFile>& store() {
    // Built once and shared by the tests. The rows are deliberately not in sorted order, as b.json
    // comes before a.json, so a listing that kept the order of writing would show up.
    static const std::vector<StoredFile> files = {
        {"b.json", widget_text("b")},
        {"a.json", widget_text("a")},
        {".hidden.json", widget_text("hidden")},
        {"Z.json", widget_text("upper Z")},
        {"z.json", widget_text("z")},
        {"\xC3\xA4.json", widget_text("a umlaut")},  // ä sorts after z by code point
        {"nan.json", widget_text("nan", "NaN")},
        {"infinity.json", widget_text("infinity", "-Infinity")},
        {"icon-data-number.json",
         [] {
             // rfind picks the last occurrence, which is the package's own iconData; the widgets'
             // come earlier. The 36 is the length of the search text with both quotes. The file is
             // still expected in the listing, with the number 5 in that place.
             std::string t = widget_text("icon data number");
             t.replace(t.rfind(R"("data:image/svg+xml;base64,PHN2Zy8+")"), 36, "5");
             return t;
         }()},
        {"tool.json", tool_text("tool")},
        {"tool-b.json", tool_text("tool b")},
        // Entries left out of both listings.
        {"notes.txt", widget_text("notes")},
        {"X.JSON", widget_text("upper ending")},
        {"broken.json", widget_text("broken").substr(1)},
        {"array.json", "[" + widget_text("array") + "]"},
        {"number-widget.json",
         R"({"id":"demo.widgets","name":"number widget","format":"tavolin-widget-package","license":"MIT",)"
         R"("version":"1.0.0","apiVersion":"0.1","widgets":[5]})"},
        {"no-widgets.json", R"({"id":"demo.widgets","name":"no widgets"})"},
        {"bom.json", "\xEF\xBB\xBF" + widget_text("bom")},
        {"latin1.json", widget_text("caf\xE9")},
        {"refused-widget.json", widget_text("refused", "true")},  // a number field with a true/false default
        {"refused-tool.json", tool_text("refused tool", "")},
        {"array-kind.json",
         [] {
             // Swaps the 21 characters of the quoted kind for a one-element array holding the same
             // string, so the text stays valid JSON and just the type of `kind` is wrong.
             std::string t = tool_text("array kind");
             t.replace(t.find(R"("set-page-background")"), 21, R"(["set-page-background"])");
             return t;
         }()},
        {"empty.json", ""},
    };
    return files;
}

// GoogleTest makes a new fixture object for each test, so every test starts with a freshly filled
// folder of its own.
class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& f : store()) dir.write(f.file, f.bytes);
        // A folder whose name ends in .json: neither the folder nor the valid manifest inside it
        // may appear in a listing.
        std::filesystem::create_directory(dir / "x.json");
        dir.write("x.json/inner.json", widget_text("inside folder"));
#ifndef _WIN32
        // A pipe would block a reader that opens it; it must be passed over.
        ASSERT_EQ(mkfifo((dir / "pipe.json").c_str(), 0600), 0);
#endif
    }
    TempDir dir;
};

TEST_F(Listing, WidgetListingKeepsValidManifestsInCodePointOrder) {
    // The order follows the file names, not the manifest names: '.' (0x2E) sorts before 'Z'
    // (0x5A), which sorts before 'a' (0x61), and "icon-data-number" comes before "infinity"
    // because 'c' is less than 'n'.
    const std::vector<std::string> expected = {"hidden",   "upper Z", "a", "b",       "icon data number",
                                               "infinity", "nan",     "z", "a umlaut"};
    EXPECT_EQ(names_of(contract::widget_packages::list_packages(dir.path())), expected);
}

TEST_F(Listing, ToolListingKeepsValidToolManifestsOnly) {
    // tool-b.json comes before tool.json because '-' (0x2D) is less than '.' (0x2E). Comparing the
    // names without their endings would turn the two round.
    const std::vector<std::string> expected = {"tool b", "tool"};
    EXPECT_EQ(names_of(contract::tool_packages::list_tool_packages(dir.path())), expected);
}

TEST_F(Listing, ManifestsAreReturnedExactlyAsRead) {
    const auto listed = contract::widget_packages::list_packages(dir.path());
    ASSERT_GE(listed.size(), 4u);
    // Member order and every iconData survive, so the serialisation is the file's text.
    EXPECT_EQ(listed[2].dump(), widget_text("a"));
    // The indices follow the sorted order: 4 is icon-data-number.json, 5 is infinity.json and 6 is
    // nan.json. A new widget file in the store that sorts before these shifts them.
    EXPECT_EQ(listed[4].at("iconData"), Json(5));
    // NaN is unequal even to itself, so it needs isnan instead of an equality check.
    EXPECT_TRUE(std::isnan(listed[6].at("widgets")[0].at("defaults").at("size").get<double>()));
    EXPECT_TRUE(std::isinf(listed[5].at("widgets")[0].at("defaults").at("size").get<double>()));

    const auto tools = contract::tool_packages::list_tool_packages(dir.path());
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[1].dump(), tool_text("tool"));
}

// Only the package's and each widget's own iconData are left out of the copy that is judged,
// wherever they stand among the members and however often they are named.
TEST(ListingIconData, OnlyThePackagesAndTheWidgetsOwnAreLeftOut) {
    const std::string stored = widget_text("x");
    // Replaces the first occurrence of `find` in a copy of the stored text. If `find` does not
    // occur, replace throws std::out_of_range, so a changed fixture cannot turn a case into a
    // silent no-op.
    const auto with = [&](const std::string& find, const std::string& put) {
        std::string t = stored;
        t.replace(t.find(find), find.size(), put);
        return t;
    };
    // The first two rows put a second iconData of the wrong type in front of the existing one, and
    // the file must still be listed. The last two put one inside `render` or a field, where it
    // stays in the judged copy and gets the manifest refused.
    const struct {
        const char* file;
        std::string bytes;
        bool listed;
    } cases[] = {
        {"package-first.json", "{\"iconData\":5," + stored.substr(1), true},
        {"widget-first.json", with(R"({"type")", R"({"iconData":[],"type")"), true},
        {"in-render.json", with(R"("render":{)", R"("render":{"iconData":"x",)"), false},
        {"in-field.json", with(R"({"key":"size",)", R"({"iconData":"x","key":"size",)"), false},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so the expected count is exactly 0 or 1.
        TempDir dir;
        dir.write(c.file, c.bytes);
        EXPECT_EQ(contract::widget_packages::list_packages(dir.path()).size(), c.listed ? 1u : 0u) << c.file;
    }
}

TEST(ListingFolder, MissingOrUnusableFolderGivesEmptyList) {
    TempDir dir;
    const auto file = dir.write("file.json", widget_text("a"));
    // Three unusable folders: a path that does not exist, a regular file with a valid manifest in
    // it, and an empty path. Each must give an empty list and not an exception.
    for (const auto& path : {dir / "missing", file, std::filesystem::path()}) {
        EXPECT_TRUE(contract::widget_packages::list_packages(path).empty()) << path;
        EXPECT_TRUE(contract::tool_packages::list_tool_packages(path).empty()) << path;
    }
    std::filesystem::create_directory(dir / "empty");
    EXPECT_TRUE(contract::widget_packages::list_packages(dir / "empty").empty());
}

// Additive updates.

const char* const UPDATE_MESSAGE[] = {
    nullptr,
    "Paket-Updates dürfen bestehende Paketangaben nicht ändern.",
    "Das Paket ist bereits installiert; eine Aktualisierung benötigt eine höhere Version.",
    "Paket-Updates dürfen vorhandene Widgets nicht ändern oder entfernen.",
};

// Returns a new value on each call, so a case may alter it freely. The clock widget has an image,
// an integer default and two property groups, while the mode widget has select options and no
// image; the update cases rely on these differences.
Json installed_manifest() {
    return Json::parse(R"({
        "id": "demo.widgets", "name": "Demo", "format": "tavolin-widget-package", "license": "MIT",
        "version": "1.0.0", "apiVersion": "0.1", "icon": "icons/logo.svg",
        "widgets": [
            {"type": "demo.widgets/clock", "label": "Uhr", "render": {"kind": "text", "valueKey": "text"},
             "defaults": {"text": "hi", "size": 1},
             "propertyGroups": [
                 {"label": "Inhalt", "fields": [{"key": "text", "type": "text", "label": "Text"}]},
                 {"label": "Form", "fields": [{"key": "size", "type": "number", "label": "Größe"}]}],
             "icon": "icons/clock.svg", "iconData": "data:image/svg+xml;base64,Y2xvY2s="},
            {"type": "demo.widgets/mode", "label": "Modus", "render": {"kind": "text", "valueKey": "mode"},
             "defaults": {"mode": "a"},
             "propertyGroups": [{"label": "Inhalt", "fields": [
                 {"key": "mode", "type": "select", "label": "Modus", "options": ["a", "b"]}]}]}
        ],
        "iconData": "data:image/svg+xml;base64,bG9nbw=="
    })");
}

// Refers to whichever widget stands first at the time of the call, so after a swap or erase in the
// array it may no longer be the clock.
Json& clock(Json& m) { return m["widgets"][0]; }

// `change` runs after both versions are set and may edit either side; editing `installed` alone
// makes something look newly gained in `incoming`. `rule` is also the index into UPDATE_MESSAGE.
struct UpdateCase {
    const char* name;
    const char* installed_version;
    const char* incoming_version;
    std::function<void(Json& installed, Json& incoming)> change;
    int rule;  // 0: the update is allowed
};

void none(Json&, Json&) {}

// Version groups compare as numbers, not text: 1.2.10 is above 1.2.9, and 01.2.3 equals 1.2.3 and
// so is no update. Groups may exceed 64 bits, and digits outside ASCII count by their value. Rows
// that break two rules at once pin the order of the checks: identity, then version, then widgets.
const UpdateCase UPDATES[] = {
    {"higher patch version", "1.0.0", "1.0.1", none, 0},
    {"same version", "1.0.0", "1.0.0", none, 2},
    {"lower version", "2.0.0", "1.9.9", none, 2},
    {"1.2.10 after 1.2.9", "1.2.9", "1.2.10", none, 0},
    {"1.2.9 after 1.2.10", "1.2.10", "1.2.9", none, 2},
    {"1.10.0 after 1.9.9", "1.9.9", "1.10.0", none, 0},
    {"01.2.3 equals 1.2.3", "1.2.3", "01.2.3", none, 2},
    {"leading zeros carry no weight", "1.2.3", "001.002.004", none, 0},
    {"groups beyond 64 bits", "1.0.99999999999999999999999", "1.0.100000000000000000000000", none, 0},
    {"groups beyond 64 bits, lower", "1.0.100000000000000000000000", "1.0.99999999999999999999999", none, 2},
    {"Arabic-Indic digits, higher", "1.0.9", "\xD9\xA1.\xD9\xA0.\xD9\xA1\xD9\xA0", none, 0},  // ١.٠.١٠
    {"Arabic-Indic digits, equal", "1.0.9", "\xD9\xA1.\xD9\xA0.\xD9\xA9", none, 2},           // ١.٠.٩
    {"changed name", "1.0.0", "1.0.1", [](Json&, Json& m) { m["name"] = "Demo 2"; }, 1},
    {"changed license", "1.0.0", "1.0.1", [](Json&, Json& m) { m["license"] = "GPL"; }, 1},
    {"changed id", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         m["id"] = "demo.other";
         // The widget types carry the package id as prefix, so they move along with it; 13 is the
         // length of "demo.widgets/", which turns "demo.widgets/clock" into "demo.other/clock".
         for (Json& w : m["widgets"]) w["type"] = "demo.other/" + w["type"].get<std::string>().substr(13);
     },
     1},
    {"changed apiVersion", "1.0.0", "1.0.1", [](Json&, Json& m) { m["apiVersion"] = "0.2"; }, 1},
    {"package image path changed", "1.0.0", "1.0.1", [](Json&, Json& m) { m["icon"] = "icons/logo2.svg"; }, 1},
    {"package image content changed", "1.0.0", "1.0.1",
     [](Json&, Json& m) { m["iconData"] = "data:image/svg+xml;base64,bmV1"; }, 1},
    {"package image removed", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         m.erase("icon");
         m.erase("iconData");
     },
     1},
    {"package image gained", "1.0.0", "1.0.1",
     [](Json& i, Json&) {
         // Removes the image from the installed side, so the untouched incoming manifest appears
         // to gain one.
         i.erase("icon");
         i.erase("iconData");
     },
     1},
    {"package without image both times", "1.0.0", "1.0.1",
     [](Json& i, Json& m) {
         for (Json* p : {&i, &m}) {
             p->erase("icon");
             p->erase("iconData");
         }
     },
     0},
    {"identity tested before version", "1.0.0", "1.0.0", [](Json&, Json& m) { m["name"] = "Demo 2"; }, 1},
    {"version tested before widgets", "1.0.0", "1.0.0", [](Json&, Json& m) { m["widgets"].erase(1); }, 2},
    {"added widget and changed widget image", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         // Copies the mode widget under a new type, then changes the clock's image as well:
         // additions and new widget images are allowed together, whereas a changed package image
         // is refused.
         Json added = m["widgets"][1];
         added["type"] = "demo.widgets/extra";
         m["widgets"].push_back(added);
         clock(m)["icon"] = "icons/clock2.svg";
         clock(m)["iconData"] = "data:image/svg+xml;base64,bmV1";
     },
     0},
    {"widget image removed", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         clock(m).erase("icon");
         clock(m).erase("iconData");
     },
     0},
    {"widget gains an image", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         m["widgets"][1]["icon"] = "icons/mode.png";
         m["widgets"][1]["iconData"] = "data:image/png;base64,AA==";
     },
     0},
    {"reordered widgets", "1.0.0", "1.0.1", [](Json&, Json& m) { std::swap(m["widgets"][0], m["widgets"][1]); }, 0},
    {"reordered members of a widget", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         // The value is copied before the erase. Adding it again puts the member at the end, so
         // the order changes and the content does not.
         Json label = clock(m)["label"];
         clock(m).erase("label");
         clock(m)["label"] = label;
     },
     0},
    {"default 1 becomes 1.0", "1.0.0", "1.0.1", [](Json&, Json& m) { clock(m)["defaults"]["size"] = 1.0; }, 0},
    {"dropped widget", "1.0.0", "1.0.1", [](Json&, Json& m) { m["widgets"].erase(1); }, 3},
    {"renamed widget type", "1.0.0", "1.0.1", [](Json&, Json& m) { clock(m)["type"] = "demo.widgets/clock2"; }, 3},
    {"changed label", "1.0.0", "1.0.1", [](Json&, Json& m) { clock(m)["label"] = "Zeit"; }, 3},
    {"changed default", "1.0.0", "1.0.1", [](Json&, Json& m) { clock(m)["defaults"]["size"] = 2; }, 3},
    {"added default", "1.0.0", "1.0.1", [](Json&, Json& m) { clock(m)["defaults"]["extra"] = 2; }, 3},
    {"swapped property groups", "1.0.0", "1.0.1",
     [](Json&, Json& m) { std::swap(clock(m)["propertyGroups"][0], clock(m)["propertyGroups"][1]); }, 3},
    {"swapped select options", "1.0.0", "1.0.1",
     [](Json&, Json& m) {
         // The same two options in another order count as a change to an existing widget.
         m["widgets"][1]["propertyGroups"][0]["fields"][0]["options"] = Json::array({"b", "a"});
     },
     3},
};

// A stored manifest judged as the listing judges it: without its iconData members.
void validate_stored(const Json& manifest) {
    // Works on a separate document parsed from the text, so the caller's manifest keeps its
    // iconData, which the update check needs to compare package images.
    contract::json::Document document = contract::json::Document::parse(manifest.dump());
    contract::installed::_drop_icon_data(document, "widgets");
    contract::widget_packages::validate_manifest(document.root());
}

TEST(AdditiveUpdate, Cases) {
    for (const auto& c : UPDATES) {
        SCOPED_TRACE(c.name);
        Json installed = installed_manifest();
        installed["version"] = c.installed_version;
        // Copied after the installed version is set, so the two manifests differ in nothing but
        // the version until `change` runs.
        Json incoming = installed;
        incoming["version"] = c.incoming_version;
        c.change(installed, incoming);
        // The rule assumes two manifests that meet the contract.
        ASSERT_NO_THROW(validate_stored(installed));
        // A fatal check: a row whose manifests do not meet the contract ends the whole test, and
        // the rows after it do not run.
        ASSERT_NO_THROW(validate_stored(incoming));
        const Json installed_before = installed;
        const Json incoming_before = incoming;
        if (c.rule == 0) {
            EXPECT_NO_THROW(contract::widget_packages::validate_additive_update(installed, incoming));
        } else {
            // Caught by hand because the message has to be compared, which tells the three rules
            // apart. An exception of another type leaves the loop and fails the test.
            try {
                contract::widget_packages::validate_additive_update(installed, incoming);
                ADD_FAILURE() << "accepted";
            } catch (const contract::errors::UserError& e) {
                EXPECT_STREQ(e.what(), UPDATE_MESSAGE[c.rule]);
            }
        }
        // The check must leave both arguments as they were. Comparing the text also reveals moved
        // members or a 1 rewritten as 1.0.
        EXPECT_EQ(installed.dump(), installed_before.dump());
        EXPECT_EQ(incoming.dump(), incoming_before.dump());
    }
}

}  // namespace
