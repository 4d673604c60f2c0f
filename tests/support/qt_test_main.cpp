// Test main for programs that draw: text needs a GUI application, which runs
// without a display on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/user32/toolkit.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetUpToolkit();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
