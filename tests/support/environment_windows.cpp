#include "support/environment.h"

#include "support/windows_text.h"

// The process's wide environment block, which Qt, the temporary folder and child processes read;
// values are UTF-8 here as everywhere in the tests.
namespace test_support {

std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = wide(name);
    const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
    return narrow(value);
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

}  // namespace test_support
