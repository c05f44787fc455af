// The Windows program's file-type registration, run twice: into a registry in memory and into the
// current user's real registry. Reports every key whose values below HKEY_CURRENT_USER differ
// from the recording, and loads every written ICO file with the Windows icon loader.
// Exit status 0 when both agree and every icon loads.
#include <windows.h>

#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "packer/filetypes/flow.h"
#include "packer/filetypes/plan.h"
#include "packer/filetypes/registry.h"
#include "packer/system/environment.h"
#include "packer/system/windows_text.h"
#include "support/memory_registry.h"

namespace {

using namespace packer::filetypes;

using packer::system::windows_text::wide;

std::string narrow(const std::wstring& text) { return packer::system::windows_text::utf8(text); }

// Every value of a real key, as "name=text" ("name=<type N>" for other than REG_SZ).
std::map<std::string, std::string> real_values(const std::string& path) {
    // A key that can't be opened yields an empty map, so its recorded values are reported as
    // expected but not found.
    std::map<std::string, std::string> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD i = 0;; ++i) {
        // A registry value name has at most 16383 characters, so with the terminator it fits.
        wchar_t name[16384];
        DWORD name_size = 16384, type = 0, data_size = 0;
        if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &data_size) != ERROR_SUCCESS) break;
        // The first call only asked for the type and the size in bytes. "abc" stored with its
        // terminator is 8 bytes, giving 8 / 2 + 1 = 5 characters, the last a spare zero.
        std::wstring data(data_size / sizeof(wchar_t) + 1, L'\0');
        // The first call replaced the capacity with the length of the name, too small for the
        // second call, so it is set again.
        name_size = 16384;
        RegEnumValueW(key, i, name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &data_size);
        // Stored text may or may not include its terminator; cutting at the first zero makes both
        // compare alike.
        data.resize(wcsnlen(data.c_str(), data_size / sizeof(wchar_t)));
        values[narrow(std::wstring(name, name_size))] =
            type == REG_SZ ? narrow(data) : "<type " + std::to_string(type) + ">";
    }
    RegCloseKey(key);
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int failures = 0;
    // As the program reads it at its entry.
    const packer::system::Environment environment = packer::system::read_environment(packer::system::running_program());
    const RegistrationPlan plan = make_plan(std::nullopt, environment);

    test_support::MemoryRegistry memory;
    // Both runs get the same plan and environment, so a difference comes from the writing and not
    // from the input.
    const RegistrationResult recorded = _register_windows(plan, memory, environment);
    const RegistrationResult written = register_current_user(plan, environment);
    if (recorded != written) {
        std::printf("Ergebnisse weichen ab\n");
        ++failures;
    }
    for (const auto& [kind, status] : written) std::printf("%s: %s\n", kind.c_str(), status.c_str());

    // Only keys in the recording are looked up. Within such a key the whole maps are compared, so
    // an extra real value is a difference too.
    for (const auto& [key, values] : memory.keys) {
        std::map<std::string, std::string> expected;
        for (const auto& [name, value] : values)
            expected[name] = value.state == RegistryValue::State::text ? value.text : "<other>";
        const auto actual = real_values(key);
        if (actual != expected) {
            // Counts once per key, however many of its values differ.
            ++failures;
            std::printf("HKCU\\%s differs:\n", key.c_str());
            for (const auto& [name, text] : expected) std::printf("  expected %s=%s\n", name.c_str(), text.c_str());
            for (const auto& [name, text] : actual) std::printf("  found    %s=%s\n", name.c_str(), text.c_str());
        }
    }
    std::printf("%zu keys compared\n", memory.keys.size());

    int icons = 0;
    for (const auto& entry : std::filesystem::directory_iterator(_windows_icon_dir(environment))) {
        if (entry.path().extension() != ".ico") continue;
        ++icons;
        // Each size is a separate load, so one bad file can add up to four failures.
        for (const int size : {16, 32, 48, 256}) {
            HANDLE icon = LoadImageW(nullptr, entry.path().c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE);
            if (!icon) {
                ++failures;
                std::printf("LoadImageW %s %d: error %lu\n", narrow(entry.path().filename().native()).c_str(), size,
                            GetLastError());
            } else {
                // Icons loaded without LR_SHARED belong to the caller and must be destroyed.
                DestroyIcon(static_cast<HICON>(icon));
            }
        }
    }
    std::printf("%d ICO files loaded\n", icons);
    // An empty folder would otherwise pass without a single icon tested.
    if (icons == 0) ++failures;
    return failures == 0 ? 0 : 1;
}
