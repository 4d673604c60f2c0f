// Inside the layer only: filters, pins and the filter graph on GStreamer.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dshow/com_object.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/gst_support.h"

namespace dshow {

// What flows through a pin; an input pin accepts a set of these.
enum class MediaKind : unsigned { RawVideo, RawAudio, CodedVideo, CodedAudio, AviStream };
using KindMask = unsigned;
constexpr KindMask KindBit(MediaKind kind) { return 1u << static_cast<unsigned>(kind); }
constexpr KindMask kAnyKind = 0x1Fu;
inline bool IsVideo(MediaKind kind) { return kind == MediaKind::RawVideo || kind == MediaKind::CodedVideo; }
inline bool IsAudio(MediaKind kind) { return kind == MediaKind::RawAudio || kind == MediaKind::CodedAudio; }

class FilterBase;
class FilterGraph;

// An error an element of a running graph posted (its source holds a reference).
struct GraphError {
    GstObject* source = nullptr;
    GQuark domain = 0;
    int code = 0;
};


// A pin belongs to its filter: its references are the filter's.
class PinImpl final : public IPin {
public:
    struct Desc {
        PIN_DIRECTION direction = PINDIR_INPUT;
        MediaKind produces = MediaKind::RawVideo;  // output pins
        KindMask accepts = 0;                      // input pins
        GUID category{};                           // PIN_CATEGORY_CAPTURE or zero
        GUID majortype{};                          // MEDIATYPE_Video/Audio or zero
    };
    PinImpl(FilterBase& owner, const Desc& desc, GstPad* pad);
    ~PinImpl();
    PinImpl(const PinImpl&) = delete;
    PinImpl& operator=(const PinImpl&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT QueryDirection(PIN_DIRECTION* pPinDir) override;

    FilterBase& Owner() const { return m_owner; }
    const Desc& Description() const { return m_desc; }
    PIN_DIRECTION Direction() const { return m_desc.direction; }
    // The pad for linking; null for pins whose pad is made at connection.
    GstPad* Pad() const { return m_pad; }
    void SetPad(GstPad* pad);

    // Connection state, kept by the graph.
    PinImpl* peer = nullptr;
    std::vector<GstElement*> converters;  // between this output pin and its peer
    GstPad* peerPad = nullptr;            // the input pad linked at connection (one reference)
    MediaKind linkedKind = MediaKind::RawVideo;

private:
    FilterBase& m_owner;
    Desc m_desc;
    GstPad* m_pad = nullptr;
};

// The base of every filter: one GStreamer element (often a bin) and its pins.
class FilterBase : public ComObject<IBaseFilter> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT EnumPins(IEnumPins** ppEnum) override;

    GstElement* Element() const { return m_element; }
    const std::vector<std::unique_ptr<PinImpl>>& Pins() const { return m_pins; }
    FilterGraph* Graph() const { return m_graph; }
    void SetGraph(FilterGraph* graph, std::u16string name);
    const std::u16string& Name() const { return m_name; }

    // Interfaces beyond IBaseFilter, on the filter and on its pins.
    virtual HRESULT ExtraInterface(REFIID riid, void** ppv);
    virtual HRESULT PinInterface(PinImpl& pin, REFIID riid, void** ppv);
    // The input pad for a connection that brings `kind` (one reference), or null.
    virtual GstPad* AcquireInputPad(PinImpl& pin, MediaKind kind);
    virtual void ReleaseInputPad(PinImpl& pin, GstPad* pad);
    // The converters a connection bringing `kind` needs in front of this filter.
    virtual std::vector<const char*> InputConverters(MediaKind kind) const;
    // Told after an input pin was connected (peer) or disconnected (null).
    virtual void InputConnected(PinImpl& pin, PinImpl* peer);
    // The pad whose end of stream finishes a recording (the file writer's), or null.
    virtual GstPad* EndOfStreamPad() const { return nullptr; }
    // Pads that take an end of stream directly when a source cannot pass one on.
    virtual std::vector<GstPad*> DrainPads() const { return {}; }
    // The AVI multiplexer's master stream, or -2 for any other filter.
    virtual LONG MasterStream() const { return -2; }
    // Told once the graph has stopped, with the errors its elements posted while
    // it ran; a failure result names a failure of this filter's own.
    virtual HRESULT Stopped(const std::vector<GraphError>&) { return S_OK; }
    // Told in the thread that starts the graph once its elements have started
    // (a file writer's file is open); streaming may already run.
    virtual void Started() {}
    // The error came from this filter's element or from inside it.
    bool Posted(const GraphError& error) const;

protected:
    explicit FilterBase(GstElement* element);
    ~FilterBase() override;
    PinImpl& AddPin(const PinImpl::Desc& desc, GstPad* pad);

private:
    GstElement* m_element;
    std::vector<std::unique_ptr<PinImpl>> m_pins;
    FilterGraph* m_graph = nullptr;
    std::u16string m_name;
};

// The filter graph manager: a GstPipeline.
class FilterGraph final : public ComObject<IGraphBuilder, IMediaControl> {
public:
    FilterGraph();
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    HRESULT RemoveFilter(IBaseFilter* pFilter) override;
    HRESULT FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT Run() override;
    // Drains and stops; S_OK, or the failure that had stopped the graph (STG_E_MEDIUMFULL, STG_E_WRITEFAULT).
    HRESULT Stop() override;

    HRESULT ConnectPins(PinImpl& out, PinImpl& in);
    void Disconnect(PinImpl& out);
    bool Contains(const FilterBase& filter) const;
    bool Running() const { return m_running; }
    void NoteEndOfStream(GstPad* pad);

private:
    ~FilterGraph() override;
    HRESULT StopGraph();
    void Drain();
    std::vector<const PinImpl*> CaptureOutputs() const;
    void KeepLastPictures();
    void ForgetLastPictures();
    // The probes that hold each capture stream at the stop, for Drain to remove; `fillers`
    // push the last picture of a stream the stop found short, before its end.
    std::vector<std::pair<GstPad*, gulong>> CatchUp(const std::vector<GstPad*>& outputs,
                                                    std::vector<std::pair<GstPad*, std::thread>>& fillers);
    bool WriterFailed();
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);

    GstElement* m_pipeline;
    std::vector<FilterBase*> m_filters;  // one reference each
    bool m_running = false;

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_error = false;
    bool m_playing = false;
    std::vector<GraphError> m_errors;  // since the last Run
    std::vector<GstPad*> m_endsSeen;   // writer pads that passed their end of stream
    struct LastPicture {
        GstPad* pad;
        gulong probe;
        std::atomic<GstBuffer*>* buffer;  // the probe's own
    };
    std::vector<LastPicture> m_lastPictures;  // while a recording runs
};

// Borrowed pointers to the layer's own objects behind program-held interfaces.
FilterBase* AsFilter(IUnknown* object);
PinImpl* AsPin(IUnknown* object);
FilterGraph* AsGraph(IUnknown* object);

// A new filter from the pieces in this folder (one reference) or null.
IBaseFilter* NewSampleGrabber();
IBaseFilter* NewNullRenderer();
IBaseFilter* NewAviMux();
IBaseFilter* NewFileWriter(const std::string& path);

// The class factories behind CoCreateInstance.
HRESULT CreateFilterGraph(REFIID riid, void** ppv);
HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv);
HRESULT CreateSampleGrabber(REFIID riid, void** ppv);
HRESULT CreateNullRenderer(REFIID riid, void** ppv);
HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv);

}  // namespace dshow
