#include "contract/widget_packages.h"

#include <initializer_list>
#include <set>
#include <string>

#include "contract/errors.h"

namespace widget_packages {

namespace {

inline constexpr std::array<std::string_view, 18> RENDER_KINDS_0_2{
    "text",           "chart",           "meteored",        "room-table",
    "technic-room",   "technic-clock",   "technic-light",   "heating-params",
    "technic-switch", "technic-window",  "material-dialog", "material-widget",
    "window-overview", "technic-status-list", "technic-temperature", "landlord-notification",
    "material-color-schemes", "material-iframe-dialog"};
inline constexpr std::array<std::string_view, 1> RENDER_KINDS_0_1{"text"};

inline constexpr std::array<std::string_view, 21> MATERIAL_KINDS{
    "card",     "icon",     "list",     "chart",    "input",        "table",     "value",
    "alerts",   "button",   "layout",   "select",   "slider",       "switch",    "version",
    "calendar", "checkbox", "progress", "autocomplete", "icon-list", "slider-round",
    "progress-circular"};

inline constexpr std::array<std::string_view, 2> RESERVED_GROUPS{"Generell", "Sichtbarkeit"};

[[noreturn]] void fail(const char* message) { throw errors::UserError(message); }

bool is_text_equal(const Json& value, std::string_view expected) {
    return value.is_string() && value.get_ref<const std::string&>() == expected;
}

bool matches(const text::Pattern& pattern, const Json& value) {
    return value.is_string() && pattern.matches(value.get_ref<const std::string&>());
}

bool has(const Json& object, std::string_view name) { return object.find(std::string(name)) != object.end(); }

// Required members all present, and nothing beyond them and the optional ones.
bool has_members(const Json& object, std::initializer_list<std::string_view> required,
                 std::initializer_list<std::string_view> optional) {
    for (auto name : required) {
        if (!has(object, name)) return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (auto name : required) known = known || it.key() == name;
        for (auto name : optional) known = known || it.key() == name;
        if (!known) return false;
    }
    return true;
}

bool icon_ok(const Json& object) {
    auto icon = object.find("icon");
    return icon == object.end() || matches(ICON_PATH, *icon);
}

bool array_of(const Json& value, std::size_t min, std::size_t max) {
    return value.is_array() && value.size() >= min && value.size() <= max;
}

void validate_field(const Json& field, const Json& defaults, std::set<std::string>& keys) {
    if (!field.is_object() || !has_members(field, {"key", "type", "label"}, {"options", "min", "max", "step"})) {
        fail("Ungültiges Eigenschaftsfeld.");
    }
    const Json& key = field.at("key");
    if (!matches(KEY, key) || keys.count(key.get_ref<const std::string&>()) != 0 ||
        !has(defaults, key.get_ref<const std::string&>()) || !_short_text(field.at("label"))) {
        fail("Eigenschaftsschlüssel fehlt, ist doppelt oder hat keinen Standardwert.");
    }
    keys.insert(key.get_ref<const std::string&>());

    const Json& type = field.at("type");
    if (!json::in_texts(type, FIELD_TYPES)) fail("Eigenschaftstyp wird nicht unterstützt.");
    const std::string& kind = type.get_ref<const std::string&>();
    const Json& fallback = defaults.at(key.get_ref<const std::string&>());

    if (kind == "checkbox" && !fallback.is_boolean()) fail("Checkbox benötigt einen booleschen Standardwert.");
    if (kind == "select") {
        auto options = field.find("options");
        bool ok = options != field.end() && array_of(*options, 1, 50);
        if (ok) {
            for (const Json& option : *options) ok = ok && _short_text(option);
        }
        if (ok) {
            bool found = false;
            for (const Json& option : *options) found = found || json::equal(fallback, option);
            ok = found;
        }
        if (!ok) fail("Auswahlwerte sind ungültig.");
    } else if (has(field, "options")) {
        fail("Auswahlwerte sind nur für Select-Felder erlaubt.");
    }
    if (kind == "range" || kind == "number") {
        if (!json::is_plain_number(fallback)) fail("Zahlenfeld benötigt einen numerischen Standardwert.");
        for (const char* bound : {"min", "max", "step"}) {
            auto value = field.find(bound);
            if (value != field.end() && !json::is_plain_number(*value)) fail("Zahlenbereich ist ungültig.");
        }
    } else if (has(field, "min") || has(field, "max") || has(field, "step")) {
        fail("Zahlenbereiche sind nur für Zahlenfelder erlaubt.");
    }
}

void validate_widget(const Json& widget, const std::string& package_id, bool api_0_2,
                     std::set<std::string>& types) {
    if (!widget.is_object() ||
        !has_members(widget, {"type", "label", "render", "defaults", "propertyGroups"}, {"icon"})) {
        fail("Ungültige Widget-Definition.");
    }
    if (!icon_ok(widget)) fail("Widget-Bild muss eine SVG- oder PNG-Datei unter icons/ sein.");

    const Json& type = widget.at("type");
    std::string_view prefix;
    std::string_view rest;
    if (type.is_string()) {
        std::string_view whole = type.get_ref<const std::string&>();
        const auto slash = whole.find('/');
        prefix = whole.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : whole.substr(slash + 1);
    }
    // A non-text type leaves the prefix empty, which never equals a valid package id.
    if (prefix != package_id || !SLUG.matches(rest) || types.count(type.get_ref<const std::string&>()) != 0) {
        fail("Widget-Typ muss eindeutig und im Paket-Namensraum liegen.");
    }
    types.insert(type.get_ref<const std::string&>());

    const Json& defaults = widget.at("defaults");
    if (!_short_text(widget.at("label")) || !defaults.is_object()) {
        fail("Widget-Name oder Standardwerte sind ungültig.");
    }

    const Json& render = widget.at("render");
    const bool render_shape = render.is_object() && has_members(render, {"kind", "valueKey"}, {});
    if (!render_shape ||
        !(api_0_2 ? json::in_texts(render.at("kind"), RENDER_KINDS_0_2)
                  : json::in_texts(render.at("kind"), RENDER_KINDS_0_1))) {
        fail("Nur deklarative Text-Darstellung ist in 0.1 unterstützt; Diagramme benötigen Schnittstelle 0.2.");
    }
    if (is_text_equal(render.at("kind"), "material-widget")) {
        auto material = defaults.find("materialKind");
        if (material == defaults.end() || !json::in_texts(*material, MATERIAL_KINDS)) {
            fail("Unbekannte MaterialDesign-Widget-Funktion.");
        }
    }
    const Json& value_key = render.at("valueKey");
    if (!matches(KEY, value_key)) fail("Ungültiger Anzeigeschlüssel.");
    const std::string& shown = value_key.get_ref<const std::string&>();
    auto shown_default = defaults.find(shown);
    if (shown_default == defaults.end() ||
        !(json::is_text(*shown_default) || json::is_number(*shown_default))) {
        fail("Für den Anzeigeschlüssel fehlt ein Text- oder Zahlenwert.");
    }

    const Json& groups = widget.at("propertyGroups");
    if (!array_of(groups, 1, 40)) fail("Ungültige Eigenschaftsgruppen.");

    std::set<std::string> keys;
    for (const Json& group : groups) {
        if (!group.is_object() || !has_members(group, {"label", "fields"}, {}) || !_short_text(group.at("label"))) {
            fail("Ungültige Eigenschaftsgruppe.");
        }
        // Compared exactly: "generell" or "Generell " are ordinary labels.
        const Json& fields = group.at("fields");
        if (json::in_texts(group.at("label"), RESERVED_GROUPS) || !array_of(fields, 1, 30)) {
            fail("Reservierte oder leere Eigenschaftsgruppe.");
        }
        for (const Json& field : fields) validate_field(field, defaults, keys);
    }

    if (keys.count(shown) == 0) fail("Anzeigeschlüssel muss als Eigenschaft bearbeitbar sein.");
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (!KEY.matches(it.key()) || it.value().is_array() || it.value().is_object()) {
            fail("Standardwerte dürfen nur einfache Werte enthalten.");
        }
    }
}

}  // namespace

bool _short_text(const Json& value, std::size_t limit) {
    if (!value.is_string()) return false;
    const std::size_t n = text::length(text::strip(value.get_ref<const std::string&>()));
    return n >= 1 && n <= limit;
}

const Json& validate_manifest(const Json& manifest) {
    if (!manifest.is_object() ||
        !has_members(manifest, {"id", "name", "format", "license", "version", "widgets", "apiVersion"}, {"icon"})) {
        fail("Das Paketmanifest hat ungültige oder fehlende Felder.");
    }
    if (!icon_ok(manifest)) fail("Paketbild muss eine SVG- oder PNG-Datei unter icons/ sein.");
    // apiVersion is looked at only once the format is right.
    if (!is_text_equal(manifest.at("format"), "tavolin-widget-package") ||
        !json::in_texts(manifest.at("apiVersion"), {API_VERSION, "0.2"})) {
        fail("Paketformat oder Widget-Schnittstellenversion wird nicht unterstützt.");
    }
    const Json& id = manifest.at("id");
    // The pattern admits ASCII only, so bytes and characters count alike.
    if (!matches(PACKAGE_ID, id) || id.get_ref<const std::string&>().size() > 80) fail("Ungültige Paket-ID.");
    if (!_short_text(manifest.at("name")) || !_short_text(manifest.at("license"))) {
        fail("Paketname oder Lizenz fehlt.");
    }
    if (!matches(VERSION, manifest.at("version"))) fail("Ungültige Paketversion.");
    const Json& widgets = manifest.at("widgets");
    if (!array_of(widgets, 1, 64)) fail("Ein Paket benötigt 1 bis 64 Widgets.");

    const bool api_0_2 = is_text_equal(manifest.at("apiVersion"), "0.2");
    const std::string& package_id = id.get_ref<const std::string&>();
    std::set<std::string> types;
    for (const Json& widget : widgets) validate_widget(widget, package_id, api_0_2, types);
    return manifest;
}

}  // namespace widget_packages
