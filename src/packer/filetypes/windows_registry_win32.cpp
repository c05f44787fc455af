// The Win32 registry behind the Windows file-type registration. Uses nothing but the Windows API
// and the standard library, so that it can be cross-compiled and run under Wine on its own.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <utility>

#include "contract/errors.h"
#include "packer/filetypes/registry.h"
#include "packer/system/windows_text.h"

namespace packer::filetypes {

namespace {

// Converts UTF-8 for the wide registry calls. Malformed input throws instead of being stored in an
// altered form.
std::wstring wide(const std::string& text) {
    auto converted = system::windows_text::wide_strict(text);
    if (!converted) throw contract::errors::IoError("Text ist kein gültiges UTF-8: " + text);
    return std::move(*converted);
}

using system::windows_text::utf8;

// The platform's message for a registry status, naming the key.
[[noreturn]] void fail(LSTATUS status, const std::string& key) {
    throw contract::errors::IoError(system::windows_text::message(static_cast<unsigned long>(status)) +
                                    ": HKEY_CURRENT_USER\\" + key);
}

// Owns one open key below HKEY_CURRENT_USER for the length of a scope. Copying is deleted because
// two owners would close the same handle twice.
class Key {
public:
    explicit Key(const std::string& path) : path_(path) {
        // Opens the key or creates it with its missing parents, so even a read leaves the key
        // behind. If this fails the constructor throws, the destructor does not run, and no
        // unopened handle gets closed.
        const LSTATUS status =
            RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &handle_, nullptr);
        if (status != ERROR_SUCCESS) fail(status, path);
    }
    ~Key() { RegCloseKey(handle_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY handle() const { return handle_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    HKEY handle_ = nullptr;
};

// Holds no state: each read or write opens its key anew and closes it on return, also when an
// exception leaves the method.
class Win32Registry final : public Registry {
public:
    void set_value(const std::string& key, const std::string& name, const std::string& value) override {
        const Key opened(key);
        const std::wstring data = wide(value);
        // The size is in bytes and includes the terminating NUL, as REG_SZ data expects: "abc"
        // gives (3 + 1) * 2 = 8.
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        const LSTATUS status = RegSetValueExW(opened.handle(), wide(name).c_str(), 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(data.c_str()), bytes);
        if (status != ERROR_SUCCESS) fail(status, key);
    }

    RegistryValue open_and_read(const std::string& key, const std::string& name) override {
        const Key opened(key);
        const std::wstring value_name = wide(name);
        DWORD type = 0;
        DWORD bytes = 0;
        // Without a buffer this call only reports the type and the size in bytes, which the loop
        // below uses for its first allocation.
        LSTATUS status = RegQueryValueExW(opened.handle(), value_name.c_str(), nullptr, &type, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) fail(status, key);
        // Only string types are read as text. REG_EXPAND_SZ comes back as stored, with its
        // %VARIABLES% unexpanded.
        if (type != REG_SZ && type != REG_EXPAND_SZ) return {RegistryValue::State::other, {}};
        // The value may change between the two calls; retry with the size it reports.
        std::wstring data;
        do {
            // One character more than reported, which also covers an odd byte count: 7 bytes give
            // 7 / 2 + 1 = 4 characters, or 8 bytes.
            data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            status = RegQueryValueExW(opened.handle(), value_name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &bytes);
        } while (status == ERROR_MORE_DATA);
        // The value may have been deleted or given another type since the size query, so the same
        // cases are tested again on the final result.
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) fail(status, key);
        if (type != REG_SZ && type != REG_EXPAND_SZ) return {RegistryValue::State::other, {}};
        // The call has set the size to what it really delivered; cutting to that drops the spare
        // characters before trailing NULs are removed.
        data.resize(bytes / sizeof(wchar_t));
        // Stored strings need not end with a NUL, but usually do.
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        return {RegistryValue::State::text, utf8(data)};
    }

    // Tells the shell that associations changed, so that it reloads icons and open-with entries.
    // Setting values does not trigger this, so one call after the last write is enough.
    void notify_associations_changed() override { SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr); }
};

}  // namespace

std::unique_ptr<Registry> current_user_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace packer::filetypes
