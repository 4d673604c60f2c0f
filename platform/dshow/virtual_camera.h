// Inside the layer only: the virtual camera, a live moving test picture at any size asked.
//
// The picture: the top rows, a band of max(2, min(height / 8, 30) rounded down to even) rows,
// are white; a white ball (radius 20 pixels) moves over a black background, partly under the
// band at times but never wholly.
#pragma once

#include <atomic>

#include "platform/dshow/video_source.h"

namespace dshow {

// videotestsrc (ball, at the size asked) -> capsfilter -> videobalance (its picture controls);
// the band is painted into each picture in place.
class VirtualCamera : public VideoSource {
public:
    // stallSeconds >= 0: no frames once this long has run, as an unplugged camera.
    VirtualCamera(int width, int height, double stallSeconds);

protected:
    HRESULT ApplySize(int width, int height) override;

private:
    static GstPadProbeReturn PaintBand(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static GstPadProbeReturn Stall(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    double m_stallSeconds;
    GstElement* m_filter = nullptr;
    std::atomic<int> m_width{0}, m_bandRows{0};  // set while stopped, read by the streaming thread
    GstClockTime m_firstPts = GST_CLOCK_TIME_NONE;  // streaming thread only
};

// Whether GStreamer has the elements it is made of.
bool CanMakeVirtualCamera();

}  // namespace dshow
