// The Null Renderer and the AVI multiplexer.
#include "platform/dshow/graph.h"

namespace dshow {

namespace {

class NullRenderer final : public FilterBase {
public:
    NullRenderer() : FilterBase(MakeSink())
    {
        GstPad* pad = gst_element_get_static_pad(Element(), "sink");
        AddPin({PINDIR_INPUT, MediaKind::RawVideo, kAnyKind, {}, {}}, pad);
        gst_object_unref(pad);
    }

private:
    // Not synchronised, and not waiting for a first buffer: an unconnected
    // renderer must not hold the graph back from running. Nor does it hold on
    // to the last frame, which would keep one more of the source's buffers out.
    static GstElement* MakeSink()
    {
        GstElement* sink = MakeElement("fakesink");
        g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
        return sink;
    }
};

class AviMux final : public FilterBase, public IConfigAviMux {
public:
    AviMux() : FilterBase(MakeElement("avimux"))
    {
        GstPad* src = gst_element_get_static_pad(Element(), "src");
        AddPin({PINDIR_OUTPUT, MediaKind::AviStream, 0, {}, {}}, src);
        gst_object_unref(src);
        AddInputPin();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return FilterBase::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return FilterBase::AddRef(); }
    ULONG Release() override { return FilterBase::Release(); }
    HRESULT ExtraInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IConfigAviMux) return Hand(static_cast<IConfigAviMux*>(this), ppv);
        return E_NOINTERFACE;
    }

    HRESULT SetMasterStream(LONG iStream) override
    {
        if (iStream < -1) return E_INVALIDARG;
        m_master = iStream;
        return S_OK;
    }
    HRESULT GetMasterStream(LONG* pStream) override
    {
        if (pStream == nullptr) return E_POINTER;
        *pStream = m_master;
        return S_OK;
    }
    // avimux always writes the AVI 1.0 index (idx1) that old players read.
    HRESULT SetOutputCompatibilityIndex(BOOL) override { return S_OK; }

    LONG MasterStream() const override { return m_master; }

    // Video and audio inputs are asked of avimux as they connect; avimux numbers
    // its streams video first whatever the order.
    GstPad* AcquireInputPad(PinImpl&, MediaKind kind) override
    {
        const char* name = IsVideo(kind) ? "video_%u" : IsAudio(kind) ? "audio_%u" : nullptr;
        if (name == nullptr) return nullptr;
        GstPad* pad = gst_element_request_pad_simple(Element(), name);
        // avimux writes each picture half a second after the sound of its time
        // (a fixed delay in how it interleaves); the sound comes in that much
        // later too, so both reach the file as they come and a kill finds
        // neither waiting. The file keeps no times: this changes only the order.
        if (pad != nullptr && IsAudio(kind)) gst_pad_set_offset(pad, GST_SECOND / 2);
        return pad;
    }
    void ReleaseInputPad(PinImpl&, GstPad* pad) override
    {
        if (pad == nullptr) return;
        gst_element_release_request_pad(Element(), pad);
        gst_object_unref(pad);
    }
    // Like DirectShow's AVI Mux, there is always one free input pin.
    void InputConnected(PinImpl&, PinImpl*) override
    {
        for (const auto& pin : Pins())
            if (pin->Direction() == PINDIR_INPUT && pin->peer == nullptr) return;
        AddInputPin();
    }
    // avimux keeps no timestamps: raw pictures pass videorate, which fills a late
    // start and dropped frames, as the sound passes audiorate in its source.
    std::vector<const char*> InputConverters(MediaKind kind) const override
    {
        if (kind == MediaKind::RawVideo) return {"videoconvert", "videorate"};
        return FilterBase::InputConverters(kind);
    }
    std::vector<GstPad*> DrainPads() const override
    {
        std::vector<GstPad*> pads;
        for (const auto& pin : Pins())
            if (pin->Direction() == PINDIR_INPUT && pin->peer != nullptr) pads.push_back(pin->peer->peerPad);
        return pads;
    }

private:
    void AddInputPin()
    {
        const KindMask accepts = KindBit(MediaKind::RawVideo) | KindBit(MediaKind::CodedVideo) |
                                 KindBit(MediaKind::RawAudio) | KindBit(MediaKind::CodedAudio);
        AddPin({PINDIR_INPUT, MediaKind::RawVideo, accepts, {}, {}}, nullptr);
    }

    LONG m_master = -1;
};

}  // namespace

IBaseFilter* NewNullRenderer() { return new NullRenderer(); }
IBaseFilter* NewAviMux() { return new AviMux(); }

HRESULT CreateNullRenderer(REFIID riid, void** ppv)
{
    if (!HaveElement("fakesink")) return E_FAIL;
    ComPtr<IBaseFilter> filter(NewNullRenderer());
    return filter->QueryInterface(riid, ppv);
}

}  // namespace dshow

