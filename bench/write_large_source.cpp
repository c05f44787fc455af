// Writes the largest-allowed package source into the folder named on the command line, so that the
// command-line packer can be timed on it as a whole process:
//   write_large_source /tmp/large && time tavolin-pack widget /tmp/large /tmp --check
#include <cstdio>
#include <filesystem>

#include "support/large_package.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_large_source FOLDER\n");
        return 2;
    }
    bench_support::write_large_source(argv[1]);
    return 0;
}
