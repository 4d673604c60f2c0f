// Inside the layer only: the virtual camera, a live moving test picture at any size asked.
//
// The picture: the top rows, a band of max(2, height / 8 rounded down to even) rows, are
// white; below it a white ball (radius 20 pixels) moves over a black background.
#pragma once

#include "platform/dshow/video_source.h"

namespace dshow {

// videotestsrc (ball) -> capsfilter -> videobox (the white band on top) ->
// videobalance (its picture controls).
class VirtualCamera : public VideoSource {
public:
    // stallSeconds >= 0: no frames once this long has run, as an unplugged camera.
    VirtualCamera(int width, int height, double stallSeconds);

protected:
    HRESULT ApplySize(int width, int height) override;

private:
    static GstPadProbeReturn Stall(GstPad* pad, GstPadProbeInfo* info, gpointer self);

    double m_stallSeconds;
    GstElement* m_filter = nullptr;
    GstElement* m_box = nullptr;
    GstClockTime m_firstPts = GST_CLOCK_TIME_NONE;  // streaming thread only
};

// Whether GStreamer has the elements it is made of.
bool CanMakeVirtualCamera();

}  // namespace dshow
