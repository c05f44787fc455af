#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builds ZIP archives in memory for tests, faithful by default and wrong on request, so that every
// archive fault is a few lines of fixture:
//
//   test_support::ZipBuilder().add("manifest.json", bytes).build();
//   test_support::ZipBuilder().add({.name = "a.txt", .data = "x", .method = 8, .crc = 7}).build();
namespace test_support {

// The compressed bytes that ZIP stores for each method.
std::string deflate_raw(std::string_view data);
std::string bzip2_compress(std::string_view data);
// The ZIP form of LZMA: a 4-byte header (version, properties size), 5 properties bytes, then the
// raw LZMA1 stream, with or without the end marker.
std::string lzma_zip(std::string_view data, bool end_marker);
// Method 0, 8, 12 or 14; for 14 the end marker is written when `flags` has bit 1.
std::string compress(std::uint16_t method, std::string_view data, std::uint16_t flags = 0);

constexpr std::uint16_t ZIP_ENCRYPTED = 0x0001;
constexpr std::uint16_t ZIP_LZMA_END_MARKER = 0x0002;
constexpr std::uint16_t ZIP_DATA_DESCRIPTOR = 0x0008;
constexpr std::uint16_t ZIP_UTF8 = 0x0800;

// What the local header says, where it should differ from the central directory.
struct ZipLocalOverride {
    std::optional<std::string> name{};
    std::optional<std::uint16_t> method{};
    std::optional<std::uint16_t> flags{};
    std::optional<std::uint32_t> crc{};
    std::optional<std::uint32_t> compressed_size{};
    std::optional<std::uint32_t> uncompressed_size{};
};

struct ZipEntry {
    std::string name{};  // raw bytes, written as given into both headers
    std::string data{};  // the content; compressed with `method` unless `compressed` is given
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::optional<std::string> compressed{};           // stored bytes as given
    std::optional<std::uint32_t> crc{};                // declared; default: CRC-32 of data
    std::optional<std::uint32_t> compressed_size{};    // declared; default: real
    std::optional<std::uint32_t> uncompressed_size{};  // declared; default: data size
    std::string extra{};                               // central directory extra field
    std::string local_extra{};                         // local header extra field
    ZipLocalOverride local{};
    // With ZIP_DATA_DESCRIPTOR the local header carries zeros (unless overridden) and a descriptor
    // follows the data.
    bool descriptor_signature = true;
    std::optional<std::uint32_t> descriptor_crc{};
    std::string before{};     // bytes written just before the local header
    int shares_data_of = -1;  // index of an earlier entry whose local header this one reuses
    std::uint16_t version_made_by = 20;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0x21;  // 1980-01-01
    std::uint32_t external_attributes = 0;
};

// Fields of the end record, where they should differ from the truth.
struct ZipEndOverride {
    std::optional<std::uint16_t> disk{};
    std::optional<std::uint16_t> directory_disk{};
    std::optional<std::uint16_t> entries_on_disk{};
    std::optional<std::uint16_t> entries{};
    std::optional<std::uint32_t> directory_size{};
    std::optional<std::uint32_t> directory_offset{};
    std::optional<std::uint16_t> comment_length{};
    std::string before{};  // bytes between the central directory and the end record
};

class ZipBuilder {
public:
    ZipBuilder& add(std::string name, std::string data, std::uint16_t method = 0);
    ZipBuilder& add(ZipEntry entry);
    ZipBuilder& comment(std::string comment);
    ZipBuilder& end(ZipEndOverride end);
    ZipBuilder& prefix(std::string bytes);   // written before the first entry
    ZipBuilder& truncate(std::size_t size);  // keep only the first `size` bytes

    std::string build() const;

private:
    std::vector<ZipEntry> entries_;
    std::string comment_{};
    ZipEndOverride end_;
    std::string prefix_{};
    std::optional<std::size_t> truncate_{};
};

// A deflated entry that inflates to `mebibytes` MiB of zero bytes, built without ever holding
// them: one fully flushed block of a MiB of zeros, repeated, then an empty final block. The
// declared CRC-32 and size are right.
ZipEntry deflated_zeros(std::string name, std::uint32_t mebibytes);

// A ZIP64 end-of-central-directory locator, for placing before an end record.
std::string zip64_locator();

}  // namespace test_support
