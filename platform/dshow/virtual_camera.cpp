// The virtual camera: a live moving test picture at any size asked.
#include <algorithm>

#include "platform/dshow/sources.h"
#include "platform/dshow/video_source.h"

namespace dshow {

namespace {

// videotestsrc (ball) -> capsfilter -> videobox (the white band on top) ->
// videobalance (its picture controls).
class SyntheticSource final : public VideoSource {
public:
    explicit SyntheticSource(const SyntheticCamera& camera) : VideoSource(gst_bin_new(nullptr)), m_camera(camera)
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
        if (camera.stallSeconds >= 0)
            gst_pad_add_probe(balanceSrc, GST_PAD_PROBE_TYPE_BUFFER, &SyntheticSource::Stall, this, nullptr);
        AddCapturePin(AddGhostPad(Element(), "src", balanceSrc));
        gst_object_unref(balanceSrc);
        if (camera.offersPropertyPages) m_controls = NewBalanceControls(balance);

        m_capabilitySize = camera.capabilitySize;
        const int w = camera.width, h = camera.height;
        if (camera.offersRgb24) {
            m_caps.push_back(Rgb24(w, h, kThirtyFps));
            for (const SIZE size : {SIZE{320, 240}, SIZE{640, 480}, SIZE{800, 600}, SIZE{1280, 720}})
                if (size.cx != w || size.cy != h) m_caps.push_back(Rgb24(size.cx, size.cy, kThirtyFps));
        }
        m_caps.push_back({MEDIASUBTYPE_YUY2, w, h, 16, FourCC('Y', 'U', 'Y', '2'), kThirtyFps});
        m_fixedSize = camera.refusesSize;
        Resize(w, h);
    }

    long ForcedFrameLength() const override { return m_camera.frameLength; }

protected:
    HRESULT ApplySize(int width, int height) override
    {
        // A camera that refuses sizes answers as if it took one and goes on.
        if (!m_camera.refusesSize) Resize(width, height);
        return S_OK;
    }

private:
    void Resize(int width, int height)
    {
        const int band = SyntheticBandRows(height);
        // Painted as the 24-bit frames the program takes, so nothing converts them on the way.
        GstCaps* caps = RawCaps(width, height - band, "BGR");
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
        SetCaps(m_filter, caps);
        g_object_set(m_box, "top", -band, nullptr);
    }

    static GstPadProbeReturn Stall(GstPad* pad, GstPadProbeInfo* info, gpointer self)
    {
        auto* source = static_cast<SyntheticSource*>(self);
        const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
        const GstClockTime pts = GST_BUFFER_PTS(buffer);
        if (source->m_firstPts == GST_CLOCK_TIME_NONE) source->m_firstPts = pts;
        const double seconds = static_cast<double>(pts - source->m_firstPts) / GST_SECOND;
        if (seconds < source->m_camera.stallSeconds) return GST_PAD_PROBE_OK;
        // An unplugged camera sends nothing and costs nothing: the source is held back,
        // waking only now and then so that an end of stream or a flush gets through.
        constexpr int kHoldMs = 200, kSliceMs = 20;
        for (int held = 0; held < kHoldMs && !GST_PAD_IS_FLUSHING(pad); held += kSliceMs) g_usleep(kSliceMs * 1000);
        return GST_PAD_PROBE_DROP;
    }

    SyntheticCamera m_camera;
    GstElement* m_filter = nullptr;
    GstElement* m_box = nullptr;
    GstClockTime m_firstPts = GST_CLOCK_TIME_NONE;  // streaming thread only
};

}  // namespace

int SyntheticBandRows(int height) { return std::max(2, (height / 8) & ~1); }

IBaseFilter* NewSyntheticCamera(const SyntheticCamera& camera)
{
    EnsureGstreamer();
    if (!HaveElement("videotestsrc") || !HaveElement("videobox") || !HaveElement("videobalance")) return nullptr;
    return new SyntheticSource(camera);
}

}  // namespace dshow
