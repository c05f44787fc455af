#include "packer/system/environment.h"

#include <QCoreApplication>

#include <system_error>

#include "packer/system/qt_paths.h"

extern char** environ;

namespace packer::system {

// The bytes as they are: a value that is not UTF-8 still names its folder and reaches a started
// program unchanged.
Variables process_variables() {
    Variables variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        variables.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return variables;
}

// The kernel's own name of the executable keeps its bytes; Qt's would turn those that are not
// UTF-8 into U+FFFD.
std::filesystem::path running_program() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !program.empty()) return program;
    return qt_paths::to_path(QCoreApplication::applicationFilePath());
}

}  // namespace packer::system
