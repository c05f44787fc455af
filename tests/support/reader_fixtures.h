#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "support/zip_builder.h"

// Fixtures shared by the widget and the tool package reader tests.
namespace test_support {

inline ZipEntry entry(std::string name, std::string data, std::uint16_t method = 0) {
    return {.name = std::move(name), .data = std::move(data), .method = method};
}

inline std::string zip(const std::vector<ZipEntry>& entries) {
    ZipBuilder builder;
    for (const ZipEntry& e : entries) builder.add(e);
    return builder.build();
}

// Declares `size` bytes but holds bytes that no inflater accepts: when a size rule fires on it,
// the entry was never read.
inline ZipEntry unreadable(std::string name, std::uint32_t size) {
    return {.name = std::move(name),
            .data = "x",
            .method = 8,
            .compressed = std::string(4, '\xff'),
            .uncompressed_size = size};
}

// A valid archive of exactly `size` bytes: the manifest is deflated behind empty stored blocks,
// which inflate to nothing, and a comment of up to four bytes takes the rest.
inline std::string archive_of_size(std::size_t size, const std::string& manifest) {
    const std::string deflated = deflate_raw(manifest);
    const std::size_t base =
        zip({ZipEntry{.name = "manifest.json", .data = manifest, .method = 8, .compressed = deflated}}).size();
    const std::size_t room = size - base;
    std::string padding;
    for (std::size_t i = 0; i < room / 5; ++i) padding.append("\x00\x00\x00\xff\xff", 5);
    return ZipBuilder()
        .add({.name = "manifest.json", .data = manifest, .method = 8, .compressed = padding + deflated})
        .comment(std::string(room % 5, '.'))
        .build();
}

// Standard Base64 with padding, written here so that the readers' encoder is checked, not reused.
inline std::string base64(std::string_view bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[group >> 18 & 63];
        out += ALPHABET[group >> 12 & 63];
        out += i + 1 < bytes.size() ? ALPHABET[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[group & 63] : '=';
    }
    return out;
}

// An SVG whose elements are nested `levels` deep, the root counting as one.
inline std::string nested_svg(std::size_t levels) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg">)";
    for (std::size_t i = 1; i < levels; ++i) svg += "<g>";
    for (std::size_t i = 1; i < levels; ++i) svg += "</g>";
    return svg + "</svg>";
}

// "" when `read` accepts `body`, else the sentence of its contract::errors::UserError. The invalid-archive
// sentence must keep its cause; every other sentence arrives unwrapped.
template <class Read>
std::string outcome(Read read, const std::string& body, std::string_view invalid) {
    try {
        read(body);
    } catch (const contract::errors::UserError& e) {
        bool nested = false;
        try {
            std::rethrow_if_nested(e);
        } catch (const contract::errors::UserError&) {
            ADD_FAILURE() << "a sentence wraps another sentence";
        } catch (...) {
            nested = true;
        }
        EXPECT_EQ(nested, e.what() == invalid) << e.what();
        return e.what();
    }
    return "";
}

}  // namespace test_support
