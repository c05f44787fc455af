/*
 * Finds, starts, polls and kills programs of the machine itself, where they are ordinary child
 * processes and paths need no translation. HostChild keeps the child's pid in handle_ and drops it
 * once the child is reaped, so running() and stop() may be called in any order and repeatedly.
 */
#include "support/host_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test_support {

std::string host_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH means the current directory, so "/usr/bin::/bin" also looks in
        // ".".
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error(name + " not found on the search path");
}

std::string host_path(const std::filesystem::path& path) { return path.string(); }

bool host_process_exists(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

ProcessResult run_host(const std::vector<std::string>& argv) { return run_process(argv); }

HostChild::HostChild(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] has to be a path such as host_program returns.
    if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    handle_ = pid;
}

HostChild::~HostChild() { stop(); }

bool HostChild::running() {
    if (handle_ <= 0) return false;
    int status = 0;
    // With WNOHANG the call gives 0 while the child runs and its pid once it has ended, which also
    // reaps it. The system may then reuse the pid, so handle_ is cleared before stop() could
    // signal a stranger.
    if (waitpid(static_cast<pid_t>(handle_), &status, WNOHANG) == static_cast<pid_t>(handle_)) {
        handle_ = -1;
        return false;
    }
    return true;
}

void HostChild::stop() {
    if (handle_ <= 0) return;
    kill(static_cast<pid_t>(handle_), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(handle_), &status, 0);
    handle_ = -1;
}

}  // namespace test_support
