#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"

// Programs of the machine the tests run on (python3, openssl), started from a test: on Linux
// directly, in a Windows build under Wine, where they stay Linux programs that read Linux paths.
namespace test_support {

// Where `name` (python3, openssl) is started from; fails loudly when it is missing.
std::string host_program(const std::string& name);

// `path` as a host program reads it.
std::string host_path(const std::filesystem::path& path);

// Runs a host program to its end, like run_process.
ProcessResult run_host(const std::vector<std::string>& argv);

// Whether a process of the host has the id `pid`, a zombie included.
bool host_process_exists(long pid);

// A host program running in the background; killed and reaped when the object goes.
class HostChild {
public:
    explicit HostChild(const std::vector<std::string>& argv);
    ~HostChild();
    HostChild(const HostChild&) = delete;
    HostChild& operator=(const HostChild&) = delete;

    bool running();
    void stop();

private:
    std::intptr_t handle_ = -1;
};

}  // namespace test_support
