// The Null Renderer, the AVI multiplexer and the file writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/dshow/avi_finisher.h"
#include "platform/dshow/graph.h"
#include "platform/testing/mux_probe.h"

namespace dshow {

namespace {

std::atomic<long> g_lastMasterStream{-2};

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
    // renderer must not hold the graph back from running.
    static GstElement* MakeSink()
    {
        GstElement* sink = MakeElement("fakesink");
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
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
        g_lastMasterStream = iStream;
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
        return gst_element_request_pad_simple(Element(), name);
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

class FileWriter final : public FilterBase, public IFileSinkFilter {
public:
    explicit FileWriter(const std::string& path) : FilterBase(MakeElement("filesink")), m_path(path)
    {
        g_object_set(Element(), "location", path.c_str(), nullptr);
        GstPad* pad = gst_element_get_static_pad(Element(), "sink");
        m_input = &AddPin({PINDIR_INPUT, MediaKind::AviStream, KindBit(MediaKind::AviStream), {}, {}}, pad);
        // Which pictures are key frames, in the order they reach the file, for
        // the index of a file that has to be finished here.
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &FileWriter::NoteBuffer, this, nullptr);
        gst_object_unref(pad);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return FilterBase::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return FilterBase::AddRef(); }
    ULONG Release() override { return FilterBase::Release(); }
    HRESULT ExtraInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IFileSinkFilter) return Hand(static_cast<IFileSinkFilter*>(this), ppv);
        return E_NOINTERFACE;
    }

    HRESULT SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) override
    {
        if (pszFileName == nullptr) return E_POINTER;
        const std::string path = ToUtf8(pszFileName);
        if (path.empty()) return E_INVALIDARG;
        if (Graph() != nullptr && Graph()->Running()) return VFW_E_NOT_STOPPED;
        g_object_set(Element(), "location", path.c_str(), nullptr);
        m_path = path;
        return S_OK;
    }

    // A write that failed part way (the disk full, most often) leaves a file that
    // the multiplexer could not finish: it is finished here as far as it goes.
    HRESULT Stopped(const std::vector<GraphError>& errors) override
    {
        bool written = false, full = false;
        for (const GraphError& error : errors) {
            if (!Posted(error) || error.domain != GST_RESOURCE_ERROR) continue;
            // Only a file that was opened holds what this writer wrote.
            switch (error.code) {
            case GST_RESOURCE_ERROR_NO_SPACE_LEFT: full = true; [[fallthrough]];
            case GST_RESOURCE_ERROR_WRITE:
            case GST_RESOURCE_ERROR_SEEK:
            case GST_RESOURCE_ERROR_CLOSE: written = true; break;
            default: break;
            }
        }
        WrittenChunks record;
        std::swap(record, m_record);
        m_chunk = Chunk::None;
        m_soundTime = 0;
        if (!written) return S_OK;
        FinishCutShortAvi(m_path, record);
        return full ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }

    // Only a writer fed by a multiplexer with inputs ever sees an end of stream.
    GstPad* EndOfStreamPad() const override
    {
        if (m_input->peer == nullptr || m_input->peer->Owner().DrainPads().empty()) return nullptr;
        return m_input->Pad();
    }

private:
    // The multiplexer pushes a picture as its 8-byte chunk header, then the data.
    static GstPadProbeReturn NoteBuffer(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto* writer = static_cast<FileWriter*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (writer->m_chunk == Chunk::Picture) {
            writer->m_record.keyFrames.push_back(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
            writer->m_chunk = Chunk::None;
        } else if (writer->m_chunk == Chunk::Sound) {
            // The sound's length, as the multiplexer counts it, from its buffers' durations.
            const GstClockTime duration = GST_BUFFER_DURATION(buffer);
            writer->m_soundTime += GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0;
            writer->m_record.soundTimes.push_back(writer->m_soundTime);
            writer->m_chunk = Chunk::None;
        } else if (gst_buffer_get_size(buffer) == 8) {
            std::uint8_t id[4];
            if (gst_buffer_extract(buffer, 0, id, 4) == 4 && IsStreamChunk(id))
                writer->m_chunk = id[2] == 'd' ? Chunk::Picture : Chunk::Sound;
        }
        return GST_PAD_PROBE_OK;
    }

    enum class Chunk { None, Picture, Sound };

    PinImpl* m_input;
    std::string m_path;
    // Streaming thread while running, the graph's thread once stopped.
    WrittenChunks m_record;
    Chunk m_chunk = Chunk::None;
    GstClockTime m_soundTime = 0;
};

}  // namespace

IBaseFilter* NewNullRenderer() { return new NullRenderer(); }
IBaseFilter* NewAviMux() { return new AviMux(); }
IBaseFilter* NewFileWriter(const std::string& path) { return new FileWriter(path); }

HRESULT CreateNullRenderer(REFIID riid, void** ppv)
{
    if (!HaveElement("fakesink")) return E_FAIL;
    ComPtr<IBaseFilter> filter(NewNullRenderer());
    return filter->QueryInterface(riid, ppv);
}

}  // namespace dshow

long LastMasterStreamSet() { return dshow::g_lastMasterStream; }
