#include "packer/system/environment.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include "packer/system/qt_paths.h"

namespace packer::system {

// Qt reads the wide environment block; its values are kept as UTF-8.
Variables process_variables() {
    const QProcessEnvironment process = QProcessEnvironment::systemEnvironment();
    Variables variables;
    for (const QString& name : process.keys()) variables[name.toStdString()] = process.value(name).toStdString();
    return variables;
}

std::filesystem::path running_program() { return qt_paths::to_path(QCoreApplication::applicationFilePath()); }

}  // namespace packer::system
