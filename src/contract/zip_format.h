/*
 * Holds the signatures, fixed sizes, flag bits and method numbers of ZIP records and converts
 * integers to and from little-endian bytes. u16 and u32 read at an offset without a bounds check;
 * put16 and put32 append.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include "contract/zip_archive.h"

// The record layout that the ZIP reader and writer share.
namespace contract::zip_archive::format {

// Values as u32 reads them: 0x04034b50 is stored as the bytes 50 4B 03 04.
inline constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
inline constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
inline constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
inline constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074b50;

// Fixed parts only: with an 8-byte name and no extra block, an entry's data starts 38 bytes after
// its local header begins.
inline constexpr std::uint64_t LOCAL_HEADER_SIZE = 30;
inline constexpr std::uint64_t CENTRAL_HEADER_SIZE = 46;
inline constexpr std::uint64_t END_RECORD_SIZE = 22;
inline constexpr std::uint64_t ZIP64_LOCATOR_SIZE = 20;
inline constexpr std::uint64_t MAX_COMMENT = 0xFFFF;

inline constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t FLAG_DESCRIPTOR = 0x0008;
inline constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
inline constexpr std::uint16_t FLAG_UTF8 = 0x0800;

// The file-type bits of a Unix mode in the high half of the external attributes.
inline constexpr std::uint32_t UNIX_TYPE_MASK = 0170000;
inline constexpr std::uint32_t UNIX_REGULAR = 0100000;

inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint16_t METHOD_BZIP2 = 12;
inline constexpr std::uint16_t METHOD_LZMA = 14;

inline constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

// Little-endian fields; the caller has checked that they lie inside `b`.
inline std::uint16_t u16(std::string_view b, std::uint64_t at) {
    // Without the unsigned casts, bytes from 0x80 up could sign-extend and spoil the other half.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

inline std::uint32_t u32(std::string_view b, std::uint64_t at) {
    // Widened before the shift, since a high half of 0x8000 or more would not fit a signed int.
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Bits above the low 16 are dropped without an error.
inline void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace contract::zip_archive::format
