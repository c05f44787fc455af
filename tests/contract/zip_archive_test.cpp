/*
 * Checks the ZIP reader against archives assembled field by field, and the writer by reading its
 * output back. Refusal happens in two stages: building a Reader throws ArchiveError when headers,
 * directory and layout disagree, while damaged, encrypted or unsupported entry data comes to light
 * in read. Both tables of refusals run their cases through archive_error and look for a fragment
 * of the message, so a case that is accepted fails as well. Further tests cover capped reads, the
 * decoding of names, the header fields the writer sets, and crc32 against zlib.
 */
#include "contract/zip_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/zip_builder.h"

namespace {

using contract::zip_archive::ArchiveError;
using contract::zip_archive::Reader;
using test_support::ZIP_DATA_DESCRIPTOR;
using test_support::ZIP_ENCRYPTED;
using test_support::ZIP_LZMA_END_MARKER;
using test_support::ZIP_UTF8;
using test_support::ZipBuilder;
using test_support::ZipEntry;

// A cap beyond the size of the entries here, so a read runs to the end of the data and makes the
// checks that are possible there.
constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

// Whole lines are appended until the text is long enough, then the surplus is cut: for size 10,
// one line of 24 bytes is added and shortened to 10. The counter repeats after 97 lines, which
// keeps the text compressible without making it constant. A shorter text is always a prefix of a
// longer one.
std::string text_of(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; s.size() < size; ++i) s += "line " + std::to_string(i % 97) + " of the test text\n";
    s.resize(size);
    return s;
}

// The message of the ArchiveError that `f` throws, or "" when it throws none.
template <class F>
std::string archive_error(F f) {
    // Other exception types are not caught and fail the calling test. The empty result for no
    // error contains none of the fragments the tables look for, so it can't pass as a match.
    try {
        f();
    } catch (const ArchiveError& e) {
        return e.what();
    }
    return "";
}

// The length 5000 reappears in expected messages such as "data ends after 5000" and in the caps
// 4900, 4999 and 5000; changing it means changing those too.
std::string sample() { return text_of(5000); }

// Half of the compressed stream. The entries that use it still declare the full 5000 bytes, so the
// decoder runs out of input before it has produced them.
std::string truncated_deflate() {
    const std::string full = test_support::deflate_raw(sample());
    return full.substr(0, full.size() / 2);
}

struct OpenCase {
    const char* label;
    std::string body;
    const char* message;  // a fragment of the expected cause
};

// A ZIP states many facts twice, in the central directory and in an entry's local header. Rows
// that set .local change just the local copy, and the reader must refuse the contradiction instead
// of picking a side. Bytes before or between entries, shared data and wrong counts or offsets are
// refused as well. All of this has to happen on opening, since the loop below does not call read.
TEST(ZipReader, RefusesDamagedOrAmbiguousLayouts) {
    const std::string data = sample();
    // Serves twice: its size tells where to cut the truncated archives, and at the end it must
    // open without error.
    const std::string good = ZipBuilder().add("a.txt", data, 8).add("b.txt", "bee").build();
    // Placed in another archive's comment, this gives two candidates for the end record. Which one
    // counts would depend on how a program searches, so the reader refuses the file.
    std::string fake_end = ZipBuilder().build();  // an empty archive's end record, 22 bytes
    // 0xFFFF as entry count and 0xFFFFFFFF as size are ZIP64's markers for a value kept elsewhere,
    // and extra field ID 1 is its record; the explicit length 4 keeps the zero bytes in that
    // string. In the mode rows, the high byte 3 of 0x031E means Unix, so the upper 16 bits of the
    // external attributes hold a file mode. Its leading digits give the type: 0120777 is a link,
    // 0040755 a folder.
    const OpenCase cases[] = {
        {"empty body", "", "too short"},
        {"garbage", std::string(200, 'x'), "no end-of-central-directory"},
        {"truncated archive", ZipBuilder().add("a.txt", data, 8).add("b.txt", "bee").truncate(good.size() / 2).build(),
         "no end-of-central-directory"},
        {"cut before the end record", good.substr(0, good.size() - 1), "no end-of-central-directory"},
        {"comment length too long", ZipBuilder().add("a.txt", "x").end({.comment_length = 5}).build(),
         "no end-of-central-directory"},
        {"second end record in the comment", ZipBuilder().add("a.txt", "x").comment(fake_end).build(),
         "two end-of-central-directory"},
        {"local name differs",
         ZipBuilder().add({.name = "icons/a.svg", .data = "x", .local = {.name = "evil.exe"}}).build(),
         "local header names a different file"},
        {"local method differs",
         ZipBuilder().add({.name = "a.txt", .data = data, .method = 8, .local = {.method = 0}}).build(),
         "different method"},
        {"local CRC differs", ZipBuilder().add({.name = "a.txt", .data = "x", .local = {.crc = 1}}).build(),
         "CRC-32 or sizes disagree"},
        {"local size differs",
         ZipBuilder().add({.name = "a.txt", .data = data, .method = 8, .local = {.uncompressed_size = 1}}).build(),
         "CRC-32 or sizes disagree"},
        {"local flags differ", ZipBuilder().add({.name = "a.txt", .data = "x", .local = {.flags = ZIP_UTF8}}).build(),
         "flags disagree"},
        {"descriptor disagrees",
         ZipBuilder()
             .add({.name = "a.txt", .data = data, .method = 8, .flags = ZIP_DATA_DESCRIPTOR, .descriptor_crc = 12345})
             .build(),
         "data descriptor"},
        {"descriptor with wrong local sizes",
         ZipBuilder()
             .add({.name = "a.txt",
                   .data = data,
                   .method = 8,
                   .flags = ZIP_DATA_DESCRIPTOR,
                   .local = {.compressed_size = 3}})
             .build(),
         "CRC-32 or sizes disagree"},
        {"descriptor flag without descriptor",
         ZipBuilder()
             .add({.name = "a.txt", .data = data, .method = 8, .local = {.flags = ZIP_DATA_DESCRIPTOR}})
             .build(),
         "flags disagree"},
        {"two entries share data",
         ZipBuilder().add("a.txt", data).add({.name = "a.txt", .data = data, .shares_data_of = 0}).build(),
         "overlaps another entry"},
        {"data runs into the central directory",
         ZipBuilder().add({.name = "a.txt", .data = data, .method = 8, .compressed_size = 90000}).build(),
         "data runs into the central directory"},
        {"directory offset points into entry data",
         ZipBuilder().add("a.txt", data).end({.directory_offset = 40}).build(), "disagree"},
        {"directory size disagrees", ZipBuilder().add("a.txt", "x").end({.directory_size = 10}).build(), "disagree"},
        {"entry count disagrees", ZipBuilder().add("a.txt", "x").end({.entries = 2}).build(), "declares 2 entries"},
        {"multi-disk", ZipBuilder().add("a.txt", "x").end({.disk = 1}).build(), "multi-disk"},
        {"entries on disk differ", ZipBuilder().add("a.txt", "x").end({.entries_on_disk = 0}).build(), "multi-disk"},
        {"ZIP64 entry count marker", ZipBuilder().add("a.txt", "x").end({.entries = 0xFFFF}).build(), "ZIP64"},
        {"ZIP64 size marker",
         ZipBuilder().add({.name = "a.txt", .data = "x", .method = 8, .uncompressed_size = 0xFFFFFFFF}).build(),
         "ZIP64"},
        {"ZIP64 extra field",
         ZipBuilder().add({.name = "a.txt", .data = "x", .extra = std::string("\x01\x00\x00\x00", 4)}).build(),
         "ZIP64"},
        {"ZIP64 end locator", ZipBuilder().add("a.txt", "x").end({.before = test_support::zip64_locator()}).build(),
         "ZIP64"},
        {"bytes before the first entry", ZipBuilder().prefix("MZ stub").add("a.txt", "x").build(), "unaccounted bytes"},
        {"hidden bytes between entries",
         ZipBuilder().add("a.txt", "x").add({.name = "b.txt", .data = "y", .before = "hidden"}).build(),
         "unaccounted bytes"},
        {"stored sizes differ", ZipBuilder().add({.name = "a.txt", .data = "abc", .uncompressed_size = 2}).build(),
         "different compressed and uncompressed sizes"},
        {"UTF-8 flag on invalid UTF-8",
         ZipBuilder().add({.name = "gr\xFCn.txt", .data = "x", .flags = ZIP_UTF8}).build(), "not valid UTF-8"},
        // Archivers create what a Unix mode names: README.md as a link out of the folder, a folder, a device.
        {"Unix mode of a link",
         ZipBuilder()
             .add({.name = "a.txt",
                   .data = "../../elsewhere/notes.txt",
                   .version_made_by = 0x031E,
                   .external_attributes = 0120777u << 16})
             .build(),
         "Unix mode names no regular file"},
        {"Unix mode of a folder",
         ZipBuilder()
             .add({.name = "a.txt", .data = "", .version_made_by = 0x031E, .external_attributes = 0040755u << 16})
             .build(),
         "Unix mode names no regular file"},
        {"Unix mode of a FIFO",
         ZipBuilder()
             .add({.name = "a.txt", .data = "", .version_made_by = 0x031E, .external_attributes = 0010644u << 16})
             .build(),
         "Unix mode names no regular file"},
        {"Unix mode of a device",
         ZipBuilder()
             .add({.name = "a.txt", .data = "", .version_made_by = 0x031E, .external_attributes = 0020644u << 16})
             .build(),
         "Unix mode names no regular file"},
        {"Unix mode of a socket",
         ZipBuilder()
             .add({.name = "a.txt", .data = "", .version_made_by = 0x031E, .external_attributes = 0140644u << 16})
             .build(),
         "Unix mode names no regular file"},
    };
    for (const OpenCase& c : cases) {
        const std::string message = archive_error([&] { Reader reader(c.body); });
        // A fragment is enough, so the rest of a message can be reworded without touching the
        // table.
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.label << ": got \"" << message << "\", expected a cause containing \"" << c.message << "\"";
    }
    // Shows that the refusals above come from the damage and not from the way the builder lays out
    // an archive.
    EXPECT_NO_THROW(Reader{good});
    // A regular file's mode, or none at all, is fine.
    for (const std::uint32_t mode : {0100644u, 0000600u}) {
        // 0100644 has the type bits of a regular file, 0000600 has permissions but no type bits.
        // The second form has to pass because write_stored puts exactly 0600 into its own
        // archives.
        EXPECT_NO_THROW(Reader{
            ZipBuilder()
                .add({.name = "a.txt", .data = "x", .version_made_by = 0x031E, .external_attributes = mode << 16})
                .build()})
            << std::oct << mode;
    }
}

// The entry's fields override what the builder would derive from the data, so a row sets just the
// value that is meant to be wrong. The cap goes to read unchanged.
struct ReadCase {
    const char* label;
    ZipEntry entry;
    std::size_t cap;
    const char* message;
};

// Each archive must open without error and fail in read. Opening looks at the headers, which are
// consistent in these rows; the contradiction is between them and the compressed data, or in a
// method or flag that read can't handle.
TEST(ZipReader, RefusesUnreadableEntriesAtReadTime) {
    const std::string data = sample();
    const std::string deflated = test_support::deflate_raw(data);
    const std::string bzipped = test_support::bzip2_compress(data);
    const std::string lzma = test_support::lzma_zip(data, true);
    const std::string prefix = data.substr(0, 1000);
    // Rows that declare 1000 bytes for a 5000-byte stream also carry the right CRC-32 for those
    // first 1000. A reader that simply stopped at the declared size would find nothing wrong; it
    // has to notice that the stream goes on.
    const std::uint32_t prefix_crc = contract::zip_archive::crc32(prefix);
    // An LZMA entry begins with two version bytes and a two-byte little-endian properties size, so
    // 09 14 alone is too short and 04 00 gives a size of 4. An LZMA stream of 5000 bytes declared
    // as 5001 fails in two ways: with an end marker the end comes too early, which counts as
    // damage, and without one the decoder waits for more input and reports it cut short.
    const ReadCase cases[] = {
        {"deflate past its declared size",
         {.name = "a", .data = data, .method = 8, .crc = prefix_crc, .uncompressed_size = 1000},
         ALL,
         "past its declared size"},
        {"deflate ends early with a matching CRC",
         {.name = "a", .data = data, .method = 8, .uncompressed_size = 6000},
         ALL,
         "data ends after 5000"},
        {"deflate cut short",
         {.name = "a", .data = data, .method = 8, .compressed = truncated_deflate()},
         ALL,
         "cut short"},
        {"deflate cut short inside a capped read",
         {.name = "a", .data = data, .method = 8, .compressed = truncated_deflate()},
         4900,
         "cut short"},
        {"deflate garbage",
         {.name = "a", .data = data, .method = 8, .compressed = std::string(50, '\xFF')},
         ALL,
         "deflate data is damaged"},
        {"bytes after the deflate stream",
         {.name = "a", .data = data, .method = 8, .compressed = deflated + "junk"},
         ALL,
         "4 bytes follow the end"},
        {"bzip2 past its declared size",
         {.name = "a", .data = data, .method = 12, .crc = prefix_crc, .uncompressed_size = 1000},
         ALL,
         "past its declared size"},
        {"bzip2 ends early",
         {.name = "a", .data = data, .method = 12, .uncompressed_size = 5001},
         ALL,
         "data ends after 5000"},
        {"bzip2 cut short",
         {.name = "a", .data = data, .method = 12, .compressed = bzipped.substr(0, bzipped.size() - 10)},
         ALL,
         "cut short"},
        {"bzip2 garbage",
         {.name = "a", .data = data, .method = 12, .compressed = "BZh9garbage-garbage"},
         ALL,
         "bzip2 data is damaged"},
        {"bytes after the bzip2 stream",
         {.name = "a", .data = data, .method = 12, .compressed = bzipped + "x"},
         ALL,
         "1 bytes follow"},
        {"LZMA with marker ends early",
         {.name = "a", .data = data, .method = 14, .flags = ZIP_LZMA_END_MARKER, .uncompressed_size = 5001},
         ALL,
         "LZMA data is damaged"},
        {"LZMA without marker ends early",
         {.name = "a", .data = data, .method = 14, .uncompressed_size = 5001},
         ALL,
         "cut short"},
        {"LZMA longer than declared",
         {.name = "a", .data = data, .method = 14, .crc = prefix_crc, .uncompressed_size = 1000},
         ALL,
         "LZMA data is damaged"},
        {"LZMA cut short",
         {.name = "a", .data = data, .method = 14, .compressed = lzma.substr(0, lzma.size() - 20)},
         ALL,
         "cut short"},
        {"LZMA header only",
         {.name = "a", .data = data, .method = 14, .compressed = "\x09\x14"},
         ALL,
         "LZMA header is cut short"},
        {"LZMA properties size",
         {.name = "a", .data = data, .method = 14, .compressed = std::string("\x09\x14\x04\x00", 4) + lzma.substr(4)},
         ALL,
         "properties size is 4"},
        {"bytes after the LZMA stream",
         {.name = "a", .data = data, .method = 14, .flags = ZIP_LZMA_END_MARKER, .compressed = lzma + "zz"},
         ALL,
         "2 bytes follow"},
        {"stored CRC mismatch", {.name = "a", .data = data, .crc = 1}, ALL, "CRC-32 does not match"},
        {"deflate CRC mismatch", {.name = "a", .data = data, .method = 8, .crc = 1}, ALL, "CRC-32 does not match"},
        {"bzip2 CRC mismatch", {.name = "a", .data = data, .method = 12, .crc = 1}, ALL, "CRC-32 does not match"},
        {"LZMA CRC mismatch", {.name = "a", .data = data, .method = 14, .crc = 1}, ALL, "CRC-32 does not match"},
        {"empty entry with a CRC", {.name = "a", .data = "", .crc = 1}, ALL, "CRC-32 does not match"},
        {"encrypted", {.name = "a", .data = data, .flags = ZIP_ENCRYPTED}, ALL, "is encrypted"},
        {"encrypted, capped", {.name = "a", .data = data, .method = 8, .flags = ZIP_ENCRYPTED}, 10, "is encrypted"},
        {"Deflate64",
         {.name = "a", .data = data, .method = 9, .compressed = deflated},
         ALL,
         "unsupported compression method 9"},
        {"PPMd", {.name = "a", .data = data, .method = 98}, ALL, "unsupported compression method 98"},
    };
    for (const ReadCase& c : cases) {
        const std::string body = ZipBuilder().add(c.entry).build();
        const std::string message = archive_error([&] {
            Reader reader(body);  // damaged data is found by reading, not by opening
            // Inside the lambda a failed ASSERT ends just the lambda, not the test; the empty
            // message then makes the check below fail too.
            ASSERT_EQ(reader.entries().size(), 1u) << c.label;
            reader.read(reader.entries()[0], c.cap);
        });
        EXPECT_NE(message.find(c.message), std::string::npos)
            << c.label << ": got \"" << message << "\", expected a cause containing \"" << c.message << "\"";
    }
}

struct MethodCase {
    std::uint16_t method;
    std::uint16_t flags;
};

// Reads each method's output whole, at exactly its size, at half and at zero, for texts of 5000,
// 300000, 0 and 1 bytes. Two more entries follow the one under test, so the reader must also work
// out correctly where its data and descriptor end.
TEST(ZipReader, EveryMethodRoundTripsWholeAndCapped) {
    const MethodCase methods[] = {{0, 0},
                                  {8, 0},
                                  {12, 0},
                                  {14, 0},
                                  {14, ZIP_LZMA_END_MARKER},
                                  {8, ZIP_DATA_DESCRIPTOR},
                                  {0, ZIP_DATA_DESCRIPTOR}};
    for (const std::string& data : {sample(), text_of(300000), std::string(), std::string("x")}) {
        for (const MethodCase& m : methods) {
            SCOPED_TRACE("method " + std::to_string(m.method) + " flags " + std::to_string(m.flags) + " size " +
                         std::to_string(data.size()));
            // The signature in front of a data descriptor is optional in the ZIP format. This
            // entry leaves it out, so both forms occur in the archives that use a descriptor for
            // the first entry.
            ZipEntry unsigned_descriptor{
                .name = "c", .data = "tail", .method = 8, .flags = ZIP_DATA_DESCRIPTOR, .descriptor_signature = false};
            const std::string body =
                ZipBuilder()
                    .add({.name = "icons/x.svg", .data = data, .method = m.method, .flags = m.flags})
                    .add("b", "second")
                    .add(unsigned_descriptor)
                    .build();
            const Reader reader(body);
            ASSERT_EQ(reader.entries().size(), 3u);
            const auto& entry = reader.entries()[0];
            EXPECT_EQ(entry.method, m.method);
            EXPECT_EQ(entry.uncompressed_size, data.size());
            // A cap larger than the entry is no error and adds no padding.
            EXPECT_EQ(reader.read(entry, ALL), data);
            EXPECT_EQ(reader.read(entry, data.size()), data);
            // For 5000 bytes this asks for 2500. For sizes 1 and 0 the half is 0, so the empty
            // result is expected.
            EXPECT_EQ(reader.read(entry, data.size() / 2), data.substr(0, data.size() / 2));
            EXPECT_EQ(reader.read(entry, 0), "");
            EXPECT_EQ(reader.read(*reader.find("b"), ALL), "second");
            EXPECT_EQ(reader.read(*reader.find("c"), ALL), "tail");
        }
    }
}

TEST(ZipReader, CappedReadStopsBeforeTheChecksThatNeedTheEnd) {
    // A read that stops short of the declared size cannot judge the CRC or the stream's end; it
    // only yields the bytes asked for.
    const std::string data = sample();
    // Both entries are wrong in ways a full read reports: "long" declares 1000 bytes over a
    // 5000-byte stream, and both have a CRC-32 of 1 that does not match.
    const std::string body = ZipBuilder()
                                 .add({.name = "long", .data = data, .method = 8, .crc = 1, .uncompressed_size = 1000})
                                 .add({.name = "crc", .data = data, .method = 12, .crc = 1})
                                 .build();
    const Reader reader(body);
    // 999 is one byte short of the declared 1000, the largest cap that still counts as a partial
    // read.
    EXPECT_EQ(reader.read(*reader.find("long"), 999), data.substr(0, 999));
    EXPECT_EQ(reader.read(*reader.find("crc"), 4999), data.substr(0, 4999));
    // The same entry with a cap one byte higher: 5000 equals the declared size, so the read
    // reaches the end and the checksum is compared. Callers that rely on the CRC-32 must therefore
    // use a cap of at least the declared size.
    EXPECT_NE(archive_error([&] { reader.read(*reader.find("crc"), 5000); }), "");
}

TEST(ZipReader, NamesComeFromTheCentralDirectoryOnly) {
    // The size 0x000D is 13: 1 byte for the version, 4 for the CRC and 8 for "evil.exe". The
    // explicit length 5 is needed because the string contains a zero byte. The name in here must
    // have no effect on what the reader reports.
    const std::string unicode_path_extra =  // 0x7075: version 1, CRC of the raw name, "evil.exe"
        std::string("\x75\x70\x0D\x00\x01", 5) + std::string(4, '\0') + "evil.exe";
    std::string all_high;
    // The counter is an int because a char could not step past 0xFF and end the loop.
    for (int b = 0x80; b <= 0xFF; ++b) all_high.push_back(static_cast<char>(b));
    // The first name is split into two literals because "b" and "e" are hex digits and would be
    // drawn into the escape after \x81. Names without ZIP_UTF8 are read as code page 437, where
    // 0x81 is ü.
    const std::string body =
        ZipBuilder()
            .add({.name = "\x81"
                          "ber.txt",
                  .data = "1"})
            .add({.name = "gr\xC3\xBCn.txt", .data = "2", .flags = ZIP_UTF8})
            .add({.name = "gr\xC3\xBCn.txt", .data = "3"})  // UTF-8 bytes without the flag
            .add({.name = "icons/a.svg", .data = "4", .extra = unicode_path_extra, .local_extra = unicode_path_extra})
            .add({.name = all_high, .data = "5"})
            .add({.name = std::string("ctl\x01\x7F", 5), .data = "6"})
            .build();
    const Reader reader(body);
    std::vector<std::string> names;
    for (const auto& e : reader.entries()) names.push_back(e.name);
    EXPECT_EQ(names[0],
              "\xC3\xBC"
              "ber.txt");
    EXPECT_EQ(names[1], "gr\xC3\xBCn.txt");
    // The same raw bytes as the entry before, but without the flag: 0xC3 becomes ├ and 0xBC
    // becomes ╝. The reader goes by the flag and does not guess that the bytes look like UTF-8.
    EXPECT_EQ(names[2], "gr\xE2\x94\x9C\xE2\x95\x9Dn.txt");  // ├╝
    EXPECT_EQ(names[3], "icons/a.svg");
    EXPECT_EQ(names[4],
              "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
              "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0");
    // Control characters pass through as they are, not as the symbols that code page 437 fonts
    // show for them.
    EXPECT_EQ(names[5], std::string("ctl\x01\x7F", 5));
    EXPECT_EQ(reader.find("evil.exe"), nullptr);
    EXPECT_EQ(reader.read(*reader.find("icons/a.svg"), ALL), "4");
    // find compares decoded names. Entry 2 has the same raw bytes but decodes to something else,
    // so the pointer must be to entry 1.
    EXPECT_EQ(reader.find("gr\xC3\xBCn.txt"), &reader.entries()[1]);  // the first of that name
}

// Entries come in the order of the directory, unsorted, so "z" stays ahead of "a". The letters PK
// in the comment are not a full end signature and must not disturb the search for the end record.
TEST(ZipReader, AcceptsCommentsEmptyArchivesAndCentralDirectoryOrder) {
    const std::string body = ZipBuilder().add("z", "1").add("a", "2").comment("built by hand PK").build();
    const Reader reader(body);
    ASSERT_EQ(reader.entries().size(), 2u);
    EXPECT_EQ(reader.entries()[0].name, "z");
    EXPECT_EQ(reader.entries()[1].name, "a");

    // 65535 is the largest length the 16-bit comment field can hold, so the end record lies as far
    // from the end of the file as it can.
    const std::string longest = ZipBuilder().add("a", "x").comment(std::string(65535, 'c')).build();
    EXPECT_EQ(Reader(longest).entries().size(), 1u);
    EXPECT_TRUE(Reader(ZipBuilder().build()).entries().empty());
}

// Entry is an ordinary value that a caller can copy and change, so read can't rely on the checks
// made when the archive was opened. It has to compare the offset, here 1073741824, with the size
// of its own archive before touching the data.
TEST(ZipReader, RefusesAnEntryForgedForAnotherBody) {
    const std::string small = ZipBuilder().add("a", "x").build();
    const Reader reader(small);
    contract::zip_archive::Entry forged = reader.entries()[0];
    forged.data_offset = 1u << 30;
    EXPECT_NE(archive_error([&] { reader.read(forged, ALL); }).find("outside the archive"), std::string::npos);
}

TEST(ZipWriter, WritesStoredEntriesInOrderWithTimesAndAttributes) {
    const std::vector<contract::zip_archive::NewEntry> entries = {
        {"manifest.json", "{}"}, {"LICENSE.txt", text_of(3000)}, {"icons/gr\xC3\xBCn.svg", "<svg/>"}, {"empty", ""}};
    const std::string body = contract::zip_archive::write_stored(entries, {2024, 5, 17, 13, 45, 31});
    const Reader reader(body);
    ASSERT_EQ(reader.entries().size(), entries.size());
    // Starts with the 22 bytes of the end record. Each entry then adds 30 for its local header, 46
    // for its directory record, its name twice and its data: manifest.json with "{}" comes to 30 +
    // 46 + 26 + 2 = 104.
    std::size_t expected_size = 22;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = reader.entries()[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, entries[i].name);
        EXPECT_EQ(e.method, 0);
        // Index 2 is the one name with a character outside ASCII; the flag must stay off for the
        // others.
        EXPECT_EQ(e.flags, i == 2 ? ZIP_UTF8 : 0);
        EXPECT_EQ(e.crc32, contract::zip_archive::crc32(entries[i].data));
        EXPECT_EQ(e.compressed_size, entries[i].data.size());
        EXPECT_EQ(e.uncompressed_size, entries[i].data.size());
        // The mode has no file type bits. Together with 3, for Unix, in the high byte of
        // version_made_by, this is the form the reader's mode check has to let through.
        EXPECT_EQ(e.external_attributes, 0600u << 16);
        EXPECT_EQ(e.version_made_by >> 8, 3);
        // DOS time counts seconds in steps of two, so 31 is stored as 15 and would read back as
        // 30. The date counts years from 1980, which makes 2024 the value 44.
        EXPECT_EQ(e.dos_time, 13 << 11 | 45 << 5 | 15);
        EXPECT_EQ(e.dos_date, (2024 - 1980) << 9 | 5 << 5 | 17);
        EXPECT_EQ(reader.read(e, ALL), entries[i].data);
        expected_size += 30 + 46 + 2 * e.name.size() + entries[i].data.size();
        // Version needed, in both headers.
        EXPECT_EQ(body[e.local_header_offset + 4], 20);
    }
    EXPECT_EQ(body.size(), expected_size);  // no extra fields, no comment, nothing else
    // With no archive comment the end record is the last 22 bytes, so its signature must stand
    // exactly there.
    EXPECT_EQ(body.substr(body.size() - 22, 4), "PK\x05\x06");
}

TEST(ZipWriter, ClampsTimesAndRefusesBadNames) {
    // Returns date and time together because clamping has to replace both; a clamped date with the
    // original time would be a moment that was not asked for.
    const auto date_of = [](contract::zip_archive::Timestamp t) {
        const std::string body = contract::zip_archive::write_stored({{"a", "x"}}, t);
        const Reader reader(body);
        return std::pair<int, int>(reader.entries()[0].dos_date, reader.entries()[0].dos_time);
    };
    // 0x21 is year 0, month 1, day 1, so 1970 becomes midnight on 1 January 1980 and the 12
    // o'clock is dropped.
    EXPECT_EQ(date_of({1970, 6, 1, 12, 0, 0}), std::pair(0x21, 0));
    // The year field has 7 bits, so 1980 + 127 = 2107 is the last year. Later times become its
    // final moment, 23:59:58, with 29 standing for 58 seconds.
    EXPECT_EQ(date_of({2200, 6, 1, 12, 0, 0}), std::pair(127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29));
    EXPECT_EQ(date_of({1980, 1, 1, 0, 0, 1}), std::pair(0x21, 0));  // two-second steps
    EXPECT_EQ(contract::zip_archive::write_stored({}, {}).size(), 22u);
    // An empty name, a folder name and a byte that can't occur in UTF-8. The writer treats these
    // as wrong arguments and throws std::invalid_argument, not the ArchiveError used for bad
    // archives.
    for (const char* name : {"", "icons/", "bad\xFF"}) {
        EXPECT_THROW(contract::zip_archive::write_stored({{name, "x"}}, {}), std::invalid_argument) << name;
    }
}

TEST(ZipCrc32, MatchesTheStandardCheckValue) {
    // The published check value for this CRC-32 catches a wrong polynomial, bit order or final
    // inversion.
    EXPECT_EQ(contract::zip_archive::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(contract::zip_archive::crc32(""), 0u);
}

// The checksum must agree with zlib's at every length around the block sizes that fast CRC-32 code
// works in and at every alignment of the start.
TEST(ZipCrc32, AgreesWithZlibAtEveryLengthAndAlignment) {
    std::string bytes(5000, '\0');
    // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
    // multiplication wraps at 32 bits, which is well defined for unsigned values, and the top byte
    // is taken because the low bits of such a generator repeat quickly.
    std::uint32_t state = 0x12345678;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    const auto zlib = [](std::string_view s) {
        return static_cast<std::uint32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
    };
    // Sixteen starting offsets cover all alignments to a 16-byte block. The largest piece ends at
    // byte 315, well inside the buffer.
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t size = 0; size <= 300; ++size) {
            const std::string_view piece = std::string_view(bytes).substr(offset, size);
            // ASSERT stops at the first difference; a broken checksum could otherwise report
            // thousands of failures.
            ASSERT_EQ(contract::zip_archive::crc32(piece), zlib(piece)) << "offset " << offset << ", size " << size;
        }
    }
    for (const std::size_t size : {1023u, 1024u, 1025u, 4096u, 4999u}) {
        // Offset 1 keeps the longer pieces off an even address. 1 + 4999 is exactly the buffer's
        // 5000 bytes; a longer size would be shortened by substr without notice.
        const std::string_view piece = std::string_view(bytes).substr(1, size);
        EXPECT_EQ(contract::zip_archive::crc32(piece), zlib(piece)) << size;
    }
    EXPECT_EQ(contract::zip_archive::crc32(std::string(1 << 20, '\xff')), zlib(std::string(1 << 20, '\xff')));
}

}  // namespace
