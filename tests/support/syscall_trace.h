#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs a piece of code in a forked child that the test process traces system call by system call
// (ptrace), so a test can kill the child at any chosen call or make one call fail, and see every
// call the code made. Linux only; failing a call needs x86-64.
namespace test_support {

struct Syscall {
    long nr = -1;
    std::array<std::uint64_t, 6> args{};
    bool finished = false;    // the call ran to its end (the child was not killed at its entry)
    std::int64_t result = 0;  // the return value, -errno for a failure; valid when finished
    std::string path;         // the path argument of open/openat/link/linkat/unlink/unlinkat
    std::string path2;        // the new name of link/linkat
};

// What the tracer does at a call's entry.
struct Action {
    enum Kind { run, kill, fail, shorten };
    Kind kind = run;
    int error = 0;  // fail: the call does not run and returns -error
    // shorten: the call runs with its third argument (a byte count) halved
};

struct Traced {
    std::vector<Syscall> calls;
    bool killed = false;  // ended by the SIGKILL of an Action::kill
    int exit_code = -1;   // when it exited by itself
    std::string report;   // what `body` returned
};

// Forks; the child stops itself, and from then on every system call it makes is shown to `decide`
// at its entry (the list holds all calls so far, the last one being the current) before it runs.
// The child then runs `body` and exits with what it returned as the report. `body` runs in the
// child only: it must not use test assertions.
Traced trace_child(const std::function<std::string()>& body,
                   const std::function<Action(const std::vector<Syscall>&)>& decide);

// The name of a system call number for messages ("write", "fsync", ... or the number).
std::string syscall_name(long nr);

}  // namespace test_support
