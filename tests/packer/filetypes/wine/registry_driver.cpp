// Runs the Windows file-type layout against the real registry of the current user and dumps what
// the registry then holds. Cross-compiled for Windows and run under Wine by the tests.
//
// registry_driver INPUT OUTPUT. INPUT is UTF-8, one tab-separated command a line:
//   case NAME                 start a new section of OUTPUT (each section is sorted on its own)
//   delete KEY                remove KEY and everything below it, if it exists
//   seed KEY NAME TYPE VALUE  set a value (TYPE SZ, EXPAND_SZ or DWORD) before the layout runs
//   archiver NAME PATH        an archiver of the plan, in order
//   kind KIND ICON VIEWER     write the kind's layout, then notify the shell
//   dump KEY                  write KEY and everything below it to OUTPUT
//   icon FILE SIZE            load the ICO file with the system's icon loader at SIZE pixels and
//                             write the size of the icon it made
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packer/filetypes/registry.h"
#include "packer/filetypes/windows_layout.h"
#include "packer/system/windows_text.h"

using namespace packer::filetypes;

namespace {

using packer::system::windows_text::wide;

std::string narrow(const std::wstring& text) { return packer::system::windows_text::utf8(text); }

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
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            line += (type == REG_SZ ? "SZ\t" : "EXPAND_SZ\t") + narrow(text);
        } else if (type == REG_DWORD && size == sizeof(DWORD)) {
            DWORD number = 0;
            std::memcpy(&number, data, sizeof(number));
            line += "DWORD\t" + std::to_string(number);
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

// A value of any of the three types, written past the layout's own REG_SZ-only interface.
void seed(const std::string& key, const std::string& name, const std::string& type, const std::string& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create " + key);
    LSTATUS status;
    if (type == "DWORD") {
        const DWORD number = static_cast<DWORD>(std::stoul(value));
        status = RegSetValueExW(handle, wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof(number));
    } else if (type == "SZ" || type == "EXPAND_SZ") {
        const std::wstring data = wide(value);
        status = RegSetValueExW(handle, wide(name).c_str(), 0, type == "SZ" ? REG_SZ : REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
        throw std::runtime_error("unknown value type " + type);
    }
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot set a value of " + key);
}

// "icon SIZE WIDTHxHEIGHT" for the icon that LoadImageW makes from the file, or why it made none.
std::string load_icon(const std::string& file, int size) {
    const std::string head = "icon " + std::to_string(size) + " ";
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, wide(file).c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
    if (!icon) return head + "failed " + std::to_string(GetLastError());
    ICONINFO info{};
    BITMAP bitmap{};
    std::string result = head + "no bitmap";
    if (GetIconInfo(icon, &info)) {
        // A colour icon has a colour bitmap of the icon's size; a mask alone is twice as high.
        if (info.hbmColor && GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap))
            result = head + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    DestroyIcon(icon);
    return result;
}

void flush(std::vector<std::string>& lines, std::ofstream& out) {
    std::sort(lines.begin(), lines.end());
    for (const auto& l : lines) out << l << '\n';
    lines.clear();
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
        std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary);
        std::vector<WindowsArchiver> archivers;
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            const auto f = split(line);
            if (f[0] == "case" && f.size() == 2) {
                flush(lines, out);
                out << "case " << f[1] << '\n';
            } else if (f[0] == "delete" && f.size() == 2) {
                const LSTATUS status = RegDeleteTreeW(HKEY_CURRENT_USER, wide(f[1]).c_str());
                if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
                    throw std::runtime_error("cannot delete " + f[1]);
            } else if (f[0] == "seed" && f.size() == 5) {
                seed(f[1], f[2], f[3], f[4]);
            } else if (f[0] == "icon" && f.size() == 3) {
                lines.push_back(load_icon(f[1], std::stoi(f[2])));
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
        flush(lines, out);
        if (!out) throw std::runtime_error("cannot write the output");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
