/*
 * Checks the file-type pictures and the icon file made from them. The Assets tests settle where
 * the pictures lie and which file belongs to a kind; the Ico tests build on that folder and write
 * into temporary ones. The written container is taken apart by hand with the little-endian readers
 * below, and Qt then decodes the PNG streams found inside, so the result is judged without the
 * writer's own code. The last tests cover a bad picture, an unknown kind and a target that cannot
 * be written.
 */
#include "packer/filetypes/icons.h"

#include <QImage>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include "contract/errors.h"
#include "filetypes_fixtures.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace packer::filetypes;

namespace {

// Little-endian, so the bytes 00 01 give 0 | 1 << 8 = 256. The casts keep a byte above 0x7F from
// being sign-extended where char is signed. The caller must make sure that at + 1 is inside the
// string.
unsigned u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
// The low half comes first: the bytes 36 00 00 00 give 0x36 = 54.
unsigned long u32(const std::string& b, std::size_t at) {
    return u16(b, at) | static_cast<unsigned long>(u16(b, at + 2)) << 16;
}

// The escape \x89 ends before the P, which is no hex digit, so this is one byte and not part of a
// longer number.
const std::string PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// The pictures beside the test program, where the desktop program finds its own.
fs::path installed_assets() { return filetypes_test::environment().assets; }

// weakly_canonical resolves links and dot segments on both sides, so two spellings of the same
// folder compare equal.
TEST(Assets, BesideTheProgramInShare) {
    // The test programs sit one level below the build folder, like the desktop program in bin/.
    EXPECT_EQ(fs::weakly_canonical(installed_assets()),
              fs::weakly_canonical(test_support::binary_dir() / "share" / "tavolin-packer" / "assets"));
    for (const char* kind : {"widget", "tool"}) {
        const fs::path svg = svg_path(installed_assets(), kind);
        // Stops here when the picture is missing, because the lines below read it.
        ASSERT_TRUE(fs::is_regular_file(svg)) << svg;
        EXPECT_EQ(test_support::read_file(svg),
                  test_support::read_file(test_support::source_dir() / "assets" / svg.filename()));
        EXPECT_TRUE(QSvgRenderer(QString::fromStdString(svg.string())).isValid());
    }
}

TEST(Assets, SvgPath) {
    test_support::TempDir dir;
    EXPECT_EQ(svg_path(dir.path(), "tool"), dir / "tool-package.svg");  // named even though it is missing
    EXPECT_EQ(svg_path(dir.path(), "widget"), dir / "widget-package.svg");
    // Kinds match exactly: the empty string, another case, a plural and the file's own stem are
    // all refused.
    for (const char* kind : {"", "Widget", "tools", "widget-package"}) {
        try {
            svg_path(dir.path(), kind);
            ADD_FAILURE() << kind;
        } catch (const contract::errors::UserError& e) {
            EXPECT_STREQ(e.what(), "Unbekannte Paketart.");
        }
    }
}

TEST(Ico, LayoutOfThreePngImages) {
    for (const char* kind : {"widget", "tool"}) {
        SCOPED_TRACE(kind);
        test_support::TempDir dir;
        const fs::path target = dir / "deep" / "er" / "icon.ico";
        ASSERT_EQ(write_ico(installed_assets(), kind, target), target);
        const std::string ico = test_support::read_file(target);
        // Header and directory take 6 + 3 * 16 = 54 bytes. The fixed reads below rely on this
        // check to stay inside the string.
        ASSERT_GE(ico.size(), 54u);
        // Reserved 0, type 1 for an icon, three images. The explicit length is needed because the
        // text holds NUL bytes, at which a plain literal would end.
        EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\3\0", 6));
        EXPECT_EQ(ico.substr(6, 8), std::string("\x20\x20\0\0\1\0\x20\0", 8));
        EXPECT_EQ(u32(ico, 6 + 12), 54u);
        const int sizes[] = {32, 48, 256};
        unsigned long expected_offset = 54;
        for (int i = 0; i < 3; ++i) {
            // The directory entries start at 6, 22 and 38.
            const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
            const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(ico[entry + at]); };
            // A side of 256 does not fit into one byte, so the ICO format stores it as 0.
            EXPECT_EQ(byte(0), sizes[i] == 256 ? 0 : sizes[i]);
            EXPECT_EQ(byte(1), byte(0));
            EXPECT_EQ(byte(2), 0);
            EXPECT_EQ(byte(3), 0);
            EXPECT_EQ(u16(ico, entry + 4), 1u);
            EXPECT_EQ(u16(ico, entry + 6), 32u);
            const unsigned long size = u32(ico, entry + 8);
            const unsigned long offset = u32(ico, entry + 12);
            EXPECT_EQ(offset, expected_offset);
            ASSERT_LE(offset + size, ico.size());
            const std::string png = ico.substr(offset, size);
            // The IEND check that follows looks 8 bytes before the end because a PNG closes with
            // an empty chunk: 4 bytes length, 4 bytes type, 4 bytes checksum.
            EXPECT_EQ(png.substr(0, 8), PNG_SIGNATURE);
            // A complete stream ends with its IEND chunk.
            EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
            QImage image;
            ASSERT_TRUE(
                image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
            EXPECT_EQ(image.width(), sizes[i]);
            EXPECT_EQ(image.height(), sizes[i]);
            EXPECT_TRUE(image.hasAlphaChannel());
            // Not blank: the picture was drawn into it.
            EXPECT_NE(image.pixelColor(sizes[i] / 2, sizes[i] / 2).alpha(), 0);
            // The next entry has to start where this stream stops; after the third pass the value
            // must equal the file size.
            expected_offset = offset + size;
        }
        EXPECT_EQ(ico.size(), expected_offset) << "no gap and nothing after the last stream";
    }
}

TEST(Ico, ReplacesAnExistingFile) {
    test_support::TempDir dir;
    // The old content is longer than the new icon, so a tail left behind by overwriting in place
    // would show in the size.
    const fs::path target = dir.write("icon.ico", std::string(100000, 'x'));
    write_ico(installed_assets(), "tool", target);
    EXPECT_EQ(test_support::read_file(target).substr(0, 6), std::string("\0\0\1\0\3\0", 6));
    EXPECT_LT(fs::file_size(target), 100000u);
}

// The folder holds just a broken tool picture, so the widget run meets a missing file. Both give
// the same message, and the absent icons folder shows that the picture is checked before the
// target's parents are created.
TEST(Ico, BadPictureWritesNothing) {
    test_support::TempDir assets;
    assets.write("tool-package.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    test_support::TempDir out;
    for (const char* kind : {"widget", "tool"}) {  // missing, then broken
        try {
            write_ico(assets.path(), kind, out / "icons" / "x.ico");
            ADD_FAILURE() << kind;
        } catch (const contract::errors::UserError& e) {
            EXPECT_STREQ(e.what(), "SVG-Dateityp-Icon ist ungültig.");
        }
    }
    EXPECT_FALSE(fs::exists(out / "icons"));
    try {
        write_ico(assets.path(), "other", out / "x.ico");
        ADD_FAILURE();
    } catch (const contract::errors::UserError& e) {
        EXPECT_STREQ(e.what(), "Unbekannte Paketart.");
    }
}

// First a regular file stands where a parent folder is needed, then the target itself is a folder.
TEST(Ico, UnwritableTargetIsAnIoError) {
    test_support::TempDir dir;
    dir.write("file", "x");
    EXPECT_THROW(write_ico(installed_assets(), "widget", dir / "file" / "sub" / "x.ico"), contract::errors::IoError);
    fs::create_directories(dir / "folder.ico");
    EXPECT_THROW(write_ico(installed_assets(), "widget", dir / "folder.ico"), contract::errors::IoError);
}

}  // namespace
