/*
 * Lays out a ZIP archive in one string: for an entry a local header, the stored bytes and, if
 * flagged, a data descriptor, then the central directory and the end record. The ZipBuilder
 * setters only keep what they are given; `build` derives sizes, CRCs and offsets from it and lets
 * an override win where one is set. It walks the entries once and grows archive and directory side
 * by side, as a directory record needs the offset its local header got. `deflated_zeros` supplies
 * a finished entry that `build` doesn't compress again.
 */
#include "support/zip_builder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <stdexcept>
#include <utility>

namespace test_support {

namespace {

// Appends the low 16 bits of `v`, low byte first; higher bits are dropped, so 0x12345 is written
// as 45 23.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, std::uint32_t v) {
    // Low half first, so 0x04034b50 becomes the bytes 50 4B 03 04, the "PK" that opens a local
    // header.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string lzma_raw(std::string_view data, lzma_vli filter_id, lzma_options_lzma& options) {
    // liblzma reads the filter chain up to the LZMA_VLI_UNKNOWN entry, so the array must end with
    // it.
    lzma_filter filters[2]{{filter_id, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::string out(data.size() + data.size() / 2 + 1024, '\0');  // LZMA expands little
    // The encoder writes from this position and advances it, so it must start at 0.
    std::size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                               reinterpret_cast<std::uint8_t*>(out.data()), &written, out.size()) != LZMA_OK) {
        throw std::runtime_error("lzma encoding failed");
    }
    out.resize(written);
    return out;
}

}  // namespace

std::string deflate_raw(std::string_view data) {
    z_stream z{};
    // Negative window bits ask zlib for a bare deflate stream without zlib header and checksum, as
    // ZIP stores it.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // With deflateBound bytes of room a single Z_FINISH call can finish, so any result but
    // Z_STREAM_END counts as an error.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

std::string bzip2_compress(std::string_view data) {
    std::string out(data.size() + data.size() / 100 + 700, '\0');
    // Capacity before the call, compressed length after it. 1000 bytes of data get a buffer of
    // 1000 + 10 + 700 = 1710.
    auto size = static_cast<unsigned>(out.size());
    if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                                 9, 0, 0) != BZ_OK) {
        throw std::runtime_error("bzip2 compression failed");
    }
    out.resize(size);
    return out;
}

std::string lzma_zip(std::string_view data, bool end_marker) {
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset failed");
    options.dict_size = 1 << 16;
    std::string stream;
    if (end_marker) {
        stream = lzma_raw(data, LZMA_FILTER_LZMA1, options);
    } else {
        // LZMA1EXT without flags leaves out the end marker, so a reader must stop by the
        // uncompressed size; plain LZMA1 writes the marker.
        options.ext_flags = 0;
        stream = lzma_raw(data, LZMA_FILTER_LZMA1EXT, options);
    }
    // Both kinds of stream are described under the plain LZMA1 id: one byte for lc, lp and pb,
    // then the dictionary size in 32 bits.
    lzma_filter filter{LZMA_FILTER_LZMA1, &options};
    std::uint8_t properties[5]{};
    if (lzma_properties_encode(&filter, properties) != LZMA_OK) {
        throw std::runtime_error("lzma properties failed");
    }
    // The explicit length keeps the final NUL, at which a plain literal would end. 05 00 is the
    // properties size, low byte first.
    std::string out("\x09\x14\x05\x00", 4);  // LZMA SDK 9.20, five properties bytes
    out.append(reinterpret_cast<const char*>(properties), sizeof properties);
    return out + stream;
}

std::string compress(std::uint16_t method, std::string_view data, std::uint16_t flags) {
    switch (method) {
    case 8: return deflate_raw(data);
    case 12: return bzip2_compress(data);
    case 14: return lzma_zip(data, (flags & ZIP_LZMA_END_MARKER) != 0);
    // Any other number passes the data through, so an entry can declare a method that isn't
    // implemented here.
    default: return std::string(data);
    }
}

ZipEntry deflated_zeros(std::string name, std::uint32_t mebibytes) {
    const std::string zeros(std::size_t{1} << 20, '\0');
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string block(deflateBound(&z, static_cast<uLong>(zeros.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = static_cast<uInt>(block.size());
    // A full flush ends byte-aligned and forgets the history, so the block decodes on its own.
    if (deflate(&z, Z_FULL_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate failed");
    block.resize(block.size() - z.avail_out);
    std::string end(64, '\0');
    z.next_out = reinterpret_cast<Bytef*>(end.data());
    z.avail_out = static_cast<uInt>(end.size());
    // The input is used up by now, so this only closes the stream; it is appended once, after the
    // last copy of `block`.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
    end.resize(end.size() - z.avail_out);
    deflateEnd(&z);

    std::string compressed;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::uint32_t i = 0; i < mebibytes; ++i) {
        compressed += block;
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    }
    compressed += end;
    // `crc` and `uncompressed_size` are set because `build` would otherwise take them from the
    // empty `data`. 3 MiB gives 3 << 20 = 3145728; up to 4095 MiB fits the 32-bit field.
    return {.name = std::move(name),
            .data = "",
            .method = 8,
            .compressed = std::move(compressed),
            .crc = static_cast<std::uint32_t>(crc),
            .uncompressed_size = mebibytes << 20};
}

std::string zip64_locator() {
    std::string out;
    // 20 bytes: signature, disk of the ZIP64 end record, its 64-bit offset as two zero halves, and
    // a disk count of 1.
    put32(out, 0x07064b50);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 1);
    return out;
}

ZipBuilder& ZipBuilder::add(std::string name, std::string data, std::uint16_t method) {
    ZipEntry entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.method = method;
    return add(std::move(entry));
}

ZipBuilder& ZipBuilder::add(ZipEntry entry) {
    entries_.push_back(std::move(entry));
    return *this;
}

// As with `end`, `prefix` and `truncate`, a second call replaces the first, while `add` collects.
ZipBuilder& ZipBuilder::comment(std::string comment) {
    comment_ = std::move(comment);
    return *this;
}

ZipBuilder& ZipBuilder::end(ZipEndOverride end) {
    end_ = std::move(end);
    return *this;
}

ZipBuilder& ZipBuilder::prefix(std::string bytes) {
    prefix_ = std::move(bytes);
    return *this;
}

ZipBuilder& ZipBuilder::truncate(std::size_t size) {
    truncate_ = size;
    return *this;
}

std::string ZipBuilder::build() const {
    // The prefix counts in the offsets: after 10 prefix bytes, an entry without `before` has its
    // local header at 10.
    std::string out = prefix_;
    std::string directory;
    std::vector<std::uint32_t> offsets;
    for (const ZipEntry& e : entries_) {
        const std::string stored = e.compressed ? *e.compressed : compress(e.method, e.data, e.flags);
        const std::uint32_t crc = e.crc.value_or(crc_of(e.data));
        const std::uint32_t csize = e.compressed_size.value_or(static_cast<std::uint32_t>(stored.size()));
        const std::uint32_t usize = e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.data.size()));
        const bool descriptor = (e.flags & ZIP_DATA_DESCRIPTOR) != 0;

        std::uint32_t offset;
        if (e.shares_data_of >= 0) {
            // `at` throws for an index that isn't built yet, as an entry's own offset is pushed
            // only below. The entry gets a directory record but adds nothing to `out`.
            offset = offsets.at(static_cast<std::size_t>(e.shares_data_of));
        } else {
            out += e.before;
            offset = static_cast<std::uint32_t>(out.size());
            const std::string& local_name = e.local.name ? *e.local.name : e.name;
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, e.local.flags.value_or(e.flags));
            put16(out, e.local.method.value_or(e.method));
            put16(out, e.dos_time);
            put16(out, e.dos_date);
            // A local override wins, then the zero of a descriptor entry, then the value the
            // directory also gets.
            put32(out, e.local.crc.value_or(descriptor ? 0 : crc));
            put32(out, e.local.compressed_size.value_or(descriptor ? 0 : csize));
            put32(out, e.local.uncompressed_size.value_or(descriptor ? 0 : usize));
            put16(out, static_cast<std::uint32_t>(local_name.size()));
            put16(out, static_cast<std::uint32_t>(e.local_extra.size()));
            out += local_name;
            out += e.local_extra;
            out += stored;
            // Decided by the entry's own flags; overriding the local flags changes the header bits
            // but not whether a descriptor follows.
            if (descriptor) {
                if (e.descriptor_signature) put32(out, 0x08074b50);
                put32(out, e.descriptor_crc.value_or(crc));
                put32(out, csize);
                put32(out, usize);
            }
        }
        offsets.push_back(offset);

        put32(directory, 0x02014b50);
        put16(directory, e.version_made_by);
        put16(directory, 20);
        put16(directory, e.flags);
        put16(directory, e.method);
        put16(directory, e.dos_time);
        put16(directory, e.dos_date);
        put32(directory, crc);
        put32(directory, csize);
        put32(directory, usize);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, static_cast<std::uint32_t>(e.extra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, e.external_attributes);
        put32(directory, offset);
        directory += e.name;
        directory += e.extra;
    }
    // Taken before `end_.before` is appended, so those bytes count in neither the directory's
    // offset nor its size.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    out += end_.before;
    const auto count = static_cast<std::uint16_t>(entries_.size());
    put32(out, 0x06054b50);
    put16(out, end_.disk.value_or(0));
    put16(out, end_.directory_disk.value_or(0));
    // Overriding `entries` alone changes both counts; `entries_on_disk` makes them disagree.
    put16(out, end_.entries_on_disk.value_or(end_.entries.value_or(count)));
    put16(out, end_.entries.value_or(count));
    put32(out, end_.directory_size.value_or(static_cast<std::uint32_t>(directory.size())));
    put32(out, end_.directory_offset.value_or(directory_offset));
    // Only the declared length changes; the whole comment is still written.
    put16(out, end_.comment_length.value_or(static_cast<std::uint16_t>(comment_.size())));
    out += comment_;
    // Cuts last, over the finished archive; a size beyond the end changes nothing.
    if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
    return out;
}

}  // namespace test_support
