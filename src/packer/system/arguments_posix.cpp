/*
 * Decodes the arguments from the locale's encoding, stopping at argc or a null pointer.
 */
#include "packer/system/arguments.h"

namespace packer::system::arguments {

QStringList of(int argc, char** argv) {
    QStringList out;
    for (int i = 0; i < argc && argv[i]; ++i) out << QString::fromLocal8Bit(argv[i]);
    return out;
}

}  // namespace packer::system::arguments
