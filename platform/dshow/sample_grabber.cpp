// The Sample Grabber: a pass-through filter that hands every frame to
// ISampleGrabberCB::BufferCB as a bottom-up 24-bit BGR picture.
//
// Inside its bin a tee splits the stream: one branch goes on, upright and
// unchanged, to the output pin; the other converts to BGR (nothing to do for a
// source that paints BGR) for a sink whose buffers are flipped row by row into a
// reused buffer on their way in. Both run in the source's own streaming thread,
// as handing each frame to another thread costs more than the copy; what must not
// wait for it decouples itself (a compressor starts with a queue).
#include <gst/video/video.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dshow/graph.h"

namespace dshow {

namespace {

class SampleGrabber final : public FilterBase, public ISampleGrabber {
public:
    SampleGrabber() : FilterBase(gst_bin_new(nullptr))
    {
        gst_segment_init(&m_segment, GST_FORMAT_UNDEFINED);
        GstBin* bin = GST_BIN(Element());
        GstElement* tee = MakeElement("tee");
        GstElement* convert = MakeElement("videoconvert");
        GstElement* bgr = MakeElement("capsfilter");
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        g_object_set(bgr, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstElement* sink = MakeElement("fakesink");
        // Out of preroll: in the source's thread a waiting sink would hold back the other branch.
        g_object_set(sink, "async", FALSE, "sync", FALSE, "enable-last-sample", FALSE, nullptr);
        gst_bin_add_many(bin, tee, convert, bgr, sink, nullptr);
        gst_element_link_many(tee, convert, bgr, sink, nullptr);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        const auto wanted = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
        gst_pad_add_probe(sinkPad, wanted, &SampleGrabber::OnData, this, nullptr);
        gst_object_unref(sinkPad);

        GstPad* teeSink = gst_element_get_static_pad(tee, "sink");
        GstPad* in = AddGhostPad(Element(), "sink", teeSink);
        gst_object_unref(teeSink);
        GstPad* teeSrc = gst_element_request_pad_simple(tee, "src_%u");
        GstPad* out = AddGhostPad(Element(), "src", teeSrc);
        gst_object_unref(teeSrc);
        AddPin({PINDIR_INPUT, MediaKind::RawVideo, KindBit(MediaKind::RawVideo), {}, MEDIATYPE_Video}, in);
        AddPin({PINDIR_OUTPUT, MediaKind::RawVideo, 0, {}, MEDIATYPE_Video}, out);
    }

    ~SampleGrabber() override
    {
        // The streaming threads are gone once the element is in NULL.
        gst_element_set_state(Element(), GST_STATE_NULL);
        if (m_callback != nullptr) m_callback->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return FilterBase::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return FilterBase::AddRef(); }
    ULONG Release() override { return FilterBase::Release(); }
    HRESULT ExtraInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_ISampleGrabber) return Hand(static_cast<ISampleGrabber*>(this), ppv);
        return E_NOINTERFACE;
    }

    // One-shot grabbing would stop the graph after a frame: not offered.
    HRESULT SetOneShot(BOOL OneShot) override { return OneShot ? E_NOTIMPL : S_OK; }
    HRESULT SetBufferSamples(BOOL) override { return S_OK; }

    HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) override
    {
        if (pType == nullptr) return E_POINTER;
        const bool videoOrAny = pType->majortype == MEDIATYPE_Video || pType->majortype == GUID_NULL_VALUE;
        const bool rgbOrAny = pType->subtype == MEDIASUBTYPE_RGB24 || pType->subtype == GUID_NULL_VALUE;
        return videoOrAny && rgbOrAny ? S_OK : VFW_E_INVALIDMEDIATYPE;
    }

    HRESULT SetCallback(ISampleGrabberCB* pCallback, long WhichMethodToCallback) override
    {
        if (pCallback != nullptr && WhichMethodToCallback != 1)
            return WhichMethodToCallback == 0 ? E_NOTIMPL : E_INVALIDARG;
        if (pCallback != nullptr) pCallback->AddRef();
        ISampleGrabberCB* old = nullptr;
        {
            // Waits for a callback in progress: none runs after this returns.
            const std::lock_guard<std::mutex> guard(m_callbackLock);
            old = m_callback;
            m_callback = pCallback;
        }
        if (old != nullptr) old->Release();
        return S_OK;
    }

private:
    // Caps and segment are read as they come, so a frame costs a map, the flip and the call.
    static GstPadProbeReturn OnData(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto* grabber = static_cast<SampleGrabber*>(self);
        if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
            grabber->Deliver(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        }
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            grabber->m_haveInfo = gst_video_info_from_caps(&grabber->m_info, caps) != FALSE;
        } else if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            gst_event_copy_segment(event, &grabber->m_segment);
        }
        return GST_PAD_PROBE_OK;
    }

    void Deliver(GstBuffer* buffer)
    {
        GstVideoFrame frame;
        if (!m_haveInfo || !gst_video_frame_map(&frame, &m_info, buffer, GST_MAP_READ)) return;
        const auto width = static_cast<std::size_t>(GST_VIDEO_FRAME_WIDTH(&frame));
        const auto height = static_cast<std::size_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
        const std::size_t row = width * 3;
        const std::size_t picture = row * height;
        // Grows only when a frame is larger than any before: no allocation per frame.
        if (m_scratch.size() < picture) m_scratch.assign(picture, 0);
        const auto* src = static_cast<const BYTE*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(m_scratch.data() + (height - 1 - y) * row, src + y * stride, row);
        gst_video_frame_unmap(&frame);

        double seconds = 0;
        if (m_segment.format == GST_FORMAT_TIME && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const guint64 running = gst_segment_to_running_time(&m_segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (running != GST_CLOCK_TIME_NONE) seconds = static_cast<double>(running) / GST_SECOND;
        }
        const std::lock_guard<std::mutex> guard(m_callbackLock);
        if (m_callback != nullptr) m_callback->BufferCB(seconds, m_scratch.data(), static_cast<long>(picture));
    }

    std::mutex m_callbackLock;
    ISampleGrabberCB* m_callback = nullptr;
    // Used by the streaming thread only.
    std::vector<BYTE> m_scratch;
    GstVideoInfo m_info{};
    bool m_haveInfo = false;
    GstSegment m_segment;
};

}  // namespace

IBaseFilter* NewSampleGrabber() { return new SampleGrabber(); }

HRESULT CreateSampleGrabber(REFIID riid, void** ppv)
{
    EnsureGstreamer();
    for (const char* needed : {"tee", "videoconvert", "capsfilter", "fakesink"})
        if (!HaveElement(needed)) return E_FAIL;
    ComPtr<IBaseFilter> filter(NewSampleGrabber());
    return filter->QueryInterface(riid, ppv);
}

}  // namespace dshow
