/*
 * Puts the shim and the script it runs side by side in the folder; copy_file throws if either is
 * already there.
 */
#include "support/fake_gh.h"

#include "support/paths.h"

namespace test_support {

const char SEARCH_PATH_SEPARATOR = ';';

std::filesystem::path install_fake_gh(const std::filesystem::path& folder) {
    const std::filesystem::path gh = folder / "gh.exe";
    std::filesystem::copy_file(source_dir() / "tests" / "support" / "fake_gh.py", folder / "fake_gh.py");
    std::filesystem::copy_file(binary_dir() / "tests" / "gh_shim" / "gh.exe", gh);
    return gh;
}

}  // namespace test_support
