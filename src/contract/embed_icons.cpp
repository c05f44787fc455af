#include <array>
#include <cstdint>
#include <cstring>

#include "contract/errors.h"
#include "contract/images.h"
#include "contract/widget_packages.h"

namespace images {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two letters of every 12-bit half of a group, so a group of three bytes takes two lookups.
const std::array<std::array<char, 2>, 4096> PAIRS = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = {ALPHABET[i >> 6], ALPHABET[i & 63]};
    return table;
}();

}  // namespace

// Standard Base64 (RFC 4648) with "=" padding and no line breaks, written straight into the URI.
std::string data_uri(std::string_view media_type, std::string_view bytes) {
    std::string uri = "data:";
    uri.append(media_type).append(";base64,");
    const std::size_t start = uri.size();
    uri.resize(start + (bytes.size() + 2) / 3 * 4);
    char* out = uri.data() + start;
    const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(bytes[i])}; };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, out += 4) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        std::memcpy(out, PAIRS[group >> 12].data(), 2);
        std::memcpy(out + 2, PAIRS[group & 0xFFF].data(), 2);
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        *out++ = ALPHABET[group >> 18];
        *out++ = ALPHABET[(group >> 12) & 63];
        *out++ = rest == 2 ? ALPHABET[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    return uri;
}

std::map<std::string, std::string> embed_icons(const zip_archive::Reader& archive,
                                               const std::set<std::string>& icon_names) {
    using widget_packages::MAX_ICON_BYTES;
    std::map<std::string, std::string> uris;
    for (const std::string& name : icon_names) {
        const zip_archive::Entry* entry = archive.find(name);
        if (entry->uncompressed_size > MAX_ICON_BYTES) throw errors::UserError("Paketbild ist größer als 50 KB.");
        // A stored image is checked in place; the declared size bounds it already.
        std::string copy;
        std::string_view body;
        if (const auto stored = archive.stored_data(*entry)) {
            body = *stored;
        } else {
            copy = archive.read(*entry, MAX_ICON_BYTES + 1);
            body = copy;
        }
        if (name.ends_with(".svg")) {
            uris.emplace(name, data_uri("image/svg+xml", sanitize_svg(body)));
        } else {
            check_png(body);  // the bytes are encoded as they are
            uris.emplace(name, data_uri("image/png", body));
        }
    }
    return uris;
}

}  // namespace images
