/*
 * Passes the command line to the packing core and returns its exit code.
 */
#include "packer/packing/core.h"

int main(int argc, char** argv) { return packer::packing::core::main(argc, argv); }
