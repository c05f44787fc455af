/*
 * Feeds hand-built ZIP bodies to read_tool_package_zip and checks either the exact German
 * rejection text or the JSON that comes back. The table tests go through check(), which reduces
 * each row to an outcome text, "" standing for an accepted package. The later tests call the
 * reader directly, because they look at an exception type or at members of the result. Manifests
 * start from three base texts and are altered with with(), so a row states only its change. Where
 * a package has two faults, the expected text fixes which check speaks first.
 */
#include "contract/tool_packages.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "contract/errors.h"
#include "contract/images.h"
#include "contract/json.h"
#include "contract/widget_packages.h"
#include "support/packages.h"
#include "support/reader_fixtures.h"
#include "support/zip_builder.h"

namespace {

using contract::json::Json;
using contract::tool_packages::read_tool_package_zip;
using contract::widget_packages::MAX_ICON_BYTES;
using test_support::entry;
using test_support::unreadable;
using test_support::zip;

// check() also hands this text to outcome() for every row. Rows expect it for a manifest that does
// not parse or is not UTF-8, for a wrong CRC-32 and for an SVG nested too deeply.
const std::string INVALID = "Tool-Paket ist kein gültiges ZIP mit UTF-8-Manifest.";
const std::string CONTENTS = "Tool-Paket darf nur manifest.json und referenzierte SVG-/PNG-Bilder enthalten.";
// Covers both directions of the match between archive and manifest: an image that nothing
// references and a reference whose image is absent.
const std::string IMAGES = "Tool-Paketbild fehlt oder wird im Manifest nicht verwendet.";

// Names no image, so an archive holding this manifest alone is accepted.
const std::string MANIFEST = test_support::tool_manifest();
const std::string SVG_MANIFEST = test_support::tool_manifest("demo.tools", "icons/logo.svg");
const std::string PNG_MANIFEST = test_support::tool_manifest("demo.tools", "icons/logo.png");

struct Row {
    const char* title;
    std::string body;
    std::string expected;  // "" when the package is accepted
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and SCOPED_TRACE puts the title of the
// failing row into the report.
void check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(test_support::outcome(read_tool_package_zip, row.body, INVALID), row.expected);
    }
}

// Works on a parsed copy, so the shared base text stays as it is. The pointer may name a member
// that does not exist yet: "/icon" on a manifest without an icon adds it, while "/id" replaces the
// value.
std::string with(const std::string& manifest, const char* pointer, const Json& value) {
    Json m = Json::parse(manifest);
    m[Json::json_pointer(pointer)] = value;
    return m.dump();
}

// Entry names are judged as a set: the manifest must be there exactly once, an image at most once,
// and even the empty folder entry icons/ is refused. The last row shows that the manifest alone is
// enough.
TEST(ToolReader, EntryNames) {
    const std::string svg = test_support::tiny_svg();
    check({
        {"no entries", zip({}), CONTENTS},
        {"only an image", zip({entry("icons/logo.svg", svg)}), CONTENTS},
        {"manifest.json twice", zip({entry("manifest.json", MANIFEST), entry("manifest.json", MANIFEST)}), CONTENTS},
        {"README.md", zip({entry("manifest.json", MANIFEST), entry("README.md", "# Demo")}), CONTENTS},
        {"LICENSE.txt", zip({entry("manifest.json", MANIFEST), entry("LICENSE.txt", "MIT")}), CONTENTS},
        {"folder entry icons/", zip({entry("manifest.json", MANIFEST), entry("icons/", "")}), CONTENTS},
        {"image with upper-case extension", zip({entry("manifest.json", MANIFEST), entry("icons/logo.SVG", svg)}),
         CONTENTS},
        {"image twice",
         zip({entry("manifest.json", SVG_MANIFEST), entry("icons/logo.svg", svg), entry("icons/logo.svg", svg)}),
         CONTENTS},
        {"manifest only", zip({entry("manifest.json", MANIFEST)}), ""},
    });
}

// The byte 0x80 can never start a UTF-8 character, so that row fails although the JSON before it
// is complete. The last row has a bad ID and an unreferenced image; expecting the ID text proves
// that the manifest is validated before images are matched.
TEST(ToolReader, ManifestContract) {
    check({
        {"NaN inside the tool manifest",
         zip({entry("manifest.json", R"({"format": "tavolin-tool-package", "version": NaN})")}), "NaN"},
        {"manifest not UTF-8 after valid JSON", zip({entry("manifest.json", with(MANIFEST, "/name", "x") + "\x80")}),
         INVALID},
        {"trailing comma", zip({entry("manifest.json", MANIFEST + ",")}), INVALID},
        {"apiVersion 0.2", zip({entry("manifest.json", with(MANIFEST, "/apiVersion", "0.2"))}),
         "Tool-Paketformat oder Schnittstellenversion wird nicht unterstützt."},
        {"contract message before an unreferenced image",
         zip({entry("manifest.json", with(MANIFEST, "/id", "demo")),
              entry("icons/extra.svg", test_support::tiny_svg())}),
         "Ungültige Tool-Paket-ID."},
    });
}

TEST(ToolReader, Images) {
    const std::string svg = test_support::tiny_svg();
    const std::string png = test_support::tiny_png();
    // Sets an icon on the tool but none on the package, which is valid by itself; one row below
    // adds the package icon without its image to break it.
    const std::string tool_icon_only = with(MANIFEST, "/tools/0/icon", "icons/tool.png");
    // The size row declares one byte more than MAX_ICON_BYTES in an entry that cannot be read, so
    // the limit has to act on the declared size. The cut PNG loses 12 bytes, the length of a
    // closing IEND chunk: 4 length, 4 type, 4 CRC and no data.
    check({
        {"unreferenced image", zip({entry("manifest.json", MANIFEST), entry("icons/logo.svg", svg)}), IMAGES},
        {"referenced image missing", zip({entry("manifest.json", SVG_MANIFEST)}), IMAGES},
        {"tool icon present, package icon missing",
         zip({entry("manifest.json", with(tool_icon_only, "/icon", "icons/logo.svg")), entry("icons/tool.png", png)}),
         IMAGES},
        {"tool icon only", zip({entry("manifest.json", tool_icon_only), entry("icons/tool.png", png)}), ""},
        {"image declares 50001 bytes and is never read",
         zip({entry("manifest.json", SVG_MANIFEST), unreadable("icons/logo.svg", MAX_ICON_BYTES + 1)}),
         "Paketbild ist größer als 50 KB."},
        {"PNG cut off after its data",
         zip({entry("manifest.json", PNG_MANIFEST), entry("icons/logo.png", png.substr(0, png.size() - 12))}),
         "PNG-Bild ist unvollständig."},
        {"SVG with a comment", zip({entry("manifest.json", SVG_MANIFEST), entry("icons/logo.svg", "<!-- x -->" + svg)}),
         "SVG-Icon ist leer, zu groß oder enthält aktive XML-Deklarationen."},
        {"SVG nested deeper than MAX_SVG_DEPTH",
         zip({entry("manifest.json", SVG_MANIFEST),
              entry("icons/logo.svg", test_support::nested_svg(contract::images::MAX_SVG_DEPTH + 1))}),
         INVALID},
        {"image with a wrong CRC-32",
         zip({entry("manifest.json", PNG_MANIFEST), {.name = "icons/logo.png", .data = png, .crc = 1}}), INVALID},
    });
}

// An array where the validator expects a text raises ShapeError, and the reader must let that type
// through instead of turning it into its own rejection.
TEST(ToolReader, ValidatorShapeErrorPassesUnchanged) {
    const std::string manifest = with(MANIFEST, "/tools/0/action/kind", Json::array({"color-picker"}));
    EXPECT_THROW(read_tool_package_zip(zip({entry("manifest.json", manifest)})), contract::errors::ShapeError);
}

TEST(ToolReader, SharedIconIsOneEntryAndTheLastMember) {
    const std::string svg = test_support::tiny_svg();
    const Json result =
        read_tool_package_zip(zip({entry("manifest.json", SVG_MANIFEST), entry("icons/logo.svg", svg)}));
    // The URI holds the sanitized SVG, not the bytes from the archive, so the expected value has
    // to pass through sanitize_svg as well.
    const std::string uri = "data:image/svg+xml;base64," + test_support::base64(contract::images::sanitize_svg(svg));
    EXPECT_EQ(result["iconData"], uri);
    EXPECT_EQ(result["tools"][0]["iconData"], uri);
    // Depends on members keeping their insertion order: in a sorted object "version" would come
    // after "iconData".
    EXPECT_EQ(std::prev(result.end()).key(), "iconData");
    EXPECT_EQ(std::prev(result["tools"][0].end()).key(), "iconData");

    // Removing the two added members must give back the manifest exactly; comparing dumps covers
    // the member order as well as the values.
    Json stripped = result;
    stripped.erase("iconData");
    stripped["tools"][0].erase("iconData");
    EXPECT_EQ(stripped.dump(), Json::parse(SVG_MANIFEST).dump());
}

TEST(ToolReader, PackageAndToolImagesStayApart) {
    const std::string svg = test_support::tiny_svg();
    const std::string png = test_support::tiny_png();
    const std::string manifest = with(SVG_MANIFEST, "/tools/0/icon", "icons/tool.png");
    const Json result = read_tool_package_zip(
        zip({entry("manifest.json", manifest), entry("icons/logo.svg", svg, 8), entry("icons/tool.png", png, 14)}));
    EXPECT_EQ(result["iconData"],
              "data:image/svg+xml;base64," + test_support::base64(contract::images::sanitize_svg(svg)));
    // Unlike the SVG above, the PNG is expected byte for byte as it was packed.
    EXPECT_EQ(result["tools"][0]["iconData"], "data:image/png;base64," + test_support::base64(png));

    // Without an icon the member is absent altogether, not null or empty.
    const Json plain = read_tool_package_zip(zip({entry("manifest.json", MANIFEST)}));
    EXPECT_FALSE(plain.contains("iconData"));
    EXPECT_FALSE(plain["tools"][0].contains("iconData"));
}

}  // namespace
