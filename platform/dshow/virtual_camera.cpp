// The virtual camera users start with CAPTURE_VIRTUAL_DEVICES.
#include "platform/dshow/virtual_camera.h"

#include <algorithm>

#include "platform/dshow/gst_support.h"
#include "platform/dshow/sources.h"

namespace dshow {

namespace {

int BandRows(int height) { return std::max(2, (height / 8) & ~1); }

}  // namespace

VirtualCamera::VirtualCamera(int width, int height, double stallSeconds)
    : VideoSource(gst_bin_new(nullptr)), m_stallSeconds(stallSeconds)
{
    GstElement* test = MakeElement("videotestsrc");
    g_object_set(test, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(test), "pattern", "ball");
    m_filter = MakeElement("capsfilter");
    m_box = MakeElement("videobox");
    gst_util_set_object_arg(G_OBJECT(m_box), "fill", "white");
    GstElement* balance = MakeElement("videobalance");
    gst_bin_add_many(GST_BIN(Element()), test, m_filter, m_box, balance, nullptr);
    gst_element_link_many(test, m_filter, m_box, balance, nullptr);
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
    const int band = BandRows(height);
    // Painted as the 24-bit frames the program takes, so nothing converts them on the way.
    GstCaps* caps = RawCaps(width, height - band, "BGR");
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    SetCaps(m_filter, caps);
    g_object_set(m_box, "top", -band, nullptr);
    return S_OK;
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
    return HaveElement("videotestsrc") && HaveElement("videobox") && HaveElement("videobalance");
}

IBaseFilter* NewVirtualCamera(double stallSeconds)
{
    return CanMakeVirtualCamera() ? new VirtualCamera(640, 480, stallSeconds) : nullptr;
}

}  // namespace dshow
