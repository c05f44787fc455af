#include "contract/zip_decompressors.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "contract/zip_format.h"

namespace contract::zip_archive::decompressors {

namespace {

using format::u16;

// Decompressed output grows in steps, so a small entry that declares a huge size costs only what
// it really produces.
constexpr std::size_t FIRST_OUTPUT_CHUNK = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw ArchiveError(message); }

// One step of a decompressor: output was made or input taken, the stream ended, or nothing can
// move because the input is used up.
enum class Step { progress, end, stalled };

class Inflater {
public:
    Inflater(std::string_view input, const std::string& who) : who_(who) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        // Negative window bits: raw deflate data without a zlib header, as ZIP stores it.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) fail(who_ + ": cannot start inflate");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    Step run(char* out, std::size_t room, std::size_t& produced) {
        stream_.next_out = reinterpret_cast<Bytef*>(out);
        stream_.avail_out = static_cast<uInt>(room);
        const uInt in_before = stream_.avail_in;
        const int rc = inflate(&stream_, Z_NO_FLUSH);
        produced = room - stream_.avail_out;
        switch (rc) {
        case Z_STREAM_END: return Step::end;
        case Z_OK:
        case Z_BUF_ERROR: return produced > 0 || stream_.avail_in != in_before ? Step::progress : Step::stalled;
        default:
            fail(who_ + ": deflate data is damaged (" +
                 (stream_.msg != nullptr ? stream_.msg : "inflate error " + std::to_string(rc)) + ")");
        }
    }
    std::size_t input_left() const { return stream_.avail_in; }

private:
    z_stream stream_{};
    std::string who_;
};

class Bunzipper {
public:
    Bunzipper(std::string_view input, const std::string& who) : who_(who) {
        stream_.next_in = const_cast<char*>(input.data());
        stream_.avail_in = static_cast<unsigned>(input.size());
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
        case BZ_OK: return produced > 0 || stream_.avail_in != in_before ? Step::progress : Step::stalled;
        case BZ_MEM_ERROR: fail(who_ + ": out of memory while decompressing bzip2 data");
        default: fail(who_ + ": bzip2 data is damaged (error " + std::to_string(rc) + ")");
        }
    }
    std::size_t input_left() const { return stream_.avail_in; }

private:
    bz_stream stream_{};
    std::string who_;
};

class Unlzma {
public:
    // `input` is the ZIP form: version (2 bytes), properties size (2 bytes), the five LZMA1
    // properties, then the raw stream.
    Unlzma(std::string_view input, std::uint64_t declared_size, std::uint64_t limit, const std::string& who)
        : who_(who) {
        if (input.size() < 4) fail(who_ + ": LZMA header is cut short");
        const std::uint16_t properties_size = u16(input, 2);
        if (properties_size != LZMA_PROPS_SIZE_BYTES) {
            fail(who_ + ": LZMA properties size is " + std::to_string(properties_size) + ", expected 5");
        }
        if (input.size() < 4 + LZMA_PROPS_SIZE_BYTES) fail(who_ + ": LZMA header is cut short");

        lzma_filter filters[2]{};
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(input.data() + 4),
                                   LZMA_PROPS_SIZE_BYTES) != LZMA_OK) {
            fail(who_ + ": LZMA properties are invalid");
        }
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        // A dictionary larger than everything that will be decoded changes nothing but the
        // allocation, which an archive must not choose.
        const std::uint64_t enough = std::max<std::uint64_t>(limit, LZMA_DICT_SIZE_MIN);
        if (options->dict_size > enough) options->dict_size = static_cast<std::uint32_t>(enough);
        // The end marker may or may not follow the declared size; the flag bit that announces it
        // is not trusted either way.
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(*options, declared_size);
        filters[1].id = LZMA_VLI_UNKNOWN;
        const lzma_ret rc = lzma_raw_decoder(&stream_, filters);
        std::free(options);
        if (rc != LZMA_OK) fail(who_ + ": cannot start the LZMA decoder");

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
        case LZMA_OK:
        case LZMA_BUF_ERROR: return produced > 0 || stream_.avail_in != in_before ? Step::progress : Step::stalled;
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
        if (produced == out.size()) {
            const std::uint64_t grown = std::max<std::uint64_t>(FIRST_OUTPUT_CHUNK, out.size() * 2);
            out.resize(static_cast<std::size_t>(std::min(limit, grown)));
        }
        std::size_t made = 0;
        const Step step = decoder.run(out.data() + produced, out.size() - produced, made);
        produced += made;
        if (step == Step::end) {
            ended = true;
            break;
        }
        if (step == Step::stalled) fail(who + ": compressed data is cut short");
    }
    out.resize(produced);
    if (produced < limit) {
        fail(who + ": data ends after " + std::to_string(produced) + " bytes, before its declared size");
    }
    if (!whole) return out;
    // A one-byte probe: the stream must end here, not yield more than was declared.
    while (!ended) {
        char probe = 0;
        std::size_t made = 0;
        const Step step = decoder.run(&probe, 1, made);
        if (made > 0) fail(who + ": data decompresses past its declared size");
        if (step == Step::end) ended = true;
        if (step == Step::stalled) fail(who + ": compressed data is cut short");
    }
    if (decoder.input_left() != 0) {
        fail(who + ": " + std::to_string(decoder.input_left()) + " bytes follow the end of the compressed stream");
    }
    return out;
}

}  // namespace

Bytes decompress(std::uint16_t method, std::string_view input, std::uint64_t declared_size, std::uint64_t limit,
                 bool whole, const std::string& who) {
    switch (method) {
    case format::METHOD_DEFLATE: {
        Inflater decoder(input, who);
        return decode(decoder, limit, whole, who);
    }
    case format::METHOD_BZIP2: {
        Bunzipper decoder(input, who);
        return decode(decoder, limit, whole, who);
    }
    case format::METHOD_LZMA: {
        Unlzma decoder(input, declared_size, limit, who);
        return decode(decoder, limit, whole, who);
    }
    default: fail(who + " uses unsupported compression method " + std::to_string(method));
    }
}

}  // namespace contract::zip_archive::decompressors
