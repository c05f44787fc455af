// The ICO files of the Windows registration, as the icon code writes them, loaded by the Windows
// icon loader (LoadImageW) under Wine at the sizes the shell asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/filetypes/icons.h"
#include "packer/system/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Wine sees the Unix file system as drive Z:.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

TEST(WineIcons, TheWindowsIconLoaderReadsBothIcons) {
    const fs::path loader = PACKER_ICO_LOADER;
    ASSERT_TRUE(fs::is_regular_file(loader)) << loader << " not built; run scripts/install-deps.sh and reconfigure";
    test_support::TempDir dir;
    std::vector<std::string> arguments = {PACKER_WINE_RUNNER, loader.string(), PACKER_WINE_PREFIX};
    for (const char* kind : {"widget", "tool"})
        arguments.push_back(windows_path(packer::filetypes::write_ico(kind, dir / (std::string(kind) + ".ico"))));

    packer::process::Options options;
    options.timeout = std::chrono::minutes(5);
    const auto result = packer::process::run("/bin/bash", arguments, options);
    ASSERT_FALSE(result.timed_out);
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    std::string expected;
    for (const char* index : {"1", "2"})
        for (const char* size : {"16", "32", "48", "256"})
            expected += std::string(index) + " " + size + " " + size + "x" + size + " 32\n";
    std::string out = result.out;
    std::erase(out, '\r');
    EXPECT_EQ(out, expected);
}

}  // namespace
