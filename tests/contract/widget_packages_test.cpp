/*
 * Checks validate_manifest against a table of small changes to one valid manifest. Each entry of
 * CASES alters a fresh base_manifest() and names the rule that must reject it, as an index into
 * MESSAGE, or 0 if it must pass. The runner judges each manifest twice, as a Json tree and as a
 * Document parsed from its dump, and expects the same verdict. Further tests cover what the table
 * cannot express: repeated members, ShapeError instead of a message, and the returned reference.
 * The accessors return references into the manifest, so a mutation edits it in place.
 */
#include "contract/widget_packages.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "support/outcome.h"

namespace {

using contract::json::Json;
using contract::widget_packages::validate_manifest;
using test_support::outcome;

// The sentence of each rule, indexed by its position in the validator's order.
const char* const MESSAGE[] = {
    nullptr,
    "Das Paketmanifest hat ungültige oder fehlende Felder.",
    "Paketbild muss eine SVG- oder PNG-Datei unter icons/ sein.",
    "Paketformat oder Widget-Schnittstellenversion wird nicht unterstützt.",
    "Ungültige Paket-ID.",
    "Paketname oder Lizenz fehlt.",
    "Ungültige Paketversion.",
    "Ein Paket benötigt 1 bis 64 Widgets.",
    "Ungültige Widget-Definition.",
    "Widget-Bild muss eine SVG- oder PNG-Datei unter icons/ sein.",
    "Widget-Typ muss eindeutig und im Paket-Namensraum liegen.",
    "Widget-Name oder Standardwerte sind ungültig.",
    "Nur deklarative Text-Darstellung ist in 0.1 unterstützt; Diagramme benötigen Schnittstelle 0.2.",
    "Unbekannte MaterialDesign-Widget-Funktion.",
    "Ungültiger Anzeigeschlüssel.",
    "Für den Anzeigeschlüssel fehlt ein Text- oder Zahlenwert.",
    "Ungültige Eigenschaftsgruppen.",
    "Ungültige Eigenschaftsgruppe.",
    "Reservierte oder leere Eigenschaftsgruppe.",
    "Ungültiges Eigenschaftsfeld.",
    "Eigenschaftsschlüssel fehlt, ist doppelt oder hat keinen Standardwert.",
    "Eigenschaftstyp wird nicht unterstützt.",
    "Checkbox benötigt einen booleschen Standardwert.",
    "Auswahlwerte sind ungültig.",
    "Auswahlwerte sind nur für Select-Felder erlaubt.",
    "Zahlenfeld benötigt einen numerischen Standardwert.",
    "Zahlenbereich ist ungültig.",
    "Zahlenbereiche sind nur für Zahlenfelder erlaubt.",
    "Anzeigeschlüssel muss als Eigenschaft bearbeitbar sein.",
    "Standardwerte dürfen nur einfache Werte enthalten.",
};

// Satisfies every rule, so a case can break a single one. All six defaults have a field that edits
// them, and the valueKey "value" has both a text default and a field. Cases address fields by
// position, so a new field belongs at the end. The number field has no min, max or step, while the
// range field has all three.
Json base_widget() {
    return Json::parse(R"({
        "type": "demo.widgets/clock",
        "label": "Uhr",
        "render": {"kind": "text", "valueKey": "value"},
        "defaults": {"value": "12:00", "color": "#ffffff", "enabled": true, "mode": "a",
                     "size": 5, "count": 3},
        "propertyGroups": [{"label": "Inhalt", "fields": [
            {"key": "value", "type": "text", "label": "Wert"},
            {"key": "color", "type": "color", "label": "Farbe"},
            {"key": "enabled", "type": "checkbox", "label": "Aktiv"},
            {"key": "mode", "type": "select", "label": "Modus", "options": ["a", "b"]},
            {"key": "size", "type": "range", "label": "Größe", "min": 0, "max": 10, "step": 1},
            {"key": "count", "type": "number", "label": "Anzahl"}
        ]}]
    })");
}

// Builds a new tree on each call, so a mutation cannot leak into the next case. The widget list
// starts empty and is filled from base_widget(), which needs the package ID "demo.widgets" because
// the widget type must lie in that namespace.
Json base_manifest() {
    Json m = Json::parse(R"({
        "id": "demo.widgets", "name": "Demo", "format": "tavolin-widget-package",
        "license": "MIT", "version": "1.0.0", "widgets": [], "apiVersion": "0.1"
    })");
    m["widgets"].push_back(base_widget());
    return m;
}

// The accessors return references into m. Call them again after a push_back on an array they pass
// through, because growing it can move its elements. An index past the end does not fail either:
// on a mutable array operator[] fills the gap with nulls, so a widget must be pushed before
// widget(m, 1) is used.
Json& widget(Json& m, std::size_t w = 0) { return m["widgets"][w]; }
Json& defaults(Json& m, std::size_t w = 0) { return widget(m, w)["defaults"]; }
Json& render(Json& m) { return widget(m)["render"]; }
Json& group(Json& m, std::size_t g = 0) { return widget(m)["propertyGroups"][g]; }
// Fields of the base widget: 0 text, 1 color, 2 checkbox, 3 select, 4 range, 5 number.
Json& field(Json& m, std::size_t f, std::size_t g = 0) { return group(m, g)["fields"][f]; }

// Builds lists for the limit of 64: n = 64 gives the types w0 to w63 and passes, n = 65 is refused
// for its count.
Json widgets_of(std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) {
        Json w = base_widget();
        // Each type must be unique within the package; with the base type repeated, the second
        // widget would be rejected by rule 10 and the case of 64 widgets could not pass.
        w["type"] = "demo.widgets/w" + std::to_string(i);
        list.push_back(w);
    }
    return list;
}

// The copies are identical on purpose of the count checks only. Fifty equal select options pass,
// so duplicate options are allowed. Thirty-one equal fields also repeat a key, which is rule 20,
// yet rule 18 is expected because the count is checked before the single fields. The list is
// complete before it is assigned, so element may refer into the manifest being changed.
Json repeated(const Json& element, std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(element);
    return list;
}

// A material widget under 0.2 whose shown value is its material function.
void make_material(Json& m) {
    // Under 0.1 only the kind "text" is accepted, so without this line the manifest would stop at
    // rule 12 and never reach the materialKind check.
    m["apiVersion"] = "0.2";
    render(m)["kind"] = "material-widget";
    // No field edits this member, and none is needed: of the defaults, only the one named by
    // valueKey must be editable.
    defaults(m)["materialKind"] = "switch";
}

// One change and its verdict. The mutation receives the whole manifest and may even replace it, as
// the array and null cases do.
struct Case {
    const char* name;
    std::function<void(Json&)> mutate;
    // Used directly as an index into MESSAGE and into covered in EveryRuleHasACase, so it must
    // stay between 0 and 29.
    int step;  // 0: the manifest passes
};

// Entries with two faults pin the order of the rules: a numeric icon together with a wrong format
// breaks rules 2 and 3 and must report 2. An array as apiVersion would alone raise ShapeError, but
// with a wrong format it reports 3, since the format is looked at first. Limits come as
// neighbours, such as 50 and 51 options. A name of 120 letters with two spaces on each side passes
// at 124 characters, so its length is counted without the outer spaces.
const Case CASES[] = {
    {"base manifest", [](Json&) {}, 0},
    // Package object.
    {"manifest is an array", [](Json& m) { m = Json::array({m}); }, 1},
    {"manifest is null", [](Json& m) { m = nullptr; }, 1},
    {"iconData member", [](Json& m) { m["iconData"] = "data:image/png;base64,AA=="; }, 1},
    {"widgets missing", [](Json& m) { m.erase("widgets"); }, 1},
    {"apiVersion missing", [](Json& m) { m.erase("apiVersion"); }, 1},
    {"package icon passes", [](Json& m) { m["icon"] = "icons/logo.svg"; }, 0},
    {"icon null", [](Json& m) { m["icon"] = nullptr; }, 2},
    {"icon without folder", [](Json& m) { m["icon"] = "logo.svg"; }, 2},
    {"icon checked before format", [](Json& m) { m["icon"] = 1; m["format"] = "x"; }, 2},
    {"other format", [](Json& m) { m["format"] = "tavolin-tool-package"; }, 3},
    {"apiVersion number 0.1", [](Json& m) { m["apiVersion"] = 0.1; }, 3},
    {"apiVersion 0.3", [](Json& m) { m["apiVersion"] = "0.3"; }, 3},
    {"apiVersion true", [](Json& m) { m["apiVersion"] = true; }, 3},
    {"apiVersion null", [](Json& m) { m["apiVersion"] = nullptr; }, 3},
    {"apiVersion array with other format",
     [](Json& m) { m["apiVersion"] = Json::array({"0.1"}); m["format"] = "other"; }, 3},
    {"apiVersion 0.2 passes", [](Json& m) { m["apiVersion"] = "0.2"; }, 0},
    {"id of 80 characters passes",
     [](Json& m) {
         // "demo." has 5 characters, so 75 more make 80, the longest ID accepted; the next case
         // uses 76 and fails at 81.
         const std::string id = "demo." + std::string(75, 'a');
         m["id"] = id;
         // The type has to follow the new ID, otherwise rule 10 would reject the widget for a
         // foreign namespace. The case with 81 characters can skip this because rule 4 stops it
         // earlier.
         widget(m)["type"] = id + "/clock";
     }, 0},
    {"id of 81 characters", [](Json& m) { m["id"] = "demo." + std::string(76, 'a'); }, 4},
    {"id with capital letter", [](Json& m) { m["id"] = "Demo.widgets"; }, 4},
    {"id one segment", [](Json& m) { m["id"] = "demo"; }, 4},
    {"id number", [](Json& m) { m["id"] = 5; }, 4},
    {"name of spaces", [](Json& m) { m["name"] = "   "; }, 5},
    {"license empty", [](Json& m) { m["license"] = ""; }, 5},
    {"license number", [](Json& m) { m["license"] = 5; }, 5},
    {"name with spaces around passes", [](Json& m) { m["name"] = "  " + std::string(120, 'n') + "  "; }, 0},
    {"name of 121 characters", [](Json& m) { m["name"] = std::string(121, 'n'); }, 5},
    {"version two groups", [](Json& m) { m["version"] = "1.0"; }, 6},
    {"version with line break", [](Json& m) { m["version"] = "1.0.0\n"; }, 6},
    {"version number", [](Json& m) { m["version"] = 1; }, 6},
    {"no widgets", [](Json& m) { m["widgets"] = Json::array(); }, 7},
    {"widgets object", [](Json& m) { m["widgets"] = Json::object(); }, 7},
    {"64 widgets pass", [](Json& m) { m["widgets"] = widgets_of(64); }, 0},
    {"65 widgets", [](Json& m) { m["widgets"] = widgets_of(65); }, 7},
    // Widget object.
    {"widget is a text", [](Json& m) { widget(m) = "demo.widgets/clock"; }, 8},
    {"widget without defaults", [](Json& m) { widget(m).erase("defaults"); }, 8},
    {"widget with iconData", [](Json& m) { widget(m)["iconData"] = "x"; }, 8},
    {"widget icon passes", [](Json& m) { widget(m)["icon"] = "icons/clock.png"; }, 0},
    {"widget icon capital", [](Json& m) { widget(m)["icon"] = "icons/Clock.svg"; }, 9},
    {"widget icon null", [](Json& m) { widget(m)["icon"] = nullptr; }, 9},
    {"type Clock", [](Json& m) { widget(m)["type"] = "demo.widgets/Clock"; }, 10},
    {"type with second slash", [](Json& m) { widget(m)["type"] = "demo.widgets/clock/big"; }, 10},
    {"type without slash", [](Json& m) { widget(m)["type"] = "demo.widgets"; }, 10},
    {"type with empty rest", [](Json& m) { widget(m)["type"] = "demo.widgets/"; }, 10},
    {"type in other namespace", [](Json& m) { widget(m)["type"] = "other.pkg/clock"; }, 10},
    {"type number", [](Json& m) { widget(m)["type"] = 5; }, 10},
    {"type array", [](Json& m) { widget(m)["type"] = Json::array({"demo.widgets/clock"}); }, 10},
    {"second widget with the same type", [](Json& m) { m["widgets"].push_back(base_widget()); }, 10},
    {"same field key in two widgets passes",
     [](Json& m) {
         // The second widget brings the same six field keys. They must be unique across the groups
         // of one widget, not across the package.
         m["widgets"].push_back(base_widget());
         // Without a type of its own the copy would fail rule 10, as in the case of the second
         // widget with the same type.
         widget(m, 1)["type"] = "demo.widgets/other";
     }, 0},
    {"label of spaces", [](Json& m) { widget(m)["label"] = " \t "; }, 11},
    {"defaults array", [](Json& m) { widget(m)["defaults"] = Json::array(); }, 11},
    {"defaults null", [](Json& m) { widget(m)["defaults"] = nullptr; }, 11},
    {"chart under 0.1", [](Json& m) { render(m)["kind"] = "chart"; }, 12},
    {"chart under 0.2 passes", [](Json& m) { m["apiVersion"] = "0.2"; render(m)["kind"] = "chart"; }, 0},
    {"material-iframe-dialog under 0.2 passes",
     [](Json& m) { m["apiVersion"] = "0.2"; render(m)["kind"] = "material-iframe-dialog"; }, 0},
    {"unknown kind under 0.2", [](Json& m) { m["apiVersion"] = "0.2"; render(m)["kind"] = "gauge"; }, 12},
    {"render with third member", [](Json& m) { render(m)["extra"] = 1; }, 12},
    {"render third member and array kind",
     [](Json& m) { render(m)["kind"] = Json::array(); render(m)["extra"] = 1; }, 12},
    {"render without valueKey", [](Json& m) { render(m).erase("valueKey"); }, 12},
    {"render is an array", [](Json& m) { widget(m)["render"] = Json::array({"text", "value"}); }, 12},
    {"kind number", [](Json& m) { render(m)["kind"] = 1; }, 12},
    {"kind true", [](Json& m) { render(m)["kind"] = true; }, 12},
    {"kind null", [](Json& m) { render(m)["kind"] = nullptr; }, 12},
    {"kind checked before valueKey",
     [](Json& m) { render(m)["kind"] = "chart"; render(m)["valueKey"] = "Bad"; }, 12},
    {"material widget passes", make_material, 0},
    {"material widget without materialKind, bad valueKey",
     [](Json& m) {
         // Starts from a material widget that passes, then breaks two rules: the missing
         // materialKind is 13 and the capital in valueKey is 14. Expecting 13 shows that the
         // material function is checked first.
         make_material(m);
         defaults(m).erase("materialKind");
         render(m)["valueKey"] = "Bad";
     }, 13},
    {"unknown materialKind", [](Json& m) { make_material(m); defaults(m)["materialKind"] = "gauge"; }, 13},
    {"materialKind number", [](Json& m) { make_material(m); defaults(m)["materialKind"] = 1; }, 13},
    {"materialKind false", [](Json& m) { make_material(m); defaults(m)["materialKind"] = false; }, 13},
    {"materialKind null", [](Json& m) { make_material(m); defaults(m)["materialKind"] = nullptr; }, 13},
    {"materialKind ignored for other kinds", [](Json& m) { defaults(m)["materialKind"] = "gauge"; }, 0},
    {"valueKey capital", [](Json& m) { render(m)["valueKey"] = "Value"; }, 14},
    {"valueKey number", [](Json& m) { render(m)["valueKey"] = 5; }, 14},
    {"valueKey not in defaults", [](Json& m) { render(m)["valueKey"] = "missing"; }, 15},
    {"valueKey default true passes", [](Json& m) { defaults(m)["value"] = true; }, 0},
    {"valueKey default number passes", [](Json& m) { defaults(m)["value"] = 2.5; }, 0},
    {"valueKey default null", [](Json& m) { defaults(m)["value"] = nullptr; }, 15},
    {"valueKey default array", [](Json& m) { defaults(m)["value"] = Json::array(); }, 15},
    {"valueKey default object", [](Json& m) { defaults(m)["value"] = Json::object(); }, 15},
    {"no groups", [](Json& m) { widget(m)["propertyGroups"] = Json::array(); }, 16},
    {"41 groups", [](Json& m) { widget(m)["propertyGroups"] = repeated(group(m), 41); }, 16},
    {"groups object", [](Json& m) { widget(m)["propertyGroups"] = Json::object(); }, 16},
    // Property groups.
    {"group is a text", [](Json& m) { group(m) = "Inhalt"; }, 17},
    {"group with extra member", [](Json& m) { group(m)["icon"] = "icons/a.svg"; }, 17},
    {"group without label", [](Json& m) { group(m).erase("label"); }, 17},
    {"group label of spaces", [](Json& m) { group(m)["label"] = "  "; }, 17},
    {"group label number", [](Json& m) { group(m)["label"] = 1; }, 17},
    {"group Generell", [](Json& m) { group(m)["label"] = "Generell"; }, 18},
    {"group Sichtbarkeit", [](Json& m) { group(m)["label"] = "Sichtbarkeit"; }, 18},
    {"group generell passes", [](Json& m) { group(m)["label"] = "generell"; }, 0},
    {"group Generell with space passes", [](Json& m) { group(m)["label"] = "Generell "; }, 0},
    {"group without fields", [](Json& m) { group(m)["fields"] = Json::array(); }, 18},
    {"group fields object", [](Json& m) { group(m)["fields"] = Json::object(); }, 18},
    {"group with 31 fields", [](Json& m) { group(m)["fields"] = repeated(field(m, 0), 31); }, 18},
    {"second group is checked",
     [](Json& m) {
         // A copy, not a reference, since the push_back below grows the array that holds the
         // group. Its fields repeat the keys of the first group, which would be rule 20, but the
         // reserved label is found before the fields are looked at.
         Json second = group(m);
         second["label"] = "Generell";
         widget(m)["propertyGroups"].push_back(second);
     }, 18},
    // Fields.
    {"field is a text", [](Json& m) { field(m, 1) = "color"; }, 19},
    {"field without type", [](Json& m) { field(m, 1).erase("type"); }, 19},
    {"field with default member", [](Json& m) { field(m, 1)["default"] = "#000000"; }, 19},
    {"field key capital", [](Json& m) { field(m, 1)["key"] = "Color"; }, 20},
    {"field key number", [](Json& m) { field(m, 1)["key"] = 1; }, 20},
    {"field key without default", [](Json& m) { field(m, 1)["key"] = "shade"; }, 20},
    {"field key twice in a group", [](Json& m) { field(m, 1)["key"] = "value"; }, 20},
    {"field key in two groups",
     [](Json& m) {
         // The label is neither empty nor reserved, so the group passes rules 17 and 18. Its only
         // field repeats the key "value" from the first group, which shows that keys are collected
         // over all groups of a widget.
         Json second = Json::object({{"label", "Mehr"}, {"fields", Json::array({field(m, 0)})}});
         widget(m)["propertyGroups"].push_back(second);
     }, 20},
    {"field label of spaces", [](Json& m) { field(m, 1)["label"] = "  "; }, 20},
    {"field key checked before type", [](Json& m) { field(m, 1)["key"] = "shade"; field(m, 1)["type"] = Json::array(); }, 20},
    {"field type date", [](Json& m) { field(m, 1)["type"] = "date"; }, 21},
    {"field type Text", [](Json& m) { field(m, 0)["type"] = "Text"; }, 21},
    {"field type number value", [](Json& m) { field(m, 1)["type"] = 1; }, 21},
    {"field type true", [](Json& m) { field(m, 1)["type"] = true; }, 21},
    {"field type null", [](Json& m) { field(m, 1)["type"] = nullptr; }, 21},
    {"checkbox default 0", [](Json& m) { defaults(m)["enabled"] = 0; }, 22},
    {"checkbox default text false", [](Json& m) { defaults(m)["enabled"] = "false"; }, 22},
    {"checkbox default null", [](Json& m) { defaults(m)["enabled"] = nullptr; }, 22},
    {"select default b passes", [](Json& m) { defaults(m)["mode"] = "b"; }, 0},
    {"select default with space", [](Json& m) { defaults(m)["mode"] = " a"; }, 23},
    {"select default not an option", [](Json& m) { defaults(m)["mode"] = "c"; }, 23},
    {"select number default, text option",
     [](Json& m) { defaults(m)["mode"] = 1; field(m, 3)["options"] = Json::array({"1"}); }, 23},
    {"select true default", [](Json& m) { defaults(m)["mode"] = true; }, 23},
    {"select without options", [](Json& m) { field(m, 3).erase("options"); }, 23},
    {"select with empty options", [](Json& m) { field(m, 3)["options"] = Json::array(); }, 23},
    {"select options object", [](Json& m) { field(m, 3)["options"] = Json::object({{"a", "a"}}); }, 23},
    {"select with 50 options passes", [](Json& m) { field(m, 3)["options"] = repeated("a", 50); }, 0},
    {"select with 51 options", [](Json& m) { field(m, 3)["options"] = repeated("a", 51); }, 23},
    {"select option of spaces", [](Json& m) { field(m, 3)["options"].push_back("   "); }, 23},
    {"select number option", [](Json& m) { field(m, 3)["options"].push_back(1); }, 23},
    {"select with min", [](Json& m) { field(m, 3)["min"] = 0; }, 27},
    {"checkbox with options", [](Json& m) { field(m, 2)["options"] = Json::array({"a"}); }, 24},
    {"text with options", [](Json& m) { field(m, 0)["options"] = Json::array({"12:00"}); }, 24},
    {"range with options", [](Json& m) { field(m, 4)["options"] = Json::array({"5"}); }, 24},
    {"range default true", [](Json& m) { defaults(m)["size"] = true; }, 25},
    {"number default text", [](Json& m) { defaults(m)["count"] = "3"; }, 25},
    {"number default null", [](Json& m) { defaults(m)["count"] = nullptr; }, 25},
    {"range default 5.5 passes", [](Json& m) { defaults(m)["size"] = 5.5; }, 0},
    {"range min text", [](Json& m) { field(m, 4)["min"] = "0"; }, 26},
    {"range max true", [](Json& m) { field(m, 4)["max"] = true; }, 26},
    {"number step null", [](Json& m) { field(m, 5)["step"] = nullptr; }, 26},
    {"range min above max passes", [](Json& m) { field(m, 4)["min"] = 10; field(m, 4)["max"] = 0; }, 0},
    {"range without bounds passes",
     [](Json& m) { field(m, 4).erase("min"); field(m, 4).erase("max"); field(m, 4).erase("step"); }, 0},
    {"text with step", [](Json& m) { field(m, 0)["step"] = 1; }, 27},
    {"color with min", [](Json& m) { field(m, 1)["min"] = 0; }, 27},
    {"checkbox with max", [](Json& m) { field(m, 2)["max"] = 1; }, 27},
    // After the groups.
    {"unedited defaults member passes", [](Json& m) { defaults(m)["spare"] = nullptr; }, 0},
    {"valueKey edited by no field",
     [](Json& m) {
         // "label" is a well-formed key and gets a text default below, so rules 14 and 15 pass.
         // Only after all groups are read is it known that no field edits it, hence 28.
         render(m)["valueKey"] = "label";
         defaults(m)["label"] = "x";
     }, 28},
    {"defaults member Bad-Key", [](Json& m) { defaults(m)["Bad-Key"] = "x"; }, 29},
    {"array default of a text field",
     [](Json& m) {
         // An array is present as a default, which is all that the key check of rule 20 asks for.
         defaults(m)["list"] = Json::array({1, 2});
         // A text field makes no demand on the type of its default, so the array gets through the
         // field rules and is caught by the final pass over the defaults.
         group(m)["fields"].push_back(Json::object({{"key", "list"}, {"type", "text"}, {"label", "Liste"}}));
     }, 29},
    {"object default edited by no field", [](Json& m) { defaults(m)["spare"] = Json::object(); }, 29},
    {"bad defaults reported after the groups",
     [](Json& m) {
         // The bad member breaks rule 29 and the reserved group label rule 18; the defaults are
         // examined as a whole only after the groups, so 18 is reported.
         defaults(m)["Bad-Key"] = "x";
         group(m)["label"] = "Generell";
     }, 18},
    {"widget 1 breaks defaults, widget 2 its shape",
     [](Json& m) {
         // Each widget is validated to its last rule before the next is touched. The first fails
         // at 29, so the text in second place, which would be rule 8, is not reported.
         defaults(m)["Bad-Key"] = "x";
         m["widgets"].push_back("not a widget");
     }, 29},
};

// Runs the whole table even after failures, because EXPECT_EQ does not stop the test; the case
// name is added to each message.
TEST(ValidateManifest, RulesInOrder) {
    for (const auto& c : CASES) {
        Json m = base_manifest();
        c.mutate(m);
        // MESSAGE[0] is a null pointer and must not be turned into a std::string, so step 0 is
        // mapped to the empty text here.
        const std::string expected = c.step == 0 ? "" : MESSAGE[c.step];
        EXPECT_EQ(outcome([&] { validate_manifest(m); }), expected) << c.name;
        // The readers judge the decoded text; it must come to the same verdict.
        const contract::json::Document document = contract::json::Document::parse(m.dump());
        // This applies to the rejected manifests too, including null and the array, since dump()
        // writes any of them as JSON text.
        EXPECT_EQ(outcome([&] { validate_manifest(document.root()); }), expected) << c.name << " (decoded)";
    }
}

// A repeated member is judged by its last value, which stands at the place of the first.
TEST(ValidateManifest, RepeatedMembersCountWithTheirLastValue) {
    // The duplicates are spliced into the text, because assigning a member of a Json object twice
    // would leave just one.
    const std::string text = base_manifest().dump();
    // substr(1) drops the opening brace, giving {"id":5,"id":"demo.widgets",... when the ID leads
    // the dump. The valid ID comes later and counts, so the manifest passes.
    const std::string id_first = "{\"id\":5," + text.substr(1);
    // Drops the closing brace and appends the number as the last member. Now 5 is the ID that
    // counts, which is rule 4.
    const std::string id_last = text.substr(0, text.size() - 1) + ",\"id\":5}";
    EXPECT_EQ(outcome([&] { validate_manifest(contract::json::Document::parse(id_first).root()); }), "");
    EXPECT_EQ(outcome([&] { validate_manifest(contract::json::Document::parse(id_last).root()); }), MESSAGE[4]);
    // A field's key repeated inside the field is one key, not a second field.
    std::string field_text = base_manifest().dump();
    // The quote in front keeps the search from stopping at "valueKey", which also ends in the
    // letters Key but has no quote before them.
    const std::string key = "\"key\":";
    // Turns the first field into {"key":"nothing","key":"value",...}. No default is called
    // "nothing", so judging the first value would give rule 20; passing shows that the last one is
    // used and that "value" is not counted twice.
    field_text.insert(field_text.find(key), "\"key\":\"nothing\",");
    EXPECT_EQ(outcome([&] { validate_manifest(contract::json::Document::parse(field_text).root()); }), "");
}

// Guards the table itself: a rule without a rejecting case fails here with its number. Slot 0
// collects the passing cases and is not checked. A new rule needs a larger array and a higher loop
// bound as well as its entry in MESSAGE.
TEST(ValidateManifest, EveryRuleHasACase) {
    bool covered[30] = {};
    for (const auto& c : CASES) covered[c.step] = true;
    for (int step = 1; step <= 29; ++step) EXPECT_TRUE(covered[step]) << "step " << step;
}

// An array or object meeting a set-of-texts test is a shape failure, not a rejection.
TEST(ValidateManifest, ShapeErrorAtTheFourMembershipTests) {
    // Four places, each tried with an array and an object. Other wrong types at the same places
    // are ordinary rejections in CASES: apiVersion true is 3, a null kind 12, materialKind false
    // 13 and a numeric field type 21.
    const std::pair<const char*, std::function<void(Json&)>> cases[] = {
        {"apiVersion array", [](Json& m) { m["apiVersion"] = Json::array({"0.1"}); }},
        {"apiVersion object", [](Json& m) { m["apiVersion"] = Json::object(); }},
        {"render kind array", [](Json& m) { render(m)["kind"] = Json::array({"text"}); }},
        {"render kind object", [](Json& m) { render(m)["kind"] = Json::object(); }},
        {"materialKind array",
         [](Json& m) {
             // The materialKind is looked at only for material widgets; under the base kind "text"
             // the array would reach the check of the defaults instead of raising ShapeError.
             make_material(m);
             defaults(m)["materialKind"] = Json::array();
         }},
        {"materialKind object",
         [](Json& m) {
             make_material(m);
             defaults(m)["materialKind"] = Json::object();
         }},
        {"field type array", [](Json& m) { field(m, 1)["type"] = Json::array({"color"}); }},
        {"field type object", [](Json& m) { field(m, 1)["type"] = Json::object(); }},
    };
    for (const auto& [name, mutate] : cases) {
        Json m = base_manifest();
        mutate(m);
        // The type matters here, since a normal rejection message would also be an exception to a
        // looser check.
        EXPECT_THROW(validate_manifest(m), contract::errors::ShapeError) << name;
    }
}

// The validator hands back its argument, so callers get the same object and not a tidied copy.
TEST(ValidateManifest, ValidManifestIsReturnedUnchanged) {
    Json m = base_manifest();
    // The outer spaces are accepted by the name rule but must still be there afterwards.
    m["name"] = "  Demo  ";
    m["icon"] = "icons/logo.svg";
    defaults(m)["spare"] = 1.50;
    // Copied before the call, so that a change made in place would show up.
    const Json before = m;
    const Json& result = validate_manifest(m);
    // Compares addresses: an equal copy would fail.
    EXPECT_EQ(&result, &m);
    EXPECT_EQ(m, before);
    // Equality alone treats 1 and 1.0 as the same number, while their dumps differ, so the text is
    // compared too.
    EXPECT_EQ(m.dump(), before.dump());
}

}  // namespace
