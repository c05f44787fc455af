#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A variable of this process's environment, or nothing when it is unset; setting nothing removes
// it. On Windows these are the wide variables that child processes and the Windows calls see.
std::optional<std::string> environment_variable(const std::string& name);
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

// Sets or removes environment variables of this process and puts the earlier values back when it
// goes; child processes see the changes.
class Environment {
public:
    Environment() = default;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set_environment_variable(it->first, it->second);
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        set_environment_variable(name, value);
    }
    void unset(const std::string& name) {
        remember(name);
        set_environment_variable(name, std::nullopt);
    }

private:
    void remember(const std::string& name) {
        for (const auto& entry : saved_) {
            if (entry.first == name) return;
        }
        saved_.emplace_back(name, environment_variable(name));
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace test_support
