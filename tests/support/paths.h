#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// The external corpora beside the project (json-test-suite, png-suite).
std::filesystem::path corpora_dir();
std::filesystem::path test_data_dir();
std::filesystem::path source_dir();
std::filesystem::path binary_dir();

// The path that UTF-8 text names: on Windows a path made from narrow text reads it in the ANSI code
// page.
inline std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Reads a whole file as bytes; fails the current test when it cannot.
std::string read_file(const std::filesystem::path& path);

}  // namespace test_support
