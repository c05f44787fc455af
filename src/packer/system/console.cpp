/*
 * Encodes Qt text as UTF-8 and hands it to write, which does the platform's output.
 */
#include "packer/system/console.h"

#include <QByteArray>

namespace packer::system::console {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    write(stream, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace packer::system::console
