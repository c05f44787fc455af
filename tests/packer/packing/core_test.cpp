/*
 * Checks how a source folder becomes a package body and how that body reaches its target file. The
 * build tests lay out folders in a TempDir and compare the message from build_package, where an
 * empty one means success, or read the finished archive back entry by entry. The export tests look
 * at the destination folder afterwards: file mode, leftovers, and what happens when the name is
 * taken or several processes want it at once. Most limits are tested at the last accepted byte and
 * one byte beyond, so the fixtures have to hit their sizes exactly.
 */
#include "packer/packing/core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "contract/errors.h"
#include "contract/widget_packages.h"
#include "contract/zip_archive.h"
#include "support/packages.h"
#include "support/paths.h"
#include "support/process.h"
#include "support/outcome.h"
#include "support/syscall_trace.h"
#include "support/temp_dir.h"

namespace {

// Runs the callable and gives the error message as a string, or an empty string when nothing was
// thrown, so success and failure fit into one comparison.
const auto message_of = test_support::outcome;

using packer::packing::core::build_package;
using packer::packing::core::export_package;
using packer::packing::core::output_name;
using packer::packing::core::TOOL;
using packer::packing::core::WIDGET;
using test_support::TempDir;
namespace fsys = std::filesystem;

// Keeps the order in which the reader lists the entries, so comparing the result checks the order
// as well as the names.
std::vector<std::string> entry_names(const std::string& body) {
    std::vector<std::string> names;
    const contract::zip_archive::Reader reader(body);
    for (const auto& e : reader.entries()) names.push_back(e.name);
    return names;
}

// An absent entry gives "<missing>", so the comparison fails with a readable value instead of
// dereferencing a null pointer.
std::string entry_data(const std::string& body, const std::string& name) {
    const contract::zip_archive::Reader reader(body);
    const auto* entry = reader.find(name);
    return entry ? reader.read(*entry, 10'000'000) : "<missing>";
}

// A PNG padded with an ancillary chunk to exactly `size` bytes.
std::string png_of_size(std::size_t size) {
    // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. IEND has no data
    // and so takes exactly the last 12 bytes; it is cut off here and put back at the end, since it
    // has to stay the final chunk.
    std::string png = test_support::tiny_png();
    const std::string iend = png.substr(png.size() - 12);
    png.resize(png.size() - 12);
    // The two 12s are the frame of the new chunk and the IEND put back later. If 58 bytes remain
    // after the cut, a size of 50000 gives 50000 - 58 - 24 = 49918 data bytes, and 58 + 12 + 49918
    // + 12 is 50000 again. The size has to leave room for at least one data byte, or the unsigned
    // subtraction wraps.
    const std::size_t data = size - png.size() - 12 - 12;
    std::string chunk = "tEXt" + std::string("c") + std::string(data - 1, 'x');
    // The CRC of a PNG chunk covers type and data but not the length, so it is taken before the
    // length is put in front.
    const auto crc = contract::zip_archive::crc32(chunk);
    // PNG numbers are big-endian: 49918 is 0xC2FE and becomes the bytes 00 00 C2 FE.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return png + be32(static_cast<std::uint32_t>(data)) + chunk + be32(crc) + iend;
}

// One source folder and the message it should lead to. setup fills src/ inside an empty TempDir;
// leaving src/ out is a case too.
struct FolderCase {
    const char* title;
    std::function<void(const TempDir&)> setup;
    const packer::packing::core::Kind& kind;
    std::string expected;  // empty: builds
};

// Every row is meant to break one rule with the rest of the folder in order, so that the expected
// message can come from nowhere else.
TEST(BuildPackage, SourceFolderRules) {
    const std::string widget = test_support::widget_manifest();
    const FolderCase cases[] = {
        {"only a manifest", [&](const TempDir& d) { d.write("src/manifest.json", widget); }, WIDGET, ""},
        {"missing source", [](const TempDir&) {}, WIDGET,
         "Quellordner ist nicht lesbar oder ist ein symbolischer Link."},
        {"source is a link to a folder",
         [&](const TempDir& d) {
             // The folder behind the link would build, so the link alone is the reason for the
             // refusal.
             d.write("real/manifest.json", widget);
             fsys::create_directory_symlink(d / "real", d / "src");
         },
         WIDGET, "Quellordner ist nicht lesbar oder ist ein symbolischer Link."},
        {"no manifest", [](const TempDir& d) { fsys::create_directories(d / "src"); }, WIDGET,
         "manifest.json fehlt im Quellordner."},
        {"linked file",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             fsys::create_symlink(d / "src/manifest.json", d / "src/link.txt");
         },
         WIDGET, "Symbolische Links sind nicht erlaubt: link.txt"},
        {"linked manifest",
         [&](const TempDir& d) {
             // The target is a readable, valid manifest; it is refused because it is reached
             // through a link.
             d.write("elsewhere.json", widget);
             fsys::create_directories(d / "src");
             fsys::create_symlink(d / "elsewhere.json", d / "src/manifest.json");
         },
         WIDGET, "Symbolische Links sind nicht erlaubt: manifest.json"},
        {"dangling link",
         [&](const TempDir& d) {
             // The target does not exist, and the message is still the one for links: the entry
             // itself is judged, not what it points to.
             d.write("src/manifest.json", widget);
             fsys::create_symlink(d / "nowhere", d / "src/README.md");
         },
         WIDGET, "Symbolische Links sind nicht erlaubt: README.md"},
        {"icons is a link to a folder",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             fsys::create_directories(d / "pics");
             fsys::create_directory_symlink(d / "pics", d / "src/icons");
         },
         WIDGET, "Symbolische Links sind nicht erlaubt: icons"},
        {"hidden file",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/.DS_Store", "x");
         },
         WIDGET, "Unzulässige Paketdatei: .DS_Store"},
        {"lower-case readme",
         [&](const TempDir& d) {
             // Permitted names are compared with case; README.md in the same place is accepted.
             d.write("src/manifest.json", widget);
             d.write("src/readme.md", "x");
         },
         WIDGET, "Unzulässige Paketdatei: readme.md"},
        {"folder named manifest.json", [](const TempDir& d) { fsys::create_directories(d / "src/manifest.json"); },
         WIDGET, "Unzulässige Paketdatei: manifest.json"},
        {"folder named README.md",
         [&](const TempDir& d) {
             // The name is permitted, but the entry has to be a regular file.
             d.write("src/manifest.json", widget);
             fsys::create_directories(d / "src/README.md");
         },
         WIDGET, "Unzulässige Paketdatei: README.md"},
        {"icons is a file",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/icons", "x");
         },
         WIDGET, "Unzulässige Paketdatei: icons"},
        {"hidden image file",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/icons/.DS_Store", "x");
         },
         WIDGET, "Unzulässige Bilddatei: icons/.DS_Store"},
        {"capital image name",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/icons/Logo.svg", test_support::tiny_svg());
         },
         WIDGET, "Unzulässige Bilddatei: icons/Logo.svg"},
        {"gif image",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/icons/logo.gif", "GIF89a");
         },
         WIDGET, "Unzulässige Bilddatei: icons/logo.gif"},
        {"sub-folder of icons",
         [&](const TempDir& d) {
             // The folder bears a valid image name, so it is the type of the entry that is
             // refused.
             d.write("src/manifest.json", widget);
             fsys::create_directories(d / "src/icons/sub.svg");
         },
         WIDGET, "Unzulässige Bilddatei: icons/sub.svg"},
        {"linked image",
         [&](const TempDir& d) {
             // Inside icons/ a link is reported as a bad image file, not with the sentence for
             // links used one level up.
             d.write("src/manifest.json", widget);
             d.write("logo.svg", test_support::tiny_svg());
             fsys::create_directories(d / "src/icons");
             fsys::create_symlink(d / "logo.svg", d / "src/icons/logo.svg");
         },
         WIDGET, "Unzulässige Bilddatei: icons/logo.svg"},
        {"empty icons folder",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             fsys::create_directories(d / "src/icons");
         },
         WIDGET, ""},
        {"image one byte over",
         [&](const TempDir& d) {
             // The manifest names the image, so it cannot be refused as unused. 50 KB means 50000
             // bytes here: 50001 fails and 50000 in the next row passes.
             d.write("src/manifest.json", test_support::widget_manifest("demo.widgets", "icons/big.png"));
             d.write("src/icons/big.png", png_of_size(50001));
         },
         WIDGET, "Bild ist größer als 50 KB: icons/big.png"},
        {"image at the limit",
         [&](const TempDir& d) {
             d.write("src/manifest.json", test_support::widget_manifest("demo.widgets", "icons/big.png"));
             d.write("src/icons/big.png", png_of_size(50000));
         },
         WIDGET, ""},
        {"document at the limit",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/README.md", std::string(50000, 'r'));
         },
         WIDGET, ""},
        {"document one byte over",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/README.md", std::string(50001, 'r'));
         },
         WIDGET, "Paketdokument ist größer als 50 KB: README.md"},
        {"document with invalid UTF-8",
         [&](const TempDir& d) {
             // The byte FF occurs nowhere in valid UTF-8.
             d.write("src/manifest.json", widget);
             d.write("src/LICENSE.txt", "MIT \xff");
         },
         WIDGET, "LICENSE.txt ist kein gültiger UTF-8-Text."},
        {"manifest at the limit",
         [&](const TempDir& d) { d.write("src/manifest.json", widget + std::string(500000 - widget.size(), ' ')); },
         WIDGET, ""},
        {"manifest one byte over",
         [&](const TempDir& d) { d.write("src/manifest.json", widget + std::string(500001 - widget.size(), ' ')); },
         WIDGET, "Manifest ist größer als 200 KB."},
        {"archive over 2 MB",
         [&](const TempDir& d) {
             // Manifest and images each keep to their own limit; only the sum, 500000 + 31 * 50000
             // = 2050000 bytes, is too much. The images are not named in the manifest either, so
             // this row also shows that the size is judged before their use.
             d.write("src/manifest.json", widget + std::string(500000 - widget.size(), ' '));
             for (int i = 0; i < 31; ++i) d.write("src/icons/i" + std::to_string(i) + ".png", png_of_size(50000));
         },
         WIDGET, "Paket ist größer als 2 MB."},
        {"image the manifest does not name",
         [&](const TempDir& d) {
             d.write("src/manifest.json", widget);
             d.write("src/icons/logo.svg", test_support::tiny_svg());
         },
         WIDGET, "Paketbild fehlt oder wird im Manifest nicht verwendet."},
        {"tool folder with a README",
         [&](const TempDir& d) {
             // The same README.md is accepted in a widget package; only the kind makes the
             // difference.
             d.write("src/manifest.json", test_support::tool_manifest());
             d.write("src/README.md", "# Tools");
         },
         TOOL, "Tool-Paket darf nur manifest.json und referenzierte SVG-/PNG-Bilder enthalten."},
        {"widget manifest as a tool", [&](const TempDir& d) { d.write("src/manifest.json", widget); }, TOOL,
         "Tool-Paketmanifest hat ungültige oder fehlende Felder."},
        {"tool", [&](const TempDir& d) { d.write("src/manifest.json", test_support::tool_manifest()); }, TOOL, ""},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so nothing left by one setup can influence the next.
        TempDir dir;
        c.setup(dir);
        EXPECT_EQ(message_of([&] { build_package(dir / "src", c.kind); }), c.expected) << c.title;
    }
}

// With a trailing slash the system resolves the link and reports the folder behind it, so a plain
// check of the path as given would no longer see a link. The tails cover the spellings that lead
// to this.
TEST(BuildPackage, ASourceLinkIsRefusedAlsoWithATrailingSlash) {
    TempDir dir;
    dir.write("real/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    fsys::create_directory_symlink(dir / "real", dir / "srclink");
    for (const char* tail : {"", "/", "//", "/.", "/./"}) {
        // The tail is joined as text, which keeps the path exactly as a user might type it.
        const fsys::path source = (dir / "srclink").string() + tail;
        EXPECT_EQ(message_of([&] { build_package(source, WIDGET); }),
                  "Quellordner ist nicht lesbar oder ist ein symbolischer Link.")
            << tail;
        EXPECT_EQ(message_of([&] { export_package(source, dir / "out", WIDGET); }),
                  "Quellordner ist nicht lesbar oder ist ein symbolischer Link.")
            << tail;
    }
    EXPECT_EQ(test_support::list_names(dir / "out"), "");
    // The counterpart: a real folder with a trailing slash still builds.
    EXPECT_EQ(message_of([&] { build_package((dir / "real").string() + "/", WIDGET); }), "");
}

// The archive's entry count is a 16-bit field whose highest value, 65535, is reserved to point to
// Zip64. 65535 images and the manifest make 65536 entries.
TEST(BuildPackage, MoreEntriesThanAnArchiveWithoutZip64HoldsIsTooLarge) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    // The streams below create no folders and would fail without a word if this one were absent.
    fsys::create_directories(dir / "src/icons");
    // Empty images pass the folder rules; the archive needs more than 65534 entries for them.
    for (int i = 0; i < 65535; ++i) std::ofstream(dir / "src/icons" / ("i" + std::to_string(i) + ".png"));
    EXPECT_EQ(message_of([&] { build_package(dir / "src", WIDGET); }), "Paket ist größer als 2 MB.");
}

// The images are counted as they come: a folder of far more than fits stops at the limit instead
// of being read whole, and a folder that fits exactly is not refused for its size.
TEST(BuildPackage, TheSizeLimitStopsTheReadingOfImages) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "src/icons");
    // These bytes are no PNG, which does not matter: the size limit has to strike before anyone
    // looks at the content.
    const std::string image(contract::widget_packages::MAX_ICON_BYTES, 'x');
    for (int i = 0; i < 100; ++i) dir.write("src/icons/i" + std::to_string(1000 + i) + ".png", image);
    std::size_t images_opened = 0;
    const auto traced = test_support::trace_child(
        [&] { return test_support::outcome([&] { build_package(dir / "src", WIDGET); }); },
        [&](const std::vector<test_support::Syscall>& calls) {
            const auto& call = calls.back();
            // Counts openat calls with a bare name such as i1000.png, nine characters beginning
            // with i1. It therefore relies on the images being opened relative to their folder;
            // opened by full path they would not be counted.
            if (call.nr == SYS_openat && call.path.size() == 9 && call.path.rfind("i1", 0) == 0) ++images_opened;
            return test_support::Action{};
        });
    // One image costs 76 + 2 * 15 + 50000 = 50106 bytes in the archive. 39 of them take 1954134
    // and 40 take 2004240, which is past 2000000, so at most one image beyond those that fit may
    // be opened.
    EXPECT_EQ(traced.report, "Paket ist größer als 2 MB.");
    // 2 MB hold 39 of these images, the manifest beside them.
    EXPECT_LE(images_opened, 40u);

    // Exactly at the limit the size passes, and the reader judges the package (its images are unused).
    TempDir exact;
    const std::string manifest = test_support::widget_manifest();
    exact.write("src/manifest.json", manifest);
    fsys::create_directories(exact / "src/icons");
    // The size of an uncompressed archive, worked out by hand: 22 bytes for the end record, and
    // for each entry 30 for the local header, 46 for the central one and its name in both. For
    // manifest.json that is 22 + 76 + 26 = 124 bytes plus the content.
    std::uint64_t size = 22 + 76 + 2 * std::string("manifest.json").size() + manifest.size();
    const auto entry_cost = [](const std::string& name, std::uint64_t bytes) { return 76 + 2 * name.size() + bytes; };
    int n = 0;
    std::string last;
    // Adds full-size images while another still fits. Afterwards the free space is smaller than
    // one such entry, and n is the number of images written.
    while (size + entry_cost("icons/i1000.png", contract::widget_packages::MAX_ICON_BYTES) <=
           contract::widget_packages::MAX_ZIP_BYTES) {
        // Counting from 1000 keeps the names equally long, so the cost in the loop condition holds
        // for every image.
        last = "icons/i" + std::to_string(1000 + n++) + ".png";
        exact.write("src/" + last, image);
        size += entry_cost(last, image.size());
    }
    last = "icons/i" + std::to_string(1000 + n) + ".png";
    // What is left for the data of the last image once its headers and name are paid for. Since
    // another full image did not fit, this is below MAX_ICON_BYTES, and the extra byte added
    // further down cannot break the limit for single images.
    const std::uint64_t rest = contract::widget_packages::MAX_ZIP_BYTES - size - entry_cost(last, 0);
    exact.write("src/" + last, std::string(rest, 'x'));
    // This message means that the size was accepted, as the check for unused images comes after
    // it.
    EXPECT_EQ(message_of([&] { build_package(exact / "src", WIDGET); }),
              "Paketbild fehlt oder wird im Manifest nicht verwendet.");
    // One byte more and the answer changes to the size, which pins the limit from both sides.
    exact.write("src/" + last, std::string(rest + 1, 'x'));
    EXPECT_EQ(message_of([&] { build_package(exact / "src", WIDGET); }), "Paket ist größer als 2 MB.");
}

// Reads a finished archive back and checks the order of its entries, their attributes and which
// contents are rewritten on the way in.
TEST(BuildPackage, EntriesAreStoredInNameOrderWithOwnerOnlyAttributes) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest("demo.widgets", "icons/b.png"));
    dir.write("src/icons/b.png", test_support::tiny_png());
    dir.write("src/icons/a.svg", test_support::tiny_svg());
    // Mixes a byte order mark with CRLF, a lone CR and a lone LF, to show how each is treated.
    dir.write("src/README.md", "\xEF\xBB\xBFZeile 1\r\nZeile 2\rZeile 3\n");
    dir.write("src/LICENSE.txt", "MIT\r\n");
    // a.svg is not referenced: make the manifest name it through a second widget is overkill, so
    // reference it as the package image instead.
    std::string manifest = test_support::widget_manifest("demo.widgets", "icons/b.png");
    // The 20 is the length of "icon":"icons/b.png" with its quotes. Only the first hit is
    // replaced, the one for the package image, while the widget keeps b.png. This needs a manifest
    // without spaces; if the text were not found, replace() would throw.
    manifest.replace(manifest.find(R"("icon":"icons/b.png")"), 20, R"("icon":"icons/a.svg")");
    dir.write("src/manifest.json", manifest);

    const auto built = build_package(dir / "src", WIDGET);
    // Names are sorted by byte value, which puts capitals before small letters: LICENSE.txt and
    // README.md come before icons/ and manifest.json.
    EXPECT_EQ(entry_names(built.body),
              (std::vector<std::string>{"LICENSE.txt", "README.md", "icons/a.svg", "icons/b.png", "manifest.json"}));
    const contract::zip_archive::Reader reader(built.body);
    for (const auto& e : reader.entries()) {
        // Method 0 means stored without compression, hence the equal sizes below. The upper 16
        // bits of the attributes hold the Unix mode, here 0600.
        EXPECT_EQ(e.method, 0) << e.name;
        EXPECT_EQ(e.external_attributes, 0600u << 16) << e.name;
        EXPECT_EQ(e.compressed_size, e.uncompressed_size) << e.name;
    }
    // Line endings become LF, and the byte order mark stays.
    EXPECT_EQ(entry_data(built.body, "README.md"), "\xEF\xBB\xBFZeile 1\nZeile 2\nZeile 3\n");
    EXPECT_EQ(entry_data(built.body, "LICENSE.txt"), "MIT\n");
    EXPECT_EQ(entry_data(built.body, "icons/b.png"), test_support::tiny_png());
    // The manifest is stored as written. The iconData fields checked below exist only in the
    // manifest that build_package returns, not in the archive.
    EXPECT_EQ(entry_data(built.body, "manifest.json"), manifest);
    // The round trip through the reader: image data embedded after validation.
    EXPECT_EQ(built.manifest["iconData"].get<std::string>().rfind("data:image/svg+xml;base64,", 0), 0u);
    EXPECT_EQ(built.manifest["widgets"][0]["iconData"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
}

// Compares names and contents of the entries and not the raw bodies, so it makes no promise about
// the archive bytes as a whole.
TEST(BuildPackage, TwoBuildsHoldTheSameEntries) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    dir.write("src/README.md", "text");
    const auto first = build_package(dir / "src", WIDGET);
    const auto second = build_package(dir / "src", WIDGET);
    EXPECT_EQ(entry_names(first.body), entry_names(second.body));
    for (const auto& name : entry_names(first.body)) {
        EXPECT_EQ(entry_data(first.body, name), entry_data(second.body, name));
    }
}

// An empty name falls back to the package id. A custom name is trimmed first and then checked, so
// blanks alone are refused and do not count as empty. A digit is permitted, but not as the first
// character.
TEST(OutputName, CustomNamesAndIds) {
    const auto manifest = contract::json::Json::parse(test_support::widget_manifest());
    const struct {
        const char* filename;
        const packer::packing::core::Kind& kind;
        std::string expected;
    } cases[] = {
        {"", WIDGET, "demo.widgets.wg"},
        {"", TOOL, "demo.widgets.tp"},
        {"  my-pack \t", WIDGET, "my-pack.wg"},
        {" my-pack ", TOOL, "my-pack.tp"},
        {"my_pack2", WIDGET, "my_pack2.wg"},
        {"My-Pack", WIDGET, "Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."},
        {"my.pack", WIDGET, "Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."},
        {"my-pack.wg", WIDGET, "Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."},
        {"   ", WIDGET, "Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."},
        {"2pack", WIDGET, "Eigener Dateiname darf nur Kleinbuchstaben, Zahlen, Minus und Unterstrich enthalten."},
    };
    for (const auto& c : cases) {
        // Holds either the name or the error message, so good and bad names share one column of
        // expected values. Any exception other than UserError fails the test.
        std::string got;
        try {
            got = output_name(manifest, c.kind, c.filename);
        } catch (const contract::errors::UserError& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.expected) << "'" << c.filename << "'";
    }
    // The limit of 80 characters applies to the name without its extension.
    EXPECT_EQ(output_name(manifest, WIDGET, std::string(80, 'a')), std::string(80, 'a') + ".wg");
    EXPECT_THROW(output_name(manifest, WIDGET, std::string(81, 'a')), contract::errors::UserError);
}

// Looks for names beginning with .studio-packer- directly in the folder; subfolders are not
// searched.
bool has_temporary_file(const fsys::path& dir) {
    for (const auto& e : fsys::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(".studio-packer-", 0) == 0) return true;
    }
    return false;
}

TEST(ExportPackage, NeverReplacesAndLeavesNoTemporaryFile) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    // An unrelated file that has to survive both exports.
    dir.write("out/other.txt", "keep");

    const auto target = export_package(dir / "src", dir / "out", WIDGET);
    EXPECT_EQ(target, dir / "out" / "demo.widgets.wg");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask 07777 keeps the permission bits and the special ones such as setuid, so the mode
    // has to be exactly 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string first = test_support::read_file(target);
    EXPECT_EQ(entry_names(first), std::vector<std::string>{"manifest.json"});
    EXPECT_FALSE(has_temporary_file(dir / "out"));

    // Changes the source so that a second build would differ from the first. Only then does the
    // unchanged target further down prove that nothing was replaced.
    dir.write("src/README.md", "changed");
    try {
        export_package(dir / "src", dir / "out", WIDGET);
        ADD_FAILURE() << "second export succeeded";
    } catch (const contract::errors::UserError& e) {
        EXPECT_STREQ(e.what(), "Zieldatei existiert bereits: demo.widgets.wg");
        // rethrow_if_nested throws the inner exception if the error carries one and does nothing
        // otherwise, so has_cause tells whether the underlying failure was kept.
        bool has_cause = false;
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            has_cause = true;
        }
        EXPECT_TRUE(has_cause);
    }
    EXPECT_EQ(test_support::read_file(target), first);
    EXPECT_EQ(test_support::list_names(dir / "out"), "demo.widgets.wg other.txt");
}

TEST(ExportPackage, FailuresInOrderAndTargetsTakenByAnyEntry) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    dir.write("bad/manifest.json", "{}");
    // Both the manifest and the destination are wrong here, and the manifest is reported: the
    // package is built before the destination is looked at.
    EXPECT_EQ(message_of([&] { export_package(dir / "bad", dir / "missing", WIDGET); }),
              "Das Paketmanifest hat ungültige oder fehlende Felder.");
    EXPECT_EQ(message_of([&] { export_package(dir / "src", dir / "missing", WIDGET); }),
              "Exportordner ist nicht vorhanden oder nicht lesbar.");
    // The destination exists but is a file; the message is the same as for a missing folder.
    EXPECT_EQ(message_of([&] { export_package(dir / "src", dir / "src/manifest.json", WIDGET); }),
              "Exportordner ist nicht vorhanden oder nicht lesbar.");

    fsys::create_directories(dir / "out");
    // The link points nowhere, so a check that follows links would call the name free. The entry
    // itself already takes the name, as does the folder below.
    fsys::create_symlink(dir / "nowhere", dir / "out/demo.widgets.wg");
    EXPECT_EQ(message_of([&] { export_package(dir / "src", dir / "out", WIDGET); }),
              "Zieldatei existiert bereits: demo.widgets.wg");
    fsys::create_directories(dir / "out/folder.wg");
    EXPECT_EQ(message_of([&] { export_package(dir / "src", dir / "out", WIDGET, "folder"); }),
              "Zieldatei existiert bereits: folder.wg");
    EXPECT_FALSE(has_temporary_file(dir / "out"));

    // A link to a folder is a usable destination for the export itself.
    fsys::create_directories(dir / "real");
    fsys::create_directory_symlink(dir / "real", dir / "linked");
    // The returned path keeps the link as the caller gave it, while the file lands in the folder
    // behind it. A source folder, by contrast, may not be a link.
    EXPECT_EQ(export_package(dir / "src", dir / "linked", WIDGET, "via-link"), dir / "linked" / "via-link.wg");
    EXPECT_TRUE(fsys::is_regular_file(dir / "real/via-link.wg"));
}

// Starts eight separate processes, so the contest for the name is settled in the file system and
// not by a lock inside one process.
TEST(ExportPackage, ConcurrentExportsOfOneTargetHaveOneWinner) {
    TempDir dir;
    dir.write("src/manifest.json", test_support::widget_manifest());
    fsys::create_directories(dir / "out");
    const std::string program = test_support::built_program("tavolin-pack");
    // Sized before the threads start: each one writes to its own element through a reference, and
    // a vector that grew in the meantime would leave those dangling.
    std::vector<test_support::ProcessResult> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] {
            result = test_support::run_process({program, "widget", (dir / "src").string(), (dir / "out").string()});
        });
    }
    // Only after joining are the results complete and free to be read here.
    for (auto& t : threads) t.join();
    int winners = 0;
    for (const auto& r : results) {
        if (r.status == 0) {
            ++winners;
        } else {
            // A loser has to end with the ordinary message about an existing target, the same as
            // for an export that comes later.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Fehler: Zieldatei existiert bereits: demo.widgets.wg\n");
        }
    }
    EXPECT_EQ(winners, 1);
    // Seven failed exports have left nothing behind in the listing.
    EXPECT_EQ(test_support::list_names(dir / "out"), "demo.widgets.wg");
}

}  // namespace
