// Runs the Windows file-type layout against the real registry of the current user and dumps what
// the registry then holds. Cross-compiled for Windows and run under Wine by the tests.
//
// registry_driver INPUT OUTPUT. INPUT is UTF-8, one tab-separated command a line:
//   seed KEY NAME VALUE       set a value before the layout runs
//   archiver NAME PATH        an archiver of the plan, in order
//   kind KIND ICON VIEWER     write the kind's layout, then notify the shell
//   dump KEY                  write KEY and everything below it to OUTPUT
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packer/filetypes/registry.h"
#include "packer/filetypes/windows_layout.h"

using namespace packer::filetypes;

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// One line per key ("KEY") and per value ("KEY<TAB>NAME<TAB>TYPE<TAB>DATA"), sorted by the caller.
void dump(const std::wstring& path, std::vector<std::string>& lines) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        lines.push_back("missing " + narrow(path));
        return;
    }
    lines.push_back(narrow(path));
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD name_length = 16384;
        DWORD type = 0;
        BYTE data[65536];
        DWORD size = sizeof(data);
        if (RegEnumValueW(key, i, name, &name_length, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        std::string line = narrow(path) + "\t" + narrow(std::wstring(name, name_length)) + "\t";
        if (type == REG_SZ) {
            std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            line += "SZ\t" + narrow(text);
        } else {
            line += "TYPE" + std::to_string(type) + "\t";
        }
        lines.push_back(line);
    }
    std::vector<std::wstring> children;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.emplace_back(name, length);
    }
    RegCloseKey(key);
    for (const auto& child : children) dump(path + L"\\" + child, lines);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: registry_driver INPUT OUTPUT\n");
        return 2;
    }
    try {
        std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the input");
        const auto registry = current_user_registry();
        const SamePath same_path = [](const std::string& a, const std::string& b) {
            const std::wstring wa = wide(a), wb = wide(b);
            return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                        static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
        };
        std::vector<WindowsArchiver> archivers;
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            const auto f = split(line);
            if (f[0] == "seed" && f.size() == 4) {
                registry->set_value(f[1], f[2], f[3]);
            } else if (f[0] == "archiver" && f.size() == 3) {
                archivers.push_back({f[1], f[2]});
            } else if (f[0] == "kind" && f.size() == 4) {
                write_windows_layout(*registry, file_type(f[1]), archivers, f[2], f[3], same_path);
                registry->notify_associations_changed();
                lines.push_back("notified " + f[1]);
            } else if (f[0] == "dump" && f.size() == 2) {
                dump(wide(f[1]), lines);
            } else {
                throw std::runtime_error("bad input line: " + line);
            }
        }
        std::sort(lines.begin(), lines.end());
        std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary);
        for (const auto& l : lines) out << l << '\n';
        if (!out) throw std::runtime_error("cannot write the output");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
