#include "packer/system/arguments.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <string>

namespace packer::system::arguments {

namespace {

std::string ansi(const wchar_t* wide) {
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1) ::WideCharToMultiByte(CP_ACP, 0, wide, -1, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace

// The process's own argv (from the C runtime or Qt's entry point) holds the ANSI code page, which
// loses names outside it, so for it the wide command line is read instead. An argv that a caller
// built (a test running an entry in its own process) is UTF-8 and is taken as it is.
QStringList of(int argc, char** argv) {
    QStringList out;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    bool own = wide && count == argc;
    for (int i = 0; own && i < argc; ++i) own = argv[i] && ansi(wide[i]) == argv[i];
    if (own) {
        for (int i = 0; i < count; ++i) out << QString::fromWCharArray(wide[i]);
    } else {
        for (int i = 0; i < argc && argv[i]; ++i) out << QString::fromUtf8(argv[i]);
    }
    if (wide) ::LocalFree(wide);
    return out;
}

}  // namespace packer::system::arguments
