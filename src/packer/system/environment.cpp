/*
 * Gathers what the program needs from its process into one value. The variables are copied first,
 * and the epoch, folders and search path are then looked up in that copy. Qt supplies only the
 * temporary folder and the home fallback, and the assets folder follows from the program's path.
 */
#include "packer/system/environment.h"

#include <QDir>
#include <QString>

#include "packer/system/qt_paths.h"

namespace packer::system {

Environment read_environment(const std::filesystem::path& program) {
    Environment environment;
    environment.variables = process_variables();
    const auto value = [&](const char* name) -> const std::string* {
        const auto found = environment.variables.find(name);
        return found == environment.variables.end() ? nullptr : &found->second;
    };
    const auto folder = [&](const char* name) {
        const std::string* text = value(name);
        return text ? qt_paths::to_path(qt_paths::from_bytes(*text)) : std::filesystem::path();
    };
    if (const std::string* epoch = value("SOURCE_DATE_EPOCH")) environment.source_date_epoch = *epoch;
    environment.xdg_data_home = folder("XDG_DATA_HOME");
    environment.home = folder("HOME");
    // An unset HOME gives an empty path, and Qt's home folder then takes its place.
    if (environment.home.empty()) environment.home = qt_paths::to_path(QDir::homePath());
    environment.local_app_data = folder("LOCALAPPDATA");
    environment.program_files = folder("ProgramFiles");
    environment.program_files_x86 = folder("ProgramFiles(x86)");
    environment.temp = qt_paths::to_path(QDir::tempPath());
    if (const std::string* path = value("PATH")) environment.search_path = *path;
    environment.program = program;
    environment.assets = assets_beside(program);
    return environment;
}

std::filesystem::path assets_beside(const std::filesystem::path& program) {
    // "/usr/bin/x" gives "/usr/share/tavolin-packer/assets"; the ".." is resolved in the text
    // alone, without asking the file system.
    return (program.parent_path() / ".." / "share" / "tavolin-packer" / "assets").lexically_normal();
}

}  // namespace packer::system
