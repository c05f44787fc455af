/*
 * Applies a registration plan to the running system and turns failures into one status per kind.
 * register_current_user compares the plan's system with the running one, then takes the Windows or
 * the Linux path. On Windows each kind is registered and caught separately; on Linux both kinds go
 * through one call and share its outcome.
 */
#include "packer/filetypes/flow.h"

#include <QtGlobal>

#include "contract/errors.h"
#include "packer/filetypes/linux.h"
#include "packer/filetypes/windows.h"
#include "packer/system/qt_paths.h"

namespace packer::filetypes {

namespace {
const std::string OK = "OK";
}

std::filesystem::path _windows_icon_dir(const Environment& environment) {
    if (environment.local_app_data.empty()) throw contract::errors::UserError("LOCALAPPDATA fehlt.");
    return environment.local_app_data / "Korvo" / "Tavolin Packer" / "icons";
}

// The try block sits inside the loop, so a widget failure becomes that row's status and the tool
// package is still registered. Exceptions other than UserError and IoError leave the function and
// no result is returned.
RegistrationResult _register_windows(const RegistrationPlan& plan, Registry& registry, const Environment& environment) {
    const auto icon_dir = _windows_icon_dir(environment);
    RegistrationResult result;
    for (const auto& type : TYPES) {
        const std::string kind(type.kind);
        try {
            _register_windows_type(registry, kind, plan.archivers(), icon_dir, environment);
            result.emplace_back(kind, OK);
        } catch (const contract::errors::UserError& error) {
            result.emplace_back(kind, error.what());
        } catch (const contract::errors::IoError& error) {
            result.emplace_back(kind, error.what());
        }
    }
    return result;
}

RegistrationResult register_current_user(const RegistrationPlan& plan, const Environment& environment) {
    if (plan.os() != running_system())
        throw contract::errors::UserError("Plan passt nicht zum aktuellen Betriebssystem.");
    if (plan.os() == OperatingSystem::windows) {
        _windows_icon_dir(environment);  // its precondition fails before the registry is opened
        const auto registry = current_user_registry();
        return _register_windows(plan, *registry, environment);
    }
    // _register_linux handles both kinds in one run, so its first failure is reported for each of
    // them, even if files of one kind were already written.
    std::string status = OK;
    try {
        _register_linux(plan, environment);
    } catch (const contract::errors::UserError& error) {
        status = error.what();
    } catch (const contract::errors::IoError& error) {
        status = error.what();
    }
    RegistrationResult result;
    for (const auto& type : TYPES) result.emplace_back(std::string(type.kind), status);
    return result;
}

}  // namespace packer::filetypes
