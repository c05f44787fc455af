// Systems without a Windows registry.
#include "contract/errors.h"
#include "packer/filetypes/registry.h"

namespace packer::filetypes {

std::unique_ptr<Registry> current_user_registry() {
    throw contract::errors::UserError("Dateityp-Registrierung wird nur unter Windows und Linux unterstützt.");
}

}  // namespace packer::filetypes
