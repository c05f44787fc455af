#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "packer/filetypes/plan.h"

// Per-user registration through the freedesktop mechanisms: a shared-mime-info package, one
// scalable icon per type and hidden desktop entries for the packer and each archiver.
namespace packer::filetypes {

// The user's data folder: XDG_DATA_HOME, else ~/.local/share. Raises contract::errors::UserError when it is
// not absolute.
std::filesystem::path _linux_data_home(const Environment& environment);

// File names of the desktop entries. A desktop on which the user chose no default opens the first
// entry that update-desktop-database lists for a type, and it lists them in byte order of their
// names: the viewer's name sorts before every archiver's of the same kind, so a double-click
// inspects.
std::string _viewer_entry_name(std::string_view kind);
std::string _archiver_entry_name(std::string_view kind, int number);

// The icon name of a MIME type ("/" replaced by "-").
std::string _icon_name(std::string_view mime);

// A hidden desktop entry that opens files of `mime` with `command`.
std::string _desktop_file(const std::string& label, const std::string& icon, const std::string& mime,
                          const std::string& command);

// The shared-mime-info package that defines both types.
std::string _mime_package();

// Registers both kinds for the plan's archivers and rebuilds the caches. Raises contract::errors::UserError,
// or contract::errors::IoError for a file that cannot be written (naming it), a tool that cannot start or a
// tool that ends with a non-zero status. Files written before a failure stay. Every file is
// replaced whole and gets the user's normal mode, whatever mode an earlier copy or the installed
// picture had.
void _register_linux(const RegistrationPlan& plan, const Environment& environment);

}  // namespace packer::filetypes
