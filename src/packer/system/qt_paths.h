#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

// Qt texts and file-system paths meet here, once, so that every name survives on every platform:
// a narrow std::string path is the ANSI code page on Windows, and a POSIX name need not be UTF-8.
namespace packer::system::qt_paths {

std::filesystem::path to_path(const QString& text);
QString to_qt(const std::filesystem::path& path);

// The system's narrow text (a command line argument, an environment value) as Qt text and back,
// without loss: on POSIX bytes that are not UTF-8 survive the round trip; on Windows it is UTF-8.
QString from_bytes(std::string_view bytes);
std::string to_bytes(const QString& text);

// A path as text for messages and reports: UTF-8 on Windows, the name's own bytes on POSIX (which
// a UTF-8 reader shows with U+FFFD where they are not UTF-8).
std::string to_text(const std::filesystem::path& path);

}  // namespace packer::system::qt_paths
