#pragma once

#include <QString>

#include <cstdio>

// Text for a terminal, written the same way by both programs.
namespace packer::console {

// Writes `text` as UTF-8 and flushes, so that lines of both streams keep their order.
void print(std::FILE* stream, const QString& text);

}  // namespace packer::console
