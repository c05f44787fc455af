#pragma once

#include <QString>

// The desktop program's entry: command line, application object, and one of the self-test, the
// inspection of one package file or the main window.
namespace packer::app {

// Printed on standard error, with status 1, when a window or box is needed and no display is there;
// the self-test prints it as its failure line on standard output.
inline constexpr const char* NO_DISPLAY =
    "Keine grafische Anzeige verfügbar: Tavolin Packer kann weder Fenster noch Meldungen zeigen.";

// Returns the process's exit status: 2 for a command line the parser refuses, 0/1 for --self-test
// (which wins over --inspect) and --inspect,
// 1 without a display, otherwise the event loop's status. Reuses an existing QApplication. Help
// and usage errors need no display.
// The process's environment is read here, once, and passed down.
int main(int argc, char** argv);

// Checks one .wg or .tp file and reports it in a message box without parent; 0 when valid, else 1.
int _inspect(const QString& path);

}  // namespace packer::app
