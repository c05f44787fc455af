#pragma once

#include <QString>

#include <cstdio>
#include <string_view>

// Text for a terminal, written the same way by both programs.
namespace packer::system::console {

// Writes UTF-8 text to stdout or stderr and flushes it, so that lines of both streams keep their
// order. A Windows console shows it through the wide console call, since its code page is not
// UTF-8; a pipe or file gets the UTF-8 bytes.
void write(std::FILE* stream, std::string_view utf8);

// The same for Qt text.
void print(std::FILE* stream, const QString& text);

}  // namespace packer::system::console
