#pragma once

#include <string>
#include <string_view>

// PNG images of a package: accepted only after their chunk structure, checksums and header have
// been verified. The image data is never decompressed.
namespace contract::images {

inline constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

// Returns the bytes unchanged when the PNG chunk walk passes; else raises errors::UserError.
std::string validate_png(std::string_view body);

// validate_png without the copy, for callers that keep the bytes themselves.
void check_png(std::string_view body);

}  // namespace contract::images
