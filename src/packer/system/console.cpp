#include "packer/system/console.h"

#include <QByteArray>

namespace packer::system::console {

namespace {

// Lone surrogates (among them the bytes of a name that is not UTF-8) as U+FFFD, which every
// Qt version writes the same.
QString shown(const QString& text) {
    QString out = text;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (out[i].isHighSurrogate() && i + 1 < n && out[i + 1].isLowSurrogate()) {
            ++i;
        } else if (out[i].isSurrogate()) {
            out[i] = QChar::ReplacementCharacter;
        }
    }
    return out;
}

}  // namespace

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = shown(text).toUtf8();
    write(stream, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace packer::system::console
