#pragma once

#include <filesystem>
#include <vector>

#include "contract/json.h"

// The operations on installed packages: listing the stored manifests of a folder and the rule for
// replacing an installed widget package.
namespace contract::widget_packages {

// The stored widget manifests of the folder that still meet the widget contract, each exactly as
// read (iconData included), ordered by file name. Unreadable or refused files are left out; a
// missing or unreadable folder gives an empty list.
std::vector<json::Json> list_packages(const std::filesystem::path& directory);

// What an accepted update changes: widgets of incoming that installed lacks, and kept widgets
// whose image changed, appeared or went away; both point into incoming, in its order.
struct AdditiveChanges {
    std::vector<const json::Json*> added_widgets;
    std::vector<const json::Json*> changed_images;
};

// Returns what changes when incoming may replace installed: same identity and image, a higher
// version, and every installed widget kept unchanged apart from its image. Raises
// errors::UserError otherwise. Both manifests are expected to meet the widget contract.
AdditiveChanges validate_additive_update(const json::Json& installed, const json::Json& incoming);

}  // namespace contract::widget_packages

namespace contract::tool_packages {

// The stored tool manifests of the folder that still meet the tool contract; as list_packages.
std::vector<json::Json> list_tool_packages(const std::filesystem::path& directory);

}  // namespace contract::tool_packages
