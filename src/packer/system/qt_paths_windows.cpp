#include "packer/system/qt_paths.h"

// A Windows path is UTF-16, as a QString is: the wide forms carry every name unchanged.
namespace packer::system::qt_paths {

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdWString()); }

QString to_qt(const std::filesystem::path& path) { return QString::fromStdWString(path.wstring()); }

}  // namespace packer::system::qt_paths
