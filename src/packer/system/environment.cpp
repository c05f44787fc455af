/*
 * Copies the process's variables, home folder and program path into one Environment value, so
 * later code need not ask the process again. The picture folder is derived from the program path
 * alone.
 */
#include "packer/system/environment.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QString>

#include "packer/system/qt_paths.h"

namespace packer::system {

Environment read_environment(const std::filesystem::path& program) {
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString& name : process.keys())
        environment.variables[name.toStdString()] = process.value(name).toStdString();
    // An unset variable reads as an empty text and so gives an empty path.
    const auto folder = [&](const char* name) { return system::qt_paths::to_path(process.value(QString::fromUtf8(name))); };
    // The contains check keeps a variable set to an empty text apart from an unset one.
    if (process.contains(QStringLiteral("SOURCE_DATE_EPOCH")))
        environment.source_date_epoch = process.value(QStringLiteral("SOURCE_DATE_EPOCH")).toStdString();
    environment.xdg_data_home = folder("XDG_DATA_HOME");
    environment.home = system::qt_paths::to_path(QDir::homePath());
    environment.local_app_data = folder("LOCALAPPDATA");
    environment.program_files = folder("ProgramFiles");
    environment.program_files_x86 = folder("ProgramFiles(x86)");
    environment.search_path = process.value(QStringLiteral("PATH")).toStdString();
    environment.program = program;
    environment.assets = assets_beside(program);
    return environment;
}

std::filesystem::path assets_beside(const std::filesystem::path& program) {
    // Worked out on the text alone, without touching the disk: /opt/x/bin/prog gives
    // /opt/x/share/tavolin-packer/assets.
    return (program.parent_path() / ".." / "share" / "tavolin-packer" / "assets").lexically_normal();
}

}  // namespace packer::system
