#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/errors.h"

// A small strict ZIP reader and a stored-entry writer, both in memory. Our own because the
// system's libzip cannot serve as a gate for untrusted files: it lacks LZMA, skips CRC and size
// checks when a read stops at the declared size, lets deflated data run past its declared size,
// never compares local headers with the central directory and renames entries from 0x7075 fields.
namespace contract::zip_archive {

using Bytes = std::string;

// The archive is damaged or an entry cannot be read (encrypted, unsupported method, damaged or
// short data, size or CRC-32 mismatch, a name flagged UTF-8 that is not). One kind: the readers turn
// it into their invalid-archive sentence and keep it as the cause.
struct ArchiveError : errors::ShapeError {
    using errors::ShapeError::ShapeError;
};

struct Entry {
    std::string name;  // UTF-8: flag bit 11 names as given, others decoded from code page 437
    std::uint16_t version_made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;  // as declared by the central directory
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t data_offset = 0;  // start of the entry's compressed data in the body
};

// Reads an archive held in memory; `body` must outlive the reader. The constructor checks the whole
// layout (end record, central directory, every local header) and throws ArchiveError when anything
// is ambiguous or damaged: ZIP64 or multi-disk records, entries that overlap or leave unaccounted
// bytes between them, local headers or data descriptors that disagree with the central directory,
// a name flagged UTF-8 that is not. Encryption and the method are judged only by read().
class Reader {
public:
    explicit Reader(std::string_view body);

    // In central-directory order.
    const std::vector<Entry>& entries() const { return entries_; }

    // First entry of that name, or nullptr.
    const Entry* find(std::string_view name) const;

    // At most min(cap, declared size) bytes of the entry. A read that reaches the declared size
    // must yield exactly that many bytes with the stored CRC-32, and the compressed stream must end
    // there with no bytes left over; otherwise ArchiveError.
    Bytes read(const Entry& entry, std::size_t cap) const;

    // For a stored entry, its whole data in place after the checks of a whole read(), which
    // throws the same ArchiveError; for any other method nullopt, so the caller reads it.
    std::optional<std::string_view> stored_data(const Entry& entry) const;

private:
    std::string_view checked_input(const Entry& entry, const std::string& who) const;

    std::string_view body_;
    std::vector<Entry> entries_;
};

// Local modification time at two-second resolution.
struct Timestamp {
    int year = 1980;  // 1980..2107
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct NewEntry {
    std::string name;  // UTF-8; flag bit 11 is set when it is not plain ASCII
    Bytes data;
};

// Stored entries in the given order, each with CRC-32 and sizes, the given time, and external
// attributes 0600 << 16. No folder entries, no comment, no encryption. A time outside the DOS
// range is clamped into it. Raises TooLargeError when the archive would need ZIP64. An empty name,
// a name ending in "/" or one that is not UTF-8 is the caller's bug (std::invalid_argument).
struct TooLargeError : errors::ShapeError {
    using errors::ShapeError::ShapeError;
};
Bytes write_stored(const std::vector<NewEntry>& entries, const Timestamp& modified);

// CRC-32 as zlib computes it.
std::uint32_t crc32(std::string_view data);

}  // namespace contract::zip_archive
