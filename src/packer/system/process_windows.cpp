/*
 * Runs a program through QProcess and ties it to a job object, so that what it starts can be ended
 * with it. `_run` starts the child, adds it to the job, then loops in short waits that drain both
 * streams and check the deadline and the output limit. A time-out or too much output inside the
 * loop ends the child before the call leaves.
 */
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "contract/errors.h"
#include "packer/system/process_os.h"
#include "packer/system/qt_paths.h"

namespace packer::system::process {

namespace {

// A job object that ends every process in it when it is closed: the child and what it started.
class Job {
public:
    // Without a handle the other members do nothing: the child still runs, but only `child.kill()`
    // can end it then.
    Job() : handle_(::CreateJobObjectW(nullptr, nullptr)) {
        if (!handle_) return;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(handle_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    ~Job() {
        if (handle_) ::CloseHandle(handle_);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    void add(qint64 pid) {
        if (!handle_) return;
        HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        if (!process) return;
        ::AssignProcessToJobObject(handle_, process);
        ::CloseHandle(process);
    }
    void end() {
        if (handle_) ::TerminateJobObject(handle_, 1);
    }

private:
    HANDLE handle_;
};

}  // namespace

Result _run(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Options& options) {
    QStringList args;
    args.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& a : arguments) args << QString::fromStdString(a);

    QProcessEnvironment env;
    for (const auto& [name, value] : options.base)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    // Inserted second so that these win; names match without regard to case on Windows, so `PATH`
    // here replaces `Path` from `base`.
    for (const auto& [name, value] : options.environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));

    // Declared before `child`, so destroyed after it. Closing the job also ends processes in it
    // that outlive the child, even on a normal return.
    Job job;
    QProcess child;
    child.setProgram(qt_paths::to_qt(program));
    child.setArguments(args);
    child.setProcessEnvironment(env);
    child.setStandardInputFile(QProcess::nullDevice());
    if (options.hide_console) {
        child.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
    }
    child.start(QIODevice::ReadOnly);
    if (!child.waitForStarted(-1)) throw contract::errors::IoError(child.errorString().toStdString());
    // The child is in the job from its first moments on; what it starts later joins it.
    job.add(child.processId());

    Result result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    const auto stop = [&] {
        job.end();
        child.kill();
        child.waitForFinished(-1);  // reap it; a killed child always ends
    };
    while (child.state() != QProcess::NotRunning) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            stop();
            return Result{true, -1, {}, {}};
        }
        // The 100 ms cap brings the deadline check round again while the child is silent: with
        // 5000 ms left this waits up to 100, with 40 left up to 40.
        child.waitForReadyRead(static_cast<int>(std::min<long long>(left, 100)));
        result.out += child.readAllStandardOutput().toStdString();
        result.err += child.readAllStandardError().toStdString();
        if (result.out.size() > options.max_output || result.err.size() > options.max_output) {
            stop();
            throw contract::errors::IoError(_too_much_output(program, options));
        }
    }
    // A child that ended before the loop began has all its output still unread here, so the limit
    // is checked once more; the child needs no stopping now.
    result.out += child.readAllStandardOutput().toStdString();
    result.err += child.readAllStandardError().toStdString();
    if (result.out.size() > options.max_output || result.err.size() > options.max_output) {
        throw contract::errors::IoError(_too_much_output(program, options));
    }
    // After a crash the status keeps its initial -1.
    if (child.exitStatus() == QProcess::NormalExit) result.status = child.exitCode();
    return result;
}

}  // namespace packer::system::process
