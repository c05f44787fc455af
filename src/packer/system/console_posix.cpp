/*
 * Passes the bytes on unchanged and flushes the stream after each text.
 */
#include "packer/system/console.h"

namespace packer::system::console {

void write(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace packer::system::console
