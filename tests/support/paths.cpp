/*
 * Turns folder paths fixed at compile time into filesystem paths and reads whole files for the
 * tests. Only corpora_dir checks that its folder exists.
 */
#include "support/paths.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

std::filesystem::path corpora_dir() {
    std::filesystem::path dir = PACKER_CORPORA_DIR;
    if (dir.empty() || !std::filesystem::is_directory(dir)) {
        throw std::runtime_error("test corpora not found; configure with -DPACKER_CORPORA_DIR=...");
    }
    return dir;
}

std::filesystem::path test_data_dir() { return PACKER_TEST_DATA_DIR; }
std::filesystem::path source_dir() { return PACKER_SOURCE_DIR; }
std::filesystem::path binary_dir() { return PACKER_BINARY_DIR; }

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line endings as stored. An empty file gives an empty string; one that
    // cannot be opened throws.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace test_support
