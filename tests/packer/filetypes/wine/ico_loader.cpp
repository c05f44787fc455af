// Loads each ICO file named on the command line with the Windows icon loader at the sizes the
// shell asks for, and prints one line per file and size: "INDEX SIZE WIDTHxHEIGHT BITS".
// Exit status 1 when any load fails. Cross-compiled for Windows and run under Wine by the tests.
#include <windows.h>

#include <cstdio>
#include <initializer_list>

int wmain(int argc, wchar_t** argv) {
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        for (const int size : {16, 32, 48, 256}) {
            HICON icon = static_cast<HICON>(LoadImageW(nullptr, argv[i], IMAGE_ICON, size, size, LR_LOADFROMFILE));
            if (!icon) {
                std::printf("%d %d failed %lu\n", i, size, GetLastError());
                ++failures;
                continue;
            }
            ICONINFO info{};
            BITMAP bitmap{};
            if (GetIconInfo(icon, &info) && info.hbmColor) GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
            std::printf("%d %d %ldx%ld %d\n", i, size, bitmap.bmWidth, bitmap.bmHeight, bitmap.bmBitsPixel);
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
    return failures == 0 ? 0 : 1;
}
