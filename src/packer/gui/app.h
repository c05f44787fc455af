#pragma once

#include <QString>

// The desktop program's entry: command line, application object, and either the inspection of one
// package file or the main window.
namespace packer::gui {

// Returns the process's exit status: 2 for a command line the parser refuses, 0/1 for --inspect,
// otherwise the event loop's status. Reuses an existing QApplication.
int main(int argc, char** argv);

// Checks one .wg or .tp file and reports it in a message box without parent; 0 when valid, else 1.
int _inspect(const QString& path);

}  // namespace packer::gui
