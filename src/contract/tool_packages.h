#pragma once

#include <array>
#include <string_view>

#include "contract/json.h"
#include "contract/text.h"

// The tool half of the package contract: one editor action per package.
namespace contract::tool_packages {

using json::Json;
using json::Node;

// "#" and exactly six hexadecimal digits, either case.
bool _match_color(std::string_view s);
inline constexpr text::Pattern COLOR{"^#[0-9a-fA-F]{6}$", &_match_color};

// Every tool other than a colour picker declares exactly these, in this order.
inline constexpr std::array<std::string_view, 2> CAPABILITIES{"project.read", "project.write"};

// Returns when the manifest meets the tool contract; raises errors::UserError with the first
// failing rule's sentence, or errors::ShapeError when an action kind is an array or object.
void validate_tool_manifest(Node manifest);
// The same for a Json tree, which it returns unchanged.
const Json& validate_tool_manifest(const Json& manifest);

// The validated manifest of a tool package archive, with iconData added. Raises errors::UserError
// or passes on the errors::ShapeError of validate_tool_manifest.
Json read_tool_package_zip(std::string_view body);

}  // namespace contract::tool_packages
