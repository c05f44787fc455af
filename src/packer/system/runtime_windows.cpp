#include "packer/system/runtime.h"

#include <QByteArrayView>
#include <QtGlobal>

namespace packer::system::runtime {

// Qt keeps a JIT stack for regular expressions in a thread_local of every thread that matched
// one. With MinGW's emulated thread-local storage that storage is freed before its destructor
// runs when the thread ends, so a publish worker that checked an address or a tag hung or crashed
// on its way out, and the process with it. Without the JIT no such stack is made; the patterns
// that are matched often do not use regular expressions.
void prepare() { qputenv("QT_ENABLE_REGEXP_JIT", "0"); }

}  // namespace packer::system::runtime
