#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes `data` to `relative` (parents created) and returns the full path.
    std::filesystem::path write(std::string_view relative, std::string_view data) const;

private:
    std::filesystem::path path_;
};

// Every entry name directly inside `dir`, sorted.
std::string list_names(const std::filesystem::path& dir);

}  // namespace test_support
