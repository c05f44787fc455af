/*
 * Checks a tool package manifest rule by rule, from the outer object inwards to its tool and that
 * tool's action. The order is part of the behaviour: the first broken rule decides which sentence
 * the user sees, and the later checks read members whose presence an earlier one established. The
 * Json overload wraps its tree in a Document and runs the same rules.
 */
#include "contract/tool_packages.h"

#include <set>
#include <span>
#include <string>

#include "contract/manifest_rules.h"
#include "contract/packages.h"

namespace contract::tool_packages {

namespace {

using manifest_rules::_in_namespace;
using manifest_rules::_short_text;
using manifest_rules::fail;
using manifest_rules::has_members;
using manifest_rules::icon_ok;
using manifest_rules::is_text_equal;
using manifest_rules::matches;

// Equal, as JSON values compare, to the array of exactly these texts.
bool equals_texts(Node value, std::span<const std::string_view> texts) {
    // The equal sizes keep the text iterator within its span in the loop below.
    if (!value.is_array() || value.size() != texts.size()) return false;
    auto text = texts.begin();
    for (const Node element : value) {
        if (!is_text_equal(element, *text++)) return false;
    }
    return true;
}

}  // namespace

bool _match_color(std::string_view s) {
    // Compiled on the first call and reused afterwards; initialising a local static is
    // thread-safe.
    static const text::Regex pattern(COLOR.source);
    return pattern.matches(s);
}

void validate_tool_manifest(Node manifest) {
    // The shape comes first, since the at() calls below rely on the required members being there.
    if (!manifest.is_object() ||
        !has_members(manifest, {"format", "apiVersion", "id", "name", "version", "license", "tools"}, {"icon"})) {
        fail("Tool-Paketmanifest hat ungültige oder fehlende Felder.");
    }
    if (!icon_ok(manifest)) fail("Tool-Paketbild muss eine SVG- oder PNG-Datei unter icons/ sein.");
    if (!is_text_equal(manifest.at("format"), "tavolin-tool-package") ||
        !is_text_equal(manifest.at("apiVersion"), "0.1")) {
        fail("Tool-Paketformat oder Schnittstellenversion wird nicht unterstützt.");
    }
    const Node id = manifest.at("id");
    // The pattern admits ASCII only, so bytes and characters count alike.
    if (!matches(packages::PACKAGE_ID, id) || id.text().size() > 80) fail("Ungültige Tool-Paket-ID.");
    // Kept for the namespace test of the tool id, so the package id has to be valid before any
    // tool is looked at.
    const std::string_view package_id = id.text();
    if (!_short_text(manifest.at("name"), 120)) fail("Tool-Paketname fehlt.");
    if (!_short_text(manifest.at("license"), 120)) fail("Tool-Paketlizenz fehlt.");
    if (!matches(packages::VERSION, manifest.at("version"))) fail("Ungültige Tool-Paketversion.");
    const Node tools = manifest.at("tools");
    if (!tools.is_array() || tools.size() != 1) fail("Ein Tool-Paket muss genau ein Tool enthalten.");

    std::set<std::string, std::less<>> seen;
    for (const Node tool : tools) {
        if (!tool.is_object() ||
            !has_members(tool, {"id", "definitionVersion", "label", "description", "context", "capabilities", "action"},
                         {"icon"})) {
            fail("Ungültige Tool-Definition.");
        }
        if (!icon_ok(tool)) fail("Tool-Bild muss eine SVG- oder PNG-Datei unter icons/ sein.");

        const Node tool_id = tool.at("id");
        if (!_in_namespace(tool_id, package_id) || seen.count(tool_id.text()) != 0) {
            fail("Tool-ID muss eindeutig und im Paket-Namensraum liegen.");
        }
        seen.emplace(tool_id.text());

        // The picker decision comes before the capability test, whatever shape the action has.
        const Node action = tool.at("action");
        // Uses member() rather than at() because the action has not yet been shown to be an object
        // with a kind.
        const bool picker = is_text_equal(action.member("kind"), "color-picker");
        // A colour picker must declare an empty array, any other action both capabilities in
        // order; the reverse order fails. An unknown kind with an empty array is therefore refused
        // here, not by the kind test below.
        if (!is_text_equal(tool.at("definitionVersion"), "0.1") || !is_text_equal(tool.at("context"), "page") ||
            !equals_texts(tool.at("capabilities"), picker ? std::span<const std::string_view>() : CAPABILITIES)) {
            fail("Tool-Vertragsversion, Kontext oder Fähigkeiten werden nicht unterstützt.");
        }
        if (!_short_text(tool.at("label"), 240) || !_short_text(tool.at("description"), 240)) {
            fail("Tool-Name oder Beschreibung fehlt.");
        }
        // The member test has to precede at("kind"). An array or object as kind ends in a
        // ShapeError instead of this sentence.
        if (!action.is_object() || !has_members(action, {"kind", "defaultColor"}, {}) ||
            !json::in_texts(action.at("kind"), {"color-picker", "set-page-background"})) {
            fail("Nur set-page-background und color-picker sind unterstützt.");
        }
        if (!matches(COLOR, action.at("defaultColor"))) fail("Ungültige Standard-Hintergrundfarbe.");
    }
}

// Returns a reference to the caller's own object, so a temporary passed in must not be used
// through the result after the full expression.
const Json& validate_tool_manifest(const Json& manifest) {
    const json::Document document = json::Document::of(manifest);
    validate_tool_manifest(document.root());
    return manifest;
}

}  // namespace contract::tool_packages
