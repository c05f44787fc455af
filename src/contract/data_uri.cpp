#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "contract/images.h"

namespace contract::images {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#if defined(__x86_64__)
#define PACKER_SHUFFLES __attribute__((target("ssse3")))

// Twelve bytes at a time into sixteen letters (W. Muła and D. Lemire, "Faster Base64 Encoding and
// Decoding Using AVX2 Instructions"): a byte shuffle puts each group's bytes in place, two
// multiplications move its four 6-bit indices to byte boundaries, and a second shuffle adds the
// offset of each index's range of the alphabet. Reads 16 bytes for every 12 it encodes; returns
// how many it encoded.
PACKER_SHUFFLES std::size_t encode_shuffled(const char* in, std::size_t size, char* out) {
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i shift = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                        '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    for (; done + 16 <= size; done += 12, out += 16) {
        const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)), spread);
        const __m128i high =
            _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
        const __m128i low =
            _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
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
// Every image is encoded on every refresh of the window: the byte shuffle takes a fifth of the time
// of a plain loop or of QByteArray::toBase64 there, a tenth of the whole refresh of the largest
// package.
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
        out[0] = ALPHABET[group >> 18];
        out[1] = ALPHABET[(group >> 12) & 63];
        out[2] = ALPHABET[(group >> 6) & 63];
        out[3] = ALPHABET[group & 63];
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

}  // namespace contract::images
