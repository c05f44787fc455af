#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

// A folder holding real/file.txt, "link" (a symbolic link to real) and "file-link" (one to
// real/file.txt), and the names of the entries that the system shows as links.
struct LinkFixture {
    std::filesystem::path dir;
    std::vector<std::string> links;
};

// Wine makes no links itself (it reports success and makes nothing), so under Wine the runner
// makes them on the host side and names the folder in PACKER_LINK_FIXTURE. Wine shows a link to
// a folder as a reparse point but a link to a file as the file itself.
inline LinkFixture link_fixture(const TempDir& dir) {
    namespace fs = std::filesystem;
    dir.write("real/file.txt", "x");
    std::error_code ec;
    fs::create_directory_symlink(dir / "real", dir / "link", ec);
    if (!ec) fs::create_symlink(dir / "real" / "file.txt", dir / "file-link", ec);
    if (!ec && fs::is_symlink(dir / "link") && fs::is_symlink(dir / "file-link"))
        return {dir.path(), {"link", "file-link"}};
    if (const char* prepared = std::getenv("PACKER_LINK_FIXTURE")) return {prepared, {"link"}};
    ADD_FAILURE() << "cannot create a symbolic link: " << ec.message();
    return {dir.path(), {}};
}

}  // namespace test_support
