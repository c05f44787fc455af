#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"

// The listing steps shared by both package kinds.
namespace contract::installed {

using Validator = void (*)(json::Node);

// Every stored manifest of the folder whose copy without iconData (on the package and on each
// element of the array named items) passes validate, exactly as read, in the order of the file
// names. Any failure of an entry skips it.
std::vector<json::Json> list_manifests(const std::filesystem::path& directory, std::string_view items,
                                       Validator validate);

// The entries of the folder whose names end in ".json", sorted by name code point by code point
// (on Windows without regard to letter case). Empty when the folder cannot be read.
std::vector<std::filesystem::path> _json_files(const std::filesystem::path& directory);

// Leaves iconData out of the manifest's root object and out of the elements of its array named
// items, as the copy that the listing validates. Raises errors::ShapeError when the root is no
// object, items is no array or holds a non-object.
void _drop_icon_data(json::Document& manifest, std::string_view items);

}  // namespace contract::installed
