// The file writer: the AVI stream into its file, kept safe against every way
// the recording can end.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dshow/avi_finisher.h"
#include "platform/dshow/graph.h"
#include "platform/dshow/recording_note.h"

namespace dshow {

namespace {

// While a file is written, what was written reaches the disk every second, so
// a power cut loses no more than that. Its own thread: a slow disk never holds
// back the stream.
class PeriodicDataSync {
public:
    explicit PeriodicDataSync(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd >= 0) m_thread = std::thread([this] { Run(); });
    }
    ~PeriodicDataSync()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    PeriodicDataSync(const PeriodicDataSync&) = delete;
    PeriodicDataSync& operator=(const PeriodicDataSync&) = delete;

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
            lock.unlock();
            ::fdatasync(m_fd);
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

class FileWriter final : public FilterBase, public IFileSinkFilter {
public:
    explicit FileWriter(const std::string& path) : FilterBase(MakeElement("filesink")), m_path(path)
    {
        // Each chunk goes to the file as it comes: a kill loses nothing the writer held.
        g_object_set(Element(), "location", path.c_str(), "buffer-mode", 2, nullptr);
        GstPad* pad = gst_element_get_static_pad(Element(), "sink");
        m_input = &AddPin({PINDIR_INPUT, MediaKind::AviStream, KindBit(MediaKind::AviStream), {}, {}}, pad);
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &FileWriter::FirstBuffer, this, nullptr);
        gst_object_unref(pad);
    }

    // A graph that wrote and never ran on (its start failed part way) leaves a
    // file to finish, or to remove when it holds no picture.
    ~FileWriter() override
    {
        if (!m_opened) return;
        m_sync.reset();
        FinishCutShortAvi(m_path);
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
    // Then the recording's note goes.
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
        // A file the multiplexer could not finish (a drain that never ended) is
        // finished here too; one it finished is only looked at.
        const bool opened = m_opened.exchange(false);
        m_sync.reset();
        if (written || opened) FinishCutShortAvi(m_path);
        m_note.reset();
        if (!written) return S_OK;
        return full ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
    }

    // Only a writer fed by a multiplexer with inputs ever sees an end of stream.
    GstPad* EndOfStreamPad() const override
    {
        if (m_input->peer == nullptr || m_input->peer->Owner().DrainPads().empty()) return nullptr;
        return m_input->Pad();
    }

private:
    // The file is open and empty: from now on a note names it.
    void Started() override
    {
        const std::lock_guard<std::mutex> guard(m_noteLock);
        m_opened = true;
        if (m_note == nullptr) m_note = RecordingNote::Begin(m_path);
    }

    // The multiplexer's first buffer is the file's header, before any chunk:
    // the note takes it, and the file's data starts going to the disk.
    static GstPadProbeReturn FirstBuffer(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto* writer = static_cast<FileWriter*>(self);
        const std::lock_guard<std::mutex> guard(writer->m_noteLock);
        writer->m_opened = true;
        // The graph's start may not have come back yet.
        if (writer->m_note == nullptr) writer->m_note = RecordingNote::Begin(writer->m_path);
        GstMapInfo map;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (writer->m_note != nullptr && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            writer->m_note->NoteHeader(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        writer->m_sync = std::make_unique<PeriodicDataSync>(writer->m_path);
        return GST_PAD_PROBE_REMOVE;
    }

    PinImpl* m_input;
    std::string m_path;
    std::mutex m_noteLock;  // the graph's start and the first buffer may meet
    std::atomic<bool> m_opened{false};
    // Begun as the graph starts, completed by the first buffer, ended once stopped.
    std::unique_ptr<RecordingNote> m_note;
    std::unique_ptr<PeriodicDataSync> m_sync;
};

}  // namespace

IBaseFilter* NewFileWriter(const std::string& path) { return new FileWriter(path); }

}  // namespace dshow
