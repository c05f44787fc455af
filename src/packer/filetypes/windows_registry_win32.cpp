// The Win32 registry behind the Windows file-type registration. Uses nothing but the Windows API
// and the standard library, so that it can be cross-compiled and run under Wine on its own.
#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "contract/errors.h"
#include "packer/filetypes/registry.h"

namespace packer::filetypes {

namespace {

// Converts in two calls, the first of which only measures: the two UTF-8 bytes of "ä" need one
// UTF-16 unit. Empty text returns early because the API reports a zero length as an error, which
// would look like invalid UTF-8 here. MB_ERR_INVALID_CHARS makes malformed input fail instead of
// being altered silently.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw contract::errors::IoError("Text ist kein gültiges UTF-8: " + text);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        result.data(), length);
    return result;
}

// Measures first and then converts, like wide, but does not raise: with flags 0 an unpaired
// surrogate is replaced rather than rejected. Registry text can hold such units, since Windows
// does not check it.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length,
                        nullptr, nullptr);
    return result;
}

// The platform's message for a registry status, naming the key.
[[noreturn]] void fail(LSTATUS status, const std::string& key) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // here, which is why the pointer's own address is passed below and LocalFree releases it.
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // A status without a system message still gives a usable text, such as "Fehler 5".
    std::wstring message = length ? std::wstring(buffer, length) : L"Fehler " + std::to_wstring(status);
    if (buffer) LocalFree(buffer);
    // System messages end in a line break, which would split the text before the key is appended.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    throw contract::errors::IoError(narrow(message) + ": HKEY_CURRENT_USER\\" + key);
}

// Owns one open key below HKEY_CURRENT_USER for the length of a scope. When opening fails the
// constructor throws, so the destructor runs only for a handle that was opened. Copying is
// disabled because two owners would close the same handle twice.
class Key {
public:
    explicit Key(const std::string& path) : path_(path) {
        const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr,
                                               REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr,
                                               &handle_, nullptr);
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

class Win32Registry final : public Registry {
public:
    void set_value(const std::string& key, const std::string& name, const std::string& value) override {
        const Key opened(key);
        const std::wstring data = wide(value);
        // REG_SZ sizes are in bytes and include the terminating NUL: "ab" gives (2 + 1) * 2 = 6.
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        const LSTATUS status = RegSetValueExW(opened.handle(), wide(name).c_str(), 0, REG_SZ,
                                              reinterpret_cast<const BYTE*>(data.c_str()), bytes);
        if (status != ERROR_SUCCESS) fail(status, key);
    }

    // Asks for type and size first, then reads the data. A key that this call has just created
    // holds no value and so reports missing. Expandable strings count as text and are returned
    // unexpanded, with names like %SystemRoot% left as they are.
    RegistryValue open_and_read(const std::string& key, const std::string& name) override {
        const Key opened(key);
        const std::wstring value_name = wide(name);
        DWORD type = 0;
        DWORD bytes = 0;
        LSTATUS status = RegQueryValueExW(opened.handle(), value_name.c_str(), nullptr, &type, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) fail(status, key);
        if (type != REG_SZ && type != REG_EXPAND_SZ) return {RegistryValue::State::other, {}};
        // The value may change between the two calls; retry with the size it reports.
        std::wstring data;
        do {
            // Holds one unit more than reported: 6 bytes give 6 / 2 + 1 = 4 units, so 8 bytes are
            // offered. On ERROR_MORE_DATA the call has put the new size into bytes, and the next
            // round allocates from that.
            data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
            status = RegQueryValueExW(opened.handle(), value_name.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(data.data()), &bytes);
        } while (status == ERROR_MORE_DATA);
        // The value may have been deleted or given another type since the first call, so both
        // answers are checked again.
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) fail(status, key);
        if (type != REG_SZ && type != REG_EXPAND_SZ) return {RegistryValue::State::other, {}};
        // bytes now holds the size actually read; the division drops an odd trailing byte.
        data.resize(bytes / sizeof(wchar_t));
        // Stored strings need not end with a NUL, but usually do.
        while (!data.empty() && data.back() == L'\0') data.pop_back();
        return {RegistryValue::State::text, narrow(data)};
    }

    void notify_associations_changed() override {
        SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
    }
};

}  // namespace

// The object keeps no handle between calls, since every operation opens and closes its own key.
std::unique_ptr<Registry> current_user_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace packer::filetypes
