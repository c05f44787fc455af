#include <array>
#include <span>
#include <string>
#include <string_view>

#include "contract/errors.h"
#include "contract/listing.h"
#include "contract/text.h"

namespace contract::widget_packages {

namespace {

using json::Json;

// The members of a package that an update must keep; the package image is part of its identity.
constexpr std::array<std::string_view, 6> IDENTITY{"id", "apiVersion", "name", "license", "icon", "iconData"};

// Members that an update may change on an installed widget.
constexpr std::array<std::string_view, 2> IMAGE{"icon", "iconData"};

bool skipped(std::string_view name, std::span<const std::string_view> skip) {
    for (auto s : skip) {
        if (s == name) return true;
    }
    return false;
}

// Equal by the contract's equality once the members in skip are left out of both; a member that
// both lack counts as equal. Compares in place, so large image data is never copied.
bool equal_without(const Json& a, const Json& b, std::span<const std::string_view> skip) {
    if (!a.is_object() || !b.is_object()) return false;
    std::size_t kept_a = 0;
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (skipped(it.key(), skip)) continue;
        ++kept_a;
        auto other = b.find(it.key());
        if (other == b.end() || !json::equal(it.value(), *other)) return false;
    }
    std::size_t kept_b = 0;
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!skipped(it.key(), skip)) ++kept_b;
    }
    return kept_a == kept_b;
}

bool same_member(const Json& a, const Json& b, std::string_view name) {
    const std::string key(name);
    auto in_a = a.find(key);
    auto in_b = b.find(key);
    if ((in_a == a.end()) != (in_b == b.end())) return false;
    return in_a == a.end() || json::equal(*in_a, *in_b);
}

// The three groups of a version as plain ASCII digit strings without leading zeros, so that groups
// of any length compare exactly: the longer is larger, equal lengths compare digit by digit.
std::array<std::string, 3> version_groups(const Json& version) {
    if (!version.is_string()) throw errors::ShapeError("version is no text");
    std::array<std::string, 3> groups;
    std::size_t group = 0;
    for (char32_t cp : text::code_points(version.get_ref<const std::string&>())) {
        if (cp == U'.') {
            if (++group == groups.size()) throw errors::ShapeError("version has more than three groups");
            continue;
        }
        const int digit = text::digit_value(cp);
        if (digit < 0) throw errors::ShapeError("version holds a character that is no digit");
        if (digit == 0 && groups[group].empty()) continue;
        groups[group].push_back(static_cast<char>('0' + digit));
    }
    if (group != groups.size() - 1) throw errors::ShapeError("version has fewer than three groups");
    return groups;
}

bool higher(const Json& incoming, const Json& installed) {
    const auto a = version_groups(incoming);
    const auto b = version_groups(installed);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return a[i].size() > b[i].size();
        if (a[i] != b[i]) return a[i] > b[i];
    }
    return false;
}

const Json* widget_of_type(const Json& widgets, const Json& type) {
    for (const Json& widget : widgets) {
        auto found = widget.find("type");
        if (found != widget.end() && json::equal(*found, type)) return &widget;
    }
    return nullptr;
}

}  // namespace

AdditiveChanges validate_additive_update(const Json& installed, const Json& incoming) {
    for (std::string_view name : IDENTITY) {
        if (!same_member(installed, incoming, name)) {
            throw errors::UserError("Paket-Updates dürfen bestehende Paketangaben nicht ändern.");
        }
    }
    if (!higher(incoming.at("version"), installed.at("version"))) {
        throw errors::UserError("Das Paket ist bereits installiert; eine Aktualisierung benötigt eine höhere Version.");
    }
    const Json& incoming_widgets = incoming.at("widgets");
    for (const Json& widget : installed.at("widgets")) {
        const Json* update = widget_of_type(incoming_widgets, widget.at("type"));
        if (update == nullptr || !equal_without(widget, *update, IMAGE)) {
            throw errors::UserError("Paket-Updates dürfen vorhandene Widgets nicht ändern oder entfernen.");
        }
    }
    AdditiveChanges changes;
    const Json& installed_widgets = installed.at("widgets");
    for (const Json& widget : incoming_widgets) {
        const Json* old = widget_of_type(installed_widgets, widget.at("type"));
        if (!old) {
            changes.added_widgets.push_back(&widget);
        } else if (!same_member(*old, widget, "icon") || !same_member(*old, widget, "iconData")) {
            changes.changed_images.push_back(&widget);
        }
    }
    return changes;
}

}  // namespace contract::widget_packages
