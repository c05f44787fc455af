#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The file-type pictures that come with the program, and their Windows ICO form.
namespace packer::filetypes {

// `assets` / "<kind>-package.svg", whether or not it exists. Raises contract::errors::UserError for an
// unknown kind.
std::filesystem::path svg_path(const std::filesystem::path& assets, std::string_view kind);

// Renders the kind's picture at 32, 48 and 256 pixels into an ICO file of PNG images at
// `target` (parent folders created, an existing file replaced) and returns `target`. Nothing is
// written unless all three images were encoded. Raises contract::errors::UserError or contract::errors::IoError.
std::filesystem::path write_ico(const std::filesystem::path& assets, std::string_view kind,
                                const std::filesystem::path& target);

}  // namespace packer::filetypes
