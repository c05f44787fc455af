#pragma once

#include "contract/json.h"
#include "packer/system/environment.h"

// The self-test of a built or installed program: the package contract builds and reads back a
// widget and a tool package, both file-type pictures are valid SVG, the main window can be made and
// the publishing parts are there. Shows nothing.
namespace packer::app::smoke {

// The two demo manifests, written as manifest.json in turn; they name no images.
contract::json::Json widget_demo();
contract::json::Json tool_demo();

// Prints "Selbsttest bestanden." or "Selbsttest fehlgeschlagen: {message}" on standard output and
// returns 0 or 1. Needs the QApplication; never starts its event loop.
int run(const system::Environment& environment);

}  // namespace packer::app::smoke
