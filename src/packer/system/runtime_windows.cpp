#include "packer/system/runtime.h"

#include <stdlib.h>

namespace packer::system::runtime {

// Qt keeps a JIT stack for regular expressions in a thread_local of every thread that matched
// one. With MinGW's emulated thread-local storage that storage is freed before its destructor
// runs when the thread ends, so a publish worker that checked an address or a tag hung or crashed
// on its way out, and the process with it. Without the JIT no such stack is made; the patterns
// that are matched often do not use regular expressions.
// Qt reads the variable from the C runtime, which _putenv_s sets together with the process's own.
void prepare() { ::_putenv_s("QT_ENABLE_REGEXP_JIT", "0"); }

}  // namespace packer::system::runtime
