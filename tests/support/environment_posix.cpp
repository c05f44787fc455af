/*
 * Reads and changes this process's environment through the POSIX calls, keeping an unset variable
 * apart from one that is set but empty.
 */
#include "support/environment.h"

#include <cstdlib>

namespace test_support {

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

}  // namespace test_support
