/*
 * Starts the command line program and returns the status of packer::core::main.
 */
#include "packer/core.h"

int main(int argc, char** argv) { return packer::core::main(argc, argv); }
