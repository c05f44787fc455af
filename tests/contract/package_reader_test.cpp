// The archive rules that the widget and the tool reader share, run against both; each kind's own
// rules stay in widget_reader_test.cpp and tool_reader_test.cpp.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json.h"
#include "contract/tool_packages.h"
#include "contract/widget_packages.h"
#include "support/packages.h"
#include "support/reader_fixtures.h"
#include "support/zip_builder.h"

namespace {

using contract::widget_packages::MAX_MANIFEST_BYTES;
using contract::widget_packages::MAX_ZIP_BYTES;
using test_support::entry;
using test_support::unreadable;
using test_support::zip;
using test_support::ZIP_ENCRYPTED;
using test_support::ZIP_UTF8;
using test_support::ZipBuilder;

// One row of the parameter table: a reader together with the sentences it must answer with. Each
// test takes it apart by position with a structured binding, so a member added, removed or moved
// here has to be changed in KINDS and in those bindings too; two neighbouring strings swapped
// would still compile.
struct ReaderKind {
    const char* name;
    // A plain function pointer, so a reader can join the table only with exactly this signature.
    contract::json::Json (*read)(std::string_view body);
    std::string manifest;  // valid
    std::string invalid;
    std::string too_large;
    std::string manifest_size;
    std::string fields;  // a manifest that is no object of the kind's members
};

// Shown in test names instead of the row's bytes.
void PrintTo(const ReaderKind& kind, std::ostream* out) { *out << kind.name; }

// The sentences are compared in full, so a change of wording in a reader has to be repeated here.
const ReaderKind KINDS[] = {
    {"widget", &contract::widget_packages::read_package_zip, test_support::widget_manifest(),
     "Widget-Paket ist kein gültiges ZIP mit UTF-8-Manifest.", "Widget-Paket ist leer oder größer als 2 MB.",
     "Manifest ist größer als 200 KB.", "Das Paketmanifest hat ungültige oder fehlende Felder."},
    {"tool", &contract::tool_packages::read_tool_package_zip, test_support::tool_manifest(),
     "Tool-Paket ist kein gültiges ZIP mit UTF-8-Manifest.", "Tool-Paket ist leer oder größer als 2 MB.",
     "Tool-Paketmanifest ist größer als 200 KB.", "Tool-Paketmanifest hat ungültige oder fehlende Felder."},
};

// The body is a std::string because archives hold NUL bytes, which a C string would end at.
struct Row {
    const char* title;
    std::string body;
    std::string expected;  // "" when the package is accepted
};

class PackageReader : public testing::TestWithParam<ReaderKind> {
protected:
    // Runs every row against the reader of the current parameter. The trace adds the row's title
    // to a failure, and EXPECT_EQ lets the remaining rows run after one has failed.
    void check(const std::vector<Row>& rows) const {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.title);
            EXPECT_EQ(test_support::outcome(GetParam().read, row.body, GetParam().invalid), row.expected);
        }
    }
};

// The manifest with trailing white space up to `size` bytes.
std::string padded(const std::string& manifest, std::size_t size) {
    // `size` must not be below the manifest's own length: the subtraction is unsigned and would
    // wrap to a huge count. Trailing spaces are legal after a JSON value, so the padded manifest
    // still parses and only its size changes.
    return manifest + std::string(size - manifest.size(), ' ');
}

// The size limit is inclusive: MAX_ZIP_BYTES is accepted and one byte more is refused. An empty
// body shares the sentence of an oversized one, while faults in the archive's structure give the
// invalid sentence.
TEST_P(PackageReader, BodySizeAndArchiveStructure) {
    const auto& [name, read, manifest, invalid, too_large, manifest_size, fields] = GetParam();
    // Only its length is used: one byte less is the cut for the truncated row.
    const std::string good = zip({entry("manifest.json", manifest)});
    const std::string exact = test_support::archive_of_size(MAX_ZIP_BYTES, manifest);
    const std::string over = test_support::archive_of_size(MAX_ZIP_BYTES + 1, manifest);
    // The boundary rows mean something only if the fixtures hit the limit to the byte, so a wrong
    // size ends the test before any row runs.
    ASSERT_EQ(exact.size(), MAX_ZIP_BYTES);
    ASSERT_EQ(over.size(), MAX_ZIP_BYTES + 1);
    check({
        {"empty body", "", too_large},
        {"exactly MAX_ZIP_BYTES", exact, ""},
        {"one byte over MAX_ZIP_BYTES", over, too_large},
        {"not a ZIP", "manifest.json: {}", invalid},
        {"archive cut short", ZipBuilder().add("manifest.json", manifest).truncate(good.size() - 1).build(), invalid},
        {"end record counts two entries", ZipBuilder().add("manifest.json", manifest).end({.entries = 2}).build(),
         invalid},
        {"name flagged UTF-8 is not UTF-8",
         zip({entry("manifest.json", manifest), {.name = "icons/\xff.svg", .data = "x", .flags = ZIP_UTF8}}), invalid},
    });
}

TEST_P(PackageReader, ManifestSizeAndDecoding) {
    const auto& [name, read, manifest, invalid, too_large, manifest_size, fields] = GetParam();
    // An array, not an object: at exactly MAX_DEPTH it parses and then fails the member rule,
    // which proves that the parser let it through. With one more pair of brackets the parser
    // itself refuses. For a limit of 2 the two texts would be [[]] and [[[]]].
    const std::string deep = std::string(contract::json::MAX_DEPTH, '[') + std::string(contract::json::MAX_DEPTH, ']');
    // Needs "Demo" in both kinds' manifests, else find returns npos and replace throws. The lone
    // byte E9 opens a three-byte sequence in UTF-8, and the "m" after it cannot continue one.
    std::string latin1 = manifest;
    latin1.replace(latin1.find("Demo"), 4, "D\xe9mo");
    // The limit comes from widget_packages for both kinds, so the tool reader has to keep the same
    // bound.
    check({
        {"manifest declares MAX_MANIFEST_BYTES + 1 and is never read",
         zip({unreadable("manifest.json", MAX_MANIFEST_BYTES + 1)}), manifest_size},
        {"manifest of MAX_MANIFEST_BYTES + 1 bytes",
         zip({entry("manifest.json", padded(manifest, MAX_MANIFEST_BYTES + 1), 8)}), manifest_size},
        {"manifest of exactly MAX_MANIFEST_BYTES bytes",
         zip({entry("manifest.json", padded(manifest, MAX_MANIFEST_BYTES), 8)}), ""},
        {"NaN", zip({entry("manifest.json", R"({"id": NaN})")}), "NaN"},
        {"Infinity", zip({entry("manifest.json", "Infinity")}), "Infinity"},
        {"-Infinity", zip({entry("manifest.json", R"([-Infinity])")}), "-Infinity"},
        {"NaN inside a text is a text", zip({entry("manifest.json", R"("NaN")")}), fields},
        {"manifest not UTF-8", zip({entry("manifest.json", latin1)}), invalid},
        {"manifest with a byte-order mark", zip({entry("manifest.json", "\xEF\xBB\xBF" + manifest)}), invalid},
        {"JSON syntax error", zip({entry("manifest.json", manifest.substr(0, manifest.size() - 1))}), invalid},
        {"nested exactly MAX_DEPTH deep", zip({entry("manifest.json", deep)}), fields},
        {"nested deeper than MAX_DEPTH", zip({entry("manifest.json", "[" + deep + "]")}), invalid},
    });
}

TEST_P(PackageReader, UnreadableEntriesBecomeTheInvalidArchiveSentence) {
    const auto& [name, read, manifest, invalid, too_large, manifest_size, fields] = GetParam();
    // The damaged rows are made from this valid stream. A leading FF sets the three lowest bits,
    // which deflate reads as a final block of the reserved type 3, so decoding fails at once; the
    // other row keeps just the first half.
    const std::string deflated = test_support::deflate_raw(manifest);
    check({
        {"encrypted", zip({{.name = "manifest.json", .data = manifest, .flags = ZIP_ENCRYPTED}}), invalid},
        {"unsupported method 9", zip({entry("manifest.json", manifest, 9)}), invalid},
        {"unsupported method 99", zip({entry("manifest.json", manifest, 99)}), invalid},
        {"damaged deflate data",
         zip({{.name = "manifest.json", .data = manifest, .method = 8, .compressed = "\xff" + deflated}}), invalid},
        {"deflate data cut short",
         zip({{.name = "manifest.json",
               .data = manifest,
               .method = 8,
               .compressed = deflated.substr(0, deflated.size() / 2)}}),
         invalid},
        {"more data than declared",
         zip({{.name = "manifest.json",
               .data = manifest,
               .method = 8,
               .uncompressed_size = static_cast<std::uint32_t>(manifest.size() - 1)}}),
         invalid},
        {"CRC-32 mismatch", zip({{.name = "manifest.json", .data = manifest, .crc = 0x12345678}}), invalid},
        {"deflate", zip({entry("manifest.json", manifest, 8)}), ""},
        {"bzip2", zip({entry("manifest.json", manifest, 12)}), ""},
        {"LZMA", zip({entry("manifest.json", manifest, 14)}), ""},
    });
}

// The last argument turns a row into the end of the test name, as in
// BothKinds/PackageReader.ManifestSizeAndDecoding/tool. GoogleTest wants these names unique and
// made of letters, digits and underscores, which limits what ReaderKind::name may hold.
INSTANTIATE_TEST_SUITE_P(BothKinds, PackageReader, testing::ValuesIn(KINDS),
                         [](const testing::TestParamInfo<ReaderKind>& info) { return std::string(info.param.name); });

}  // namespace
