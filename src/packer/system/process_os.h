#pragma once

class QProcess;

// What starting a process does differently per system; one file per system defines it.
namespace packer::system::process {

// Starts `child` without a console window of its own where programs get one (Windows).
void _hide_console(QProcess& child);

}  // namespace packer::system::process
