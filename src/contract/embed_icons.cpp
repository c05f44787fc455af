#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
#define PACKER_SHUFFLES __attribute__((target("ssse3")))

// Twelve bytes at a time into sixteen letters (W. Muła and D. Lemire, "Faster Base64 Encoding and
// Decoding Using AVX2 Instructions"): a byte shuffle puts each group's bytes in place, two
// multiplications move its four 6-bit indices to byte boundaries, and a second shuffle adds the
// offset of each index's range of the alphabet. Reads 16 bytes for every 12 it encodes; returns
// how many it encoded.
PACKER_SHUFFLES std::size_t encode_shuffled(const char* in, std::size_t size, char* out) {
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i shift = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    for (; done + 16 <= size; done += 12, out += 16) {
        const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)), spread);
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
        const __m128i indices = _mm_or_si128(high, low);
        // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12: the row of `shift`.
        __m128i row = _mm_subs_epu8(indices, _mm_set1_epi8(51));
        row = _mm_or_si128(row, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), indices), _mm_set1_epi8(13)));
        const __m128i letters = _mm_add_epi8(_mm_shuffle_epi8(shift, row), indices);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), letters);
    }
    return done;
}

bool has_shuffles() {
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

}  // namespace

// Standard Base64 (RFC 4648) with "=" padding and no line breaks, written straight into the URI.
// Every image is encoded on every refresh of the window, so whole vectors are used where they can.
std::string data_uri(std::string_view media_type, std::string_view bytes) {
    std::string uri = "data:";
    uri.append(media_type).append(";base64,");
    const std::size_t start = uri.size();
    uri.resize(start + (bytes.size() + 2) / 3 * 4);
    char* out = uri.data() + start;
    const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(bytes[i])}; };
    std::size_t i = 0;
#if defined(__x86_64__)
    if (has_shuffles()) {
        i = encode_shuffled(bytes.data(), bytes.size(), out);
        out += i / 3 * 4;
    }
#endif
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
