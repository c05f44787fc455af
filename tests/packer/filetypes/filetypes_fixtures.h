#pragma once

// Shared by the file-type tests: environment changes undone at the end of a test, fake programs on
// a search path, and a snapshot of a folder's files.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace filetypes_test {

// Sets (or, with nothing, unsets) environment variables and restores them when it ends.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const char* name, const std::optional<std::string>& value) { set(name, value); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) qputenv(it->first.c_str(), QByteArray::fromStdString(*it->second));
            else qunsetenv(it->first.c_str());
        }
    }

    void set(const char* name, const std::optional<std::string>& value) {
        std::optional<std::string> old;
        if (qEnvironmentVariableIsSet(name)) old = qgetenv(name).toStdString();
        saved_.emplace_back(name, old);
        if (value) qputenv(name, QByteArray::fromStdString(*value));
        else qunsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// An executable file at `path` holding `script` (empty by default); parents created.
inline std::filesystem::path make_program(const std::filesystem::path& path, const std::string& script = "") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << script;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
    return path;
}

// Relative path -> content of every regular file below `dir`.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[std::filesystem::relative(entry.path(), dir).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace filetypes_test
