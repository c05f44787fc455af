/*
 * Checks file access that tells a symbolic link from its target, creates files without replacing
 * existing ones and reads them up to a cap. A Folder is opened by path or by a name inside another
 * open Folder, and its status, read and list then work on names within it. The link tests use a
 * shared fixture with a real folder, holding one file, and links beside it.
 */
#include "packer/system/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "contract/errors.h"
#include "link_fixture.h"
#include "support/paths.h"
#include "support/temp_dir.h"

namespace {

namespace files = packer::system::files;
namespace fsys = std::filesystem;
using test_support::TempDir;

TEST(Files, FinalNameDropsOnlyTrailingSteps) {
    // A final ".." stays because dropping it would name a different folder. A root and a lone "."
    // stay too, as nothing would be left of them.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/", "a/b"}, {"a/b//", "a/b"},   {"a/b/.", "a/b"},     {"a/b/./", "a/b"}, {"a/b/./.", "a/b"},
        {"a/b", "a/b"},  {"a/./b", "a/./b"}, {"a/b/..", "a/b/.."}, {"/", "/"},        {"//", "/"},
        {".", "."},      {"./", "."},        {"a.", "a."},         {"", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(files::final_name(path).generic_string(), expected) << path;
}

TEST(Files, ALinkToAFolderStaysALinkWhateverTheTail) {
    TempDir temp;
    const fsys::path dir = test_support::link_fixture(temp).dir;
    // On POSIX systems a trailing slash makes the system resolve the link, so without trimming
    // these tails the link would be reported as the folder behind it.
    for (const char* tail : {"", "/", "//", "/.", "/./"}) {
        const fsys::path link = (dir / "link").string() + tail;
        EXPECT_EQ(files::status(link).type, files::Type::symlink) << tail;
        EXPECT_EQ(files::status_followed(link).type, files::Type::directory) << tail;
        files::Folder folder;
        EXPECT_FALSE(folder.open(link)) << tail;

        const fsys::path real = (dir / "real").string() + tail;
        EXPECT_EQ(files::status(real).type, files::Type::directory) << tail;
        files::Folder opened;
        ASSERT_TRUE(opened.open(real)) << tail;
        EXPECT_EQ(opened.list(), std::vector<std::string>{"file.txt"});
    }
}

TEST(Files, LinksInsideAFolderAreNotFollowed) {
    TempDir temp;
    const auto fixture = test_support::link_fixture(temp);
    files::Folder folder;
    ASSERT_TRUE(folder.open(fixture.dir));
    for (const auto& link : fixture.links) {
        EXPECT_EQ(folder.status(link).type, files::Type::symlink) << link;
        EXPECT_THROW(folder.read(link, 10), files::SymlinkError) << link;
        files::Folder linked;
        EXPECT_FALSE(linked.open(folder, link)) << link;
    }
    EXPECT_EQ(folder.status("gone").type, files::Type::missing);
    // A folder is refused as not regular, an error distinct from the one for links.
    EXPECT_THROW(folder.read("real", 10), files::NotRegularError);
    files::Folder real;
    ASSERT_TRUE(real.open(folder, "real"));
    EXPECT_EQ(real.status("file.txt").size, 1u);
    EXPECT_EQ(real.read("file.txt", 10), "x");
}

TEST(Files, WriteNewNeverReplaces) {
    TempDir dir;
    const fsys::path created = files::write_new(dir.path(), "a.wg", "one");
    EXPECT_EQ(created, dir / "a.wg");
    EXPECT_THROW(files::write_new(dir.path(), "a.wg", "two"), files::TargetExistsError);
    EXPECT_EQ(files::read_capped(created, 10), "one");
    // The refused second write must leave no other file behind.
    EXPECT_EQ(test_support::list_names(dir.path()), "a.wg");
    EXPECT_EQ(files::read_capped(created, 2), "one");  // cap + 1 bytes show that there is more
}

using test_support::utf8_path;

// Names cross the interface as UTF-8 and reach the system whole, also outside the BMP.
TEST(Files, NamesOutsideAsciiWork) {
    TempDir temp;
    // Sequences of two, three and four bytes; the last needs a surrogate pair where the system
    // uses UTF-16. Escapes keep the bytes independent of the source file's encoding.
    const std::string name = "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80";  // ä, € and U+1F600
    const std::string file = name + ".wg";
    const fsys::path dir = temp.path() / utf8_path(name);
    fsys::create_directory(dir);

    const fsys::path created = files::write_new(dir, file, "one");
    EXPECT_EQ(created, dir / utf8_path(file));
    EXPECT_THROW(files::write_new(dir, file, "two"), files::TargetExistsError);
    EXPECT_EQ(files::read_capped(created, 10), "one");
    EXPECT_EQ(files::status(created).type, files::Type::regular);
    EXPECT_TRUE(files::may_write(dir));

    files::Folder parent;
    ASSERT_TRUE(parent.open(temp.path()));
    files::Folder folder;
    // Opened by name through its parent, so the name takes a different way to the system than the
    // full path used above.
    ASSERT_TRUE(folder.open(parent, name));
    EXPECT_EQ(folder.list(), std::vector<std::string>{file});
    // Three bytes of content, not the length of the name.
    EXPECT_EQ(folder.status(file).size, 3u);
    EXPECT_EQ(folder.read(file, 10), "one");
}

}  // namespace
