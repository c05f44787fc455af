#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The file-type pictures that come with the program, and their Windows ICO form.
namespace packer::filetypes {

// ASSETS: "share/tavolin-packer/assets" beside the executable's folder
// (<bin>/../share/tavolin-packer/assets), the same in the build tree and when installed.
std::filesystem::path assets_dir();

// Tests point the pictures at a folder of their own; an empty path restores the rule above.
void set_assets_dir(const std::filesystem::path& dir);

// ASSETS / "<kind>-package.svg", whether or not it exists. Raises errors::UserError for an
// unknown kind.
std::filesystem::path svg_path(std::string_view kind);

// Renders the kind's picture at 32, 48 and 256 pixels into an ICO file of PNG images at
// `target` (parent folders created, an existing file replaced) and returns `target`. Nothing is
// written unless all three images were encoded. Raises errors::UserError or errors::IoError.
std::filesystem::path write_ico(std::string_view kind, const std::filesystem::path& target);

}  // namespace packer::filetypes
