#pragma once

// UTF-8 to and from the wide text of the Windows calls, and one argument of a command line quoted as the C
// runtime splits it again; for the tests' Windows process runners.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "packer/system/windows_text.h"

namespace test_support {

using packer::system::windows_text::wide;

inline std::string narrow(const std::wstring& text) {
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// The command line of `argv`, each element one argument.
inline std::wstring command_line(const std::vector<std::string>& argv) {
    std::wstring command;
    for (const std::string& arg : argv) command += (command.empty() ? L"" : L" ") + quoted(wide(arg));
    return command;
}

}  // namespace test_support
