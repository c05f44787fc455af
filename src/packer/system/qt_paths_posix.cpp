#include "packer/system/qt_paths.h"

// A POSIX path is bytes; the program names files in UTF-8.
namespace packer::system::qt_paths {

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdString()); }

QString to_qt(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace packer::system::qt_paths
