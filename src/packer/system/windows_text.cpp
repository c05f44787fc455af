/*
 * Converts between UTF-8 and UTF-16 and fetches the system's error texts. Each conversion calls
 * the system twice with the same input: first without a buffer to learn the exact length, then to
 * fill a string of that length. The two widening functions share one helper and differ in the flag
 * they hand it.
 */
#include "packer/system/windows_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace packer::system::windows_text {

namespace {

int size_of(std::string_view text) { return static_cast<int>(text.size()); }
int size_of(std::wstring_view text) { return static_cast<int>(text.size()); }

std::wstring converted(std::string_view text, DWORD flags, bool& ok) {
    ok = true;
    // Empty text counts as success here, because the system call reports a length of zero as an
    // error.
    if (text.empty()) return {};
    const int chars = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size_of(text), nullptr, 0);
    // With MB_ERR_INVALID_CHARS, ill-formed input already makes the measuring call return 0.
    if (chars <= 0) {
        ok = false;
        return {};
    }
    std::wstring out(static_cast<std::size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size_of(text), out.data(), chars);
    return out;
}

}  // namespace

std::wstring wide(std::string_view utf8) {
    bool ok = true;
    return converted(utf8, 0, ok);
}

std::optional<std::wstring> wide_strict(std::string_view utf8) {
    bool ok = true;
    std::wstring out = converted(utf8, MB_ERR_INVALID_CHARS, ok);
    if (!ok) return std::nullopt;
    return out;
}

std::string utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size_of(wide), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size_of(wide), out.data(), bytes, nullptr, nullptr);
    return out;
}

std::string message(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : L"Windows error " + std::to_wstring(error);
    // The system allocated this buffer, so it is freed once its text is copied.
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return utf8(text);
}

}  // namespace packer::system::windows_text
