/*
 * Looks up a program in a given list of folders and runs it to its end through QProcess under a
 * time limit. run() sets arguments, environment and standard input before the start, then blocks
 * the calling thread and collects the output once the child has ended.
 */
#include "packer/system/process.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "contract/errors.h"
#include "packer/system/qt_paths.h"

#include "packer/system/process_os.h"

namespace packer::system::process {

std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& search_path) {
    // Empty parts are dropped, so a doubled or trailing separator adds no folder.
    const QStringList folders = QString::fromStdString(search_path).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    // An empty list would make Qt search the system path instead.
    if (folders.isEmpty()) return std::nullopt;
    const QString found = QStandardPaths::findExecutable(QString::fromStdString(name), folders);
    if (found.isEmpty()) return std::nullopt;
    return system::qt_paths::to_path(found);
}

Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const Options& options) {
    QStringList args;
    args.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& a : arguments) args << QString::fromStdString(a);

    QProcessEnvironment env;
    for (const auto& [name, value] : options.base)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    // insert() replaces an earlier value, so this loop must follow the one over base for the
    // overrides to win.
    for (const auto& [name, value] : options.environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));

    QProcess child;
    child.setProgram(system::qt_paths::to_qt(program));
    child.setArguments(args);
    child.setProcessEnvironment(env);
    child.setStandardInputFile(QProcess::nullDevice());
    if (options.hide_console) _hide_console(child);
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(-1)) throw contract::errors::IoError(child.errorString().toStdString());

    Result result;
    // QProcess takes a negative wait as "no limit", so a timeout of zero or less becomes 1 ms.
    const auto limit = static_cast<int>(std::max<std::chrono::milliseconds::rep>(options.timeout.count(), 1));
    if (!child.waitForFinished(limit)) {
        // waitForFinished also returns false when the child had already ended; only one still
        // running counts as timed out.
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(-1);  // reap it; a killed child always ends
            result.timed_out = true;
            return result;
        }
    }
    result.out = child.readAllStandardOutput().toStdString();
    result.err = child.readAllStandardError().toStdString();
    // After a crash there is no exit code to use, and status keeps its -1.
    if (child.exitStatus() == QProcess::NormalExit) result.status = child.exitCode();
    return result;
}

}  // namespace packer::system::process
