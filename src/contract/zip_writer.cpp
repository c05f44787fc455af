#include <algorithm>
#include <stdexcept>

#include "contract/text.h"
#include "contract/zip_archive.h"
#include "contract/zip_format.h"

namespace contract::zip_archive {

using namespace format;

namespace {

int dos_field(int value, int low, int high) { return std::clamp(value, low, high); }

}  // namespace

Bytes write_stored(const std::vector<NewEntry>& entries, const Timestamp& modified) {
    // Years outside the DOS range clamp to its first or last moment; other fields to their range.
    Timestamp t = modified;
    if (t.year < 1980) t = Timestamp{1980, 1, 1, 0, 0, 0};
    if (t.year > 2107) t = Timestamp{2107, 12, 31, 23, 59, 58};
    const auto dos_time = static_cast<std::uint16_t>(dos_field(t.hour, 0, 23) << 11 |
                                                     dos_field(t.minute, 0, 59) << 5 |
                                                     dos_field(t.second, 0, 59) / 2);
    const auto dos_date = static_cast<std::uint16_t>((t.year - 1980) << 9 | dos_field(t.month, 1, 12) << 5 |
                                                     dos_field(t.day, 1, 31));

    if (entries.size() >= 0xFFFF) throw TooLargeError("too many entries for a ZIP archive without ZIP64");
    constexpr std::uint16_t VERSION_NEEDED = 20;
    constexpr std::uint16_t VERSION_MADE_BY = 3 << 8 | 30;  // Unix, so the mode bits are read
    constexpr std::uint32_t ATTRIBUTES = 0600u << 16;

    // Sized up front, so the archive is never copied while it grows. A size that needs ZIP64 is
    // refused below, before anything that large would be written.
    std::uint64_t data_size = END_RECORD_SIZE;
    std::uint64_t directory_size = 0;
    for (const NewEntry& entry : entries) {
        data_size += LOCAL_HEADER_SIZE + entry.name.size() + entry.data.size();
        directory_size += CENTRAL_HEADER_SIZE + entry.name.size();
    }
    Bytes out;
    Bytes directory;
    if (data_size + directory_size < 0xFFFFFFFF) {
        out.reserve(data_size + directory_size);
        directory.reserve(directory_size);
    }
    for (const NewEntry& entry : entries) {
        if (entry.name.empty() || entry.name.back() == '/') {
            throw std::invalid_argument("ZIP entry name is empty or names a folder: " + entry.name);
        }
        if (!text::is_utf8(entry.name)) throw std::invalid_argument("ZIP entry name is not UTF-8");
        if (entry.name.size() > 0xFFFF || entry.data.size() >= 0xFFFFFFFF ||
            out.size() >= 0xFFFFFFFF) {
            throw TooLargeError("ZIP entry too large without ZIP64: " + entry.name);
        }
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        const std::uint16_t flags = ascii ? 0 : FLAG_UTF8;
        const std::uint32_t crc = crc32(entry.data);
        const auto size = static_cast<std::uint32_t>(entry.data.size());
        const auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, LOCAL_SIGNATURE);
        put16(out, VERSION_NEEDED);
        put16(out, flags);
        put16(out, METHOD_STORED);
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, crc);
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, 0);
        out += entry.name;
        out += entry.data;

        put32(directory, CENTRAL_SIGNATURE);
        put16(directory, VERSION_MADE_BY);
        put16(directory, VERSION_NEEDED);
        put16(directory, flags);
        put16(directory, METHOD_STORED);
        put16(directory, dos_time);
        put16(directory, dos_date);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, ATTRIBUTES);
        put32(directory, offset);
        directory += entry.name;
    }
    if (out.size() >= 0xFFFFFFFF || directory.size() >= 0xFFFFFFFF ||
        out.size() + directory.size() >= 0xFFFFFFFF) {
        throw TooLargeError("ZIP archive too large without ZIP64");
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, END_SIGNATURE);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

}  // namespace contract::zip_archive
