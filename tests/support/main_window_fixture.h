// The fixture of the tests that run the main window offscreen: the virtual
// camera and microphone, scripted modal windows, and no counter file left over.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/testing/fake_devices.h"
#include "platform/testing/modal_script.h"
#include "tests/support/main_window_driver.h"

struct MainWindowFixture : ::testing::Test {
    void SetUp() override
    {
        std::filesystem::remove(CounterPath());
        setenv("CAPTURE_VIRTUAL_DEVICES", "camera,microphone", 1);
        BeginModalScript();
    }
    void TearDown() override
    {
        EndModalScript();
        ClearFakeDevices();
        std::filesystem::remove(CounterPath());
    }
};
