#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "contract/json.h"
#include "contract/manifest_rules.h"
#include "contract/packages.h"
#include "contract/text.h"

// The widget half of the package contract. The limits and patterns that both kinds share live in
// contract/packages.h and keep their names here.
namespace contract::widget_packages {

using json::Json;
using json::Node;

using packages::ICON_PATH;
using packages::MAX_ICON_BYTES;
using packages::MAX_MANIFEST_BYTES;
using packages::MAX_ZIP_BYTES;
using packages::PACKAGE_ID;
using packages::SLUG;
using packages::VERSION;

inline constexpr std::size_t MAX_DOCUMENT_BYTES = 50000;
inline constexpr text::Pattern KEY{"^[a-z][a-zA-Z0-9]*$", &text::match_key};

inline constexpr std::array<std::string_view, 6> FIELD_TYPES{"text", "color", "range", "number", "select", "checkbox"};
inline constexpr std::string_view API_VERSION = "0.1";

// The render kinds that each apiVersion admits, the functions of a "material-widget", and the
// group labels that the Studio keeps for itself.
inline constexpr std::array<std::string_view, 18> RENDER_KINDS_0_2{"text",
                                                                   "chart",
                                                                   "meteored",
                                                                   "room-table",
                                                                   "technic-room",
                                                                   "technic-clock",
                                                                   "technic-light",
                                                                   "heating-params",
                                                                   "technic-switch",
                                                                   "technic-window",
                                                                   "material-dialog",
                                                                   "material-widget",
                                                                   "window-overview",
                                                                   "technic-status-list",
                                                                   "technic-temperature",
                                                                   "landlord-notification",
                                                                   "material-color-schemes",
                                                                   "material-iframe-dialog"};
inline constexpr std::array<std::string_view, 1> RENDER_KINDS_0_1{"text"};

inline constexpr std::array<std::string_view, 21> MATERIAL_KINDS{
    "card",     "icon",     "list",     "chart",        "input",     "table",        "value",
    "alerts",   "button",   "layout",   "select",       "slider",    "switch",       "version",
    "calendar", "checkbox", "progress", "autocomplete", "icon-list", "slider-round", "progress-circular"};

inline constexpr std::array<std::string_view, 2> RESERVED_GROUPS{"Generell", "Sichtbarkeit"};

// The short-text rule and the "{package id}/{slug}" split, shared with the tool contract.
using manifest_rules::_in_namespace;
using manifest_rules::_short_text;

// Returns when the manifest meets the widget contract; raises errors::UserError with the first
// failing rule's sentence, or errors::ShapeError at the four set-membership points.
void validate_manifest(Node manifest);
// The same for a Json tree, which it returns unchanged.
const Json& validate_manifest(const Json& manifest);

// The validated manifest of a widget package archive, with iconData added. Raises errors::UserError
// or passes on an errors::ShapeError of validate_manifest.
Json read_package_zip(std::string_view body);

}  // namespace contract::widget_packages
