/*
 * Feeds ZIP packages built in memory to read_package_zip and pins down which ones it accepts and
 * which error the others get. Table rows run through check, which turns a call into a string and
 * compares it whole; tests that need the returned JSON or a particular exception type call the
 * reader directly. Packages that break two rules at once show that entry names, manifest and
 * document sizes are judged before the image set. The last test goes one layer down, to
 * embed_icons on an opened archive.
 */
#include "contract/widget_packages.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "contract/errors.h"
#include "contract/images.h"
#include "contract/json.h"
#include "contract/zip_archive.h"
#include "support/packages.h"
#include "support/reader_fixtures.h"
#include "support/zip_builder.h"

namespace {

using contract::json::Json;
using contract::widget_packages::MAX_DOCUMENT_BYTES;
using contract::widget_packages::MAX_ICON_BYTES;
using contract::widget_packages::read_package_zip;
using test_support::entry;
using test_support::unreadable;
using test_support::zip;

// Expected for failures of quite different kinds: a link entry, a wrong CRC-32, text that is not
// UTF-8, damaged deflate data and an SVG nested too deep. The message does not tell them apart, so
// the row title has to.
const std::string INVALID = "Widget-Paket ist kein gültiges ZIP mit UTF-8-Manifest.";
const std::string CONTENTS =
    "Paket darf nur manifest.json, referenzierte SVG-/PNG-Bilder und optionale LICENSE.txt/README.md enthalten.";
const std::string DOCUMENT_SIZE = "Paketdokument ist größer als 50 KB.";
const std::string IMAGES = "Paketbild fehlt oder wird im Manifest nicht verwendet.";
const std::string IMAGE_SIZE = "Paketbild ist größer als 50 KB.";

// References no image, so an image packed beside it counts as unused. The two variants below name
// one icon for both the package and its first widget, and need that file in the archive.
const std::string MANIFEST = test_support::widget_manifest();
const std::string SVG_MANIFEST = test_support::widget_manifest("demo.widgets", "icons/logo.svg");
const std::string PNG_MANIFEST = test_support::widget_manifest("demo.widgets", "icons/logo.png");

struct Row {
    const char* title;
    std::string body;
    std::string expected;  // "" when the package is accepted
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names the
// failing row. Messages are compared in full, so rewording one in the reader breaks rows here.
void check(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(test_support::outcome(read_package_zip, row.body, INVALID), row.expected);
    }
}

// Plain ASCII is valid UTF-8 at any length, which leaves the size as the one thing to object to.
std::string text_of(std::size_t size) { return std::string(size, 'a'); }

// A PNG closes with an IEND chunk of 12 bytes: 4 for the length, 4 for the type, no data, 4 for
// the CRC. Cutting those off leaves the signature and the image data intact.
std::string png_without_end() {
    const std::string png = test_support::tiny_png();
    return png.substr(0, png.size() - 12);
}

// Names are matched exactly, including case and folder: README.md passes, readme.md and
// docs/README.md do not. A second copy of a manifest, document or image is refused, while order is
// free, as the accepted row with LICENSE.txt ahead of the manifest shows.
TEST(WidgetReader, EntryNames) {
    const std::string svg = test_support::tiny_svg();
    // icons/Logo.svg and logo.svg come with a manifest that references no image, yet the contents
    // message is expected and not the one about unused images. The name check therefore has to run
    // before the image set is compared.
    check({
        {"no entries", zip({}), CONTENTS},
        {"only a README.md", zip({entry("README.md", "# Demo")}), CONTENTS},
        {"manifest.json twice", zip({entry("manifest.json", MANIFEST), entry("manifest.json", MANIFEST)}), CONTENTS},
        {"folder entry icons/", zip({entry("manifest.json", MANIFEST), entry("icons/", "")}), CONTENTS},
        {"readme.md in lower case", zip({entry("manifest.json", MANIFEST), entry("readme.md", "x")}), CONTENTS},
        {"README.md in a folder", zip({entry("manifest.json", MANIFEST), entry("docs/README.md", "x")}), CONTENTS},
        {"other file", zip({entry("manifest.json", MANIFEST), entry("notes.txt", "x")}), CONTENTS},
        {"image name with a capital", zip({entry("manifest.json", MANIFEST), entry("icons/Logo.svg", svg)}), CONTENTS},
        {"image outside icons/", zip({entry("manifest.json", MANIFEST), entry("logo.svg", svg)}), CONTENTS},
        {"README.md twice", zip({entry("manifest.json", MANIFEST), entry("README.md", "a"), entry("README.md", "b")}),
         CONTENTS},
        {"image twice",
         zip({entry("manifest.json", SVG_MANIFEST), entry("icons/logo.svg", svg), entry("icons/logo.svg", svg)}),
         CONTENTS},
        {"both documents",
         zip({entry("LICENSE.txt", "MIT"), entry("manifest.json", MANIFEST), entry("README.md", "# Demo ✓")}), ""},
        {"README.md only", zip({entry("manifest.json", MANIFEST), entry("README.md", "# Demo")}), ""},
        {"LICENSE.txt only", zip({entry("manifest.json", MANIFEST), entry("LICENSE.txt", "MIT")}), ""},
        {"no documents", zip({entry("manifest.json", MANIFEST)}), ""},
    });
    // A README.md that an archiver would unpack as a link to another file.
    check({{"README.md as a link",
            test_support::ZipBuilder()
                .add("manifest.json", MANIFEST)
                .add({.name = "README.md",
                      .data = "../../elsewhere/notes.txt",
                      .version_made_by = 0x031E,
                      .external_attributes = 0120777u << 16})
                .build(),
            INVALID}});
}

// The package breaks two rules, a capital letter in the ID and an image that nothing references.
// Expecting the ID message fixes that the manifest is validated before images are matched against
// it.
TEST(WidgetReader, ManifestContract) {
    check({
        {"contract message before an unreferenced image",
         zip({entry("manifest.json", test_support::widget_manifest("Demo.widgets")),
              entry("icons/extra.svg", test_support::tiny_svg())}),
         "Ungültige Paket-ID."},
    });
}

// The limit is inclusive: 50000 bytes pass, 50001 fail. The size has to be judged from what the
// archive declares, before the data is read, or the unreadable entry would give a read error in
// place of the size message.
TEST(WidgetReader, Documents) {
    // In the row that is not UTF-8, the byte 0xFC can't occur in valid UTF-8, so the text is
    // refused although its archive entry is intact. The row with crc = 1 is the reverse: good text
    // under a checksum that does not match it.
    check({
        {"README.md declares 50001 bytes and is never read",
         zip({entry("manifest.json", MANIFEST), unreadable("README.md", MAX_DOCUMENT_BYTES + 1)}), DOCUMENT_SIZE},
        {"LICENSE.txt of 50001 bytes",
         zip({entry("manifest.json", MANIFEST), entry("LICENSE.txt", text_of(MAX_DOCUMENT_BYTES + 1))}), DOCUMENT_SIZE},
        {"README.md of exactly 50000 bytes",
         zip({entry("manifest.json", MANIFEST), entry("README.md", text_of(MAX_DOCUMENT_BYTES))}), ""},
        {"README.md not UTF-8", zip({entry("manifest.json", MANIFEST), entry("README.md", "Gr\xfc\xdf")}), INVALID},
        {"document size before the image set",
         zip({entry("manifest.json", MANIFEST), entry("README.md", text_of(MAX_DOCUMENT_BYTES + 1)),
              entry("icons/extra.svg", test_support::tiny_svg())}),
         DOCUMENT_SIZE},
        {"LICENSE.txt with a wrong CRC-32",
         zip({entry("manifest.json", MANIFEST), {.name = "LICENSE.txt", .data = "MIT", .crc = 1}}), INVALID},
    });
}

// Images in the archive and images in the manifest must form the same set. An extra one and an
// absent one share a message, and the row with a PNG referenced but an SVG present is both at
// once.
TEST(WidgetReader, Images) {
    const std::string svg = test_support::tiny_svg();
    const std::string png = test_support::tiny_png();
    // The depth limit is inclusive, and one level more ends in the general message. In the damaged
    // deflate row, bits 1 and 2 of 0xFE select block type 3, which deflate reserves, so decoding
    // fails at the first block.
    check({
        {"unreferenced image", zip({entry("manifest.json", MANIFEST), entry("icons/logo.svg", svg)}), IMAGES},
        {"referenced image missing", zip({entry("manifest.json", SVG_MANIFEST)}), IMAGES},
        {"PNG referenced, SVG present", zip({entry("manifest.json", PNG_MANIFEST), entry("icons/logo.svg", svg)}),
         IMAGES},
        {"image declares 50001 bytes and is never read",
         zip({entry("manifest.json", SVG_MANIFEST), unreadable("icons/logo.svg", MAX_ICON_BYTES + 1)}), IMAGE_SIZE},
        {"PNG cut off after its data",
         zip({entry("manifest.json", PNG_MANIFEST), entry("icons/logo.png", png_without_end())}),
         "PNG-Bild ist unvollständig."},
        {"SVG with a script",
         zip({entry("manifest.json", SVG_MANIFEST),
              entry("icons/logo.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script/></svg>)")}),
         "SVG-Icon enthält nicht unterstützte Elemente."},
        {"SVG nested exactly MAX_SVG_DEPTH deep",
         zip({entry("manifest.json", SVG_MANIFEST),
              entry("icons/logo.svg", test_support::nested_svg(contract::images::MAX_SVG_DEPTH))}),
         ""},
        {"SVG nested deeper than MAX_SVG_DEPTH",
         zip({entry("manifest.json", SVG_MANIFEST),
              entry("icons/logo.svg", test_support::nested_svg(contract::images::MAX_SVG_DEPTH + 1))}),
         INVALID},
        {"image with a wrong CRC-32",
         zip({entry("manifest.json", PNG_MANIFEST), {.name = "icons/logo.png", .data = png, .crc = 1}}), INVALID},
        {"image with damaged deflate data",
         zip({entry("manifest.json", PNG_MANIFEST),
              {.name = "icons/logo.png", .data = png, .method = 8, .compressed = std::string(4, '\xfe')}}),
         INVALID},
    });
}

// The field's type becomes the one-element array ["text"]. The resulting ShapeError has to leave
// read_package_zip under its own type, not converted to the general message, which is why this
// case bypasses check.
TEST(WidgetReader, ValidatorShapeErrorPassesUnchanged) {
    Json manifest = Json::parse(MANIFEST);
    manifest["widgets"][0]["propertyGroups"][0]["fields"][0]["type"] = Json::array({"text"});
    EXPECT_THROW(read_package_zip(zip({entry("manifest.json", manifest.dump())})), contract::errors::ShapeError);
}

// The package and two widgets share one SVG; a third widget has no icon.
Json shared_icon_manifest() {
    Json manifest = Json::parse(MANIFEST);
    // Copied before any icon is set, so both added widgets start without one. Taken after the
    // assignments below, the copy would carry the icon and the third widget would no longer cover
    // the case without one.
    Json plain = manifest["widgets"][0];
    manifest["icon"] = "icons/logo.svg";
    manifest["widgets"][0]["icon"] = "icons/logo.svg";
    Json second = plain;
    second["type"] = "demo.widgets/second";
    second["icon"] = "icons/logo.svg";
    plain["type"] = "demo.widgets/plain";
    manifest["widgets"].push_back(second);
    manifest["widgets"].push_back(plain);
    return manifest;
}

// Depends on Json keeping members in insertion order; with sorted keys the result would say
// nothing about where a member was added. The object must not be empty, since there is nothing
// before its end then.
std::string last_member(const Json& object) { return std::prev(object.end()).key(); }

TEST(WidgetReader, EmbedsSharedIconAsLastMember) {
    const Json manifest = shared_icon_manifest();
    // Prefixed on the way in, written without prefix and in the short form on the way out.
    const std::string svg = R"(<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:rect width="1"></s:rect></s:svg>)";
    // The expected text is encoded here, so the rewritten SVG must match byte for byte, down to
    // the space before the closing slash.
    const std::string uri = "data:image/svg+xml;base64," +
                            test_support::base64(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="1" /></svg>)");

    Json result = read_package_zip(zip({entry("manifest.json", manifest.dump()), entry("icons/logo.svg", svg)}));

    EXPECT_EQ(result["iconData"], uri);
    EXPECT_EQ(last_member(result), "iconData");
    // Widgets 0 and 1 name the same file as the package, and each gets the full URI of its own.
    for (int i : {0, 1}) {
        EXPECT_EQ(result["widgets"][i]["iconData"], uri) << i;
        EXPECT_EQ(last_member(result["widgets"][i]), "iconData") << i;
    }
    // Without an icon the member is left out altogether, not set to null or an empty string.
    EXPECT_FALSE(result["widgets"][2].contains("iconData"));

    result.erase("iconData");
    for (int i : {0, 1}) result["widgets"][i].erase("iconData");
    EXPECT_EQ(result.dump(), manifest.dump());  // nothing else changed, order kept
}

// An SVG is rewritten before it is embedded, but a PNG must keep its bytes, so the expected URI is
// built straight from the input.
TEST(WidgetReader, PngIsEmbeddedAsFound) {
    const std::string png = test_support::tiny_png();
    const Json result = read_package_zip(zip({entry("manifest.json", PNG_MANIFEST), entry("icons/logo.png", png)}));
    const std::string uri = "data:image/png;base64," + test_support::base64(png);
    EXPECT_EQ(result["iconData"], uri);
    EXPECT_EQ(result["widgets"][0]["iconData"], uri);
}

// The method numbers are those of the ZIP format: 0 stored, 8 deflate, 12 bzip2, 14 LZMA.
// Manifest, image and document all use the same one in each round.
TEST(WidgetReader, EveryMethodReadsTheSamePackage) {
    const std::string png = test_support::tiny_png();
    Json stored;
    for (std::uint16_t method : {0, 8, 12, 14}) {
        SCOPED_TRACE(method);
        const Json result =
            read_package_zip(zip({entry("manifest.json", PNG_MANIFEST, method), entry("icons/logo.png", png, method),
                                  entry("README.md", "# Demo", method)}));
        // Method 0 has to stay first in the list, because its result is the reference for the
        // other three. Moved further back, the earlier rounds would be compared with a null value.
        if (method == 0) stored = result;
        EXPECT_EQ(result.dump(), stored.dump());
    }
}

// Good and broken entries share one archive. The first call succeeds although its neighbours are
// damaged, so embed_icons must touch just the names it is given.
TEST(EmbedIcons, BoundsEveryImageAndLetsArchiveFailuresPass) {
    const std::string svg = test_support::tiny_svg();
    const std::string png = test_support::tiny_png();
    const std::string body =
        zip({entry("icons/a.svg", svg),
             entry("icons/b.png", png, 8),
             unreadable("icons/big.png", MAX_ICON_BYTES + 1),
             {.name = "icons/crc.svg", .data = svg, .crc = 1},
             entry("icons/deep.svg", test_support::nested_svg(contract::images::MAX_SVG_DEPTH + 1)),
             entry("icons/bad.png", png.substr(1))});
    const contract::zip_archive::Reader archive(body);

    const auto uris = contract::images::embed_icons(archive, {"icons/a.svg", "icons/b.png"});
    ASSERT_EQ(uris.size(), 2u);
    EXPECT_EQ(uris.at("icons/a.svg"),
              "data:image/svg+xml;base64," + test_support::base64(contract::images::sanitize_svg(svg)));
    EXPECT_EQ(uris.at("icons/b.png"), "data:image/png;base64," + test_support::base64(png));

    // The message matters here and not just the type, hence the try block; ADD_FAILURE catches the
    // case where nothing is thrown.
    try {
        contract::images::embed_icons(archive, {"icons/big.png"});
        ADD_FAILURE() << "no error";
    } catch (const contract::errors::UserError& e) {
        EXPECT_STREQ(e.what(), "Paketbild ist größer als 50 KB.");
    }
    try {
        // This entry is the PNG without its first byte, so the signature no longer matches
        // although the archive entry itself is valid.
        contract::images::embed_icons(archive, {"icons/bad.png"});
        ADD_FAILURE() << "no error";
    } catch (const contract::errors::UserError& e) {
        EXPECT_STREQ(e.what(), "PNG-Bild ist leer, zu groß oder hat keine PNG-Signatur.");
    }
    // Both errors keep their own types at this layer. In read_package_zip the same two faults come
    // out as the general message, so the conversion happens above embed_icons.
    EXPECT_THROW(contract::images::embed_icons(archive, {"icons/crc.svg"}), contract::zip_archive::ArchiveError);
    EXPECT_THROW(contract::images::embed_icons(archive, {"icons/deep.svg"}), contract::images::NestingError);
}

}  // namespace
