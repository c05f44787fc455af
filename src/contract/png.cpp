/*
 * Walks the chunks of a PNG from the signature to IEND and raises a UserError at the first broken
 * rule. check_png bounds each chunk's length and compares its checksum before judging its type,
 * and passes the first chunk to check_header. It returns only at an IEND that closes the body;
 * validate_png adds a copy of the bytes.
 */
#include "contract/png.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>

#include "contract/errors.h"
#include "contract/packages.h"

namespace contract::images {

namespace {

using packages::MAX_ICON_BYTES;

[[noreturn]] void fail(const char* sentence) { throw errors::UserError(sentence); }

// The caller makes sure that four bytes exist at `at`. The unsigned casts keep bytes from 0x80 up
// from being sign-extended into the higher ones.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

bool allowed_pixel_format(unsigned depth, unsigned colour_type) {
    switch (colour_type) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_ancillary_type(std::string_view type) {
    // A lower-case first letter marks a chunk that decoders may skip, so "tEXt" passes and "ABCD"
    // does not. type must not be empty.
    return std::all_of(type.begin(), type.end(), is_ascii_letter) && type[0] >= 'a' && type[0] <= 'z';
}

void check_header(std::string_view type, std::string_view data) {
    // The size test also covers the reads below, which go up to byte 12.
    if (type != "IHDR" || data.size() != 13) fail("PNG-Bild benötigt einen gültigen Bildkopf.");
    const std::uint32_t width = be32(data, 0);
    const std::uint32_t height = be32(data, 4);
    if (width < 1 || width > 1024 || height < 1 || height > 1024) {
        fail("PNG-Bild darf höchstens 1024 × 1024 Pixel groß sein.");
    }
    const auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(data[at])); };
    if (!allowed_pixel_format(byte(8), byte(9)) || byte(10) != 0 || byte(11) != 0 || byte(12) > 1) {
        fail("PNG-Bild hat ein ungültiges Pixelformat.");
    }
}

}  // namespace

void check_png(std::string_view body) {
    if (body.empty() || body.size() > MAX_ICON_BYTES || !body.starts_with(PNG_SIGNATURE)) {
        fail("PNG-Bild ist leer, zu groß oder hat keine PNG-Signatur.");
    }
    std::size_t position = PNG_SIGNATURE.size();
    bool first = true;
    bool seen_data = false;
    // 12 bytes are the smallest chunk: length, type and checksum, four each, without data.
    // position never passes the end, so the subtraction cannot wrap.
    while (body.size() - position >= 12) {
        const std::size_t length = be32(body, position);
        // With 20 bytes left, a length of 8 is the largest that fits.
        if (length > MAX_ICON_BYTES || length + 12 > body.size() - position) {
            fail("PNG-Bild enthält einen ungültigen Datenblock.");
        }
        const std::string_view type = body.substr(position + 4, 4);
        const std::string_view data = body.substr(position + 8, length);
        const std::uint32_t stored = be32(body, position + 8 + length);
        // The checksum covers type and data, not the length field.
        if (libdeflate_crc32(0, body.data() + position + 4, 4 + length) != stored) {
            fail("PNG-Bild enthält einen fehlerhaften Datenblock.");
        }
        // Advanced before the type is judged, because the IEND test compares position with the end
        // of the body.
        position += 12 + length;
        if (first) {
            check_header(type, data);
            first = false;
        } else if (type == "IHDR") {
            fail("PNG-Bild enthält mehrere Bildköpfe.");
        } else if (type == "IEND") {
            if (length != 0 || position != body.size() || !seen_data) {
                fail("PNG-Bild hat keinen gültigen Abschluss.");
            }
            return;
        } else if (type == "IDAT") {
            seen_data = true;
        } else if (type != "PLTE" && !is_ancillary_type(type)) {
            fail("PNG-Bild enthält nicht unterstützte Datenblöcke.");
        }
    }
    // Reached when fewer than 12 bytes remain and no IEND has come, as with a bare signature.
    fail("PNG-Bild ist unvollständig.");
}

std::string validate_png(std::string_view body) {
    check_png(body);
    return std::string(body);
}

}  // namespace contract::images
