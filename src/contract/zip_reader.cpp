#include <algorithm>
#include <string>
#include <utility>

#include "contract/text.h"
#include "contract/zip_archive.h"
#include "contract/zip_decompressors.h"
#include "contract/zip_format.h"

namespace contract::zip_archive {

using namespace format;

namespace {

// The flag bits that change how an entry is found or named; local and central copies must agree.
constexpr std::uint16_t FLAGS_COMPARED = FLAG_ENCRYPTED | FLAG_DESCRIPTOR | FLAG_UTF8;

// Ends the constructor or the read by exception; the checks below rely on it not returning, since
// the code after them uses the values they have just tested.
[[noreturn]] void fail(const std::string& message) { throw ArchiveError(message); }

// Whether [offset, offset + length) lies inside [0, size), without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // The first test keeps size - offset from wrapping, and the sum offset + length is never
    // formed. With offset 40, length 10 and size 45, only 5 bytes are left, so the answer is
    // false.
    return offset <= size && length <= size - offset;
}

// Code page 437, bytes 0x80 to 0xFF; 0x00 to 0x7F are ASCII.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Turns a name without the UTF-8 flag into UTF-8. The result can be longer than the raw name, so
// the reserved size is only a starting point.
std::string decode_cp437(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        // Plain char may be signed; without the cast, high bytes would be negative and pass as
        // ASCII.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Byte 0x81 gives index 1 and so U+00FC, the letter ü.
            text::append_utf8(out, CP437_HIGH[b - 0x80]);
        }
    }
    return out;
}

// Walks an extra block for a ZIP64 field. A block that does not parse to its end is left alone:
// nothing in it is ever used.
bool has_zip64_extra(std::string_view extra) {
    std::size_t at = 0;
    // `at` never passes extra.size(), so the subtraction cannot wrap. Up to three bytes left at
    // the end are too short for a field header and are ignored.
    while (extra.size() - at >= 4) {
        const std::uint16_t id = u16(extra, at);
        const std::uint16_t length = u16(extra, at + 2);
        // Tested before the length, so the ID alone is enough, even if the field's length runs
        // past the block.
        if (id == ZIP64_EXTRA_ID) return true;
        at += 4;
        // The rest of the block must hold the whole field before `at` moves over it. In a 9-byte
        // block, a field of length 5 takes `at` from 4 to 9 and the walk ends.
        if (length > extra.size() - at) break;
        at += length;
    }
    return false;
}

std::string quoted(std::string_view name) { return "entry \"" + std::string(name) + "\""; }

// The half-open range an entry takes up in the body, from its local header to the end of its data
// or data descriptor. `entry` is the index into entries_, kept because sorting the spans loses the
// directory's order.
struct Span {
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t entry;
};

// What the steps after the end record need of it.
struct EndRecord {
    std::uint64_t at;
    std::uint16_t entry_count;
    std::uint32_t directory_offset;
};

// The end record is the one whose comment reaches exactly to the end of the body. A second
// candidate (a forged record inside the comment) makes the layout ambiguous.
std::uint64_t find_end_record(std::string_view body) {
    const std::uint64_t size = body.size();
    if (size < END_RECORD_SIZE) fail("not a ZIP archive: too short for an end-of-central-directory record");
    const std::uint64_t last = size - END_RECORD_SIZE;
    const std::uint64_t lowest = last > MAX_COMMENT ? last - MAX_COMMENT : 0;
    std::uint64_t end_at = 0;
    bool found = false;
    for (std::uint64_t p = last + 1; p-- > lowest;) {
        if (u32(body, p) != END_SIGNATURE || u16(body, p + 20) != last - p) continue;
        if (found) fail("two end-of-central-directory records; the layout is ambiguous");
        found = true;
        end_at = p;
    }
    if (!found) fail("not a ZIP archive: no end-of-central-directory record");
    return end_at;
}

// One disk, no ZIP64, and a central directory that ends where the end record begins.
EndRecord read_end_record(std::string_view body) {
    const std::uint64_t end_at = find_end_record(body);
    const std::uint16_t disk = u16(body, end_at + 4);
    const std::uint16_t directory_disk = u16(body, end_at + 6);
    const std::uint16_t entries_on_disk = u16(body, end_at + 8);
    const std::uint16_t entry_count = u16(body, end_at + 10);
    const std::uint32_t directory_size = u32(body, end_at + 12);
    const std::uint32_t directory_offset = u32(body, end_at + 16);
    if (disk == 0xFFFF || directory_disk == 0xFFFF || entries_on_disk == 0xFFFF || entry_count == 0xFFFF ||
        directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        fail("ZIP64 archives are not supported (ZIP64 marker in the end record)");
    }
    if (end_at >= ZIP64_LOCATOR_SIZE && u32(body, end_at - ZIP64_LOCATOR_SIZE) == ZIP64_LOCATOR_SIGNATURE) {
        fail("ZIP64 archives are not supported (ZIP64 end locator present)");
    }
    if (disk != 0 || directory_disk != 0 || entries_on_disk != entry_count) {
        fail("multi-disk archives are not supported");
    }
    if (std::uint64_t{directory_offset} + directory_size != end_at) {
        fail("central directory offset and size disagree with the end record's position");
    }
    return {end_at, entry_count, directory_offset};
}

// The central record at `at`, the `number`th (from 1), into `entry`; returns the record's size.
// Its name bytes as stored go to `raw_name`, for the comparison with the local header.
std::uint64_t read_central_record(std::string_view body, std::uint64_t at, std::uint64_t end_at, std::size_t number,
                                  Entry& entry, std::string_view& raw_name) {
    if (!fits(at, CENTRAL_HEADER_SIZE, end_at) || u32(body, at) != CENTRAL_SIGNATURE) {
        fail("central directory record " + std::to_string(number) + " is damaged");
    }
    const std::uint16_t name_length = u16(body, at + 28);
    const std::uint16_t extra_length = u16(body, at + 30);
    const std::uint16_t comment_length = u16(body, at + 32);
    const std::uint64_t record_size = CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
    if (!fits(at, record_size, end_at)) {
        fail("central directory record " + std::to_string(number) + " runs past the central directory");
    }
    entry.version_made_by = u16(body, at + 4);
    entry.flags = u16(body, at + 8);
    entry.method = u16(body, at + 10);
    entry.dos_time = u16(body, at + 12);
    entry.dos_date = u16(body, at + 14);
    entry.crc32 = u32(body, at + 16);
    const std::uint32_t compressed = u32(body, at + 20);
    const std::uint32_t uncompressed = u32(body, at + 24);
    const std::uint16_t start_disk = u16(body, at + 34);
    entry.external_attributes = u32(body, at + 38);
    const std::uint32_t local_offset = u32(body, at + 42);
    raw_name = body.substr(at + CENTRAL_HEADER_SIZE, name_length);
    const std::string_view extra = body.substr(at + CENTRAL_HEADER_SIZE + name_length, extra_length);

    if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || local_offset == 0xFFFFFFFF || start_disk == 0xFFFF ||
        has_zip64_extra(extra)) {
        fail("ZIP64 entries are not supported (central directory record " + std::to_string(number) + ")");
    }
    if (start_disk != 0) fail("multi-disk archives are not supported");
    // Archivers take the high half as a Unix mode and create what its type names: a package
    // is inert data, so a link, folder, device, FIFO or socket is no entry of one.
    const std::uint32_t file_type = (entry.external_attributes >> 16) & UNIX_TYPE_MASK;
    if (file_type != 0 && file_type != UNIX_REGULAR) {
        fail("central directory record " + std::to_string(number) + ": its Unix mode names no regular file");
    }
    entry.compressed_size = compressed;
    entry.uncompressed_size = uncompressed;
    entry.local_header_offset = local_offset;
    if ((entry.flags & FLAG_UTF8) != 0) {
        if (!text::is_utf8(raw_name)) {
            fail("central directory record " + std::to_string(number) +
                 ": entry name is flagged UTF-8 but is not valid UTF-8");
        }
        entry.name = std::string(raw_name);
    } else {
        entry.name = decode_cp437(raw_name);
    }
    return record_size;
}

// Central directory records must fill the directory exactly, as many as the end record declares.
// Returns each entry's name bytes as stored, in the same order.
std::vector<std::string_view> read_central_directory(std::string_view body, const EndRecord& end,
                                                     std::vector<Entry>& entries) {
    std::vector<std::string_view> raw_names;
    std::uint64_t at = end.directory_offset;
    while (at < end.at) {
        Entry entry;
        std::string_view raw_name;
        at += read_central_record(body, at, end.at, entries.size() + 1, entry, raw_name);
        raw_names.push_back(raw_name);
        entries.push_back(std::move(entry));
    }
    if (entries.size() != end.entry_count) {
        fail("the end record declares " + std::to_string(end.entry_count) + " entries, the central directory holds " +
             std::to_string(entries.size()));
    }
    return raw_names;
}

// The local header's CRC-32 and sizes: equal to the central directory's, or with a data
// descriptor zeros and a descriptor after the data that is. Returns where the entry ends.
std::uint64_t check_local_sizes(std::string_view body, const Entry& entry, std::uint64_t local,
                                std::uint64_t directory_offset, const std::string& who) {
    const std::uint32_t local_crc = u32(body, local + 14);
    const std::uint32_t local_compressed = u32(body, local + 18);
    const std::uint32_t local_uncompressed = u32(body, local + 22);
    std::uint64_t end = entry.data_offset + entry.compressed_size;
    if ((entry.flags & FLAG_DESCRIPTOR) == 0) {
        if (local_crc != entry.crc32 || local_compressed != entry.compressed_size ||
            local_uncompressed != entry.uncompressed_size) {
            fail(who + ": local header CRC-32 or sizes disagree with the central directory");
        }
        return end;
    }
    // The local header may leave CRC and sizes as zeros; the descriptor after the data
    // then carries them, with or without its signature.
    const auto zero_or = [](std::uint32_t local_value, std::uint64_t central) {
        return local_value == 0 || local_value == central;
    };
    if (!zero_or(local_crc, entry.crc32) || !zero_or(local_compressed, entry.compressed_size) ||
        !zero_or(local_uncompressed, entry.uncompressed_size)) {
        fail(who + ": local header CRC-32 or sizes disagree with the central directory");
    }
    const auto matches = [&](std::uint64_t p) {
        return u32(body, p) == entry.crc32 && u32(body, p + 4) == entry.compressed_size &&
               u32(body, p + 8) == entry.uncompressed_size;
    };
    if (fits(end, 16, directory_offset) && u32(body, end) == DESCRIPTOR_SIGNATURE && matches(end + 4)) {
        end += 16;
    } else if (fits(end, 12, directory_offset) && matches(end)) {
        end += 12;
    } else {
        fail(who + ": data descriptor is missing or disagrees with the central directory");
    }
    return end;
}

// The entry's local header must repeat the central directory (name, method, flags, CRC-32 and
// sizes) and its data lie before the central directory. Sets the data offset; returns the span
// from the local header to the end of the data (and descriptor).
Span check_local_header(std::string_view body, Entry& entry, std::string_view raw_name, std::uint64_t directory_offset,
                        std::size_t i) {
    const std::string who = quoted(entry.name);
    const std::uint64_t local = entry.local_header_offset;
    if (!fits(local, LOCAL_HEADER_SIZE, directory_offset) || u32(body, local) != LOCAL_SIGNATURE) {
        fail(who + ": no local header at offset " + std::to_string(local));
    }
    const std::uint16_t local_flags = u16(body, local + 6);
    const std::uint16_t local_method = u16(body, local + 8);
    const std::uint16_t name_length = u16(body, local + 26);
    const std::uint16_t extra_length = u16(body, local + 28);
    if (!fits(local + LOCAL_HEADER_SIZE, std::uint64_t{name_length} + extra_length, directory_offset)) {
        fail(who + ": local header runs into the central directory");
    }
    if (body.substr(local + LOCAL_HEADER_SIZE, name_length) != raw_name) {
        fail(who + ": local header names a different file");
    }
    if (local_method != entry.method) fail(who + ": local header names a different method");
    if (((local_flags ^ entry.flags) & FLAGS_COMPARED) != 0) {
        fail(who + ": local header flags disagree with the central directory");
    }
    if (has_zip64_extra(body.substr(local + LOCAL_HEADER_SIZE + name_length, extra_length))) {
        fail(who + ": ZIP64 entries are not supported");
    }
    entry.data_offset = local + LOCAL_HEADER_SIZE + name_length + extra_length;
    if (!fits(entry.data_offset, entry.compressed_size, directory_offset)) {
        fail(who + ": data runs into the central directory");
    }
    const std::uint64_t end = check_local_sizes(body, entry, local, directory_offset, who);
    if (entry.method == METHOD_STORED && (entry.flags & FLAG_ENCRYPTED) == 0 &&
        entry.compressed_size != entry.uncompressed_size) {
        fail(who + ": stored entry has different compressed and uncompressed sizes");
    }
    return {local, end, i};
}

// The entries with their data must tile the area before the central directory without overlap
// or gaps.
void check_tiling(std::vector<Span>& spans, const std::vector<Entry>& entries, std::uint64_t directory_offset) {
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::uint64_t expected = 0;
    for (const Span& span : spans) {
        if (span.begin < expected) {
            fail(quoted(entries[span.entry].name) + " overlaps another entry (shared data)");
        }
        if (span.begin > expected) {
            fail(std::to_string(span.begin - expected) + " unaccounted bytes before " +
                 quoted(entries[span.entry].name));
        }
        expected = span.end;
    }
    if (expected != directory_offset) {
        fail(std::to_string(directory_offset - expected) + " unaccounted bytes before the central directory");
    }
}

}  // namespace

Reader::Reader(std::string_view body) : body_(body) {
    const EndRecord end = read_end_record(body);
    const std::vector<std::string_view> raw_names = read_central_directory(body, end, entries_);

    // Every local header must repeat the central directory, and the entries with their data must
    // tile the area before the central directory without overlap or gaps, so that every reader
    // (including one that walks local headers) sees the same files.
    std::vector<Span> spans;
    spans.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        spans.push_back(check_local_header(body, entries_[i], raw_names[i], end.directory_offset, i));
    }
    check_tiling(spans, entries_, end.directory_offset);
}

// Compares decoded names byte for byte, case included, in central directory order. If a name
// occurs twice, the first record is returned; without a match the result is null. The pointer
// refers to an element of entries_.
const Entry* Reader::find(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The entry's compressed data, once it is known to be readable.
std::string_view Reader::checked_input(const Entry& entry, const std::string& who) const {
    if ((entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) fail(who + " is encrypted");
    if (entry.method != METHOD_STORED && entry.method != METHOD_DEFLATE && entry.method != METHOD_BZIP2 &&
        entry.method != METHOD_LZMA) {
        fail(who + " uses unsupported compression method " + std::to_string(entry.method));
    }
    // The entry may be a copy from elsewhere; its range is checked against this body again.
    if (!fits(entry.data_offset, entry.compressed_size, body_.size())) {
        fail(who + ": data lies outside the archive");
    }
    return body_.substr(entry.data_offset, entry.compressed_size);
}

// An empty result means only that the entry uses another method; a stored entry that fails a check
// throws instead. The whole data is checked against its CRC-32 before the view is returned.
std::optional<std::string_view> Reader::stored_data(const Entry& entry) const {
    if (entry.method != METHOD_STORED) return std::nullopt;
    const std::string who = quoted(entry.name);
    const std::string_view input = checked_input(entry, who);
    if (input.size() != entry.uncompressed_size) fail(who + ": stored data does not match its declared size");
    if (crc32(input) != entry.crc32) fail(who + ": CRC-32 does not match the data");
    return input;
}

// Returns at most `cap` bytes of the entry's content. With a declared size of 10, a cap of 4 gives
// the first 4 bytes, and a cap of 10 or more gives all of them.
Bytes Reader::read(const Entry& entry, std::size_t cap) const {
    const std::string who = quoted(entry.name);
    const std::string_view input = checked_input(entry, who);
    const std::uint64_t limit = std::min<std::uint64_t>(cap, entry.uncompressed_size);
    // True also when the cap equals the declared size. It decides whether the exact length and the
    // CRC-32 can be checked.
    const bool whole = limit == entry.uncompressed_size;

    Bytes out;
    if (entry.method == METHOD_STORED) {
        // A partial read needs only enough input to fill the limit; a full read must match the
        // declared size exactly.
        if (input.size() < limit || (whole && input.size() != limit)) {
            fail(who + ": stored data does not match its declared size");
        }
        out.assign(input.substr(0, limit));
    } else {
        out = decompressors::decompress(entry.method, input, entry.uncompressed_size, limit, whole, who);
    }
    // The CRC-32 covers the complete content, so a result cut short by the cap is returned without
    // this check.
    if (whole && crc32(out) != entry.crc32) fail(who + ": CRC-32 does not match the data");
    return out;
}

}  // namespace contract::zip_archive
