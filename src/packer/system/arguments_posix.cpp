#include "packer/system/arguments.h"

#include "packer/system/qt_paths.h"

namespace packer::system::arguments {

// Every byte of an argument survives, so a path that is not UTF-8 still names its own file.
QStringList of(int argc, char** argv) {
    QStringList out;
    for (int i = 0; i < argc && argv[i]; ++i) out << qt_paths::from_bytes(argv[i]);
    return out;
}

}  // namespace packer::system::arguments
