// Test main for programs that draw: text needs a GUI application, which runs
// without a display on the offscreen platform, or on the platform CAPTURE_TEST_PLATFORM
// names (a test run again on an X server).
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/user32/toolkit.h"

int main(int argc, char** argv)
{
    const QByteArray platform = qgetenv("CAPTURE_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    SetUpToolkit();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
