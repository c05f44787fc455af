#pragma once

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Runs an outside program directly (never through a shell) and waits for it. Shared by the GitHub
// publisher and the Linux file-type registration.
namespace packer::system::process {

using Bytes = std::string;

// Far above any answer of gh or the desktop tools, far below what would strain the machine.
inline constexpr std::size_t MAX_OUTPUT_BYTES = 32 * 1024 * 1024;

struct Options {
    // The environment the child starts from: the program's own, as read at its entry. Nothing
    // else is inherited.
    std::map<std::string, std::string> base;
    // Set in the child's environment on top of `base`, replacing earlier values.
    std::map<std::string, std::string> environment;
    // The whole run, start to exit; the child and every process of its group (its job object on
    // Windows) are killed and the child is reaped when it is up.
    std::chrono::milliseconds timeout{std::chrono::seconds(90)};
    // Where the program has its own console (Windows), start it without one.
    bool hide_console = true;
    // Bytes kept of each of standard output and standard error; a program that writes more is
    // ended with its children, and the call fails.
    std::size_t max_output = MAX_OUTPUT_BYTES;
};

struct Result {
    bool timed_out = false;  // the child was killed; status and output are meaningless then
    int status = -1;         // exit status; -1 when the child did not exit normally
    Bytes out;
    Bytes err;
};

// The first executable file called `name` in the folders of `search_path` (PATH's form), or
// nothing; an empty search path finds nothing.
std::optional<std::filesystem::path> find_program(const std::string& name, const std::string& search_path);

// Starts `program` with `arguments`, each passed as one argument, standard input closed; waits for
// it within `options.timeout`. A program that cannot be started raises contract::errors::IoError with the
// platform's message, and so does one whose output passes options.max_output. Works on any thread,
// with or without an event loop.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const Options& options = {});

}  // namespace packer::system::process
