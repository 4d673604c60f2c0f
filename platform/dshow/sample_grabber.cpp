// The Sample Grabber: a pass-through filter that hands every frame to
// ISampleGrabberCB::BufferCB as a bottom-up 24-bit BGR picture.
//
// Inside its bin a tee splits the stream: one branch goes on, upright and
// unchanged, to the output pin; the other converts to BGR for an appsink whose
// callback flips the rows while copying them into a reused buffer. Both run in
// the source's own streaming thread, as handing each frame to another thread
// costs more than the copy; what must not wait for it decouples itself (a
// compressor starts with a queue).
#include <gst/app/gstappsink.h>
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
        GstBin* bin = GST_BIN(Element());
        GstElement* tee = MakeElement("tee");
        GstElement* convert = MakeElement("videoconvert");
        GstElement* bgr = MakeElement("capsfilter");
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
        g_object_set(bgr, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstElement* appsink = MakeElement("appsink");
        // Out of preroll: in the source's thread a waiting appsink would hold back the other branch.
        g_object_set(appsink, "async", FALSE, "sync", FALSE, "max-buffers", 1u, "drop", TRUE, "enable-last-sample",
                     FALSE, nullptr);
        gst_bin_add_many(bin, tee, convert, bgr, appsink, nullptr);
        gst_element_link_many(tee, convert, bgr, appsink, nullptr);

        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &SampleGrabber::OnSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);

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
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer self)
    {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) return GST_FLOW_OK;
        static_cast<SampleGrabber*>(self)->Deliver(sample);
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    void Deliver(GstSample* sample)
    {
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return;
        GstVideoFrame frame;
        if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;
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
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (segment != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)) {
            const guint64 running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            if (running != GST_CLOCK_TIME_NONE) seconds = static_cast<double>(running) / GST_SECOND;
        }
        const std::lock_guard<std::mutex> guard(m_callbackLock);
        if (m_callback != nullptr) m_callback->BufferCB(seconds, m_scratch.data(), static_cast<long>(picture));
    }

    std::mutex m_callbackLock;
    ISampleGrabberCB* m_callback = nullptr;
    std::vector<BYTE> m_scratch;  // used by the streaming thread only
};

}  // namespace

IBaseFilter* NewSampleGrabber() { return new SampleGrabber(); }

HRESULT CreateSampleGrabber(REFIID riid, void** ppv)
{
    EnsureGstreamer();
    for (const char* needed : {"tee", "queue", "videoconvert", "capsfilter", "appsink"})
        if (!HaveElement(needed)) return E_FAIL;
    ComPtr<IBaseFilter> filter(NewSampleGrabber());
    return filter->QueryInterface(riid, ppv);
}

}  // namespace dshow
