/*
 * Runs a program to its end and returns its exit status and output. Both output streams go to
 * files, not pipes, so a child that writes a lot cannot block on a full pipe while the parent sits
 * in waitpid; the files are read only after the child has ended.
 */
#include "support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/paths.h"
#include "support/temp_dir.h"

extern char** environ;

namespace test_support {

ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    TempDir dir;
    const auto out_path = dir / "stdout";
    const auto err_path = dir / "stderr";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input is at its end from the start, so a program that reads it does not wait for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    env_strings.insert(env_strings.end(), extra_env.begin(), extra_env.end());
    // Pointers are taken only when env_strings is complete: a growing vector moves its strings and
    // would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);

    int wstatus = 0;
    // A signal can interrupt waitpid, which then returns -1 with the child not yet reaped.
    while (waitpid(pid, &wstatus, 0) < 0) {}
    ProcessResult result;
    // A child that calls exit(3) gives 3; one killed by a signal has no exit status and gives -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

std::string built_program(const std::string& name) { return (binary_dir() / "bin" / name).string(); }

}  // namespace test_support
