/*
 * Registers one kind on Windows by writing its icon file, passing the registry layout to
 * write_windows_layout and then notifying the shell.
 */
#include "packer/filetypes/windows.h"

#include <QString>

#include "packer/filetypes/icons.h"
#include "packer/filetypes/windows_layout.h"

namespace packer::filetypes {

void _register_windows_type(Registry& registry, std::string_view kind, const Archivers& archivers,
                            const std::filesystem::path& icon_dir, const Environment& environment) {
    const FileType& type = file_type(kind);
    // The icon comes first: if it cannot be made, the exception leaves before this kind touches
    // the registry.
    const auto icon = write_ico(environment.assets, kind, icon_dir / (std::string(type.kind) + "-package.ico"));

    std::vector<WindowsArchiver> entries;
    for (const auto& [name, path] : archivers) entries.push_back({name, path_text(path)});
    // Windows compares paths without regard to letter case; Qt's case folding does the same.
    const SamePath same_path = [](const std::string& a, const std::string& b) {
        return QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive) == 0;
    };
    write_windows_layout(registry, type, entries, path_text(icon),
                         _viewer_command(OperatingSystem::windows, environment.program), same_path);
    // Reached only when the layout was written without an exception, and called once for each
    // kind.
    registry.notify_associations_changed();
}

}  // namespace packer::filetypes
