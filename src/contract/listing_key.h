#pragma once

#include <filesystem>
#include <string>

namespace contract::installed {

// A file name as the listing compares it for its ending and its order: UTF-8 bytes, whose byte
// order is the code point order. Windows file names ignore letter case, so there the key is the
// name in lower case. Raises std::system_error for a name that does not convert to UTF-8.
std::string listing_key(const std::filesystem::path& name);

}  // namespace contract::installed
