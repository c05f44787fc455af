#pragma once

#include <QStringList>

// The command line of a program entry, read before any Qt application object exists.
namespace packer::system::arguments {

// argv as texts. On Windows argv holds the ANSI code page, which loses names outside it, so
// there the wide command line is read instead.
QStringList of(int argc, char** argv);

}  // namespace packer::system::arguments
