// Inside the layer only: the capture source filters and the compressors.
#pragma once

#include <gst/gst.h>

#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace dshow {

// The virtual camera at 640 x 480 (platform/dshow/virtual_camera.h); stallSeconds >= 0:
// no frames once this long has run. Null when GStreamer lacks its elements.
IBaseFilter* NewVirtualCamera(double stallSeconds);
// A V4L2 (or other) camera found by the device monitor; null if it cannot be opened.
IBaseFilter* NewDeviceCamera(GstDevice* device);
// The virtual microphone: a live 440 Hz tone.
IBaseFilter* NewVirtualMicrophone();
// The virtual microphone's live 440 Hz tone, for sources built on it.
GstElement* MakeVirtualTone();
// A microphone filter around a live GStreamer sound source (taken over), or null.
IBaseFilter* NewMicrophone(GstElement* source);
IBaseFilter* NewDeviceMicrophone(GstDevice* device);

// A compressor as the compressor categories list it.
struct CompressorChoice {
    std::string factory;
    std::string settings;  // "property=value ..." for a live capture
    bool video = true;
};
// The compressors installed here that work into avimux, in the order listed;
// found by a short trial encode of each candidate, and kept in the user's cache
// folder for the starts after, as long as GStreamer and the plugins are the same.
const std::vector<CompressorChoice>& WorkingCompressors(bool video);
// Takes the kept lists, or begins the trials behind WorkingCompressors in the
// background; the program asks for the lists only after its camera runs, so
// the trials overlap its start.
void StartCompressorSearch();
std::string CompressorName(const CompressorChoice& choice);
IBaseFilter* NewCompressor(const CompressorChoice& choice);

}  // namespace dshow
