#pragma once

// Shared by the file-type tests: the program's environment, fake programs on a search path, and a
// snapshot of a folder's files.
#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/system/environment.h"
#include "packer/system/qt_paths.h"

namespace filetypes_test {

// The test program's own environment, as an entry reads it: its path, its pictures, PATH.
inline packer::system::Environment environment() {
    return packer::system::read_environment(packer::system::qt_paths::to_path(QCoreApplication::applicationFilePath()));
}

// An executable file at `path` holding `script` (empty by default); parents created.
inline std::filesystem::path make_program(const std::filesystem::path& path, const std::string& script = "") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << script;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
    return path;
}

// Relative path -> content of every regular file below `dir`.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), dir).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace filetypes_test
