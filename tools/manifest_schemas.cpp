// Writes the JSON Schemas (draft 2020-12) of the widget and the tool manifest from the contract's
// own tables, for editors that check manifest.json while an author types. The schemas in schemas/
// are this program's output; a test holds them to it.
// Usage: manifest_schemas FOLDER [REFERENCE.md]
//   writes widget-manifest.schema.json and tool-manifest.schema.json into FOLDER, and the authors'
//   reference in German (docs/manifest.md) from the same tables.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "contract/tool_packages.h"
#include "contract/widget_packages.h"

namespace {

using Json = nlohmann::ordered_json;
namespace wp = contract::widget_packages;
namespace tp = contract::tool_packages;

// The contract's white space: general category Zs, or bidirectional class WS, B or S.
const std::string WS =
    "[\\t-\\r\\u001c-\\u001f \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
const std::string NOT_WS =
    "[^\\t-\\r\\u001c-\\u001f \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";

// The short-text rule: 1 to `limit` characters once the white space at both ends is removed.
Json short_text(int limit, const std::string& description) {
    // A maxLength would also count the white space at the ends, so the pattern does the counting.
    // For a limit of 120 it takes one non-space character, then optionally up to 118 of any kind
    // and a closing non-space one: 1 + 118 + 1 = 120. Without the optional part a single character
    // passes; an empty or blank text fails for lack of the first. `limit` must be at least 2.
    return {{"type", "string"},
            {"description", description + " (1 bis " + std::to_string(limit) + " Zeichen ohne Leerraum an den Enden)"},
            {"pattern",
             "^" + WS + "*" + NOT_WS + "(?:[\\s\\S]{0," + std::to_string(limit - 2) + "}" + NOT_WS + ")?" + WS + "*$"}};
}

// Takes the regex text from the contract's pattern, so a change there reaches the schemas with the
// next run.
Json pattern(const contract::text::Pattern& p) { return {{"type", "string"}, {"pattern", std::string(p.source)}}; }

template <typename Table>
Json texts(const Table& table) {
    // Started as an array so that an empty table gives [] and not null.
    Json out = Json::array();
    for (std::string_view t : table) out.push_back(std::string(t));
    return out;
}

Json icon(const std::string& what) {
    // The pattern only checks the path as text; whether the file exists and is an image is outside
    // the schema.
    Json j = pattern(wp::ICON_PATH);
    j["description"] = what + ": eine SVG- oder PNG-Datei unter icons/";
    return j;
}

Json package_id() {
    Json j = pattern(wp::PACKAGE_ID);
    // The limit stands beside the pattern as its own keyword. `reference` repeats the 80 in words,
    // so the two change together.
    j["maxLength"] = 80;
    j["description"] = "Paket-ID, zwei oder mehr Teile aus Kleinbuchstaben, Ziffern und -, durch Punkte getrennt";
    return j;
}

Json version() {
    Json j = pattern(wp::VERSION);
    j["description"] = "Version aus drei Zahlen, z. B. 1.0.0";
    return j;
}

// "{package id}/{slug}"; that the part before "/" is the package's own id is a rule across members.
Json namespaced(const std::string& description) {
    // "anna.uhren/uhr" matches: "anna", one round of the dotted group for ".uhren", then "/uhr".
    // "anna/uhr" doesn't, as the group must occur at least once. The expression is spelled out
    // here, so a new form of package id or slug in the contract doesn't reach it by itself.
    return {{"type", "string"},
            {"description", description},
            {"pattern", "^[a-z][a-z0-9-]*(?:\\.[a-z][a-z0-9-]*)+/[a-z][a-z0-9-]*$"}};
}

Json field() {
    const Json number = {{"type", "number"}};
    // In these brace lists the JSON library makes an object when every element is a pair led by a
    // string, and an array otherwise. So {"key", "type", "label"} becomes an array, and the pairs
    // around it become members; one brace level more or less changes the kind of value.
    Json f = {{"type", "object"},
              {"required", {"key", "type", "label"}},
              {"additionalProperties", false},
              {"properties",
               {{"key", pattern(wp::KEY)},
                {"type", {{"enum", texts(wp::FIELD_TYPES)}}},
                {"label", short_text(120, "Beschriftung des Felds")},
                {"options",
                 {{"type", "array"}, {"minItems", 1}, {"maxItems", 50}, {"items", short_text(120, "Auswahlwert")}}},
                {"min", number},
                {"max", number},
                {"step", number}}}};
    // A schema object holds only one if/then/else, so the two conditions sit side by side in
    // allOf. The first requires `options` for "select" and forbids it for other types. The second
    // lets "range" and "number" pass with or without limits and forbids `min`, `max` and `step`
    // elsewhere: a "checkbox" with a `step` meets the third anyOf branch, so the `not` fails. A
    // missing `type` satisfies both ifs, but the outer `required` has already rejected that field.
    f["allOf"] = Json::array(
        {{{"if", {{"properties", {{"type", {{"const", "select"}}}}}}},
          {"then", {{"required", {"options"}}}},
          {"else", {{"not", {{"required", {"options"}}}}}}},
         {{"if", {{"properties", {{"type", {{"enum", {"range", "number"}}}}}}}},
          {"else",
           {{"not", {{"anyOf", {{{"required", {"min"}}}, {{"required", {"max"}}}, {{"required", {"step"}}}}}}}}}}});
    return f;
}

Json widget() {
    // Keys are free as long as they match the contract's key pattern; values are single values, so
    // nested objects and arrays are rejected.
    Json defaults = {{"type", "object"},
                     {"propertyNames", pattern(wp::KEY)},
                     {"additionalProperties", {{"type", {"string", "number", "boolean", "null"}}}}};
    // The `not` turns away a group whose label is one of the reserved names. The limits of 30
    // fields here, and of 50 options and 40 groups in the neighbouring schemas, are repeated as
    // prose in `reference`.
    Json group = {{"type", "object"},
                  {"required", {"label", "fields"}},
                  {"additionalProperties", false},
                  {"properties",
                   {{"label", short_text(120, "Name der Eigenschaftsgruppe")},
                    {"fields", {{"type", "array"}, {"minItems", 1}, {"maxItems", 30}, {"items", field()}}}}},
                  {"not", {{"properties", {{"label", {{"enum", texts(wp::RESERVED_GROUPS)}}}}}}}};
    // Lists the kinds of version 0.2. `widget_schema` adds the 0.1 list as a further condition,
    // and since a condition can only narrow, the fuller list has to stand here.
    Json render = {{"type", "object"},
                   {"required", {"kind", "valueKey"}},
                   {"additionalProperties", false},
                   {"properties", {{"kind", {{"enum", texts(wp::RENDER_KINDS_0_2)}}}, {"valueKey", pattern(wp::KEY)}}}};
    Json w = {{"type", "object"},
              {"required", {"type", "label", "render", "defaults", "propertyGroups"}},
              {"additionalProperties", false},
              {"properties",
               {{"type", namespaced("Widget-Typ: Paket-ID, /, Kurzname")},
                {"label", short_text(120, "Name des Widgets")},
                {"icon", icon("Bild des Widgets")},
                {"render", render},
                {"defaults", defaults},
                {"propertyGroups", {{"type", "array"}, {"minItems", 1}, {"maxItems", 40}, {"items", group}}}}}};
    // A material widget names its function among the contract's material kinds.
    w["if"] = {{"properties", {{"render", {{"properties", {{"kind", {{"const", "material-widget"}}}}}}}}}};
    // Applies on top of the `defaults` schema above and doesn't replace it, so the key and value
    // rules still hold. Other kinds have no else branch and may leave `materialKind` out.
    w["then"] = {{"properties",
                  {{"defaults",
                    {{"required", {"materialKind"}},
                     {"properties", {{"materialKind", {{"enum", texts(wp::MATERIAL_KINDS)}}}}}}}}}};
    return w;
}

Json minimal_widget() {
    // Printed as the example in `reference`, so it also has to keep the rules that span members:
    // the type starts with the package id, and `valueKey` names "text", which is both a default
    // value and the key of a field. Malformed JSON here would throw when the program runs.
    return Json::parse(R"({"id": "anna.uhren", "name": "Uhren", "format": "tavolin-widget-package", "license": "MIT",
        "version": "1.0.0", "apiVersion": "0.1", "widgets": [{"type": "anna.uhren/uhr", "label": "Uhr",
        "render": {"kind": "text", "valueKey": "text"}, "defaults": {"text": "12:00"},
        "propertyGroups": [{"label": "Inhalt", "fields": [{"key": "text", "type": "text", "label": "Text"}]}]}]})");
}

Json minimal_tool() {
    // Shows the kind with capabilities, not the colour picker, so its two entries must stay equal
    // to the contract's list, order included.
    return Json::parse(R"({"format": "tavolin-tool-package", "apiVersion": "0.1", "id": "anna.werkzeug",
        "name": "Werkzeug", "version": "1.0.0", "license": "MIT", "tools": [{"id": "anna.werkzeug/hintergrund",
        "definitionVersion": "0.1", "label": "Hintergrund", "description": "Setzt die Hintergrundfarbe der Seite.",
        "context": "page", "capabilities": ["project.read", "project.write"],
        "action": {"kind": "set-page-background", "defaultColor": "#224466"}}]})");
}

Json widget_schema() {
    // The ordered JSON type writes members in the order they are assigned, so moving these lines
    // changes the generated file.
    Json s;
    s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    s["$id"] = "https://tavolin.example/schemas/widget-manifest.schema.json";
    s["title"] = "Manifest eines Widget-Pakets (.wg)";
    s["description"] =
        "Die Form von manifest.json eines Widget-Pakets. Was ein Schema nicht ausdrücken kann, prüft erst der "
        "Packer: der Widget-Typ beginnt mit der eigenen Paket-ID und ist im Paket eindeutig; der valueKey ist ein "
        "Standardwert mit Text oder Zahl und der Schlüssel eines Felds; jeder Feldschlüssel ist ein Standardwert und "
        "im Widget eindeutig; eine Checkbox hat true oder false, ein Select einen seiner Auswahlwerte, range und "
        "number eine Zahl als Standardwert; die Bilder liegen im Paket unter icons/ und sind gültige SVG- oder "
        "PNG-Dateien. Leerraum an den Enden eines Texts zählt nicht mit; Muster gelten für den ganzen Text, und \\d "
        "steht im Paket für jede Dezimalziffer.";
    s["type"] = "object";
    // `icon` is left out here but listed in the properties below, which makes it optional and
    // still allowed under `additionalProperties`.
    s["required"] = {"id", "name", "format", "license", "version", "widgets", "apiVersion"};
    s["additionalProperties"] = false;
    s["properties"] = {{"id", package_id()},
                       {"name", short_text(120, "Name des Pakets")},
                       {"format", {{"const", "tavolin-widget-package"}}},
                       {"license", short_text(120, "Lizenz, z. B. MIT")},
                       {"version", version()},
                       {"apiVersion", {{"enum", {std::string(wp::API_VERSION), "0.2"}}}},
                       {"icon", icon("Bild des Pakets")},
                       {"widgets", {{"type", "array"}, {"minItems", 1}, {"maxItems", 64}, {"items", widget()}}}};
    // Version 0.1 knows only the text display.
    s["if"] = {{"properties", {{"apiVersion", {{"const", std::string(wp::API_VERSION)}}}}}};
    // The condition reaches into each widget and restricts `render.kind` once more; a kind must
    // then be in both lists. With "0.2" the if fails, there is no else, and the list from `widget`
    // stands alone.
    s["then"] = {{"properties",
                  {{"widgets",
                    {{"items",
                      {{"properties",
                        {{"render", {{"properties", {{"kind", {{"enum", texts(wp::RENDER_KINDS_0_1)}}}}}}}}}}}}}}}};
    return s;
}

Json tool_schema() {
    // The colour pattern comes from the tool contract, while id, version and icon rules are shared
    // with the widget schema.
    Json color = pattern(tp::COLOR);
    color["description"] = "Farbe als # und sechs Hexadezimalziffern";
    Json action = {
        {"type", "object"},
        {"required", {"kind", "defaultColor"}},
        {"additionalProperties", false},
        {"properties", {{"kind", {{"enum", {"color-picker", "set-page-background"}}}}, {"defaultColor", color}}}};
    // `capabilities` is only an array at this point; what it may hold depends on the action's kind
    // and is set by the condition below.
    Json tool = {{"type", "object"},
                 {"required", {"id", "definitionVersion", "label", "description", "context", "capabilities", "action"}},
                 {"additionalProperties", false},
                 {"properties",
                  {{"id", namespaced("Tool-ID: Paket-ID, /, Kurzname")},
                   {"definitionVersion", {{"const", "0.1"}}},
                   {"label", short_text(240, "Name des Tools")},
                   {"description", short_text(240, "Beschreibung des Tools")},
                   {"context", {{"const", "page"}}},
                   {"capabilities", {{"type", "array"}}},
                   {"action", action},
                   {"icon", icon("Bild des Tools")}}}};
    // A colour picker declares no capabilities, every other tool exactly the contract's two.
    tool["if"] = {{"properties", {{"action", {{"properties", {{"kind", {{"const", "color-picker"}}}}}}}}}};
    // At most 0 items leaves just the empty array. The member itself stays required, so a colour
    // picker still has to write [].
    tool["then"] = {{"properties", {{"capabilities", {{"maxItems", 0}}}}}};
    // `const` compares the whole array, so the names must be complete and in the table's order;
    // the same names swapped are rejected.
    tool["else"] = {{"properties", {{"capabilities", {{"const", texts(tp::CAPABILITIES)}}}}}};
    Json s;
    s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    s["$id"] = "https://tavolin.example/schemas/tool-manifest.schema.json";
    s["title"] = "Manifest eines Tool-Pakets (.tp)";
    s["description"] =
        "Die Form von manifest.json eines Tool-Pakets. Was ein Schema nicht ausdrücken kann, prüft erst der Packer: "
        "die Tool-ID beginnt mit der eigenen Paket-ID; die Bilder liegen im Paket unter icons/ und sind gültige SVG- "
        "oder PNG-Dateien. Leerraum an den Enden eines Texts zählt nicht mit; Muster gelten für den ganzen Text, und "
        "\\d steht im Paket für jede Dezimalziffer.";
    s["type"] = "object";
    s["required"] = {"format", "apiVersion", "id", "name", "version", "license", "tools"};
    s["additionalProperties"] = false;
    // `tools` is an array although exactly one tool is allowed: both bounds are 1, so an empty
    // list fails as well as two tools.
    s["properties"] = {{"format", {{"const", "tavolin-tool-package"}}},
                       {"apiVersion", {{"const", "0.1"}}},
                       {"id", package_id()},
                       {"name", short_text(120, "Name des Pakets")},
                       {"version", version()},
                       {"license", short_text(120, "Lizenz, z. B. MIT")},
                       {"icon", icon("Bild des Pakets")},
                       {"tools", {{"type", "array"}, {"minItems", 1}, {"maxItems", 1}, {"items", tool}}}};
    return s;
}

std::string list(const std::string_view* begin, const std::string_view* end) {
    std::string out;
    // The separator goes before each item but the first, so two names give "`a`, `b`" and an empty
    // range gives an empty string.
    for (auto it = begin; it != end; ++it) out += (out.empty() ? "" : ", ") + ("`" + std::string(*it) + "`");
    return out;
}
// Works for tables that keep their string views in one contiguous block, as it passes on plain
// pointers.
template <typename Table>
std::string list(const Table& table) {
    return list(table.data(), table.data() + table.size());
}

// A pattern in a table cell of the reference, whose "|" would end the cell.
std::string cell(std::string_view pattern_text) {
    std::string out;
    // "a|b" becomes "a\|b"; other characters, backslashes included, stay as they are.
    for (const char c : pattern_text) {
        if (c == '|') out += "\\";
        out += c;
    }
    return out;
}

std::string reference() {
    // Within this function the name means this text and hides the schema helper `short_text`. Its
    // limits are written out, so they must follow the 120 passed to the helper.
    const std::string short_text = "Kurztext (1 bis 120 Zeichen ohne Leerraum an den Enden)";
    std::string md;
    md += "# Das Manifest eines Pakets\n\n";
    md +=
        "Diese Seite wird mit den JSON-Schemas in `schemas/` aus den Tabellen des Paketvertrags erzeugt "
        "(`manifest_schemas`); ein Test hält beide daran.\n\n";
    md +=
        "Jedes Paket hat genau eine Datei `manifest.json`: ein JSON-Objekt in UTF-8, ohne Byte-Order-Mark, "
        "höchstens 200 KB groß. Ein Mitglied, das die Tabellen nicht nennen, ist nicht erlaubt. Texte werden ohne "
        "den Leerraum an ihren Enden gemessen; Muster gelten für den ganzen Text.\n\n";
    md += "## Muster\n\n";
    // The separator row has to match the header's number of cells for Markdown to see a table.
    // Rows end in one line break and the last in two, since a blank line ends the table.
    md += "| Name | Muster | in Worten |\n|---|---|---|\n";
    // Patterns from the contract go through `cell` because they stand in a table row here, though
    // not in the schemas.
    md += "| Paket-ID | `" + cell(wp::PACKAGE_ID.source) +
          "` | zwei oder mehr Teile, durch Punkte getrennt; "
          "jeder beginnt mit einem Kleinbuchstaben, dann Kleinbuchstaben, Ziffern und -; höchstens 80 Zeichen |\n";
    md += "| Kurzname | `" + cell(wp::SLUG.source) + "` | ein solcher Teil, etwa nach dem / eines Widget-Typs |\n";
    md += "| Version | `" + cell(wp::VERSION.source) + "` | drei Zahlen mit Punkten, z. B. 1.0.0 |\n";
    md += "| Schlüssel | `" + cell(wp::KEY.source) +
          "` | ein Kleinbuchstabe, dann Buchstaben und Ziffern "
          "(kein - und kein _) |\n";
    md += "| Bild | `" + cell(wp::ICON_PATH.source) + "` | eine SVG- oder PNG-Datei direkt unter icons/ |\n";
    md += "| Farbe | `" + cell(tp::COLOR.source) + "` | # und sechs Hexadezimalziffern |\n\n";
    // These size limits appear in prose only; no schema written by this program checks them.
    md +=
        "Ein Bild ist eine SVG-Datei aus reiner Geometrie oder eine geprüfte PNG-Datei, höchstens 50 KB groß; "
        "jedes Bild im Ordner icons/ muss im Manifest genannt sein. Ein ganzes Paket ist höchstens 2 MB groß.\n\n";
    md += "## Widget-Paket (.wg)\n\n";
    md += "| Mitglied | Pflicht | Wert |\n|---|---|---|\n";
    md += "| `id` | ja | Paket-ID |\n";
    md += "| `name` | ja | " + short_text + " |\n";
    md += "| `format` | ja | `tavolin-widget-package` |\n";
    md += "| `license` | ja | " + short_text + ", z. B. MIT |\n";
    md += "| `version` | ja | Version |\n";
    // The first version comes from the contract, the second is a literal, just as in the enum of
    // `widget_schema`.
    md += "| `apiVersion` | ja | `" + std::string(wp::API_VERSION) + "` oder `0.2` |\n";
    md += "| `icon` | nein | Bild des Pakets |\n";
    md += "| `widgets` | ja | 1 bis 64 Widgets |\n\n";
    md += "Ein Widget:\n\n| Mitglied | Pflicht | Wert |\n|---|---|---|\n";
    md += "| `type` | ja | Paket-ID, /, Kurzname; im Paket eindeutig |\n";
    md += "| `label` | ja | " + short_text + " |\n";
    md += "| `icon` | nein | Bild des Widgets |\n";
    md += "| `render` | ja | genau `kind` (Darstellung) und `valueKey` (Schlüssel des angezeigten Werts) |\n";
    md += "| `defaults` | ja | Standardwerte: Schlüssel mit Text, Zahl, true/false oder null |\n";
    md += "| `propertyGroups` | ja | 1 bis 40 Eigenschaftsgruppen |\n\n";
    // The kinds come from the same two tables as the schema's enums, so the lists can't drift
    // apart; the numeric limits in this text have no such link.
    md += "Darstellungen (`render.kind`) mit `apiVersion` " + std::string(wp::API_VERSION) + ": " +
          list(wp::RENDER_KINDS_0_1) + "; mit 0.2: " + list(wp::RENDER_KINDS_0_2) + ".\n\n";
    md +=
        "Ein `material-widget` nennt seine Funktion in `defaults.materialKind`: " + list(wp::MATERIAL_KINDS) + ".\n\n";
    md += "Der `valueKey` ist ein Standardwert mit Text oder Zahl und der Schlüssel eines Felds.\n\n";
    md += "Eine Eigenschaftsgruppe hat genau `label` (" + short_text + ", nicht " + list(wp::RESERVED_GROUPS) +
          ") und `fields` (1 bis 30 Felder).\n\n";
    md += "Ein Feld:\n\n| Mitglied | Pflicht | Wert |\n|---|---|---|\n";
    md += "| `key` | ja | Schlüssel; ein Standardwert des Widgets; im Widget nur einmal |\n";
    md += "| `type` | ja | " + list(wp::FIELD_TYPES) + " |\n";
    md += "| `label` | ja | " + short_text + " |\n";
    // States in words the first condition of `field`. That the default is one of the options spans
    // two members and is left to the prose.
    md += "| `options` | nur bei `select`, dort Pflicht | 1 bis 50 Kurztexte; der Standardwert ist einer davon |\n";
    md += "| `min`, `max`, `step` | nur bei `range` und `number` | Zahlen |\n\n";
    md += "Eine `checkbox` hat true oder false als Standardwert, `range` und `number` eine Zahl.\n\n";
    // The example is parsed and printed again, so its layout comes from `dump` with an indent of 2
    // and not from the line breaks in the source.
    md += "Das kleinste gültige Widget-Paket:\n\n```json\n" + minimal_widget().dump(2) + "\n```\n\n";
    md += "## Tool-Paket (.tp)\n\n";
    md += "| Mitglied | Pflicht | Wert |\n|---|---|---|\n";
    md += "| `format` | ja | `tavolin-tool-package` |\n";
    md += "| `apiVersion` | ja | `0.1` |\n";
    md += "| `id` | ja | Paket-ID |\n";
    md += "| `name` | ja | " + short_text + " |\n";
    md += "| `version` | ja | Version |\n";
    md += "| `license` | ja | " + short_text + " |\n";
    md += "| `icon` | nein | Bild des Pakets |\n";
    md += "| `tools` | ja | genau ein Tool |\n\n";
    md += "Das Tool:\n\n| Mitglied | Pflicht | Wert |\n|---|---|---|\n";
    md += "| `id` | ja | Paket-ID, /, Kurzname |\n";
    md += "| `definitionVersion` | ja | `0.1` |\n";
    md += "| `label` | ja | Kurztext bis 240 Zeichen |\n";
    md += "| `description` | ja | Kurztext bis 240 Zeichen |\n";
    md += "| `context` | ja | `page` |\n";
    // Mirrors the then and else branches of `tool_schema`; the names are taken from the same
    // table.
    md += "| `capabilities` | ja | leer für einen Farbwähler, sonst genau " + list(tp::CAPABILITIES) + " |\n";
    md += "| `action` | ja | genau `kind` (`color-picker` oder `set-page-background`) und `defaultColor` (Farbe) |\n";
    md += "| `icon` | nein | Bild des Tools |\n\n";
    md += "Das kleinste gültige Tool-Paket:\n\n```json\n" + minimal_tool().dump(2) + "\n```\n";
    return md;
}

bool write(const std::filesystem::path& file, const Json& schema) {
    // Binary mode keeps "\n" as it is on Windows, so the output has the same bytes on each
    // platform and can be compared with the stored schemas.
    std::ofstream out(file, std::ios::binary);
    out << schema.dump(2) << "\n";
    // A file that couldn't be opened leaves the stream failed too, so this one test covers opening
    // and writing.
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 stands for a wrong call, 1 for a file that couldn't be written.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [REFERENCE.md]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Also creates missing parents; a folder that exists already is no error.
    std::filesystem::create_directories(folder);
    // The || stops at the first failure, so the tool schema isn't attempted when the widget schema
    // couldn't be written.
    if (!write(folder / "widget-manifest.schema.json", widget_schema()) ||
        !write(folder / "tool-manifest.schema.json", tool_schema())) {
        std::fprintf(stderr, "cannot write into %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        // Not placed below FOLDER: the path is used as given, and its own folder must exist
        // already. Binary for the same reason as in `write`.
        std::ofstream out(argv[2], std::ios::binary);
        out << reference();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}
