#pragma once

#include <filesystem>
#include <string_view>

#include "packer/filetypes/plan.h"
#include "packer/filetypes/registry.h"

// Per-user registration of one file type on Windows: its ICO icon, then its registry values.
namespace packer::filetypes {

// Writes "<kind>-package.ico" into `icon_dir`, then the kind's registry layout, then notifies the
// shell. A kind whose icon cannot be rendered gets no registry value. Raises contract::errors::UserError
// (icon) or contract::errors::IoError (files, registry).
void _register_windows_type(Registry& registry, std::string_view kind, const Archivers& archivers,
                            const std::filesystem::path& icon_dir, const Environment& environment);

}  // namespace packer::filetypes
