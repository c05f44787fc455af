#include "packer/system/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "contract/errors.h"
#include "support/temp_dir.h"

namespace {

namespace files = packer::files;
namespace fsys = std::filesystem;
using test_support::TempDir;

TEST(Files, FinalNameDropsOnlyTrailingSteps) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/", "a/b"}, {"a/b//", "a/b"}, {"a/b/.", "a/b"}, {"a/b/./", "a/b"}, {"a/b/./.", "a/b"},
        {"a/b", "a/b"},  {"a/./b", "a/./b"}, {"a/b/..", "a/b/.."}, {"/", "/"},  {"//", "/"},
        {".", "."},      {"./", "."},      {"a.", "a."},          {"", ""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(files::final_name(path).native(), expected) << path;
}

TEST(Files, ALinkToAFolderStaysALinkWhateverTheTail) {
    TempDir dir;
    dir.write("real/file.txt", "x");
    fsys::create_directory_symlink(dir / "real", dir / "link");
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

TEST(Files, WriteNewNeverReplaces) {
    TempDir dir;
    const fsys::path created = files::write_new(dir.path(), "a.wg", "one");
    EXPECT_EQ(created, dir / "a.wg");
    EXPECT_THROW(files::write_new(dir.path(), "a.wg", "two"), files::TargetExistsError);
    EXPECT_EQ(files::read_capped(created, 10), "one");
    EXPECT_EQ(test_support::list_names(dir.path()), "a.wg");
    EXPECT_EQ(files::read_capped(created, 2), "one");  // cap + 1 bytes show that there is more
}

}  // namespace
