#pragma once

#include <QString>

#include <filesystem>

// Qt texts and file-system paths meet here, once, so that non-ASCII folder names survive on every
// platform (a narrow std::string path is the ANSI code page on Windows, not UTF-8).
namespace packer::system::qt_paths {

std::filesystem::path to_path(const QString& text);
QString to_qt(const std::filesystem::path& path);

}  // namespace packer::system::qt_paths
