#include "packer/system/qt_paths.h"

#include <string>

#include "contract/text.h"

// A POSIX path is bytes, and names need not be UTF-8. The bytes that are not travel in Qt text
// as the lone low surrogates U+DC80..U+DCFF, one per byte, and turn back into that byte on the
// way to the system, so such a path names the same file at both ends; shown, they read as U+FFFD.
namespace packer::system::qt_paths {

namespace {

constexpr char16_t ESCAPE = 0xDC00;

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

QString from_bytes(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        const std::size_t start = i;
        if (contract::text::next_code_point(bytes, i, cp)) {
            out.append(QString::fromUcs4(&cp, 1));
            continue;
        }
        out.append(QChar(static_cast<char16_t>(ESCAPE + static_cast<unsigned char>(bytes[start]))));
        i = start + 1;
    }
    return out;
}

std::string to_bytes(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (is_high(u) && i + 1 < n && is_low(text[i + 1].unicode())) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1].unicode()) - 0xDC00);
            contract::text::append_utf8(out, cp);
            ++i;
        } else if (u >= ESCAPE + 0x80 && u <= ESCAPE + 0xFF) {
            out.push_back(static_cast<char>(u - ESCAPE));
        } else if (is_high(u) || is_low(u)) {
            contract::text::append_utf8(out, 0xFFFD);
        } else {
            contract::text::append_utf8(out, u);
        }
    }
    return out;
}

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(to_bytes(text)); }

QString to_qt(const std::filesystem::path& path) { return from_bytes(path.native()); }

std::string to_text(const std::filesystem::path& path) { return path.native(); }

}  // namespace packer::system::qt_paths
