/*
 * Holds what running a program has in common on every system: a lookup in a given folder list
 * through Qt, the text of the output-limit error, and the public entry, which hands its arguments
 * unchanged to the system's own `_run`.
 */
#include "packer/system/process.h"

#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "contract/errors.h"
#include "packer/system/qt_paths.h"

#include "packer/system/process_os.h"

namespace packer::system::process {

std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& search_path) {
    const QStringList folders =
        system::qt_paths::from_bytes(search_path).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // An empty list would make Qt search the system path instead.
    if (folders.isEmpty()) return std::nullopt;
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(name), folders);
    if (found.isEmpty()) return std::nullopt;
    return system::qt_paths::to_path(found);
}

std::string _too_much_output(const std::filesystem::path& program, const Options& options) {
    // Integer division drops any fraction: the default 33554432 bytes print as 32, and 1.5 MiB
    // would print as 1.
    return system::qt_paths::to_text(program.filename()) + ": Ausgabe ist größer als " +
           std::to_string(options.max_output / (1024 * 1024)) + " MB.";
}

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Options& options) {
    return _run(program, arguments, options);
}

}  // namespace packer::system::process
