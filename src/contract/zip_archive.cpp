/*
 * Reads ZIP archives held in memory under strict layout rules and writes archives of uncompressed
 * entries. The Reader constructor settles the structure: it locates the end record, walks the
 * central directory, then matches every local header against it and requires the entries to fill
 * the space before the directory. Contents stay untouched until read() or stored_data() checks
 * method, size and CRC-32. The three decompressor classes offer the same run() and input_left(),
 * so one decode() template drives them all. Layout and content errors leave through fail() as
 * ArchiveError, while write_stored() reports bad arguments with standard exceptions.
 */
#include "contract/zip_archive.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

#include "contract/text.h"

namespace zip_archive {

namespace {

// The values are the four signature bytes read as little-endian: 0x04034b50 stands in the file as
// 50 4b 03 04, which is "PK" followed by 3 and 4.
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t DESCRIPTOR_SIGNATURE = 0x08074b50;

// The header sizes cover only the fixed part of a record; name, extra block and comment follow it
// and are added from their own length fields.
constexpr std::uint64_t LOCAL_HEADER_SIZE = 30;
constexpr std::uint64_t CENTRAL_HEADER_SIZE = 46;
constexpr std::uint64_t END_RECORD_SIZE = 22;
constexpr std::uint64_t ZIP64_LOCATOR_SIZE = 20;
// The comment length is a 16-bit field, which bounds how far back from the end of the body the end
// record can start.
constexpr std::uint64_t MAX_COMMENT = 0xFFFF;

constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_DESCRIPTOR = 0x0008;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
// The flag bits that change how an entry is found or named; local and central copies must agree.
constexpr std::uint16_t FLAGS_COMPARED = FLAG_ENCRYPTED | FLAG_DESCRIPTOR | FLAG_UTF8;

constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t METHOD_BZIP2 = 12;
constexpr std::uint16_t METHOD_LZMA = 14;

constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

// Decompressed output grows in steps, so a small entry that declares a huge size costs only what
// it really produces.
constexpr std::size_t FIRST_OUTPUT_CHUNK = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw ArchiveError(message); }

// Little-endian read without a bounds check of its own, so callers first make sure that at + 1
// lies inside the view. The casts to unsigned char keep a byte such as 0xFF from sign-extending
// over the other half.
std::uint16_t u16(std::string_view b, std::uint64_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Low half first: 50 4b 03 04 gives 0x4b50 | 0x0403 << 16 = 0x04034b50. The high half is widened
// to unsigned before the shift, because shifting it as a signed int could overflow.
std::uint32_t u32(std::string_view b, std::uint64_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Whether [offset, offset + length) lies inside [0, size), without overflow.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    // The offset is tested first so that size - offset cannot wrap. fits(90, 20, 100) is false
    // because 20 > 10, and a length near the 64-bit maximum is refused too, where offset + length
    // would have wrapped to a small number.
    return offset <= size && length <= size - offset;
}

// Writes the low 16 bits and silently drops the rest, so range checks belong to the caller.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Code page 437, bytes 0x80 to 0xFF; 0x00 to 0x7F are ASCII.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Names without the UTF-8 flag pass through here, so Entry::name is UTF-8 in either case. Byte
// 0x81 looks up CP437_HIGH[1], U+00FC, which takes two bytes in UTF-8; the result can therefore
// outgrow the reserved size.
std::string decode_cp437(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            text::append_utf8(out, CP437_HIGH[b - 0x80]);
        }
    }
    return out;
}

// Walks an extra block for a ZIP64 field. A block that does not parse to its end is left alone:
// nothing in it is ever used.
bool has_zip64_extra(std::string_view extra) {
    std::size_t at = 0;
    // A field starts with a 2-byte id and a 2-byte length. at never passes extra.size(), so the
    // subtraction cannot wrap, and one to three leftover bytes end the walk.
    while (extra.size() - at >= 4) {
        const std::uint16_t id = u16(extra, at);
        const std::uint16_t length = u16(extra, at + 2);
        // The id alone decides, before the length is looked at, so a ZIP64 field whose length
        // overruns the block still counts.
        if (id == ZIP64_EXTRA_ID) return true;
        at += 4;
        if (length > extra.size() - at) break;
        at += length;
    }
    return false;
}

std::string quoted(std::string_view name) { return "entry \"" + std::string(name) + "\""; }

// One step of a decompressor: output was made or input taken, the stream ended, or nothing can
// move because the input is used up.
enum class Step { progress, end, stalled };

// Raw deflate decoder on top of zlib. The stream holds a pointer into the input, which must
// outlive the object. Copying is deleted because two destructors would otherwise release the same
// zlib state.
class Inflater {
public:
    Inflater(std::string_view input, const std::string& who) : who_(who) {
        // zlib declares next_in without const by default but does not write through it, hence the
        // const_cast.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        // Negative window bits: raw deflate data without a zlib header, as ZIP stores it.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) fail(who_ + ": cannot start inflate");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decompresses into at most room bytes and reports the number written through produced. The
    // input position lives in stream_, so repeated calls continue where the last one stopped.
    Step run(char* out, std::size_t room, std::size_t& produced) {
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = static_cast<uInt>(room);
        const uInt in_before = stream_.avail_in;
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        produced = room - stream_.avail_out;
        switch (rc) {
            case Z_STREAM_END: return Step::end;
            // zlib uses Z_BUF_ERROR for a call that could make no progress, which is not fatal, so
            // it shares the Z_OK path. A stall is recognised by neither output nor consumed input,
            // and that is only meaningful when room is greater than zero.
            case Z_OK:
            case Z_BUF_ERROR:
                return produced > 0 || stream_.avail_in != in_before ? Step::progress
                                                                     : Step::stalled;
            default:
                fail(who_ + ": deflate data is damaged (" +
                     (stream_.msg != nullptr ? stream_.msg : "inflate error " + std::to_string(rc)) +
                     ")");
        }
    }
    // Input the stream did not consume; decode() uses it to find bytes behind the end of the
    // stream.
    std::size_t input_left() const { return stream_.avail_in; }

private:
    z_stream stream_{};
    std::string who_;
};

// The bzip2 counterpart of Inflater, with the same run() contract and the same need for the input
// to outlive it.
class Bunzipper {
public:
    Bunzipper(std::string_view input, const std::string& who) : who_(who) {
        stream_.next_in = const_cast<char*>(input.data());
        stream_.avail_in = static_cast<unsigned>(input.size());
        // The two zeros select no diagnostic output and the faster algorithm, which uses more
        // memory. If this throws, the destructor does not run, so BZ2_bzDecompressEnd only sees a
        // stream that was started.
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) fail(who_ + ": cannot start bzip2");
    }
    ~Bunzipper() { BZ2_bzDecompressEnd(&stream_); }
    Bunzipper(const Bunzipper&) = delete;
    Bunzipper& operator=(const Bunzipper&) = delete;

    Step run(char* out, std::size_t room, std::size_t& produced) {
        stream_.next_out = out;
        stream_.avail_out = static_cast<unsigned>(room);
        const unsigned in_before = stream_.avail_in;
        const int rc = BZ2_bzDecompress(&stream_);
        produced = room - stream_.avail_out;
        switch (rc) {
            case BZ_STREAM_END: return Step::end;
            // bzip2 returns BZ_OK even when its input has run out, so truncated data shows up only
            // as a call in which nothing moved.
            case BZ_OK:
                return produced > 0 || stream_.avail_in != in_before ? Step::progress
                                                                     : Step::stalled;
            case BZ_MEM_ERROR: fail(who_ + ": out of memory while decompressing bzip2 data");
            default: fail(who_ + ": bzip2 data is damaged (error " + std::to_string(rc) + ")");
        }
    }
    std::size_t input_left() const { return stream_.avail_in; }

private:
    bz_stream stream_{};
    std::string who_;
};

// LZMA decoder built on liblzma's raw decoder. Unlike the other two it needs the declared size in
// advance, because an LZMA stream in a ZIP may lack an end marker and then nothing in the data
// says where it stops.
class Unlzma {
public:
    // `input` is the ZIP form: version (2 bytes), properties size (2 bytes), the five LZMA1
    // properties, then the raw stream.
    Unlzma(std::string_view input, std::uint64_t declared_size, std::uint64_t limit,
           const std::string& who)
        : who_(who) {
        // Guards the u16 read at offset 2; the full 4 + 5 header bytes are checked once the
        // properties size is known to be right.
        if (input.size() < 4) fail(who_ + ": LZMA header is cut short");
        const std::uint16_t properties_size = u16(input, 2);
        if (properties_size != LZMA_PROPS_SIZE_BYTES) {
            fail(who_ + ": LZMA properties size is " + std::to_string(properties_size) +
                 ", expected 5");
        }
        if (input.size() < 4 + LZMA_PROPS_SIZE_BYTES) fail(who_ + ": LZMA header is cut short");

        // One slot for the LZMA filter and one for the terminator that liblzma needs at the end of
        // a filter chain.
        lzma_filter filters[2]{};
        // The EXT variant of LZMA1 is the one that accepts an uncompressed size and the end marker
        // flag through its options.
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        if (lzma_properties_decode(&filters[0], nullptr,
                                   reinterpret_cast<const std::uint8_t*>(input.data() + 4),
                                   LZMA_PROPS_SIZE_BYTES) != LZMA_OK) {
            fail(who_ + ": LZMA properties are invalid");
        }
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        // A dictionary larger than everything that will be decoded changes nothing but the
        // allocation, which an archive must not choose.
        const std::uint64_t enough = std::max<std::uint64_t>(limit, LZMA_DICT_SIZE_MIN);
        // With a limit of 50000, a header asking for a 64 MiB dictionary gets 50000 bytes. The
        // cast loses nothing, because enough is smaller than the 32-bit dict_size whenever it is
        // used.
        if (options->dict_size > enough) options->dict_size = static_cast<std::uint32_t>(enough);
        // The end marker may or may not follow the declared size; the flag bit that announces it
        // is not trusted either way.
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        // The size lets the decoder finish at declared_size bytes even when no end marker follows.
        // It is the entry's full size and not the limit, which may be lower for a capped read.
        lzma_set_ext_size(*options, declared_size);
        filters[1].id = LZMA_VLI_UNKNOWN;
        const lzma_ret rc = lzma_raw_decoder(&stream_, filters);
        // lzma_properties_decode allocated the options with malloc, since it was given no
        // allocator. They are freed before rc is tested so that the throwing path does not leak
        // them.
        std::free(options);
        if (rc != LZMA_OK) fail(who_ + ": cannot start the LZMA decoder");

        // The raw stream begins after 4 + 5 = 9 header bytes, which the length check above has
        // shown to be present.
        stream_.next_in = reinterpret_cast<const std::uint8_t*>(input.data() + 4 + LZMA_PROPS_SIZE_BYTES);
        stream_.avail_in = input.size() - 4 - LZMA_PROPS_SIZE_BYTES;
    }
    ~Unlzma() { lzma_end(&stream_); }
    Unlzma(const Unlzma&) = delete;
    Unlzma& operator=(const Unlzma&) = delete;

    Step run(char* out, std::size_t room, std::size_t& produced) {
        stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
        stream_.avail_out = room;
        const std::size_t in_before = stream_.avail_in;
        const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
        produced = room - stream_.avail_out;
        switch (rc) {
            case LZMA_STREAM_END: return Step::end;
            // liblzma answers the first call without progress with LZMA_OK and the next with
            // LZMA_BUF_ERROR. Both are judged by what moved, so a stall is noticed on the first
            // one.
            case LZMA_OK:
            case LZMA_BUF_ERROR:
                return produced > 0 || stream_.avail_in != in_before ? Step::progress
                                                                     : Step::stalled;
            case LZMA_MEM_ERROR: fail(who_ + ": out of memory while decompressing LZMA data");
            default: fail(who_ + ": LZMA data is damaged (error " + std::to_string(rc) + ")");
        }
    }
    std::size_t input_left() const { return stream_.avail_in; }

private:
    static constexpr std::size_t LZMA_PROPS_SIZE_BYTES = 5;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::string who_;
};

// Runs a decompressor into a buffer that never exceeds `limit`. When `whole` is set the entry is
// read to its declared end, so the stream must end exactly there and leave no input unread.
template <class Decoder>
Bytes decode(Decoder& decoder, std::uint64_t limit, bool whole, const std::string& who) {
    Bytes out;
    std::size_t produced = 0;
    bool ended = false;
    while (produced < limit) {
        // The buffer grows only when it is full: a limit of 200000 gives sizes 65536, 131072 and
        // 200000. As produced is below limit here, run() gets at least one byte of room, so a
        // stall means that the input ran out.
        if (produced == out.size()) {
            const std::uint64_t grown = std::max<std::uint64_t>(FIRST_OUTPUT_CHUNK, out.size() * 2);
            out.resize(static_cast<std::size_t>(std::min(limit, grown)));
        }
        std::size_t made = 0;
        const Step step = decoder.run(out.data() + produced, out.size() - produced, made);
        produced += made;
        if (step == Step::end) {
            // Ending before the limit is not judged here; the comparison of produced with limit
            // after the loop does that.
            ended = true;
            break;
        }
        if (step == Step::stalled) fail(who + ": compressed data is cut short");
    }
    // Cuts off the unused tail of the last growth step, so that out.size() is the number of bytes
    // really decoded.
    out.resize(produced);
    if (produced < limit) {
        fail(who + ": data ends after " + std::to_string(produced) + " bytes, before its declared size");
    }
    // A capped read stops in the middle of the stream, so neither its end nor unread input can be
    // held against it.
    if (!whole) return out;
    // A one-byte probe: the stream must end here, not yield more than was declared.
    while (!ended) {
        // This may take several rounds, because a decoder can still consume a trailing checksum or
        // end marker without producing output. An entry declared as zero bytes comes straight
        // here, as the first loop does not run for a limit of 0.
        char probe = 0;
        std::size_t made = 0;
        const Step step = decoder.run(&probe, 1, made);
        if (made > 0) fail(who + ": data decompresses past its declared size");
        if (step == Step::end) ended = true;
        if (step == Step::stalled) fail(who + ": compressed data is cut short");
    }
    // The compressed size must cover the stream and nothing more; extra bytes inside it would
    // belong to no file.
    if (decoder.input_left() != 0) {
        fail(who + ": " + std::to_string(decoder.input_left()) +
             " bytes follow the end of the compressed stream");
    }
    return out;
}

// The half-open range [begin, end) an entry occupies, from its local header to the end of its data
// or data descriptor. entry is the index into entries_, which would otherwise be lost when the
// spans are sorted.
struct Span {
    std::uint64_t begin;
    std::uint64_t end;
    std::size_t entry;
};

// Keeps a date or time part within its bit field. An unclamped month of 16, shifted left by 5,
// would be 512 and change the year, which starts at bit 9.
int dos_field(int value, int low, int high) { return std::clamp(value, low, high); }

}  // namespace

// Throws at the first disagreement, so a finished Reader has its entries in central directory
// order with data_offset filled in. No data is decompressed and no CRC-32 is computed here; that
// waits for read() or stored_data().
Reader::Reader(std::string_view body) : body_(body) {
    const std::uint64_t size = body.size();
    if (size < END_RECORD_SIZE) fail("not a ZIP archive: too short for an end-of-central-directory record");

    // The end record is the one whose comment reaches exactly to the end of the body. A second
    // candidate (a forged record inside the comment) makes the layout ambiguous.
    const std::uint64_t last = size - END_RECORD_SIZE;
    // For a body of 100000 bytes, last is 99978 and lowest is 34443. Bodies too short for a
    // full-length comment are searched from offset 0.
    const std::uint64_t lowest = last > MAX_COMMENT ? last - MAX_COMMENT : 0;
    std::uint64_t end_at = 0;
    bool found = false;
    // p is compared before it is decremented, so the loop visits last down to lowest inclusive and
    // also ends properly when lowest is 0, where an unsigned p >= lowest would hold forever.
    for (std::uint64_t p = last + 1; p-- > lowest;) {
        // The field at p + 20 is the comment length and has to equal the bytes behind the 22-byte
        // record, last - p. Without a comment both are 0 at p = last.
        if (u32(body, p) != END_SIGNATURE || u16(body, p + 20) != last - p) continue;
        if (found) fail("two end-of-central-directory records; the layout is ambiguous");
        found = true;
        end_at = p;
    }
    if (!found) fail("not a ZIP archive: no end-of-central-directory record");

    const std::uint16_t disk = u16(body, end_at + 4);
    const std::uint16_t directory_disk = u16(body, end_at + 6);
    const std::uint16_t entries_on_disk = u16(body, end_at + 8);
    const std::uint16_t entry_count = u16(body, end_at + 10);
    const std::uint32_t directory_size = u32(body, end_at + 12);
    const std::uint32_t directory_offset = u32(body, end_at + 16);
    // A field of all ones means that the real value is in a ZIP64 record. This comes before the
    // multi-disk and position checks, which would otherwise reject such an archive with a
    // misleading message.
    if (disk == 0xFFFF || directory_disk == 0xFFFF || entries_on_disk == 0xFFFF ||
        entry_count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
        fail("ZIP64 archives are not supported (ZIP64 marker in the end record)");
    }
    // A ZIP64 locator sits directly before the end record. The first condition keeps the
    // subtraction from wrapping when fewer than 20 bytes precede it.
    if (end_at >= ZIP64_LOCATOR_SIZE && u32(body, end_at - ZIP64_LOCATOR_SIZE) == ZIP64_LOCATOR_SIGNATURE) {
        fail("ZIP64 archives are not supported (ZIP64 end locator present)");
    }
    if (disk != 0 || directory_disk != 0 || entries_on_disk != entry_count) {
        fail("multi-disk archives are not supported");
    }
    // The sum is taken in 64 bits, so it cannot wrap. Equality leaves no bytes between directory
    // and end record, refuses data prepended without adjusted offsets, and guarantees
    // directory_offset <= end_at for everything below.
    if (std::uint64_t{directory_offset} + directory_size != end_at) {
        fail("central directory offset and size disagree with the end record's position");
    }

    // Central directory records must fill the directory exactly.
    std::vector<std::string_view> raw_names;
    std::uint64_t at = directory_offset;
    // A record takes at least 46 bytes, so the loop advances each time, and as no record may pass
    // end_at it can only finish exactly there.
    while (at < end_at) {
        if (!fits(at, CENTRAL_HEADER_SIZE, end_at) || u32(body, at) != CENTRAL_SIGNATURE) {
            fail("central directory record " + std::to_string(entries_.size() + 1) + " is damaged");
        }
        const std::uint16_t name_length = u16(body, at + 28);
        const std::uint16_t extra_length = u16(body, at + 30);
        const std::uint16_t comment_length = u16(body, at + 32);
        const std::uint64_t record_size =
            CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length;
        if (!fits(at, record_size, end_at)) {
            fail("central directory record " + std::to_string(entries_.size() + 1) +
                 " runs past the central directory");
        }
        Entry entry;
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
        const std::string_view raw_name = body.substr(at + CENTRAL_HEADER_SIZE, name_length);
        const std::string_view extra = body.substr(at + CENTRAL_HEADER_SIZE + name_length, extra_length);

        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || local_offset == 0xFFFFFFFF ||
            start_disk == 0xFFFF || has_zip64_extra(extra)) {
            fail("ZIP64 entries are not supported (central directory record " +
                 std::to_string(entries_.size() + 1) + ")");
        }
        if (start_disk != 0) fail("multi-disk archives are not supported");
        entry.compressed_size = compressed;
        entry.uncompressed_size = uncompressed;
        entry.local_header_offset = local_offset;
        // The flag decides how the name bytes are read. Flagged names are validated, while any
        // byte string is acceptable as code page 437.
        if ((entry.flags & FLAG_UTF8) != 0) {
            if (!text::is_utf8(raw_name)) {
                fail("central directory record " + std::to_string(entries_.size() + 1) +
                     ": entry name is flagged UTF-8 but is not valid UTF-8");
            }
            entry.name = std::string(raw_name);
        } else {
            entry.name = decode_cp437(raw_name);
        }
        // The undecoded bytes are kept under the same index as the entry, because the local header
        // check compares names byte for byte.
        raw_names.push_back(raw_name);
        entries_.push_back(std::move(entry));
        at += record_size;
    }
    // Compares the declared count with the records actually walked, so a 16-bit count that wrapped
    // round does not pass.
    if (entries_.size() != entry_count) {
        fail("the end record declares " + std::to_string(entry_count) + " entries, the central directory holds " +
             std::to_string(entries_.size()));
    }

    // Every local header must repeat the central directory, and the entries with their data must
    // tile the area before the central directory without overlap or gaps, so that every reader
    // (including one that walks local headers) sees the same files.
    std::vector<Span> spans;
    spans.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Taken by reference because data_offset is stored into the entry below.
        Entry& entry = entries_[i];
        const std::string who = quoted(entry.name);
        const std::uint64_t local = entry.local_header_offset;
        // The bound is directory_offset rather than the body size, so a local header cannot lie in
        // the central directory.
        if (!fits(local, LOCAL_HEADER_SIZE, directory_offset) || u32(body, local) != LOCAL_SIGNATURE) {
            fail(who + ": no local header at offset " + std::to_string(local));
        }
        const std::uint16_t local_flags = u16(body, local + 6);
        const std::uint16_t local_method = u16(body, local + 8);
        const std::uint32_t local_crc = u32(body, local + 14);
        const std::uint32_t local_compressed = u32(body, local + 18);
        const std::uint32_t local_uncompressed = u32(body, local + 22);
        const std::uint16_t name_length = u16(body, local + 26);
        const std::uint16_t extra_length = u16(body, local + 28);
        // Has to pass before name and extra block are taken from the body, or central directory
        // bytes could be read as part of them.
        if (!fits(local + LOCAL_HEADER_SIZE, std::uint64_t{name_length} + extra_length, directory_offset)) {
            fail(who + ": local header runs into the central directory");
        }
        if (body.substr(local + LOCAL_HEADER_SIZE, name_length) != raw_names[i]) {
            fail(who + ": local header names a different file");
        }
        if (local_method != entry.method) fail(who + ": local header names a different method");
        // XOR leaves the bits in which the two copies differ, and the mask ignores those outside
        // FLAGS_COMPARED.
        if (((local_flags ^ entry.flags) & FLAGS_COMPARED) != 0) {
            fail(who + ": local header flags disagree with the central directory");
        }
        if (has_zip64_extra(body.substr(local + LOCAL_HEADER_SIZE + name_length, extra_length))) {
            fail(who + ": ZIP64 entries are not supported");
        }
        // Uses the lengths from the local header, since the local extra block may be longer or
        // shorter than the central one.
        entry.data_offset = local + LOCAL_HEADER_SIZE + name_length + extra_length;
        if (!fits(entry.data_offset, entry.compressed_size, directory_offset)) {
            fail(who + ": data runs into the central directory");
        }
        std::uint64_t end = entry.data_offset + entry.compressed_size;

        if ((entry.flags & FLAG_DESCRIPTOR) != 0) {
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
            // The form with a signature takes 4 + 12 = 16 bytes, the bare one 12. If the CRC-32
            // happens to equal the signature, matches(end + 4) normally fails and the second
            // branch reads the same bytes as a bare descriptor. Each fits() call comes first so
            // that the reads stay in front of the directory.
            if (fits(end, 16, directory_offset) && u32(body, end) == DESCRIPTOR_SIGNATURE && matches(end + 4)) {
                end += 16;
            } else if (fits(end, 12, directory_offset) && matches(end)) {
                end += 12;
            } else {
                fail(who + ": data descriptor is missing or disagrees with the central directory");
            }
        } else if (local_crc != entry.crc32 || local_compressed != entry.compressed_size ||
                   local_uncompressed != entry.uncompressed_size) {
            fail(who + ": local header CRC-32 or sizes disagree with the central directory");
        }
        // Stored data is a plain copy, so both sizes must agree. Encrypted entries are exempt
        // because encryption can add a header to the data; checked_input() refuses them when they
        // are read.
        if (entry.method == METHOD_STORED && (entry.flags & FLAG_ENCRYPTED) == 0 &&
            entry.compressed_size != entry.uncompressed_size) {
            fail(who + ": stored entry has different compressed and uncompressed sizes");
        }
        spans.push_back({local, end, i});
    }

    // The central directory may list entries in a different order from their position in the file,
    // and the walk below needs file order.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::uint64_t expected = 0;
    // With the directory at 120, the spans [0, 50) and [50, 120) pass. A second span starting at
    // 40 overlaps, and one starting at 60 leaves 10 unaccounted bytes.
    for (const Span& span : spans) {
        if (span.begin < expected) {
            fail(quoted(entries_[span.entry].name) + " overlaps another entry (shared data)");
        }
        if (span.begin > expected) {
            fail(std::to_string(span.begin - expected) + " unaccounted bytes before " +
                 quoted(entries_[span.entry].name));
        }
        expected = span.end;
    }
    // Each span was kept below directory_offset, so the subtraction cannot wrap. An archive
    // without entries passes only if its directory starts at offset 0.
    if (expected != directory_offset) {
        fail(std::to_string(directory_offset - expected) +
             " unaccounted bytes before the central directory");
    }
}

// Linear search by decoded name. If a name occurs twice, the first in central directory order is
// returned. The pointer refers into entries_ and must not be used after the Reader is gone.
const Entry* Reader::find(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// The entry's compressed data, once it is known to be readable.
std::string_view Reader::checked_input(const Entry& entry, const std::string& who) const {
    // Encryption and unknown methods are refused here and not in the constructor, so an archive
    // holding such an entry can still be opened and its other entries read.
    if ((entry.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) fail(who + " is encrypted");
    if (entry.method != METHOD_STORED && entry.method != METHOD_DEFLATE &&
        entry.method != METHOD_BZIP2 && entry.method != METHOD_LZMA) {
        fail(who + " uses unsupported compression method " + std::to_string(entry.method));
    }
    // The entry may be a copy from elsewhere; its range is checked against this body again.
    if (!fits(entry.data_offset, entry.compressed_size, body_.size())) {
        fail(who + ": data lies outside the archive");
    }
    return body_.substr(entry.data_offset, entry.compressed_size);
}

// Hands out a view of a stored entry's bytes in place of a copy, or nullopt for a compressed
// entry, which has to go through read(). The view covers the whole entry, so size and CRC-32 are
// checked every time.
std::optional<std::string_view> Reader::stored_data(const Entry& entry) const {
    if (entry.method != METHOD_STORED) return std::nullopt;
    const std::string who = quoted(entry.name);
    const std::string_view input = checked_input(entry, who);
    if (input.size() != entry.uncompressed_size) fail(who + ": stored data does not match its declared size");
    if (crc32(input) != entry.crc32) fail(who + ": CRC-32 does not match the data");
    return input;
}

// Returns at most cap bytes. A cap of 50000 on an entry of 30000 gives limit 30000 and a whole
// read, with stream end and CRC-32 verified. On an entry of 80000 it gives the first 50000 bytes,
// with no CRC-32 check.
Bytes Reader::read(const Entry& entry, std::size_t cap) const {
    const std::string who = quoted(entry.name);
    const std::string_view input = checked_input(entry, who);
    const std::uint64_t limit = std::min<std::uint64_t>(cap, entry.uncompressed_size);
    const bool whole = limit == entry.uncompressed_size;

    Bytes out;
    switch (entry.method) {
        case METHOD_STORED:
            // A prefix only needs enough input, while a whole read needs exactly the declared
            // number of bytes.
            if (input.size() < limit || (whole && input.size() != limit)) {
                fail(who + ": stored data does not match its declared size");
            }
            out.assign(input.substr(0, limit));
            break;
        case METHOD_DEFLATE: {
            Inflater decoder(input, who);
            out = decode(decoder, limit, whole, who);
            break;
        }
        case METHOD_BZIP2: {
            Bunzipper decoder(input, who);
            out = decode(decoder, limit, whole, who);
            break;
        }
        // Only LZMA can arrive here, because checked_input() has refused every method other than
        // the four supported ones.
        default: {
            Unlzma decoder(input, entry.uncompressed_size, limit, who);
            out = decode(decoder, limit, whole, who);
            break;
        }
    }
    // The CRC-32 covers the complete uncompressed data, so a prefix has nothing to be compared
    // with.
    if (whole && crc32(out) != entry.crc32) fail(who + ": CRC-32 does not match the data");
    return out;
}

// Works in one pass: local headers and data go to out while the matching central records collect
// in directory, which is appended after the last entry. Throws std::invalid_argument for an
// unusable name and std::length_error for anything that would need ZIP64.
Bytes write_stored(const std::vector<NewEntry>& entries, const Timestamp& modified) {
    // Years outside the DOS range clamp to its first or last moment; other fields to their range.
    Timestamp t = modified;
    if (t.year < 1980) t = Timestamp{1980, 1, 1, 0, 0, 0};
    if (t.year > 2107) t = Timestamp{2107, 12, 31, 23, 59, 58};
    // Five bits for the hour, six for the minute and five for the second in steps of two. 13:45:30
    // becomes 13 << 11 | 45 << 5 | 15 = 28079, and an odd second is rounded down.
    const auto dos_time = static_cast<std::uint16_t>(dos_field(t.hour, 0, 23) << 11 |
                                                     dos_field(t.minute, 0, 59) << 5 |
                                                     dos_field(t.second, 0, 59) / 2);
    // The clamped years 1980 to 2107 give 0 to 127, which fills the seven year bits. 2024-03-15
    // becomes 44 << 9 | 3 << 5 | 15 = 22639.
    const auto dos_date = static_cast<std::uint16_t>((t.year - 1980) << 9 | dos_field(t.month, 1, 12) << 5 |
                                                     dos_field(t.day, 1, 31));

    // 0xFFFF itself is the ZIP64 marker that Reader rejects, so 65534 entries is the most that can
    // be written.
    if (entries.size() >= 0xFFFF) throw std::length_error("too many entries for a ZIP archive without ZIP64");
    constexpr std::uint16_t VERSION_NEEDED = 20;
    constexpr std::uint16_t VERSION_MADE_BY = 3 << 8 | 30;  // Unix, so the mode bits are read
    // The upper 16 bits hold the Unix mode, here read and write for the owner only.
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
        // out.size() becomes this entry's local header offset, so it must stay below the marker
        // value as well. These checks are what allow the narrowing casts that follow.
        if (entry.name.size() > 0xFFFF || entry.data.size() >= 0xFFFFFFFF ||
            out.size() >= 0xFFFFFFFF) {
            throw std::length_error("ZIP entry too large without ZIP64: " + entry.name);
        }
        const bool ascii = std::all_of(entry.name.begin(), entry.name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // ASCII bytes mean the same in code page 437 and UTF-8, so the flag is needed only for
        // other names.
        const std::uint16_t flags = ascii ? 0 : FLAG_UTF8;
        const std::uint32_t crc = crc32(entry.data);
        const auto size = static_cast<std::uint32_t>(entry.data.size());
        // Taken before the header is appended, because the central record has to point at the
        // local signature.
        const auto offset = static_cast<std::uint32_t>(out.size());

        // The order of the writes is the record layout: the CRC-32 lands at offset 14, the sizes
        // at 18 and 22 and the name length at 26, where Reader looks for them. The size is written
        // twice because stored data has equal compressed and uncompressed sizes.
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

        // Flags, method, CRC-32, sizes and name must repeat the local header, or Reader refuses
        // the archive. The fixed fields add up to the 46 bytes of CENTRAL_HEADER_SIZE.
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
    // Needed again after the loop, since the last entry's data may have pushed out past the limit
    // and the directory has only now reached its full size.
    if (out.size() >= 0xFFFFFFFF || directory.size() >= 0xFFFFFFFF ||
        out.size() + directory.size() >= 0xFFFFFFFF) {
        throw std::length_error("ZIP archive too large without ZIP64");
    }
    // Recorded before the directory is appended, when the size of out is still the directory's
    // start.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // The two zeros are disk numbers, the entry count appears once for this disk and once in
    // total, and the final zero is the length of an empty comment.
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

namespace {

// Takes and returns finished CRC-32 values, as zlib does, so calls can be chained: start with 0 or
// with the CRC-32 of the preceding bytes. Empty data returns crc unchanged.
std::uint32_t crc32_zlib(std::uint32_t crc, std::string_view data) {
    // zlib takes lengths as uInt; feed large buffers in pieces.
    while (!data.empty()) {
        const std::size_t piece = std::min<std::size_t>(data.size(), std::numeric_limits<uInt>::max());
        // The leading :: selects zlib's function; an unqualified crc32 would find the one in this
        // namespace.
        crc = static_cast<std::uint32_t>(
            ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(piece)));
        data.remove_prefix(piece);
    }
    return crc;
}

#if defined(__x86_64__)
// Folding with carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), constants for the reflected CRC-32 polynomial. Takes and returns
// the register without the final inversion; `size` is a multiple of 16 and at least 64.
#define PACKER_FOLDING __attribute__((target("pclmul,sse4.1")))

// An unaligned load, so the data may start at any address.
PACKER_FOLDING inline __m128i load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x times the constants (low and high halves apart), plus the next block.
PACKER_FOLDING inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    // Selector 0x00 multiplies the two low halves and 0x11 the two high halves. XOR is addition in
    // this arithmetic, so it joins both products with the next block.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Call only after has_folding() returned true, as the target attribute lets the compiler use
// instructions the CPU may lack. For 96 bytes, 64 fill the four lanes, the 64-byte loop does not
// run, and the 16-byte loop runs twice.
PACKER_FOLDING std::uint32_t crc32_folded(std::uint32_t crc, const char* p,
                                                                     std::size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // The incoming register is combined with the first four bytes of the message, which is where a
    // reflected CRC takes it in.
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    size -= 64;
    // Each lane moves 64 bytes ahead per round, which is the distance k1k2 stands for.
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    // From here on blocks are 16 bytes apart, so k3k4 replaces k1k2. The lanes must be merged in
    // message order: x2, x3, x4.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k3k4, load(p));

    // 128 bits to 64, then Barrett reduction to 32.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    // Folds the low 32 bits onto the remaining ones with k5, leaving 64 bits for the final
    // reduction.
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
    // The high half of poly yields the quotient estimate, and the low half, the polynomial itself,
    // then multiplies it back. XOR with x cancels the lower bits and leaves the remainder in the
    // second 32-bit lane.
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// The CPU is queried once, on the first call; initialisation of a local static is also well
// defined when threads race for it.
bool has_folding() {
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return supported;
}
#endif

}  // namespace

// Every package byte is checksummed when it is written and again when it is read back, on every
// refresh of the window; folding is several times faster than zlib's tables.
std::uint32_t crc32(std::string_view data) {
#if defined(__x86_64__)
    // Below 64 bytes the four lanes could not be filled, so short data goes to zlib entirely.
    if (data.size() >= 64 && has_folding()) {
        // Rounds down to a multiple of 16: of 100 bytes, 96 are folded and 4 are left for zlib.
        const std::size_t folded = data.size() & ~std::size_t{15};
        // crc32_folded() works on the raw register, so it starts from all ones and its result is
        // inverted. That yields the finished form crc32_zlib() expects, which can then continue
        // with the remaining bytes.
        const std::uint32_t crc = ~crc32_folded(~std::uint32_t{0}, data.data(), folded);
        return crc32_zlib(crc, data.substr(folded));
    }
#endif
    return crc32_zlib(0, data);
}

}  // namespace zip_archive
