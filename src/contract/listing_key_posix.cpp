/*
 * Returns the name's native bytes unchanged, so letter case counts.
 */
#include "contract/listing_key.h"

namespace contract::installed {

std::string listing_key(const std::filesystem::path& name) { return name.native(); }

}  // namespace contract::installed
