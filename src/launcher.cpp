// The desktop program: runs the application entry and exits with its status.
#include "packer/app/app.h"

int main(int argc, char** argv) { return packer::app::main(argc, argv); }
