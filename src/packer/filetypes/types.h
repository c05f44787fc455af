#pragma once

#include <array>
#include <string>
#include <string_view>

#include "contract/errors.h"
#include "contract/packages.h"

// The two registered file types. Free of Qt so that the Windows registry layout can be built on
// its own with a Windows compiler.
namespace packer::filetypes {

struct FileType {
    std::string_view kind;
    std::string_view extension;
    std::string_view progid;
    std::string_view label;
    std::string_view mime;
};

// The order of every loop over kinds.
inline constexpr std::array<FileType, 2> TYPES{{
    {contract::packages::WIDGET.name, contract::packages::WIDGET.extension, "Korvo.Packer.Widget.1",
     "Korvo Widget-Paket", "application/x-korvo-widget-package"},
    {contract::packages::TOOL.name, contract::packages::TOOL.extension, "Korvo.Packer.Tool.1", "Korvo Tool-Paket",
     "application/x-korvo-tool-package"},
}};

// The row of `kind`; any other kind raises contract::errors::UserError.
inline const FileType& file_type(std::string_view kind) {
    for (const auto& type : TYPES)
        if (type.kind == kind) return type;
    throw contract::errors::UserError("Unbekannte Paketart.");
}

}  // namespace packer::filetypes
