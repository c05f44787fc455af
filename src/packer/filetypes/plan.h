#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packer/filetypes/types.h"
#include "packer/system/environment.h"

// What a file-type registration will do: the system it is for, the graphical archivers offered as
// additional open-with programs, and the command-line archive tools found (for information only).
namespace packer::filetypes {

// Display name and executable file name, in the order they are looked for.
extern const std::vector<std::pair<std::string, std::string>> WINDOWS_ARCHIVERS;
extern const std::vector<std::pair<std::string, std::string>> LINUX_ARCHIVERS;
extern const std::vector<std::string> CLI_TOOLS;

// Display name and executable path.
using Archivers = std::vector<std::pair<std::string, std::filesystem::path>>;

// The systems whose file types the program registers, and any other.
enum class OperatingSystem { windows, linux, other };

class RegistrationPlan {
public:
    RegistrationPlan(OperatingSystem os, Archivers archivers, std::vector<std::string> cli_tools = {})
        : os_(os), archivers_(std::move(archivers)), cli_tools_(std::move(cli_tools)) {}

    // Windows or Linux.
    OperatingSystem os() const { return os_; }
    const Archivers& archivers() const { return archivers_; }
    const std::vector<std::string>& cli_tools() const { return cli_tools_; }

    // The lines shown to the user before registering, joined by line feeds.
    std::string description() const;

    bool operator==(const RegistrationPlan&) const = default;

private:
    OperatingSystem os_;
    Archivers archivers_;
    std::vector<std::string> cli_tools_;
};

// What the registration takes from outside the program: the search path, the data and program
// folders, this program's path and its pictures.
using system::Environment;

// The system the program runs on.
OperatingSystem running_system();

// The plan for `os` (the running system when absent). Raises contract::errors::UserError for a
// system other than Windows and Linux, and on Linux without update-mime-database.
RegistrationPlan make_plan(std::optional<OperatingSystem> os, const Environment& environment);

// The full path of a Windows archiver executable: on the search path (resolved), else below
// ProgramFiles or ProgramFiles(x86).
std::optional<std::filesystem::path> _find_windows(const std::string& name, const Environment& environment);

// The command line that opens one package in `program`'s inspection; Windows gives the registry
// form with "%1", anything else the desktop-entry form with "%f". UTF-8.
std::string _viewer_command(OperatingSystem os, const std::filesystem::path& program);

// `value` as one quoted argument of a desktop entry's Exec line, escaped for both levels that a
// reader undoes: the string escapes of the file format, then the quoting rule. Raises
// contract::errors::UserError for a line break, which the format cannot carry in a value, and for
// bytes that are not UTF-8 (NOT_UTF8_PATH), which its text cannot hold.
inline constexpr const char* NOT_UTF8_PATH = "Pfad ist kein gültiger UTF-8-Text.";
std::string _desktop_quote(const std::string& value);

// The words of an Exec line that start the program at `path`: the path quoted by _desktop_quote.
// GLib and KIO look a program up by its Exec text before they turn "%%" back into "%", so they
// refuse an entry whose program path holds a percent sign; such a path is handed to /bin/sh as
// plain data instead, and a fixed script starts it with the same arguments.
std::string _desktop_program(const std::string& path);

// UTF-8 text of a path, on every platform.
std::string path_text(const std::filesystem::path& path);

}  // namespace packer::filetypes
