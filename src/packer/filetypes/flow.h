#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "packer/filetypes/plan.h"
#include "packer/filetypes/registry.h"

// Applies a confirmed plan on the running system and reports one outcome per kind.
namespace packer::filetypes {

// Kind and status ("OK" or the message of the failure that stopped it), in TYPES order.
using RegistrationResult = std::vector<std::pair<std::string, std::string>>;

// Raises contract::errors::UserError only before anything is written: a plan for another system, or
// Windows without LOCALAPPDATA. Every later failure is a status in the result.
RegistrationResult register_current_user(const RegistrationPlan& plan, const Environment& environment);

// The Windows half over any registry: icons below LOCALAPPDATA, each kind on its own.
RegistrationResult _register_windows(const RegistrationPlan& plan, Registry& registry, const Environment& environment);

// LOCALAPPDATA/Korvo/Tavolin Packer/icons. Raises contract::errors::UserError when LOCALAPPDATA is unset.
std::filesystem::path _windows_icon_dir(const Environment& environment);

}  // namespace packer::filetypes
