#include <QProcess>

#include "packer/system/process_os.h"

namespace packer::system::process {

// A started program never gets a console window of its own here.
void _hide_console(QProcess&) {}

}  // namespace packer::system::process
