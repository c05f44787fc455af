/*
 * Compares two ways of getting at an entry's bytes: read(), which returns them as a string, and
 * stored_data(), which gives a view into the archive body. Archives with a single entry are built
 * in memory, and both results are turned into text so that data and refusals can be compared
 * alike. For stored entries the two must agree, down to the error message; for other methods
 * stored_data() must give nothing.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "contract/zip_archive.h"
#include "support/zip_builder.h"

namespace {

using contract::zip_archive::ArchiveError;
using contract::zip_archive::Reader;
using test_support::ZIP_ENCRYPTED;
using test_support::ZipBuilder;
using test_support::ZipEntry;

constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

// "data:<bytes>", "error:<message>" or "none", so both ways of reading compare as one text.
template <typename Read>
std::string outcome(Read read) {
    // The prefixes keep results apart that would otherwise look alike: an empty entry gives
    // "data:", a missing view gives "none".
    try {
        const std::optional<std::string> data = read();
        return data ? "data:" + *data : "none";
    } catch (const ArchiveError& e) {
        return std::string("error:") + e.what();
    }
}

TEST(ZipStoredData, AgreesWithAWholeReadForStoredEntries) {
    const std::string data(70000, 'q');
    // Valid entries stand beside ones with a wrong CRC or the encryption flag. No result is
    // written down for them, since read() supplies the expected one.
    const struct {
        const char* label;
        ZipEntry entry;
    } cases[] = {
        {"plain", {.name = "a", .data = data}},
        {"empty", {.name = "a", .data = ""}},
        {"CRC mismatch", {.name = "a", .data = data, .crc = 1}},
        {"empty with a CRC", {.name = "a", .data = "", .crc = 1}},
        {"encrypted", {.name = "a", .data = data, .flags = ZIP_ENCRYPTED}},
    };
    for (const auto& c : cases) {
        const std::string body = ZipBuilder().add(c.entry).build();
        const Reader reader(body);
        const contract::zip_archive::Entry& entry = reader.entries().at(0);
        const std::string whole = outcome([&] { return std::optional(reader.read(entry, ALL)); });
        const std::string in_place = outcome([&] {
            const auto view = reader.stored_data(entry);
            // The view is copied into a string only so that it can be compared with the result of
            // read().
            return view ? std::optional(std::string(*view)) : std::nullopt;
        });
        EXPECT_EQ(in_place, whole) << c.label;
    }

    // The view lies inside the archive, and an entry forged for another body is refused.
    const std::string body = ZipBuilder().add("a", "xyz").build();
    const Reader reader(body);
    const auto view = reader.stored_data(reader.entries()[0]);
    ASSERT_TRUE(view);
    EXPECT_EQ(*view, "xyz");
    EXPECT_TRUE(view->data() >= body.data() && view->data() + view->size() <= body.data() + body.size());
    contract::zip_archive::Entry forged = reader.entries()[0];
    // An offset of 1 GiB lies far behind the end of this small body, so both calls have to notice
    // it and refuse with the same message.
    forged.data_offset = 1u << 30;
    EXPECT_EQ(outcome([&] { return std::optional(std::string(*reader.stored_data(forged))); }),
              outcome([&] { return std::optional(reader.read(forged, ALL)); }));
}

TEST(ZipStoredData, LeavesOtherMethodsToRead) {
    // Deflate, bzip2, LZMA and Deflate64. The wrong CRC must not raise an error here: the result
    // is simply no view.
    for (const std::uint16_t method : {8, 12, 14, 9}) {
        // Even an entry that read() refuses: the caller's read() reports it.
        const std::string body = ZipBuilder().add({.name = "a", .data = "text", .method = method, .crc = 1}).build();
        const Reader reader(body);
        EXPECT_FALSE(reader.stored_data(reader.entries()[0])) << method;
    }
}

}  // namespace
