#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/zip_archive.h"

// The compressed methods that the ZIP reader accepts, each behind the same bounded loop.
namespace contract::zip_archive::decompressors {

// Decompresses `input` of the given method (deflate, bzip2 or LZMA) into at most `limit` bytes,
// never allocating more than it produces plus one growth step. With `whole` set the stream must
// end exactly at `limit` and leave no input unread. Raises ArchiveError naming `who`.
Bytes decompress(std::uint16_t method, std::string_view input, std::uint64_t declared_size, std::uint64_t limit,
                 bool whole, const std::string& who);

}  // namespace contract::zip_archive::decompressors
