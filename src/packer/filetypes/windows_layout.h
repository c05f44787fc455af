#pragma once

#include <functional>
#include <string>
#include <vector>

#include "packer/filetypes/registry.h"
#include "packer/filetypes/types.h"

// The registry values of one file type, in writing order. Free of Qt: the same code runs against
// the real registry under Windows (or Wine) and against a recording registry in the tests.
namespace packer::filetypes {

struct WindowsArchiver {
    std::string name;  // display name
    std::string path;  // full path of the executable, UTF-8
};

// Whether two paths name the same file for Windows, which ignores letter case.
using SamePath = std::function<bool(const std::string&, const std::string&)>;

// Writes the open-with entry, the extension's icon (only where no foreign icon is set), the ProgID
// with its icon and open command, and one ProgID per archiver. The extension key's own default
// value, which would choose the default program, is never written. Stops at the first failing
// step with contract::errors::IoError; the shell is not notified here.
void write_windows_layout(Registry& registry, const FileType& type, const std::vector<WindowsArchiver>& archivers,
                          const std::string& icon_path, const std::string& viewer_command, const SamePath& same_path);

}  // namespace packer::filetypes
