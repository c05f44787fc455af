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

struct Options {
    // The environment the child starts from: the program's own, as read at its entry. Nothing
    // else is inherited.
    std::map<std::string, std::string> base;
    // Set in the child's environment on top of `base`, replacing earlier values.
    std::map<std::string, std::string> environment;
    // The whole run, start to exit; the child is killed and reaped when it is up.
    std::chrono::milliseconds timeout{std::chrono::seconds(90)};
    // Where the program has its own console (Windows), start it without one.
    bool hide_console = true;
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
// platform's message. Works on any thread, with or without an event loop.
Result run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const Options& options = {});

}  // namespace packer::system::process
