#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// What the program takes from the process it runs in. Read once, at the program's entry, and passed
// down as a value; tests build their own instead of changing the process.
namespace packer::system {

using Variables = std::map<std::string, std::string>;

struct Environment {
    // Every variable as the program found it: what a started program inherits.
    Variables variables;
    // SOURCE_DATE_EPOCH exactly as set; nothing when unset.
    std::optional<std::string> source_date_epoch;
    // The folders below are empty when their variable is unset.
    std::filesystem::path xdg_data_home;
    std::filesystem::path home;
    std::filesystem::path local_app_data;
    std::filesystem::path program_files;
    std::filesystem::path program_files_x86;
    // The folder for temporary files, as Qt finds it (TMPDIR on POSIX, GetTempPath on Windows).
    std::filesystem::path temp;
    // The executable search path (PATH); empty finds nothing.
    std::string search_path;
    // This program's executable, which registered commands start.
    std::filesystem::path program;
    // The pictures that come with the program: <bin>/../share/tavolin-packer/assets.
    std::filesystem::path assets;
};

// The running process's environment, for `program`. Only the two program entries call this.
Environment read_environment(const std::filesystem::path& program);

// Every variable of the running process, and the path of its executable, as the system gives them
// (one file per operating system).
Variables process_variables();
std::filesystem::path running_program();

// "share/tavolin-packer/assets" beside the folder of `program`, the same in the build tree and
// when installed.
std::filesystem::path assets_beside(const std::filesystem::path& program);

}  // namespace packer::system
