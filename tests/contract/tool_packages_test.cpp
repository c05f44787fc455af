/*
 * Checks that the tool manifest validator reports the first broken rule, in a fixed order of
 * fifteen. Each table row runs one function on a fresh valid manifest and names the rule that must
 * then fail, with 0 for a manifest that passes. That number picks the expected message, and the
 * manifest is judged both as a plain value and after a round trip through its text. Further tests
 * make sure that no rule lacks a row, that an array or object as kind raises another error type,
 * and that a valid manifest comes back untouched.
 */
#include "contract/tool_packages.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "support/outcome.h"

namespace {

using contract::json::Json;
using contract::tool_packages::validate_tool_manifest;
using test_support::outcome;

// The sentence of each rule, indexed by its position in the validator's order.
const char* const MESSAGE[] = {
    nullptr,
    "Tool-Paketmanifest hat ungültige oder fehlende Felder.",
    "Tool-Paketbild muss eine SVG- oder PNG-Datei unter icons/ sein.",
    "Tool-Paketformat oder Schnittstellenversion wird nicht unterstützt.",
    "Ungültige Tool-Paket-ID.",
    "Tool-Paketname fehlt.",
    "Tool-Paketlizenz fehlt.",
    "Ungültige Tool-Paketversion.",
    "Ein Tool-Paket muss genau ein Tool enthalten.",
    "Ungültige Tool-Definition.",
    "Tool-Bild muss eine SVG- oder PNG-Datei unter icons/ sein.",
    "Tool-ID muss eindeutig und im Paket-Namensraum liegen.",
    "Tool-Vertragsversion, Kontext oder Fähigkeiten werden nicht unterstützt.",
    "Tool-Name oder Beschreibung fehlt.",
    "Nur set-page-background und color-picker sind unterstützt.",
    "Ungültige Standard-Hintergrundfarbe.",
};

// Must satisfy all the rules, since a fault here would surface in rows meant to show a later one.
// It has no icon, so the row without changes also shows that icons are optional.
Json base_manifest() {
    return Json::parse(R"({
        "format": "tavolin-tool-package", "apiVersion": "0.1", "id": "demo.tools",
        "name": "Hintergrund", "version": "1.0.0", "license": "MIT",
        "tools": [{
            "id": "demo.tools/background", "definitionVersion": "0.1", "label": "Hintergrund",
            "description": "Setzt die Hintergrundfarbe der Seite.", "context": "page",
            "capabilities": ["project.read", "project.write"],
            "action": {"kind": "set-page-background", "defaultColor": "#224466"}
        }]
    })");
}

// Returns a reference into m, so a write changes the manifest itself. It needs tools to be an
// array with an entry, so a row that replaces tools or the whole manifest must not use it
// afterwards.
Json& tool(Json& m) { return m["tools"][0]; }
Json& action(Json& m) { return tool(m)["action"]; }

// Both changes belong together: a picker that keeps the two capabilities breaks rule 12.
// defaultColor stays, as a picker's colour is checked too.
void make_picker(Json& m) {
    action(m)["kind"] = "color-picker";
    tool(m)["capabilities"] = Json::array();
}

// mutate may replace the whole value, not just a member. step is the number of the rule that must
// be reported and indexes MESSAGE, so renumbering rules means changing both tables.
struct Case {
    const char* name;
    std::function<void(Json&)> mutate;
    int step;  // 0: the manifest passes
};

const Case CASES[] = {
    {"background tool", [](Json&) {}, 0},
    {"colour picker", make_picker, 0},
    {"icons pass",
     [](Json& m) {
         m["icon"] = "icons/logo.svg";
         tool(m)["icon"] = "icons/logo.svg";
     },
     0},
    {"manifest is an array", [](Json& m) { m = Json::array({m}); }, 1},
    {"manifest is a text", [](Json& m) { m = "manifest"; }, 1},
    {"tools missing", [](Json& m) { m.erase("tools"); }, 1},
    {"iconData member", [](Json& m) { m["iconData"] = "data:image/svg+xml;base64,AA=="; }, 1},
    {"README member", [](Json& m) { m["readme"] = "README.md"; }, 1},
    {"icon null", [](Json& m) { m["icon"] = nullptr; }, 2},
    {"icon jpg", [](Json& m) { m["icon"] = "icons/logo.jpg"; }, 2},
    {"icon checked before format",
     [](Json& m) {
         m["icon"] = 5;
         m["format"] = "x";
     },
     2},
    {"widget format", [](Json& m) { m["format"] = "tavolin-widget-package"; }, 3},
    {"apiVersion 0.2", [](Json& m) { m["apiVersion"] = "0.2"; }, 3},
    {"apiVersion number 0.1", [](Json& m) { m["apiVersion"] = 0.1; }, 3},
    {"apiVersion array", [](Json& m) { m["apiVersion"] = Json::array({"0.1"}); }, 3},
    {"format object", [](Json& m) { m["format"] = Json::object(); }, 3},
    {"id of 80 characters passes",
     [](Json& m) {
         // 5 + 75 makes exactly 80 characters, the longest id that passes; the next row has 81.
         // The tool's id has to follow the new package id, or rule 11 would fail.
         const std::string id = "demo." + std::string(75, 't');
         m["id"] = id;
         tool(m)["id"] = id + "/background";
     },
     0},
    {"id of 81 characters", [](Json& m) { m["id"] = "demo." + std::string(76, 't'); }, 4},
    {"id one segment", [](Json& m) { m["id"] = "demo"; }, 4},
    {"id null", [](Json& m) { m["id"] = nullptr; }, 4},
    {"name of spaces", [](Json& m) { m["name"] = "   "; }, 5},
    {"name of 121 characters", [](Json& m) { m["name"] = std::string(121, 'n'); }, 5},
    {"name number", [](Json& m) { m["name"] = 1; }, 5},
    {"name of 120 with spaces around passes", [](Json& m) { m["name"] = " " + std::string(120, 'n') + " "; }, 0},
    {"license empty", [](Json& m) { m["license"] = ""; }, 6},
    {"name checked before license",
     [](Json& m) {
         // The license is spoiled first here, yet rule 5 for the name must be reported and not
         // rule 6: the validator's order counts, not the order of edits.
         m["license"] = "";
         m["name"] = "";
     },
     5},
    {"version two groups", [](Json& m) { m["version"] = "1.0"; }, 7},
    {"version with line break", [](Json& m) { m["version"] = "1.0.0\n"; }, 7},
    {"no tools", [](Json& m) { m["tools"] = Json::array(); }, 8},
    {"two tools", [](Json& m) { m["tools"].push_back(tool(m)); }, 8},
    {"two invalid tools",
     [](Json& m) {
         // Neither entry is a tool, but the count is judged before the entries, so this is rule 8
         // and not 9.
         m["tools"] = Json::array({1, 2});
     },
     8},
    {"tools object", [](Json& m) { m["tools"] = Json::object(); }, 8},
    {"tool is a text", [](Json& m) { tool(m) = "demo.tools/background"; }, 9},
    {"tool without action", [](Json& m) { tool(m).erase("action"); }, 9},
    {"tool with iconData", [](Json& m) { tool(m)["iconData"] = "x"; }, 9},
    {"tool icon capital", [](Json& m) { tool(m)["icon"] = "icons/Tool.svg"; }, 10},
    {"tool icon null", [](Json& m) { tool(m)["icon"] = nullptr; }, 10},
    {"tool id capital", [](Json& m) { tool(m)["id"] = "demo.tools/Background"; }, 11},
    {"tool id second slash", [](Json& m) { tool(m)["id"] = "demo.tools/a/b"; }, 11},
    {"tool id other namespace", [](Json& m) { tool(m)["id"] = "other.pkg/background"; }, 11},
    {"tool id without slash", [](Json& m) { tool(m)["id"] = "demo.tools"; }, 11},
    {"tool id empty rest", [](Json& m) { tool(m)["id"] = "demo.tools/"; }, 11},
    {"tool id number", [](Json& m) { tool(m)["id"] = 7; }, 11},
    {"picker with both capabilities", [](Json& m) { action(m)["kind"] = "color-picker"; }, 12},
    {"background with no capabilities", [](Json& m) { tool(m)["capabilities"] = Json::array(); }, 12},
    {"capabilities reversed",
     [](Json& m) {
         // The same two entries in the other order fail: the list is compared as a sequence, not
         // as a set.
         tool(m)["capabilities"] = Json::array({"project.write", "project.read"});
     },
     12},
    {"capabilities with a third", [](Json& m) { tool(m)["capabilities"].push_back("project.delete"); }, 12},
    {"capabilities text", [](Json& m) { tool(m)["capabilities"] = "project.read"; }, 12},
    {"definitionVersion 0.2", [](Json& m) { tool(m)["definitionVersion"] = "0.2"; }, 12},
    {"definitionVersion number", [](Json& m) { tool(m)["definitionVersion"] = 0.1; }, 12},
    {"context project", [](Json& m) { tool(m)["context"] = "project"; }, 12},
    // The picker decision comes first: these are non-pickers with the picker's empty list.
    {"action no object, empty capabilities",
     [](Json& m) {
         make_picker(m);
         // make_picker has to run before this, because it writes kind into an action that is still
         // an object.
         action(m) = "color-picker";
     },
     12},
    {"other kind, empty capabilities",
     [](Json& m) {
         make_picker(m);
         // With the empty list this stops at rule 12; the same kind with both capabilities gets as
         // far as rule 14 in a later row.
         action(m)["kind"] = "eyedropper";
     },
     12},
    {"action without kind, empty capabilities",
     [](Json& m) {
         make_picker(m);
         action(m).erase("kind");
     },
     12},
    {"array kind, empty capabilities",
     [](Json& m) {
         make_picker(m);
         // An array as kind raises no shape error here, because the capabilities fail at rule 12
         // before the kind is looked up among the allowed ones.
         action(m)["kind"] = Json::array({"color-picker"});
     },
     12},
    {"label of spaces", [](Json& m) { tool(m)["label"] = "   "; }, 13},
    {"description missing text", [](Json& m) { tool(m)["description"] = nullptr; }, 13},
    {"description of 241 characters", [](Json& m) { tool(m)["description"] = std::string(241, 'd'); }, 13},
    {"label and description of 240 pass",
     [](Json& m) {
         tool(m)["label"] = std::string(240, 'l');
         tool(m)["description"] = std::string(240, 'd');
     },
     0},
    {"picker with third key",
     [](Json& m) {
         make_picker(m);
         action(m)["label"] = "Farbe";
     },
     14},
    {"action without defaultColor", [](Json& m) { action(m).erase("defaultColor"); }, 14},
    {"action no object",
     [](Json& m) {
         // The right values in an array do not make an action. The base capabilities are kept, so
         // rule 12 passes and rule 14 reports it.
         action(m) = Json::array({"set-page-background", "#224466"});
     },
     14},
    {"other kind", [](Json& m) { action(m)["kind"] = "eyedropper"; }, 14},
    {"kind number", [](Json& m) { action(m)["kind"] = 1; }, 14},
    {"kind true", [](Json& m) { action(m)["kind"] = true; }, 14},
    {"kind null", [](Json& m) { action(m)["kind"] = nullptr; }, 14},
    {"three hex digits", [](Json& m) { action(m)["defaultColor"] = "#246"; }, 15},
    {"picker three hex digits",
     [](Json& m) {
         make_picker(m);
         action(m)["defaultColor"] = "#246";
     },
     15},
    {"no hash", [](Json& m) { action(m)["defaultColor"] = "224466"; }, 15},
    {"picker no hash",
     [](Json& m) {
         make_picker(m);
         action(m)["defaultColor"] = "224466";
     },
     15},
    {"not hexadecimal", [](Json& m) { action(m)["defaultColor"] = "#22446g"; }, 15},
    {"trailing line break", [](Json& m) { action(m)["defaultColor"] = "#224466\n"; }, 15},
    {"colour number", [](Json& m) { action(m)["defaultColor"] = 224466; }, 15},
    {"mixed case passes", [](Json& m) { action(m)["defaultColor"] = "#A0b1C2"; }, 0},
};

TEST(ValidateToolManifest, RulesInOrder) {
    for (const auto& c : CASES) {
        Json m = base_manifest();
        c.mutate(m);
        // MESSAGE[0] is null and must not be turned into a std::string, so a passing row expects
        // the empty text instead.
        const std::string expected = c.step == 0 ? "" : MESSAGE[c.step];
        EXPECT_EQ(outcome([&] { validate_tool_manifest(m); }), expected) << c.name;
        // The reader judges the decoded text; it must come to the same verdict.
        const contract::json::Document document = contract::json::Document::parse(m.dump());
        EXPECT_EQ(outcome([&] { validate_tool_manifest(document.root()); }), expected) << c.name << " (decoded)";
    }
}

TEST(ValidateToolManifest, EveryRuleHasACase) {
    // Index 0 is set by passing rows and not checked. A sixteenth rule needs a larger array, a
    // higher loop bound and another message before a row may use it, since step is the index.
    bool covered[16] = {};
    for (const auto& c : CASES) covered[c.step] = true;
    for (int step = 1; step <= 15; ++step) EXPECT_TRUE(covered[step]) << "step " << step;
}

// Only an action of exactly kind and defaultColor reaches the kind's membership test.
TEST(ValidateToolManifest, ShapeErrorForArrayOrObjectKind) {
    Json m = base_manifest();
    // The array holds an allowed kind and still throws. The capabilities stay as in the base
    // manifest, so rule 12 passes and the kind is reached.
    action(m)["kind"] = Json::array({"set-page-background"});
    EXPECT_THROW(validate_tool_manifest(m), contract::errors::ShapeError);
    action(m)["kind"] = Json::object({{"set-page-background", true}});
    EXPECT_THROW(validate_tool_manifest(m), contract::errors::ShapeError);
    // kind is still an object from the step above, but the third member is found first, so the
    // ordinary UserError comes instead of ShapeError.
    action(m)["extra"] = 1;
    EXPECT_THROW(validate_tool_manifest(m), contract::errors::UserError);
}

TEST(ValidateToolManifest, ValidManifestIsReturnedUnchanged) {
    Json m = base_manifest();
    // Trimming serves only to measure the name; the spaces must survive.
    m["name"] = "  Hintergrund  ";
    m["icon"] = "icons/logo.png";
    const Json before = m;
    const Json& result = validate_tool_manifest(m);
    // Compares addresses: the caller gets its own object back, not an equal copy.
    EXPECT_EQ(&result, &m);
    EXPECT_EQ(m.dump(), before.dump());
}

TEST(ToolConstants, ColorAndCapabilities) {
    EXPECT_TRUE(contract::tool_packages::COLOR.matches("#224466"));
    EXPECT_TRUE(contract::tool_packages::COLOR.matches("#A0b1C2"));
    EXPECT_FALSE(contract::tool_packages::COLOR.matches("#abc"));
    EXPECT_FALSE(contract::tool_packages::COLOR.matches("224466"));
    EXPECT_FALSE(contract::tool_packages::COLOR.matches("#2244660"));
    EXPECT_FALSE(contract::tool_packages::COLOR.matches(""));
    // ASSERT stops the test on a wrong size, so the indexing below cannot run past the end. The
    // order of the two entries matters, as a reversed list is refused in a manifest.
    ASSERT_EQ(contract::tool_packages::CAPABILITIES.size(), 2u);
    EXPECT_EQ(contract::tool_packages::CAPABILITIES[0], "project.read");
    EXPECT_EQ(contract::tool_packages::CAPABILITIES[1], "project.write");
}

}  // namespace
