/*
 * POSIX needs no setup before Qt, so the call is empty.
 */
#include "packer/system/runtime.h"

namespace packer::system::runtime {

void prepare() {}

}  // namespace packer::system::runtime
