/*
 * Lists the manifests of tool packages in a directory through the shared lister, using the tool
 * validator.
 */
#include "contract/installed.h"
#include "contract/listing.h"
#include "contract/tool_packages.h"

namespace contract::tool_packages {

std::vector<json::Json> list_tool_packages(const std::filesystem::path& directory) {
    return installed::list_manifests(directory, "tools", &validate_tool_manifest);
}

}  // namespace contract::tool_packages
