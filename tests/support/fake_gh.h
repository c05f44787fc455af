#pragma once

#include <filesystem>

// The fake gh (tests/support/fake_gh.py) in a folder that a test puts first on the search path.
namespace test_support {

// Puts the fake gh into `folder` and returns the program the publisher finds there: on Linux
// fake_gh.py itself as `gh`; on Windows `gh.exe`, the shim that runs fake_gh.py beside it as a
// host program (support/gh_shim.cpp). Its calls.jsonl and scenario.json are in `folder`.
std::filesystem::path install_fake_gh(const std::filesystem::path& folder);

// What separates the folders of a search path (PATH).
extern const char SEARCH_PATH_SEPARATOR;

}  // namespace test_support
