/*
 * Prepares the runtime before GoogleTest starts, then runs all tests.
 */
#include <gtest/gtest.h>

#include "packer/system/runtime.h"

int main(int argc, char** argv) {
    packer::system::runtime::prepare();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
