/*
 * Adds CREATE_NO_WINDOW to the flags QProcess starts a child with, keeping those already set.
 */
#include <QProcess>

#include <windows.h>

#include "packer/system/process_os.h"

namespace packer::system::process {

void _hide_console(QProcess& child) {
    child.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
}

}  // namespace packer::system::process
