// The virtual camera users start with CAPTURE_VIRTUAL_DEVICES.
#include "platform/dshow/virtual_camera.h"

#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

#include "platform/dshow/gst_support.h"
#include "platform/dshow/sources.h"

namespace dshow {

namespace {

// videotestsrc's ball (radius 20) never has its centre above row 20, so it lights rows down to
// 39 at least: under a band of no more than 30 rows ten of them stay in view and the scene
// changes with every picture, as a recording of it must show.
int BandRows(int height) { return std::max(2, std::min(height / 8, 30) & ~1); }

}  // namespace

VirtualCamera::VirtualCamera(int width, int height, double stallSeconds)
    : VideoSource(gst_bin_new(nullptr)), m_stallSeconds(stallSeconds)
{
    GstElement* test = MakeElement("videotestsrc");
    g_object_set(test, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(test), "pattern", "ball");
    m_filter = MakeElement("capsfilter");
    // At its defaults it passes each picture on untouched.
    GstElement* balance = MakeElement("videobalance");
    gst_bin_add_many(GST_BIN(Element()), test, m_filter, balance, nullptr);
    gst_element_link_many(test, m_filter, balance, nullptr);
    GstPad* painted = gst_element_get_static_pad(m_filter, "src");
    gst_pad_add_probe(painted, GST_PAD_PROBE_TYPE_BUFFER, &VirtualCamera::PaintBand, this, nullptr);
    gst_object_unref(painted);
    GstPad* balanceSrc = gst_element_get_static_pad(balance, "src");
    if (stallSeconds >= 0) gst_pad_add_probe(balanceSrc, GST_PAD_PROBE_TYPE_BUFFER, &VirtualCamera::Stall, this, nullptr);
    AddCapturePin(AddGhostPad(Element(), "src", balanceSrc));
    gst_object_unref(balanceSrc);
    m_controls = NewBalanceControls(balance);

    m_caps.push_back(Rgb24(width, height, kThirtyFps));
    for (const SIZE size : {SIZE{320, 240}, SIZE{640, 480}, SIZE{800, 600}, SIZE{1280, 720}})
        if (size.cx != width || size.cy != height) m_caps.push_back(Rgb24(size.cx, size.cy, kThirtyFps));
    m_caps.push_back({MEDIASUBTYPE_YUY2, width, height, 16, FourCC('Y', 'U', 'Y', '2'), kThirtyFps});
    ApplySize(width, height);
}

HRESULT VirtualCamera::ApplySize(int width, int height)
{
    // Painted as the 24-bit frames the program takes, so nothing converts them on the way.
    GstCaps* caps = RawCaps(width, height, "BGR");
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    SetCaps(m_filter, caps);
    m_width = width;
    m_bandRows = BandRows(height);
    return S_OK;
}

// The band goes over the top rows of the picture just painted: no second picture.
GstPadProbeReturn VirtualCamera::PaintBand(GstPad*, GstPadProbeInfo* info, gpointer self)
{
    auto* source = static_cast<VirtualCamera*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!gst_buffer_is_writable(buffer)) {
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    }
    const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
    const gsize offset = meta != nullptr ? meta->offset[0] : 0;
    const gsize stride = meta != nullptr ? static_cast<gsize>(meta->stride[0])
                                         : static_cast<gsize>(GST_ROUND_UP_4(source->m_width * 3));
    const gsize row = static_cast<gsize>(source->m_width) * 3;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
    const auto rows = static_cast<gsize>(source->m_bandRows);
    for (gsize y = 0; y < rows && offset + y * stride + row <= map.size; ++y)
        std::memset(map.data + offset + y * stride, 0xFF, row);
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn VirtualCamera::Stall(GstPad* pad, GstPadProbeInfo* info, gpointer self)
{
    auto* source = static_cast<VirtualCamera*>(self);
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (source->m_firstPts == GST_CLOCK_TIME_NONE) source->m_firstPts = pts;
    const double seconds = static_cast<double>(pts - source->m_firstPts) / GST_SECOND;
    if (seconds < source->m_stallSeconds) return GST_PAD_PROBE_OK;
    // An unplugged camera sends nothing and costs nothing: the source is held back,
    // waking only now and then so that an end of stream or a flush gets through.
    constexpr int kHoldMs = 200, kSliceMs = 20;
    for (int held = 0; held < kHoldMs && !GST_PAD_IS_FLUSHING(pad); held += kSliceMs) g_usleep(kSliceMs * 1000);
    return GST_PAD_PROBE_DROP;
}

bool CanMakeVirtualCamera()
{
    EnsureGstreamer();
    return HaveElement("videotestsrc") && HaveElement("videobalance");
}

IBaseFilter* NewVirtualCamera(double stallSeconds)
{
    return CanMakeVirtualCamera() ? new VirtualCamera(640, 480, stallSeconds) : nullptr;
}

}  // namespace dshow
