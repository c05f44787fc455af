/*
 * Checks the base64 data URIs against known vectors and against a deliberately simple encoder
 * written here, over many lengths and starting offsets.
 */
#include "contract/images.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Base64 one bit at a time, as RFC 4648 describes it.
std::string base64_by_bits(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (const char c : bytes) {
        for (int b = 7; b >= 0; --b) {
            value = value << 1 | ((static_cast<unsigned char>(c) >> b) & 1U);
            if (++bits == 6) {
                out += alphabet[value];
                value = 0;
                bits = 0;
            }
        }
    }
    // Left-over bits are padded with zeros on the right: "f" is 01100110, so 011001 gives Z, the
    // remaining 10 becomes 100000 and gives g, and two "=" fill the group.
    if (bits > 0) out += alphabet[value << (6 - bits)];
    while (out.size() % 4 != 0) out += '=';
    return out;
}

TEST(DataUri, IsBase64OfEveryLengthAndByte) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, expected] : vectors) {
        EXPECT_EQ(contract::images::data_uri("image/png", bytes), "data:image/png;base64," + expected) << bytes;
    }
    // Every byte value in every position of a group, at every length up to 100 and from every
    // alignment.
    std::string bytes(1000, '\0');
    // The factor is odd, so each full block of 256 holds every byte value once; i / 256 shifts the
    // next block.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 167 + i / 256) & 0xFF);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length + offset <= 100; ++length) {
            const std::string_view piece = std::string_view(bytes).substr(offset, length);
            ASSERT_EQ(contract::images::data_uri("x", piece), "data:x;base64," + base64_by_bits(piece))
                << offset << "+" << length;
        }
    }
    // 1000 bytes are 333 groups of three and one byte over, so the long run also ends in padding.
    EXPECT_EQ(contract::images::data_uri("x", bytes), "data:x;base64," + base64_by_bits(bytes));
}

}  // namespace
