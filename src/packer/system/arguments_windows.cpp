/*
 * Splits the process's wide command line into Qt texts, with argv as the fallback.
 */
#include "packer/system/arguments.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

namespace packer::system::arguments {

QStringList of(int argc, char** argv) {
    QStringList out;
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) out << QString::fromWCharArray(wide[i]);
        ::LocalFree(wide);
        return out;
    }
    // Reached only when the split returned null; characters outside the code page may be lost
    // here.
    for (int i = 0; i < argc && argv[i]; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

}  // namespace packer::system::arguments
