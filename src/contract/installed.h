#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"

// The listing steps shared by both package kinds.
namespace installed {

using Validator = const json::Json& (*)(const json::Json&);

// Every stored manifest of the folder whose copy without iconData (on the package and on each
// element of the array named items) passes validate, exactly as read, in the order of the file
// names. Any failure of an entry skips it.
std::vector<json::Json> list_manifests(const std::filesystem::path& directory, std::string_view items,
                                       Validator validate);

// The entries of the folder whose names end in ".json", sorted by name code point by code point
// (on Windows without regard to letter case). Empty when the folder cannot be read.
std::vector<std::filesystem::path> _json_files(const std::filesystem::path& directory);

// A copy of manifest without iconData on the package and on the elements of items. Raises
// errors::ShapeError when manifest is no object, items is no array or holds a non-object.
json::Json _without_icon_data(const json::Json& manifest, std::string_view items);

}  // namespace installed
