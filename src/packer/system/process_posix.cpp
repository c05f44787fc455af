#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "contract/errors.h"
#include "packer/system/process_os.h"

// posix_spawn rather than QProcess: Qt re-encodes arguments and environment values as UTF-8,
// which turns bytes of a name that are not UTF-8 into U+FFFD; here they reach the program as given.
namespace packer::system::process {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what, int err) {
    throw contract::errors::IoError(std::string(std::strerror(err)) + ": " + what);
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe", errno);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

struct Spawn {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    Spawn() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~Spawn() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;
};

// The child's whole group, then the child itself reaped.
void end_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace

namespace {

// The child in a process group of its own, so that a time-out ends what it started as well, its
// standard input closed and its output into the pipes; the signals that this program ignores or
// blocks are the child's defaults again.
pid_t spawn_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const Options& options, Pipe& out, Pipe& err) {
    std::vector<std::string> argv_text{program.native()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::map<std::string, std::string> merged = options.base;
    for (const auto& [name, value] : options.environment) merged[name] = value;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : merged) env_text.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    for (std::string& e : env_text) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    Spawn spawn;
    ::posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, out.write, 1);
    ::posix_spawn_file_actions_adddup2(&spawn.actions, err.write, 2);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setpgroup(&spawn.attributes, 0);
    ::posix_spawnattr_setsigmask(&spawn.attributes, &none);
    ::posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    ::posix_spawnattr_setflags(&spawn.attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int started =
        ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (started != 0) fail(program.native(), started);
    out.close_write();
    err.close_write();
    return pid;
}

// Reads both pipes into the result until they close, the child has exited and gone quiet, or the
// deadline passes; true when the child has exited (its status in `status`).
bool capture(pid_t pid, const std::filesystem::path& program, const Options& options, Pipe& out, Pipe& err,
             Result& result, int& status, Clock::time_point deadline) {
    Pipe* pipes[] = {&out, &err};
    std::string* sinks[] = {&result.out, &result.err};
    bool exited = false;
    char buffer[65536];
    while (out.read >= 0 || err.read >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd fds[2];
        nfds_t count = 0;
        for (Pipe* p : pipes)
            if (p->read >= 0) fds[count++] = {p->read, POLLIN, 0};
        // Short waits: a child that has exited while a grandchild keeps the pipes open is not waited for.
        const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left, 100)));
        if (ready < 0 && errno != EINTR) {
            end_group(pid);
            fail("poll", errno);
        }
        for (nfds_t i = 0; i < count && ready > 0; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int which = fds[i].fd == out.read ? 0 : 1;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[which]->append(buffer, static_cast<std::size_t>(n));
                if (sinks[which]->size() > options.max_output) {
                    end_group(pid);
                    throw contract::errors::IoError(_too_much_output(program, options));
                }
            } else if (n == 0 || errno != EINTR) {
                pipes[which]->close_read();
            }
        }
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        if (exited && ready == 0) break;  // nothing more is coming from the child itself
    }
    return exited;
}

// Waits for the child's exit until the deadline; true when it exited.
bool wait_until(pid_t pid, int& status, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

Result _run(const std::filesystem::path& program, const std::vector<std::string>& arguments, const Options& options) {
    Pipe out, err;
    const pid_t pid = spawn_child(program, arguments, options, out, err);
    Result result;
    const auto deadline = Clock::now() + options.timeout;
    int status = 0;
    const bool exited =
        capture(pid, program, options, out, err, result, status, deadline) || wait_until(pid, status, deadline);
    if (!exited) {
        end_group(pid);
        return Result{true, -1, {}, {}};
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace packer::system::process
