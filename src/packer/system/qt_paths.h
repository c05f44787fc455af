#pragma once

#include <QString>

#include <filesystem>

// Qt texts and file-system paths meet here, once, so that non-ASCII folder names survive on every
// platform (a narrow std::string path is the ANSI code page on Windows, not UTF-8).
namespace packer::qt_paths {

inline std::filesystem::path to_path(const QString& text) {
#ifdef _WIN32
    return std::filesystem::path(text.toStdWString());
#else
    return std::filesystem::path(text.toStdString());
#endif
}

inline QString to_qt(const std::filesystem::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

}  // namespace packer::qt_paths
