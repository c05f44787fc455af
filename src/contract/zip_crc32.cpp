#include <libdeflate.h>

#include "contract/zip_archive.h"

namespace contract::zip_archive {

// Every package byte is checksummed when it is written and again when it is read back, on every
// refresh of the window; libdeflate folds with the processor's carry-less multiply where it can.
std::uint32_t crc32(std::string_view data) { return libdeflate_crc32(0, data.data(), data.size()); }

}  // namespace contract::zip_archive
