/*
 * Gives a test its own folder for the lifetime of a TempDir object and helps it fill and list
 * folders.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

namespace test_support {

// create_directory returns false when the name is taken, which leads to another try with new
// random numbers. Other errors throw at once.
TempDir::TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("packer-test-" + std::to_string(rd()) + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Uses the error_code overloads, so a failed cleanup step is ignored and does not throw from the
// destructor.
TempDir::~TempDir() {
    std::error_code ec;
    // Restore permissions a test may have taken away, so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator yields a directory before entering it, so access is restored in time for
        // the descent. Symlinks are skipped because permissions would follow them and change their
        // target.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    // The walk covers only what lies below path_, not the folder itself.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// Replaces an existing file.
std::filesystem::path TempDir::write(std::string_view relative, std::string_view data) const {
    const auto full = path_ / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
    return full;
}

// Names are joined by single spaces; an empty folder gives an empty string.
std::string list_names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
    return out;
}

}  // namespace test_support
