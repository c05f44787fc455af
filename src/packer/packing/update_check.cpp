/*
 * Decides whether a new widget manifest may replace an earlier one, and words the verdict as
 * German sentences or a JSON report. compare applies the contract's rule first and looks for added
 * widgets and changed images only once that rule has passed. read_previous gets the earlier
 * manifest out of an archive for it. Callers branch on ok() before they pick summary or refusal,
 * because neither checks that it fits the verdict. Nothing is kept between calls.
 */
#include "packer/packing/update_check.h"

#include <optional>
#include <utility>

#include "contract/errors.h"
#include "contract/listing.h"
#include "packer/packing/checks.h"
#include "packer/packing/core.h"

namespace packer::packing::update_check {

namespace {

// A member without a usable text becomes an empty string, so compare can still fill its version
// fields.
std::string text_of(const Json& manifest, const char* key) {
    return packing::core::member_text(manifest, key, true).value_or(std::string());
}

// The pointer leads into `widgets` and is good only as long as that array lives unchanged. Entries
// without a type are skipped, and the first match wins.
const Json* widget_of_type(const Json& widgets, const Json& type) {
    for (const Json& widget : widgets) {
        const auto found = widget.find("type");
        if (found != widget.end() && contract::json::equal(*found, type)) return &widget;
    }
    return nullptr;
}

// Present in both with equal values, or absent from both.
bool same_member(const Json& a, const Json& b, const char* key) {
    const auto in_a = a.find(key);
    const auto in_b = b.find(key);
    // This test comes first so that the line below never dereferences an end iterator: past it,
    // both members exist or both are missing.
    if ((in_a == a.end()) != (in_b == b.end())) return false;
    return in_a == a.end() || contract::json::equal(*in_a, *in_b);
}

// Types are "{package id}/{name}" and the id is the same on both sides of an update, so the name
// alone tells the widgets apart and reads better.
std::string shown_type(const std::string& type) {
    const auto slash = type.find('/');
    // "paket/uhr" becomes "uhr". The cut is at the first slash, so "paket/a/b" becomes "a/b", and
    // a type without a slash stays whole.
    return slash == std::string::npos ? type : type.substr(slash + 1);
}

std::string listed(const std::vector<std::string>& types) {
    std::string out;
    for (const std::string& type : types) {
        if (!out.empty()) out += ", ";
        out += shown_type(type);
    }
    return out;
}

// One entry gives "1 neues Widget (uhr)", two give "2 neue Widgets (uhr, datum)".
std::string counted(std::size_t n, const char* one, const char* many, const std::vector<std::string>& types) {
    return std::to_string(n) + " " + (n == 1 ? one : many) + " (" + listed(types) + ")";
}

std::string with_origin(const std::string& version, std::string_view origin) {
    return origin.empty() ? version : version + " (" + std::string(origin) + ")";
}

}  // namespace

Comparison compare(const Json& previous, const Json& incoming) {
    Comparison out;
    // Read before the rule runs, so that a refused comparison still carries the version that
    // refusal names.
    out.previous_version = text_of(previous, "version");
    out.version = text_of(incoming, "version");
    try {
        contract::widget_packages::validate_additive_update(previous, incoming);
    } catch (const contract::errors::UserError& e) {
        out.error = e.what();
        return out;
    }
    // The rule has passed, so both manifests have their widget arrays and every earlier widget is
    // still there.
    const Json& before = previous.at("widgets");
    for (const Json& widget : incoming.at("widgets")) {
        const Json& type = widget.at("type");
        // The lookup is by type, not by position, so reordering widgets counts neither as an
        // addition nor as a change.
        const Json* old = widget_of_type(before, type);
        const std::string name = type.is_string() ? type.get<std::string>() : type.dump();
        if (!old) {
            out.added_widgets.push_back(name);
        } else if (!same_member(*old, widget, "icon") || !same_member(*old, widget, "iconData")) {
            out.changed_images.push_back(name);
        }
    }
    return out;
}

// Says "zulässig" without looking at `error`, so it is meant for a comparison whose ok() is true.
std::string summary(const Comparison& c, std::string_view origin) {
    std::string parts;
    if (!c.added_widgets.empty()) {
        parts = counted(c.added_widgets.size(), "neues Widget", "neue Widgets", c.added_widgets);
    }
    if (!c.changed_images.empty()) {
        if (!parts.empty()) parts += ", ";
        parts += counted(c.changed_images.size(), "geändertes Bild", "geänderte Bilder", c.changed_images);
    }
    if (parts.empty()) parts = "keine neuen Widgets, keine geänderten Bilder";
    return "Update von " + with_origin(c.previous_version, origin) + " auf " + c.version + " zulässig: " + parts + ".";
}

std::string refusal(const Comparison& c, std::string_view origin) {
    return "Das Studio nimmt dieses Paket nicht als Update von Version " + with_origin(c.previous_version, origin) +
           " an: " + c.error.value_or(std::string());
}

Json read_previous(const std::filesystem::path& file, std::string_view shown) {
    const std::string name(shown);
    // A null kind is no verdict here: the file goes on to inspect_archive, whose failure then
    // gives the reason.
    const packing::core::Kind* kind = packing::checks::kind_of_file(file);
    if (kind && !kind->additive_updates) {
        throw contract::errors::UserError("Die frühere Version " + name + " ist kein Widget-Paket.");
    }
    std::optional<Json> manifest;
    const auto failure = contract::errors::failure_of([&] { manifest = packing::checks::inspect_archive(file).manifest; });
    if (failure) throw contract::errors::UserError("Die frühere Version " + name + " kann nicht gelesen werden: " + *failure);
    // With no failure reported the lambda ran to its end, so the optional holds a manifest.
    return std::move(*manifest);
}

Json to_json(const Comparison& c) {
    Json out = Json::object();
    out["previous_version"] = c.previous_version;
    out["ok"] = c.ok();
    out["error"] = c.error ? Json(*c.error) : Json(nullptr);
    out["added_widgets"] = c.added_widgets;
    out["changed_images"] = c.changed_images;
    return out;
}

// Uses the same keys as to_json, with a null version and empty arrays, so a consumer of the report
// needs no second layout.
Json to_json_failed(const std::string& sentence) {
    Json out = Json::object();
    out["previous_version"] = nullptr;
    out["ok"] = false;
    out["error"] = sentence;
    out["added_widgets"] = Json::array();
    out["changed_images"] = Json::array();
    return out;
}

}  // namespace packer::packing::update_check
