#include <algorithm>
#include <stdexcept>

#include "contract/text.h"
#include "contract/zip_archive.h"
#include "contract/zip_format.h"

namespace contract::zip_archive {

using namespace format;

namespace {

constexpr std::uint16_t VERSION_NEEDED = 20;
constexpr std::uint16_t VERSION_MADE_BY = 3 << 8 | 30;  // Unix, so the mode bits are read
constexpr std::uint32_t ATTRIBUTES = 0600u << 16;

int dos_field(int value, int low, int high) { return std::clamp(value, low, high); }

struct DosStamp {
    std::uint16_t time;
    std::uint16_t date;
};

// Years outside the DOS range clamp to its first or last moment; other fields to their range.
DosStamp dos_stamp(const Timestamp& modified) {
    Timestamp t = modified;
    if (t.year < 1980) t = Timestamp{1980, 1, 1, 0, 0, 0};
    if (t.year > 2107) t = Timestamp{2107, 12, 31, 23, 59, 58};
    const auto time = static_cast<std::uint16_t>(dos_field(t.hour, 0, 23) << 11 | dos_field(t.minute, 0, 59) << 5 |
                                                 dos_field(t.second, 0, 59) / 2);
    const auto date =
        static_cast<std::uint16_t>((t.year - 1980) << 9 | dos_field(t.month, 1, 12) << 5 | dos_field(t.day, 1, 31));
    return {time, date};
}

// What the local header and the central record of an entry both hold, in the same order.
struct CommonFields {
    std::uint16_t flags;
    std::uint16_t dos_time;
    std::uint16_t dos_date;
    std::uint32_t crc;
    std::uint32_t size;
    std::uint16_t name_length;
};

// From "version needed" to "extra length": the run that both headers share.
inline void put_common(Bytes& out, const CommonFields& f) {
    put16(out, VERSION_NEEDED);
    put16(out, f.flags);
    put16(out, METHOD_STORED);
    put16(out, f.dos_time);
    put16(out, f.dos_date);
    put32(out, f.crc);
    put32(out, f.size);  // compressed
    put32(out, f.size);  // uncompressed
    put16(out, f.name_length);
    put16(out, 0);  // extra
}

inline void put_local_header(Bytes& out, const CommonFields& f) {
    put32(out, LOCAL_SIGNATURE);
    put_common(out, f);
}

inline void put_central_header(Bytes& out, const CommonFields& f, std::uint32_t local_offset) {
    put32(out, CENTRAL_SIGNATURE);
    put16(out, VERSION_MADE_BY);
    put_common(out, f);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, ATTRIBUTES);
    put32(out, local_offset);
}

// A name the caller may not pass is a bug; a name or data too large for 32-bit fields, or an
// archive already at that size, needs ZIP64.
void check_entry(const NewEntry& entry, std::size_t written) {
    if (entry.name.empty() || entry.name.back() == '/') {
        throw std::invalid_argument("ZIP entry name is empty or names a folder: " + entry.name);
    }
    if (!text::is_utf8(entry.name)) throw std::invalid_argument("ZIP entry name is not UTF-8");
    if (entry.name.size() > 0xFFFF || entry.data.size() >= 0xFFFFFFFF || written >= 0xFFFFFFFF) {
        throw TooLargeError("ZIP entry too large without ZIP64: " + entry.name);
    }
}

// Sized up front, so the archive is never copied while it grows. A size that needs ZIP64 is
// refused later, before anything that large would be written.
void reserve_for(const std::vector<NewEntry>& entries, Bytes& out, Bytes& directory) {
    std::uint64_t data_size = END_RECORD_SIZE;
    std::uint64_t directory_size = 0;
    for (const NewEntry& entry : entries) {
        data_size += LOCAL_HEADER_SIZE + entry.name.size() + entry.data.size();
        directory_size += CENTRAL_HEADER_SIZE + entry.name.size();
    }
    if (data_size + directory_size < 0xFFFFFFFF) {
        out.reserve(data_size + directory_size);
        directory.reserve(directory_size);
    }
}

void put_end_record(Bytes& out, std::size_t entry_count, std::size_t directory_size, std::uint32_t directory_offset) {
    put32(out, END_SIGNATURE);
    put16(out, 0);                                        // disk
    put16(out, 0);                                        // disk of the central directory
    put16(out, static_cast<std::uint32_t>(entry_count));  // on this disk
    put16(out, static_cast<std::uint32_t>(entry_count));
    put32(out, static_cast<std::uint32_t>(directory_size));
    put32(out, directory_offset);
    put16(out, 0);  // comment
}

}  // namespace

Bytes write_stored(const std::vector<NewEntry>& entries, const Timestamp& modified) {
    const DosStamp stamp = dos_stamp(modified);
    if (entries.size() >= 0xFFFF) throw TooLargeError("too many entries for a ZIP archive without ZIP64");

    Bytes out;
    Bytes directory;
    reserve_for(entries, out, directory);
    for (const NewEntry& entry : entries) {
        check_entry(entry, out.size());
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const CommonFields fields{
            .flags = ascii ? std::uint16_t{0} : FLAG_UTF8,
            .dos_time = stamp.time,
            .dos_date = stamp.date,
            .crc = crc32(entry.data),
            .size = static_cast<std::uint32_t>(entry.data.size()),
            .name_length = static_cast<std::uint16_t>(entry.name.size()),
        };
        const auto offset = static_cast<std::uint32_t>(out.size());

        put_local_header(out, fields);
        out += entry.name;
        out += entry.data;
        put_central_header(directory, fields, offset);
        directory += entry.name;
    }
    if (out.size() >= 0xFFFFFFFF || directory.size() >= 0xFFFFFFFF || out.size() + directory.size() >= 0xFFFFFFFF) {
        throw TooLargeError("ZIP archive too large without ZIP64");
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put_end_record(out, entries.size(), directory.size(), directory_offset);
    return out;
}

}  // namespace contract::zip_archive
