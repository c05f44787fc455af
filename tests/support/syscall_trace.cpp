/*
 * Runs a function in a forked child and steps it with ptrace from one system call stop to the
 * next. At a call's entry the tracer records number, arguments and paths, asks the caller's
 * callback what to do, and may kill the child, cancel the call or halve its byte count. At the
 * matching exit it fills in the result of that same record. The child sends its return value
 * through a pipe, which the parent drains once the child is gone. Failures in the tracer throw,
 * and scope guards then end the child and close the pipe.
 */
#include "support/syscall_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

// Takes the reason from errno, so call it straight after the call that failed.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// Copies a string out of the child one machine word at a time. A null address gives an empty
// string; unreadable memory or 4096 characters end the copy with what was read so far.
std::string read_string(pid_t pid, std::uint64_t address) {
    std::string out;
    if (address == 0) return out;
    while (out.size() < 4096) {
        // PTRACE_PEEKDATA returns the data itself, so -1 can be a valid word. Only an errno
        // cleared beforehand tells an error apart.
        errno = 0;
        const long word = ::ptrace(PTRACE_PEEKDATA, pid, address + out.size(), nullptr);
        if (errno != 0) break;
        char bytes[sizeof word];
        std::memcpy(bytes, &word, sizeof word);
        for (const char c : bytes) {
            if (c == '\0') return out;
            out.push_back(c);
        }
    }
    return out;
}

// The *at calls take a directory descriptor before each path, which shifts the indexes: linkat has
// its old name in argument 1 and its new name in argument 3, where link has them in 0 and 1.
void read_paths(pid_t pid, Syscall& call) {
    const auto& a = call.args;
    switch (call.nr) {
#ifdef SYS_open
    case SYS_open: call.path = read_string(pid, a[0]); break;
#endif
#ifdef SYS_link
    case SYS_link:
        call.path = read_string(pid, a[0]);
        call.path2 = read_string(pid, a[1]);
        break;
#endif
#ifdef SYS_unlink
    case SYS_unlink: call.path = read_string(pid, a[0]); break;
#endif
    case SYS_openat: call.path = read_string(pid, a[1]); break;
    case SYS_linkat:
        call.path = read_string(pid, a[1]);
        call.path2 = read_string(pid, a[3]);
        break;
    case SYS_unlinkat: call.path = read_string(pid, a[1]); break;
    default: break;
    }
}

#if defined(__x86_64__)
user_regs_struct registers(pid_t pid) {
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) fail("PTRACE_GETREGS");
    return regs;
}

void set_registers(pid_t pid, const user_regs_struct& regs) {
    if (::ptrace(PTRACE_SETREGS, pid, nullptr, &regs) != 0) fail("PTRACE_SETREGS");
}

// At a call's entry: an invalid number makes the kernel skip the call.
void skip_call(pid_t pid) {
    auto regs = registers(pid);
    regs.orig_rax = static_cast<unsigned long long>(-1);
    set_registers(pid, regs);
}

// For a call's exit: rax then holds the value the child will see as the result.
void set_result(pid_t pid, std::int64_t value) {
    auto regs = registers(pid);
    regs.rax = static_cast<unsigned long long>(value);
    set_registers(pid, regs);
}

// The third argument travels in rdx. The division rounds down, so 5 becomes 2 and 1 becomes 0; the
// new count is returned for the record.
std::uint64_t halve_count(pid_t pid) {
    auto regs = registers(pid);
    regs.rdx /= 2;
    set_registers(pid, regs);
    return regs.rdx;
}
#else
[[noreturn]] void unsupported() { throw std::logic_error("changing a system call is built for x86-64 only"); }
void skip_call(pid_t) { unsupported(); }
void set_result(pid_t, std::int64_t) { unsupported(); }
std::uint64_t halve_count(pid_t) { unsupported(); }
#endif

// Kills and reaps the child unless it has already been reaped.
struct Child {
    pid_t pid;
    bool reaped = false;
    // Covers the paths that leave the tracer by an exception: without the wait, the killed child
    // would stay behind as a zombie.
    ~Child() {
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// The stop after PTRACE_TRACEME lets the parent set its options before `body` makes a call. If
// tracing is refused, the child exits instead of stopping, which the parent reports as an error.
[[noreturn]] void run_child(const std::function<std::string()>& body, int report_fd) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(120);
    ::raise(SIGSTOP);
    std::string report;
    try {
        report = body();
    } catch (const std::exception& e) {
        report = std::string("unexpected exception: ") + e.what();
    } catch (...) {
        report = "unexpected exception";
    }
    std::size_t done = 0;
    // A write may take only part of the report, so the rest is sent from where it ended.
    while (done < report.size()) {
        const ssize_t n = ::write(report_fd, report.data() + done, report.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // _exit: the child must not run the test framework's or the sanitizers' exit handlers.
    ::_exit(0);
}

}  // namespace

Traced trace_child(const std::function<std::string()>& body,
                   const std::function<Action(const std::vector<Syscall>&)>& decide) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("pipe2");
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        run_child(body, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    struct ReportPipe {
        int fd;
        ~ReportPipe() { ::close(fd); }
    } report_pipe{pipe_fds[0]};
    // Declared after the pipe guard, so it is destroyed first: the child is gone before the read
    // end closes.
    Child child{pid};

    Traced traced;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
    if (!WIFSTOPPED(status)) throw std::runtime_error("the traced child did not stop itself");
    // TRACESYSGOOD marks system call stops with bit 0x80; EXITKILL takes the child down if the
    // tracer dies.
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        fail("PTRACE_SETOPTIONS");
    }

    int deliver = 0;
    bool in_call = false;
    int injected_error = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) fail("PTRACE_SYSCALL");
        deliver = 0;
        if (::waitpid(pid, &status, 0) != pid) fail("waitpid");
        if (WIFEXITED(status)) {
            child.reaped = true;
            traced.exit_code = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status)) {
            child.reaped = true;
            throw std::runtime_error("the traced child died of signal " + std::to_string(WTERMSIG(status)));
        }
        if (!WIFSTOPPED(status)) continue;
        // SIGTRAP is 5, so a system call stop shows 0x85, while a plain 5 is a real trap signal
        // for the child.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status);  // a signal of the child's own: pass it on
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) fail("PTRACE_GET_SYSCALL_INFO");
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
            Syscall call;
            call.nr = static_cast<long>(info.entry.nr);
            for (std::size_t i = 0; i < call.args.size(); ++i) call.args[i] = info.entry.args[i];
            read_paths(pid, call);
            // Stored before `decide` runs, so the callback finds the current call at the back of
            // the list.
            traced.calls.push_back(call);
            const Action action = decide(traced.calls);
            if (action.kind == Action::kill) {
                ::kill(pid, SIGKILL);
                // Other stops may still be reported before the death, so wait until the status
                // shows the end. The last call keeps `finished` false.
                while (::waitpid(pid, &status, 0) == pid && !WIFSIGNALED(status) && !WIFEXITED(status)) {}
                child.reaped = true;
                traced.killed = true;
                break;
            }
            if (action.kind == Action::fail) {
                skip_call(pid);
                // Kept until the exit stop, where it replaces the result the kernel gave the
                // skipped call: error 28 becomes -28 in both the child and the record.
                injected_error = action.error;
            } else if (action.kind == Action::shorten) {
                // The record shows the count the kernel received, not the one the child asked for.
                traced.calls.back().args[2] = halve_count(pid);
            }
            in_call = true;
        } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_call) {
            auto& call = traced.calls.back();
            if (injected_error != 0) {
                set_result(pid, -injected_error);
                call.result = -injected_error;
                injected_error = 0;
            } else {
                call.result = info.exit.rval;
            }
            call.finished = true;
            in_call = false;
        }
    }

    // End of file comes because the parent closed its write end and the child has ended.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(report_pipe.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        traced.report.append(buffer, static_cast<std::size_t>(n));
    }
    return traced;
}

std::string syscall_name(long nr) {
    switch (nr) {
    case SYS_read: return "read";
    case SYS_write: return "write";
    case SYS_openat: return "openat";
    case SYS_close: return "close";
    case SYS_fsync: return "fsync";
    case SYS_linkat: return "linkat";
    case SYS_unlinkat: return "unlinkat";
#ifdef SYS_open
    case SYS_open: return "open";
#endif
#ifdef SYS_link
    case SYS_link: return "link";
#endif
#ifdef SYS_unlink
    case SYS_unlink: return "unlink";
#endif
    default: return std::to_string(nr);
    }
}

}  // namespace test_support
