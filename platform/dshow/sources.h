// Inside the layer only: the capture source filters and the compressors.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace dshow {

// A camera that draws its own picture: the virtual camera and the test fakes.
//
// The picture, at whatever size is set: the top rows, a band of
// max(2, height / 8 rounded down to even) rows, are white; below it a white
// ball (radius 20 pixels) moves over a black background.
struct SyntheticCamera {
    int width = 640, height = 480;
    double stallSeconds = -1;  // >= 0: no frames once this long has run
    bool offersRgb24 = true;
    bool refusesSize = false;
    long frameLength = -1;
    int capabilitySize = static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    bool offersPropertyPages = true;
};
int SyntheticBandRows(int height);

IBaseFilter* NewSyntheticCamera(const SyntheticCamera& camera);
// A V4L2 (or other) camera found by the device monitor; null if it cannot be opened.
IBaseFilter* NewDeviceCamera(GstDevice* device);
// The virtual microphone: a live 440 Hz tone.
IBaseFilter* NewVirtualMicrophone();
IBaseFilter* NewDeviceMicrophone(GstDevice* device);

// A compressor as the compressor categories list it.
struct CompressorChoice {
    std::string factory;
    std::string settings;  // "property=value ..." for a live capture
    bool video = true;
    bool refusesInput = false;
};
// The compressors installed here that work into avimux, in the order listed;
// found once per process by a short trial encode of each candidate.
const std::vector<CompressorChoice>& WorkingCompressors(bool video);
// Begins the trials behind WorkingCompressors in the background; the program asks
// for the lists only after its camera runs, so the trials overlap its start.
void StartCompressorSearch();
std::string CompressorName(const CompressorChoice& choice);
IBaseFilter* NewCompressor(const CompressorChoice& choice);

}  // namespace dshow
