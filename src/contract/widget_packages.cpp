#include "contract/widget_packages.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/errors.h"
#include "contract/manifest_rules.h"

namespace contract::widget_packages {

namespace {

using manifest_rules::fail;
using manifest_rules::has_members;
using manifest_rules::icon_ok;
using manifest_rules::is_text_equal;
using manifest_rules::matches;

// has_members for an object whose members are then used: found[i] is the member named names[i]
// or nullptr, and the first `required` names are the required ones.
template <std::size_t N>
bool find_members(Node object, const std::array<std::string_view, N>& names, std::size_t required,
                  std::array<Node, N>& found) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string_view key = it.key();
        const auto name = std::find_if(names.begin(), names.end(), [&](std::string_view n) { return key == n; });
        if (name == names.end()) return false;
        found[static_cast<std::size_t>(name - names.begin())] = it.value();
    }
    return std::all_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(required),
                       [](Node member) { return static_cast<bool>(member); });
}

// Both limits are inclusive, and a missing or non-array value simply gives false.
bool array_of(Node value, std::size_t min, std::size_t max) {
    return value.is_array() && value.size() >= min && value.size() <= max;
}

// The defaults of a widget, found by name without a walk over all of them each time: fields mostly
// follow the order of the defaults, so the one after the last found is tried first, and a sorted
// index answers the rest. Names are distinct, as a decoded object holds each name once. A default is
// claimed by the first field with its key; fields only ever claim keys that have a default, so
// this also tells whether a key is taken.
class Defaults {
public:
    struct Member {
        std::string_view name;
        Node value;
        bool claimed;
    };

    // Names and values refer to the object's document, which must outlive this index. members_
    // never changes size afterwards, so the pointers handed out by find stay valid.
    explicit Defaults(Node object) {
        members_.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it) members_.push_back({it.key(), it.value(), false});
    }

    // The member of that name, or nullptr.
    Member* find(std::string_view name) {
        if (next_ < members_.size() && members_[next_].name == name) return &members_[next_++];
        // A few misses are answered by a walk; more, and sorting pays for itself.
        if (sorted_.size() != members_.size() && ++misses_ <= 8) {
            for (std::size_t i = 0; i < members_.size(); ++i) {
                if (members_[i].name != name) continue;
                next_ = i + 1;
                return &members_[i];
            }
            return nullptr;
        }
        if (sorted_.size() != members_.size()) {
            sorted_.resize(members_.size());
            for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = static_cast<std::uint32_t>(i);
            std::sort(sorted_.begin(), sorted_.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return before(members_[a].name, members_[b].name); });
        }
        const auto it = std::lower_bound(
            sorted_.begin(), sorted_.end(), name,
            [&](std::uint32_t member, std::string_view n) { return before(members_[member].name, n); });
        if (it == sorted_.end() || members_[*it].name != name) return nullptr;
        next_ = *it + 1;
        return &members_[*it];
    }

private:
    // Shorter names first, then by bytes: an order for looking up, cheaper than the alphabet's.
    static bool before(std::string_view a, std::string_view b) {
        // Puts "z" before "aa". Sorting and searching must use this same order, or the binary
        // search would miss names that exist.
        if (a.size() != b.size()) return a.size() < b.size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
        return false;
    }

    std::vector<Member> members_;        // in the object's order
    std::vector<std::uint32_t> sorted_;  // positions in members_, by name; made at the first miss
    std::size_t next_ = 0;               // where the next field's default probably is
    std::size_t misses_ = 0;
};

inline constexpr std::array<std::string_view, 7> FIELD_MEMBERS{"key", "type", "label", "options", "min", "max", "step"};
// Indexes into FIELD_MEMBERS and the array filled from it, so both lists must keep the same order,
// with the three required members in front.
enum FieldMember : std::size_t { FIELD_KEY, FIELD_TYPE, FIELD_LABEL, FIELD_OPTIONS, FIELD_MIN, FIELD_MAX, FIELD_STEP };

// Checks one property field against the widget's defaults and claims the default it edits.
// `defaults` has to be the same object for all groups of a widget, or a key repeated in another
// group would go unnoticed.
void validate_field(Node field, Defaults& defaults) {
    std::array<Node, FIELD_MEMBERS.size()> members{};
    if (!field.is_object() || !find_members(field, FIELD_MEMBERS, 3, members)) {
        fail("Ungültiges Eigenschaftsfeld.");
    }
    const Node key = members[FIELD_KEY];
    // Only a text key can be looked up; any other leaves a null pointer, which the next check
    // turns into the key failure.
    Defaults::Member* fallback_member = key.is_string() ? defaults.find(key.text()) : nullptr;
    if (!matches(KEY, key) || fallback_member == nullptr || fallback_member->claimed ||
        !_short_text(members[FIELD_LABEL])) {
        fail("Eigenschaftsschlüssel fehlt, ist doppelt oder hat keinen Standardwert.");
    }
    // Set once the key and label have passed; a later field with this key then fails the check
    // above.
    fallback_member->claimed = true;

    const Node type = members[FIELD_TYPE];
    if (!json::in_texts(type, FIELD_TYPES)) fail("Eigenschaftstyp wird nicht unterstützt.");
    const std::string_view kind = type.text();
    const Node fallback = fallback_member->value;

    if (kind == "checkbox" && !fallback.is_boolean()) fail("Checkbox benötigt einen booleschen Standardwert.");
    const Node options = members[FIELD_OPTIONS];
    if (kind == "select") {
        // A missing, empty or oversized list clears ok, and the later steps are skipped so that
        // all causes end in the one sentence below.
        bool ok = options && array_of(options, 1, 50);
        if (ok) {
            for (const Node option : options) ok = ok && _short_text(option);
        }
        if (ok) {
            bool found = false;
            // The default must be one of the choices: with options "a" and "b", a default of "c"
            // is refused.
            for (const Node option : options) found = found || json::equal(fallback, option);
            ok = found;
        }
        if (!ok) fail("Auswahlwerte sind ungültig.");
    } else if (options) {
        fail("Auswahlwerte sind nur für Select-Felder erlaubt.");
    }
    if (kind == "range" || kind == "number") {
        if (!json::is_plain_number(fallback)) fail("Zahlenfeld benötigt einen numerischen Standardwert.");
        for (const FieldMember bound : {FIELD_MIN, FIELD_MAX, FIELD_STEP}) {
            // Each bound is optional, but one that is present must be a plain number.
            if (members[bound] && !json::is_plain_number(members[bound])) fail("Zahlenbereich ist ungültig.");
        }
    } else if (members[FIELD_MIN] || members[FIELD_MAX] || members[FIELD_STEP]) {
        fail("Zahlenbereiche sind nur für Zahlenfelder erlaubt.");
    }
}

// The render block: a kind the interface version offers (a material widget with a known
// function) and a shown key that has a text or number default. Returns the shown key.
std::string_view validate_render(Node render, Node defaults, bool api_0_2) {
    const bool render_shape = render.is_object() && has_members(render, {"kind", "valueKey"}, {});
    if (!render_shape || !(api_0_2 ? json::in_texts(render.at("kind"), RENDER_KINDS_0_2)
                                   : json::in_texts(render.at("kind"), RENDER_KINDS_0_1))) {
        fail("Nur deklarative Text-Darstellung ist in 0.1 unterstützt; Diagramme benötigen Schnittstelle 0.2.");
    }
    if (is_text_equal(render.at("kind"), "material-widget")) {
        const Node material = defaults.member("materialKind");
        if (!material || !json::in_texts(material, MATERIAL_KINDS)) {
            fail("Unbekannte MaterialDesign-Widget-Funktion.");
        }
    }
    const Node value_key = render.at("valueKey");
    if (!matches(KEY, value_key)) fail("Ungültiger Anzeigeschlüssel.");
    const std::string_view shown = value_key.text();
    const Node shown_default = defaults.member(shown);
    if (!shown_default || !(json::is_text(shown_default) || json::is_number(shown_default))) {
        fail("Für den Anzeigeschlüssel fehlt ein Text- oder Zahlenwert.");
    }
    return shown;
}

void validate_widget(Node widget, std::string_view package_id, bool api_0_2,
                     std::set<std::string, std::less<>>& types) {
    if (!widget.is_object() ||
        !has_members(widget, {"type", "label", "render", "defaults", "propertyGroups"}, {"icon"})) {
        fail("Ungültige Widget-Definition.");
    }
    if (!icon_ok(widget)) fail("Widget-Bild muss eine SVG- oder PNG-Datei unter icons/ sein.");

    const Node type = widget.at("type");
    // A non-text type has an empty prefix, which never equals a valid package id.
    if (!_in_namespace(type, package_id) || types.count(type.text()) != 0) {
        fail("Widget-Typ muss eindeutig und im Paket-Namensraum liegen.");
    }
    types.emplace(type.text());

    const Node defaults = widget.at("defaults");
    if (!_short_text(widget.at("label")) || !defaults.is_object()) {
        fail("Widget-Name oder Standardwerte sind ungültig.");
    }

    const std::string_view shown = validate_render(widget.at("render"), defaults, api_0_2);

    const Node groups = widget.at("propertyGroups");
    if (!array_of(groups, 1, 40)) fail("Ungültige Eigenschaftsgruppen.");

    Defaults by_name(defaults);
    for (const Node group : groups) {
        if (!group.is_object() || !has_members(group, {"label", "fields"}, {}) || !_short_text(group.at("label"))) {
            fail("Ungültige Eigenschaftsgruppe.");
        }
        // Compared exactly: "generell" or "Generell " are ordinary labels.
        const Node fields = group.at("fields");
        if (json::in_texts(group.at("label"), RESERVED_GROUPS) || !array_of(fields, 1, 30)) {
            fail("Reservierte oder leere Eigenschaftsgruppe.");
        }
        for (const Node field : fields) validate_field(field, by_name);
    }

    if (!by_name.find(shown)->claimed) fail("Anzeigeschlüssel muss als Eigenschaft bearbeitbar sein.");
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (!KEY.matches(it.key()) || it.value().is_array() || it.value().is_object()) {
            fail("Standardwerte dürfen nur einfache Werte enthalten.");
        }
    }
}

}  // namespace

void validate_manifest(Node manifest) {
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
    const Node id = manifest.at("id");
    // The pattern admits ASCII only, so bytes and characters count alike.
    if (!matches(PACKAGE_ID, id) || id.text().size() > 80) fail("Ungültige Paket-ID.");
    if (!_short_text(manifest.at("name")) || !_short_text(manifest.at("license"))) {
        fail("Paketname oder Lizenz fehlt.");
    }
    if (!matches(VERSION, manifest.at("version"))) fail("Ungültige Paketversion.");
    const Node widgets = manifest.at("widgets");
    if (!array_of(widgets, 1, 64)) fail("Ein Paket benötigt 1 bis 64 Widgets.");

    // Decided once for the package, so all its widgets are held to the same list of render kinds.
    const bool api_0_2 = is_text_equal(manifest.at("apiVersion"), "0.2");
    const std::string_view package_id = id.text();
    // Lives as long as the whole loop, so a type used by two widgets is caught at the second one.
    std::set<std::string, std::less<>> types;
    for (const Node widget : widgets) validate_widget(widget, package_id, api_0_2, types);
}

const Json& validate_manifest(const Json& manifest) {
    // Named so that it outlives the call: the root node and the views taken from it refer to this
    // document.
    const json::Document document = json::Document::of(manifest);
    validate_manifest(document.root());
    return manifest;
}

}  // namespace contract::widget_packages
