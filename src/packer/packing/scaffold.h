#pragma once

#include <filesystem>
#include <string_view>

#include "packer/packing/core.h"

// A new source folder that passes the check as written: the author's first step.
namespace packer::packing::scaffold {

// "Ordner ist nicht leer: {folder}"
inline constexpr std::string_view NOT_EMPTY = "Ordner ist nicht leer: ";

// Writes into `folder` (made when missing; refused unless empty) a manifest with one widget or the
// one tool, a README.md and LICENSE.txt for widget packages, and one icon. The manifest is held to
// the kind's contract before anything is written, so an id or name that the contract refuses ends
// with its sentence. Raises contract::errors::UserError or IoError; never replaces a file.
void write_new_source(const core::Kind& kind, const std::filesystem::path& folder, std::string_view id,
                      std::string_view name);

}  // namespace packer::packing::scaffold
