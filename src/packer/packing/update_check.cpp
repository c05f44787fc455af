/*
 * Judges whether one widget manifest may follow another as an update, and words the verdict for
 * people and for JSON reports. An earlier package is read into a manifest by read_previous,
 * compare runs the contract's rule on both manifests, and the resulting Comparison feeds either
 * the sentences or the JSON. A refusal by the contract is kept as text in the Comparison instead
 * of being thrown on, so the caller decides whether it ends the run. An earlier package that
 * cannot be read has no Comparison and takes to_json_failed instead.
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

// A missing member and one that is not a string both give an empty text, so a version written as a
// number shows as nothing.
std::string text_of(const Json& manifest, const char* key) {
    return packing::core::member_text(manifest, key, true).value_or(std::string());
}

// Copies the types out as strings, so a Comparison holds no pointers into a manifest. A widget
// without "type" makes at() throw.
std::vector<std::string> types_of(const std::vector<const Json*>& widgets) {
    std::vector<std::string> out;
    for (const Json* widget : widgets) {
        const Json& type = widget->at("type");
        out.push_back(type.is_string() ? type.get<std::string>() : type.dump());
    }
    return out;
}

// Types are "{package id}/{name}" and the id is the same on both sides of an update, so the name
// alone tells the widgets apart and reads better.
std::string shown_type(const std::string& type) {
    // Cuts at the first slash only: "anna.uhren/text" gives "text", and a type without a slash
    // stays whole.
    const auto slash = type.find('/');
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

// Two types "a/x" and "a/y" with the widget words give "2 neue Widgets (x, y)".
std::string counted(std::size_t n, const char* one, const char* many, const std::vector<std::string>& types) {
    return std::to_string(n) + " " + (n == 1 ? one : many) + " (" + listed(types) + ")";
}

std::string with_origin(const std::string& version, std::string_view origin) {
    return origin.empty() ? version : version + " (" + std::string(origin) + ")";
}

}  // namespace

Comparison compare(const Json& previous, const Json& incoming) {
    Comparison out;
    // Both versions are set before the contract is asked, so a refusal can still name the earlier
    // one.
    out.previous_version = text_of(previous, "version");
    out.version = text_of(incoming, "version");
    try {
        const contract::widget_packages::AdditiveChanges changes =
            contract::widget_packages::validate_additive_update(previous, incoming);
        out.added_widgets = types_of(changes.added_widgets);
        out.changed_images = types_of(changes.changed_images);
    } catch (const contract::errors::UserError& e) {
        out.error = e.what();
    }
    return out;
}

// Meant for an accepted update, as it does not look at the error. From 0.1.0 to 0.2.0 with one new
// widget "a/text" it reads "Update von 0.1.0 auf 0.2.0 zulässig: 1 neues Widget (text)."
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
    const packing::core::Kind* kind = packing::checks::kind_of_file(file);
    // A null kind is let through, which leaves the decision to inspect_archive below.
    if (kind && !kind->additive_updates) {
        throw contract::errors::UserError("Die frühere Version " + name + " ist kein Widget-Paket.");
    }
    std::optional<Json> manifest;
    const auto failure =
        contract::errors::failure_of([&] { manifest = packing::checks::inspect_archive(file).manifest; });
    if (failure)
        throw contract::errors::UserError("Die frühere Version " + name + " kann nicht gelesen werden: " + *failure);
    // Without a failure the lambda ran to its end, so the optional is filled here.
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

// Keeps the same five members as to_json, so a report's reader finds one shape either way; the
// version is null because no manifest was read.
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
