#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` (no shell) with `extra_env` ("NAME=value") added to the environment and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

// The path of a program built into the build tree's bin/ folder.
std::string built_program(const std::string& name);

}  // namespace test_support
