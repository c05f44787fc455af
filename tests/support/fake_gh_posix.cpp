/*
 * Copies the fake gh script under the plain name gh and gives its owner execute permission, which
 * starting it as a program requires.
 */
#include "support/fake_gh.h"

#include "support/paths.h"

namespace test_support {

const char SEARCH_PATH_SEPARATOR = ':';

std::filesystem::path install_fake_gh(const std::filesystem::path& folder) {
    const std::filesystem::path gh = folder / "gh";
    std::filesystem::copy_file(source_dir() / "tests" / "support" / "fake_gh.py", gh);
    std::filesystem::permissions(gh, std::filesystem::perms::owner_all);
    return gh;
}

}  // namespace test_support
