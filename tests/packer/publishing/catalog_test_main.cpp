#include <gtest/gtest.h>

#include <QCoreApplication>

#include "packer/system/runtime.h"

// The catalog client needs an application object, but, like the publish worker, no running loop.
int main(int argc, char** argv) {
    packer::system::runtime::prepare();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
