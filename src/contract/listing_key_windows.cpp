#include "contract/listing_key.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace contract::installed {

std::string listing_key(const std::filesystem::path& name) {
    std::wstring wide = name.native();
    if (!wide.empty()) {
        const int size = static_cast<int>(wide.size());
        std::wstring lower(wide.size(), L'\0');
        // The invariant locale folds letters the way the file system's name comparison does,
        // independently of the user's language.
        if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.c_str(), size, lower.data(), size, nullptr,
                            nullptr, 0) == size)
            wide = std::move(lower);
    }
    const std::u8string utf8 = std::filesystem::path(wide).u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace contract::installed
