// The desktop program: runs the application entry and exits with its status.
#include "packer/gui/app.h"

int main(int argc, char** argv) { return packer::gui::main(argc, argv); }
