#include "packer/system/console.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "packer/system/windows_text.h"

namespace packer::system::console {

namespace {

// A window program started from a console has no standard handles of its own; its lines go to the
// console it was started from, when there is one.
HANDLE parent_console() {
    static const HANDLE console = [] {
        if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
        return ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    }();
    return console;
}

}  // namespace

void write(std::FILE* stream, std::string_view utf8) {
    std::fflush(stream);
    HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) handle = parent_console();
    DWORD mode = 0;
    if (!utf8.empty() && (stream == stdout || stream == stderr) && ::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = windows_text::wide(utf8);
        DWORD written = 0;
        if (::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) return;
    }
    // A pipe or file gets the bytes as they are, line ends included, the same as on Linux; the C
    // runtime's text mode would write CR LF.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        std::size_t done = 0;
        while (done < utf8.size()) {
            DWORD written = 0;
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(utf8.size() - done, 1u << 20));
            if (!::WriteFile(handle, utf8.data() + done, want, &written, nullptr) || written == 0) return;
            done += written;
        }
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

}  // namespace packer::system::console
