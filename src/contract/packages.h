#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "contract/text.h"

// What widget and tool packages share: the kinds' names and extensions, the limits and the
// patterns. The widget contract's names for them (widget_packages::MAX_ZIP_BYTES, …) stay.
namespace contract::packages {

// A kind as files and servers name it. The order of KIND_NAMES is the order of every list of kinds.
struct KindName {
    std::string_view name;       // "widget", "tool": the JSON report, the catalog's address
    std::string_view extension;  // ".wg", ".tp", lower case
};
inline constexpr KindName WIDGET{"widget", ".wg"};
inline constexpr KindName TOOL{"tool", ".tp"};
inline constexpr std::array<KindName, 2> KIND_NAMES{WIDGET, TOOL};

inline constexpr std::size_t MAX_ZIP_BYTES = 2000000;
// Messages keep saying "200 KB"; the larger limit accepts every manifest that packages built so
// far may carry.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 500000;
inline constexpr std::string_view MANIFEST_TOO_LARGE = "Manifest ist größer als 200 KB.";
inline constexpr std::size_t MAX_ICON_BYTES = 50000;

inline constexpr text::Pattern PACKAGE_ID{"^[a-z][a-z0-9-]*(?:\\.[a-z][a-z0-9-]*)+$", &text::match_package_id};
inline constexpr text::Pattern SLUG{"^[a-z][a-z0-9-]*$", &text::match_slug};
inline constexpr text::Pattern VERSION{"^\\d+\\.\\d+\\.\\d+$", &text::match_version};
inline constexpr text::Pattern ICON_PATH{"^icons/[a-z][a-z0-9-]*\\.(?:svg|png)$", &text::match_icon_path};

}  // namespace contract::packages
