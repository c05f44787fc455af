// Test main for the file-type integration: a QGuiApplication on the offscreen platform, so that
// the SVG pictures render and the program knows its own path.
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "packer/system/runtime.h"

int main(int argc, char** argv) {
    packer::system::runtime::prepare();
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
