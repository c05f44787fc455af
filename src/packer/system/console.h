#pragma once

#include <cstdio>
#include <string_view>

namespace packer::console {

// Writes UTF-8 text to stdout or stderr and flushes it. A Windows console shows it through the
// wide console call, since its code page is not UTF-8; a pipe or file gets the UTF-8 bytes.
void write(std::FILE* stream, std::string_view utf8);

}  // namespace packer::console
