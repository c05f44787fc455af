/*
 * Lists the manifests of widget packages in a directory through the shared lister, using the
 * widget validator.
 */
#include "contract/installed.h"
#include "contract/listing.h"
#include "contract/widget_packages.h"

namespace contract::widget_packages {

std::vector<json::Json> list_packages(const std::filesystem::path& directory) {
    return installed::list_manifests(directory, "widgets", &validate_manifest);
}

}  // namespace contract::widget_packages
