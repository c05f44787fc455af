#pragma once

#include <memory>
#include <string>

// The few registry operations the Windows file-type registration needs, all below
// HKEY_CURRENT_USER. Texts are UTF-8; key paths use backslashes. The real backend
// (windows_registry_win32.cpp) uses nothing but the Windows API; tests record into memory.
namespace packer::filetypes {

struct RegistryValue {
    enum class State { missing, text, other };
    State state = State::missing;
    std::string text;  // only for State::text
};

class Registry {
public:
    virtual ~Registry() = default;

    // Opens `key` (creating it and every missing parent) and sets the value `name` (the empty name
    // is the key's default value) to `value` as REG_SZ. Raises contract::errors::IoError.
    virtual void set_value(const std::string& key, const std::string& name, const std::string& value) = 0;

    // Opens `key` for reading and writing (creating it and every missing parent) and reads the
    // value `name`. Raises contract::errors::IoError.
    virtual RegistryValue open_and_read(const std::string& key, const std::string& name) = 0;

    // Tells the shell that file associations changed (SHChangeNotify, SHCNE_ASSOCCHANGED).
    virtual void notify_associations_changed() = 0;
};

// HKEY_CURRENT_USER of the running user; elsewhere there is no registry and it raises
// contract::errors::UserError.
std::unique_ptr<Registry> current_user_registry();

}  // namespace packer::filetypes
