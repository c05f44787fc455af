/*
 * Checks which images validate_png accepts, and with which sentence it refuses the others. Small
 * builders put images together chunk by chunk, with correct lengths and checksums unless a case
 * asks for a wrong one, so that a case can break one chosen rule. png_outcome turns the result or
 * the UserError into a string, which the tests compare with the expected sentence. Hand-made cases
 * cover the walk over the chunks and the pixel formats, and a folder of sample files then checks
 * the same rules on complete images.
 */
#include "contract/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contract/errors.h"
#include "support/paths.h"

namespace {

using contract::images::validate_png;

// Most significant byte first, as PNG stores its numbers: 50001 is 0xC351 and becomes 00 00 C3 51.
// Each cast keeps just the low byte of the shifted value.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// PNG uses the same CRC-32 as zlib, and 0 is the value zlib starts a new checksum from.
std::uint32_t crc(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The length counts the data alone, while the checksum covers type and data but not the length.
// Framing therefore costs 12 bytes: an empty IEND is 4 of length, 4 of type and 4 of checksum. The
// type is written as given, which lets cases pass names that the validator must refuse.
std::string chunk(const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
}

// A chunk whose stored checksum is off by one.
std::string bad_crc_chunk(const std::string& type, const std::string& data) {
    // Adding one always changes the value, even at 0xFFFFFFFF where it wraps to 0. Length and
    // layout stay correct, so the checksum is the one thing wrong with the chunk's framing.
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data) + 1);
}

// Gives the 13 bytes of a header: two numbers of 4 bytes and five single bytes. Nothing is
// checked, so illegal depths or methods can be written on purpose. It is separate from ihdr so
// that cases can change the length or the checksum around the same data.
std::string ihdr_data(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 0, int compression = 0,
                      int filter = 0, int interlace = 0) {
    return be32(width) + be32(height) + static_cast<char>(depth) + static_cast<char>(colour) +
           static_cast<char>(compression) + static_cast<char>(filter) + static_cast<char>(interlace);
}

// The defaults describe 8-bit grey without interlacing; a case names arguments up to the one it
// wants to break.
std::string ihdr(std::uint32_t width, std::uint32_t height, int depth = 8, int colour = 0, int compression = 0,
                 int filter = 0, int interlace = 0) {
    return chunk("IHDR", ihdr_data(width, height, depth, colour, compression, filter, interlace));
}

// Zlib data of one grey pixel (filter byte 0, value 0).
std::string pixel_data() {
    const Bytef raw[2] = {0, 0};
    Bytef out[64];
    // On the way in this is the capacity of `out`, on the way out the number of bytes written. The
    // string is built from pointer and count because compressed data may contain NUL bytes. 64
    // bytes are ample for two bytes of input.
    uLongf size = sizeof out;
    compress(out, &size, raw, sizeof raw);
    return {reinterpret_cast<const char*>(out), size};
}

// Joins the chunks in the given order without judging them, so missing, repeated or misplaced
// chunks can be expressed.
std::string png(const std::vector<std::string>& chunks) {
    std::string out(contract::images::PNG_SIGNATURE);
    for (const auto& c : chunks) out += c;
    return out;
}

// One pixel's data serves every image here, including the one whose header says 1024x1024. That
// case is accepted, so the validator does not compare the image data with the declared dimensions.
const std::string IDAT = chunk("IDAT", pixel_data());
const std::string IEND = chunk("IEND", "");

// Stands for three refusals: an empty body, one above 50000 bytes, and one whose first 8 bytes are
// not the signature.
constexpr const char* PNG_SIGNATURE_MSG = "PNG-Bild ist leer, zu groß oder hat keine PNG-Signatur.";
// For a declared length that is too large or runs past the end of the body; a wrong checksum has
// the next sentence.
constexpr const char* PNG_BAD_CHUNK = "PNG-Bild enthält einen ungültigen Datenblock.";
constexpr const char* PNG_CRC = "PNG-Bild enthält einen fehlerhaften Datenblock.";
constexpr const char* PNG_HEADER = "PNG-Bild benötigt einen gültigen Bildkopf.";
constexpr const char* PNG_SIZE = "PNG-Bild darf höchstens 1024 × 1024 Pixel groß sein.";
constexpr const char* PNG_FORMAT = "PNG-Bild hat ein ungültiges Pixelformat.";
constexpr const char* PNG_TWO_HEADERS = "PNG-Bild enthält mehrere Bildköpfe.";
// For an IEND that is present but wrong: it carries data, something follows it, or no IDAT came
// before it.
constexpr const char* PNG_END = "PNG-Bild hat keinen gültigen Abschluss.";
constexpr const char* PNG_UNSUPPORTED = "PNG-Bild enthält nicht unterstützte Datenblöcke.";
// For a body that stops before a whole IEND, at a chunk boundary or inside the 12 bytes that the
// smallest chunk takes.
constexpr const char* PNG_INCOMPLETE = "PNG-Bild ist unvollständig.";
constexpr const char* ACCEPTED = "accepted";

// "accepted" when validate_png returns the bytes unchanged, else the UserError's sentence.
std::string png_outcome(const std::string& body) {
    // Only UserError is turned into a sentence. Another exception type leaves the helper and fails
    // the calling test.
    try {
        const std::string out = validate_png(body);
        return out == body ? ACCEPTED : "changed";
    } catch (const contract::errors::UserError& e) {
        return e.what();
    }
}

// A valid image of exactly `total` bytes, padded with a tEXt chunk.
std::string png_of_size(std::size_t total) {
    // The size with an empty tEXt chunk already includes that chunk's 12 framing bytes, so the
    // difference is exactly the number of filler bytes. `total` must not be smaller than this, as
    // the subtraction is unsigned.
    const std::size_t fixed = png({ihdr(1, 1), chunk("tEXt", ""), IDAT, IEND}).size();
    return png({ihdr(1, 1), chunk("tEXt", std::string(total - fixed, 'a')), IDAT, IEND});
}

// Ties be32, crc and chunk to bytes known from outside this code; otherwise a builder and a
// validator with the same mistake could agree. The explicit length 12 is needed because the
// literal begins with NUL bytes.
TEST(ValidatePng, ChunkBuilderMatchesKnownChecksum) {
    EXPECT_EQ(IEND, std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
}

// Some rows break two rules at once to fix which one is reported: the checksum comes before the
// header and type rules, and the dimensions come before the pixel format. Moving a check in the
// validator changes these sentences.
TEST(ValidatePng, ChunkWalkRules) {
    const std::string valid = png({ihdr(1, 1), IDAT, IEND});
    // The checksum is computed over all 14 bytes and is correct, so the case passes the checksum
    // rule and reaches the length rule of the header.
    std::string ihdr_wrong_len = chunk("IHDR", ihdr_data(1, 1) + "x");
    struct Case {
        const char* name;
        std::string body;
        const char* outcome;
    };
    // Cutting 20 bytes off `valid` removes the 12 of IEND and the last 8 of IDAT, so IDAT's length
    // points past the end. Eleven bytes of IEND are too few for any chunk and count as incomplete,
    // whereas 12 bytes that declare one byte of data need 13 and count as a bad chunk. The length
    // 0xFFFFFFFF is worth its own row because adding 12 in 32 bits would wrap to 11 and seem to
    // fit.
    const Case cases[] = {
        {"1x1 grey", valid, ACCEPTED},
        {"1024x1024", png({ihdr(1024, 1024), IDAT, IEND}), ACCEPTED},
        {"interlaced", png({ihdr(1, 1, 8, 0, 0, 0, 1), IDAT, IEND}), ACCEPTED},
        {"several IDAT", png({ihdr(1, 1), IDAT, IDAT, IEND}), ACCEPTED},
        {"ancillary chunks anywhere", png({ihdr(1, 1), chunk("tEXt", "a\0b"), IDAT, chunk("zzzz", ""), IEND}),
         ACCEPTED},
        {"palette", png({ihdr(1, 1, 8, 3), chunk("PLTE", "\0\0\0"), IDAT, IEND}), ACCEPTED},
        {"palette type without PLTE", png({ihdr(1, 1, 8, 3), IDAT, IEND}), ACCEPTED},
        {"PLTE after IDAT", png({ihdr(1, 1, 8, 3), IDAT, chunk("PLTE", "\0\0\0"), IEND}), ACCEPTED},
        {"exactly 50000 bytes", png_of_size(50000), ACCEPTED},

        {"empty", "", PNG_SIGNATURE_MSG},
        {"wrong signature", "\x88" + valid.substr(1), PNG_SIGNATURE_MSG},
        {"signature cut short", valid.substr(0, 7), PNG_SIGNATURE_MSG},
        {"50001 bytes", png_of_size(50001), PNG_SIGNATURE_MSG},

        {"signature only", valid.substr(0, 8), PNG_INCOMPLETE},
        {"cut after the last IDAT", png({ihdr(1, 1), IDAT}), PNG_INCOMPLETE},
        {"cut inside IEND", png({ihdr(1, 1), IDAT}) + IEND.substr(0, 11), PNG_INCOMPLETE},

        {"length above the limit", png({be32(50001) + "IHDR" + std::string(20, '\0')}), PNG_BAD_CHUNK},
        {"length 0xFFFFFFFF", png({be32(0xFFFFFFFF) + "IHDR" + std::string(20, '\0')}), PNG_BAD_CHUNK},
        {"chunk runs past the end", valid.substr(0, valid.size() - 20), PNG_BAD_CHUNK},
        {"IEND declares data that is missing", png({ihdr(1, 1), IDAT, be32(1) + "IEND" + be32(0)}), PNG_BAD_CHUNK},

        {"bad IHDR checksum", png({bad_crc_chunk("IHDR", ihdr_data(1, 1)), IDAT, IEND}), PNG_CRC},
        {"bad IDAT checksum", png({ihdr(1, 1), bad_crc_chunk("IDAT", pixel_data()), IEND}), PNG_CRC},
        {"bad IEND checksum", png({ihdr(1, 1), IDAT, bad_crc_chunk("IEND", "")}), PNG_CRC},
        {"checksum before the header rule", png({bad_crc_chunk("IHDR", ihdr_data(0, 0)), IDAT, IEND}), PNG_CRC},
        {"checksum before the type rule", png({ihdr(1, 1), bad_crc_chunk("ABCD", ""), IDAT, IEND}), PNG_CRC},

        {"IDAT first", png({IDAT, IEND}), PNG_HEADER},
        {"IEND first", png({IEND}), PNG_HEADER},
        {"IHDR of 14 bytes", png({ihdr_wrong_len, IDAT, IEND}), PNG_HEADER},
        {"IHDR of 12 bytes", png({chunk("IHDR", ihdr_data(1, 1).substr(0, 12)), IDAT, IEND}), PNG_HEADER},

        {"width 0", png({ihdr(0, 1), IDAT, IEND}), PNG_SIZE},
        {"height 0", png({ihdr(1, 0), IDAT, IEND}), PNG_SIZE},
        {"width 1025", png({ihdr(1025, 1), IDAT, IEND}), PNG_SIZE},
        {"height 1025", png({ihdr(1, 1025), IDAT, IEND}), PNG_SIZE},
        {"width with the top bit set", png({ihdr(0x80000001, 1), IDAT, IEND}), PNG_SIZE},
        {"size before pixel format", png({ihdr(0, 1, 16, 3), IDAT, IEND}), PNG_SIZE},

        {"colour type 1", png({ihdr(1, 1, 8, 1), IDAT, IEND}), PNG_FORMAT},
        {"palette of 16 bits", png({ihdr(1, 1, 16, 3), IDAT, IEND}), PNG_FORMAT},
        {"compression 1", png({ihdr(1, 1, 8, 0, 1), IDAT, IEND}), PNG_FORMAT},
        {"filter 1", png({ihdr(1, 1, 8, 0, 0, 1), IDAT, IEND}), PNG_FORMAT},
        {"interlace 2", png({ihdr(1, 1, 8, 0, 0, 0, 2), IDAT, IEND}), PNG_FORMAT},

        {"second IHDR", png({ihdr(1, 1), IDAT, ihdr(1, 1), IEND}), PNG_TWO_HEADERS},

        {"IEND with data", png({ihdr(1, 1), IDAT, chunk("IEND", "x")}), PNG_END},
        {"bytes after IEND", valid + "x", PNG_END},
        {"chunk after IEND", valid + chunk("tEXt", ""), PNG_END},
        {"IEND without IDAT", png({ihdr(1, 1), IEND}), PNG_END},
        {"IEND without IDAT after ancillary", png({ihdr(1, 1), chunk("tEXt", ""), IEND}), PNG_END},

        {"unlisted critical chunk", png({ihdr(1, 1), chunk("ABCD", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"digit in type", png({ihdr(1, 1), chunk("tEX1", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"space in type", png({ihdr(1, 1), chunk("tE t", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"upper-case variant of IDAT", png({ihdr(1, 1), chunk("IDAt", ""), IDAT, IEND}), PNG_UNSUPPORTED},
        {"non-ascii type", png({ihdr(1, 1), chunk("t\xC3\xA9t", ""), IDAT, IEND}), PNG_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(png_outcome(c.body), c.outcome) << c.name;
    }
}

// Tries 8 colour types with 33 depths each, 264 headers, of which the table allows 15. Types 1, 5
// and 7 have no entry and are refused at every depth.
TEST(ValidatePng, BitDepthsPerColourType) {
    const std::map<int, std::vector<int>> allowed = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
    for (int colour = 0; colour < 8; ++colour) {
        for (int depth = 0; depth <= 32; ++depth) {
            // The end test has to come first in the condition below, since a colour type without
            // an entry has no list to search.
            const auto it = allowed.find(colour);
            const bool ok =
                it != allowed.end() && std::find(it->second.begin(), it->second.end(), depth) != it->second.end();
            EXPECT_EQ(png_outcome(png({ihdr(1, 1, depth, colour), IDAT, IEND})), ok ? ACCEPTED : PNG_FORMAT)
                << "colour " << colour << " depth " << depth;
        }
    }
}

// Files whose names start with "x" are the damaged ones, and each must give the sentence listed
// for it; the others must be accepted unchanged.
TEST(ValidatePng, PngSuiteCorpus) {
    const auto folder = test_support::corpora_dir() / "png-suite" / "png";
    // What each damaged file of the suite breaks, by its name.
    const std::map<std::string, std::string> refused = {
        {"xs1n0g01.png", PNG_SIGNATURE_MSG}, {"xs2n0g01.png", PNG_SIGNATURE_MSG}, {"xs4n0g01.png", PNG_SIGNATURE_MSG},
        {"xs7n0g01.png", PNG_SIGNATURE_MSG}, {"xcrn0g04.png", PNG_SIGNATURE_MSG}, {"xlfn0g04.png", PNG_SIGNATURE_MSG},
        {"xc1n0g08.png", PNG_FORMAT},        {"xc9n2c08.png", PNG_FORMAT},        {"xd0n2c08.png", PNG_FORMAT},
        {"xd3n2c08.png", PNG_FORMAT},        {"xd9n2c08.png", PNG_FORMAT},        {"xcsn0g01.png", PNG_CRC},
        {"xhdn0g08.png", PNG_CRC},           {"xdtn0g01.png", PNG_END},
    };
    int accepted = 0;
    int damaged = 0;
    // The order of the files is unspecified, so the expected sentences are looked up by name. A
    // missing folder makes the iterator throw, which fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        const std::string body = test_support::read_file(entry.path());
        if (name.starts_with("x")) {
            ++damaged;
            const auto it = refused.find(name);
            // Has to stop the test, because the next line dereferences the iterator. A damaged
            // file without an entry is therefore noticed, not skipped.
            ASSERT_NE(it, refused.end()) << name;
            EXPECT_EQ(png_outcome(body), it->second) << name;
        } else {
            ++accepted;
            EXPECT_EQ(png_outcome(body), ACCEPTED) << name;
        }
    }
    // Without the counts an empty or partly copied folder would pass, as the loop would have
    // little or nothing to compare.
    EXPECT_EQ(accepted, 161);
    // Equals the number of entries in `refused`. Each damaged file was found there and names in a
    // folder are unique, so this also proves that every entry was used.
    EXPECT_EQ(damaged, 14);
}

}  // namespace
