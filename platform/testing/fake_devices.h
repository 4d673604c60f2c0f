// For the tests: a fake device registry (platform/dshow/device_registry.h). While a
// category has fakes installed, the system device enumerator lists exactly those
// devices, in order, instead of the real ones; their filters behave as each
// description says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"

struct FakeDevice {
    std::optional<std::string> friendlyName = "Fake device";  // nullopt: no readable name
    bool bindFails = false;           // BindToObject fails
    // Capture sources (CLSID_VideoInputDeviceCategory)
    int capabilitySize = 128;         // the size GetNumberOfCapabilities reports
    bool offersRgb24 = true;          // one RGB24 VideoInfo capability, else only another format
    bool refusesSize = false;         // SetFormat is ignored: frames keep nativeWidth x nativeHeight
    int nativeWidth = 320, nativeHeight = 240;
    double stallAfterSeconds = -1;    // >= 0: stops delivering after that long
    bool offersPropertyPages = true;  // ISpecifyPropertyPages with its picture controls
    // Sound sources (CLSID_AudioInputDeviceCategory): the tone reaches the graph this much
    // later, as through a busy sound server
    double soundLatencySeconds = 0;
    double soundBufferSeconds = 0;  // > 0: the tone comes in buffers this long
    // Holds a fifth of a second, as a sound card does, and drops the oldest sound
    // while the graph takes nothing
    bool dropsUntakenSound = false;
    // Compressors (the two compressor categories): a compressor that refuses every input
    bool refusesInput = false;
    double lateFrameSeconds = 0;  // > 0: half a second in, one frame takes this long
};

// An empty list makes the category answer S_FALSE (no enumerator).
void InstallFakeDevices(REFCLSID category, std::vector<FakeDevice> devices);
// The system device enumerator itself cannot be created while set.
void FailDeviceEnumeratorCreation(bool fail);
// The category enumerator cannot be created (a negative HRESULT) for this category.
void FailClassEnumerator(REFCLSID category, bool fail);
void ClearFakeDevices();
