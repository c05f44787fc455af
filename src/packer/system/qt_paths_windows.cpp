#include "packer/system/qt_paths.h"

// A Windows path is UTF-16, as a QString is: the wide forms carry every name unchanged.
namespace packer::system::qt_paths {

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdWString()); }

QString to_qt(const std::filesystem::path& path) { return QString::fromStdWString(path.wstring()); }

QString from_bytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string to_bytes(const QString& text) { return text.toStdString(); }

std::string to_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace packer::system::qt_paths
