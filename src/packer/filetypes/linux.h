#pragma once

#include <filesystem>
#include <string>

#include "packer/filetypes/plan.h"

// Per-user registration through the freedesktop mechanisms: a shared-mime-info package, one
// scalable icon per type and hidden desktop entries for the packer and each archiver.
namespace packer::filetypes {

// The user's data folder: XDG_DATA_HOME, else ~/.local/share. Raises errors::UserError when it is
// not absolute.
std::filesystem::path _linux_data_home();

// The icon name of a MIME type ("/" replaced by "-").
std::string _icon_name(std::string_view mime);

// A hidden desktop entry that opens files of `mime` with `command`.
std::string _desktop_file(const std::string& label, const std::string& icon, const std::string& mime,
                          const std::string& command);

// The shared-mime-info package that defines both types.
std::string _mime_package();

// Registers both kinds for the plan's archivers and rebuilds the caches. Raises errors::UserError,
// or errors::IoError for a file that cannot be written, a tool that cannot start or a tool that
// ends with a non-zero status. Files written before a failure stay.
void _register_linux(const RegistrationPlan& plan);

}  // namespace packer::filetypes
