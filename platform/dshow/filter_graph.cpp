// The filter graph manager on a GstPipeline: adding and removing filters,
// connecting pins through converters, running, and stopping with a drain.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gst/audio/audio.h>

#include "platform/dshow/graph.h"

namespace dshow {

namespace {

// How long a recording may take to pass its end of stream to the file, and how
// long once the end was pushed into the multiplexer directly.
constexpr auto kDrainTimeout = std::chrono::seconds(3);
constexpr auto kForcedDrainTimeout = std::chrono::seconds(2);
constexpr auto kCatchUpTimeout = std::chrono::milliseconds(500);
// A stream still bringing what it captured before the stop gets moments up to this.
constexpr auto kCatchUpLimit = std::chrono::seconds(4);
// Run waits this long for the first frames or an error before answering S_FALSE.
constexpr auto kRunSettleTimeout = std::chrono::milliseconds(1500);

constexpr size_t kKeptErrors = 16;

GstPad* StaticPad(GstElement* element, const char* name) { return gst_element_get_static_pad(element, name); }

void ClearErrors(std::vector<GraphError>& errors)
{
    for (const GraphError& error : errors) gst_object_unref(error.source);
    errors.clear();
}

// Whether a pad carries raw sound, and its format.
bool IsSound(GstPad* pad, GstAudioInfo* format = nullptr)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstAudioInfo audio;
    const bool sound = caps != nullptr && gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw") &&
                       gst_audio_info_from_caps(&audio, caps) && audio.bpf > 0 && audio.rate > 0;
    if (caps != nullptr) gst_caps_unref(caps);
    if (sound && format != nullptr) *format = audio;
    return sound;
}

// A sound buffer that runs past the stop keeps only what came before it: a
// sound server may hand on a tenth of a second at once, where the picture's
// last frame only lasts till the next. False when nothing of it is kept.
bool KeepSoundBefore(GstPad* pad, GstPadProbeInfo* info, GstClockTime kept)
{
    GstAudioInfo audio;
    if (!IsSound(pad, &audio)) return true;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gsize frames = gst_buffer_get_size(buffer) / static_cast<gsize>(audio.bpf);
    const guint64 keep = gst_util_uint64_scale_round(kept, static_cast<guint64>(audio.rate), GST_SECOND);
    if (keep >= frames) return true;
    if (keep == 0) return false;
    buffer = gst_audio_buffer_truncate(gst_buffer_make_writable(buffer), audio.bpf, 0, keep);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(keep, GST_SECOND, static_cast<guint64>(audio.rate));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return true;
}

// A camera silent for this long before the stop has stalled or gone (the program stops the
// recording when it is lost): its file ends with its last picture, where the camera stopped.
constexpr GstClockTime kLongestRepeat = GST_SECOND;

// The toolkit ends the process with exit() when it loses its display (the X
// server gone at a logout): graphs still running then are stopped on the way
// out, so a recording's file is finished as at any other end.
std::mutex g_runningLock;
std::vector<FilterGraph*> g_running;

void StopRunningGraphs()
{
    std::vector<FilterGraph*> running;
    {
        const std::lock_guard<std::mutex> guard(g_runningLock);
        running = g_running;
    }
    for (FilterGraph* graph : running) graph->Stop();
}

void NoteRunning(FilterGraph* graph, bool running)
{
    static const bool registered = std::atexit(StopRunningGraphs) == 0;
    (void)registered;
    const std::lock_guard<std::mutex> guard(g_runningLock);
    g_running.erase(std::remove(g_running.begin(), g_running.end(), graph), g_running.end());
    if (running) g_running.push_back(graph);
}

}  // namespace

FilterGraph::FilterGraph()
{
    EnsureGstreamer();
    m_pipeline = gst_pipeline_new(nullptr);
    gst_object_ref_sink(m_pipeline);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    // Messages are handled as they are posted: nothing piles up on the bus
    // when no main loop runs.
    gst_bus_set_sync_handler(bus, &FilterGraph::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
}

FilterGraph::~FilterGraph()
{
    StopGraph();
    while (!m_filters.empty()) RemoveFilter(m_filters.back());
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    ClearErrors(m_errors);
    gst_object_unref(m_pipeline);
}

HRESULT FilterGraph::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IFilterGraph || riid == IID_IGraphBuilder || riid == IID_LayerGraph)
        return Hand(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IMediaControl) return Hand(static_cast<IMediaControl*>(this), ppv);
    return E_NOINTERFACE;
}

bool FilterGraph::Contains(const FilterBase& filter) const
{
    for (const FilterBase* f : m_filters)
        if (f == &filter) return true;
    return false;
}

HRESULT FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName)
{
    if (pFilter == nullptr) return E_POINTER;
    FilterBase* filter = AsFilter(pFilter);
    if (filter == nullptr) return E_INVALIDARG;
    if (filter->Graph() != nullptr) return E_INVALIDARG;
    if (m_running) return VFW_E_NOT_STOPPED;
    if (!gst_bin_add(GST_BIN(m_pipeline), filter->Element())) return E_FAIL;
    filter->AddRef();
    filter->SetGraph(this, pName != nullptr ? std::u16string(pName) : std::u16string());
    m_filters.push_back(filter);
    return S_OK;
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter)
{
    if (pName == nullptr || ppFilter == nullptr) return E_POINTER;
    *ppFilter = nullptr;
    for (FilterBase* f : m_filters)
        if (f->Name() == pName) return f->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* pFilter)
{
    if (pFilter == nullptr) return E_POINTER;
    FilterBase* filter = AsFilter(pFilter);
    if (filter == nullptr || !Contains(*filter)) return VFW_E_NOT_FOUND;
    if (m_running) return VFW_E_NOT_STOPPED;
    for (const auto& pin : filter->Pins()) {
        if (pin->peer == nullptr) continue;
        Disconnect(pin->Direction() == PINDIR_OUTPUT ? *pin : *pin->peer);
    }
    gst_element_set_state(filter->Element(), GST_STATE_NULL);
    gst_bin_remove(GST_BIN(m_pipeline), filter->Element());
    filter->SetGraph(nullptr, {});
    std::erase(m_filters, filter);
    filter->Release();
    return S_OK;
}

HRESULT FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn)
{
    if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
    PinImpl* out = AsPin(ppinOut);
    PinImpl* in = AsPin(ppinIn);
    if (out == nullptr || in == nullptr) return E_INVALIDARG;
    return ConnectPins(*out, *in);
}

HRESULT FilterGraph::ConnectPins(PinImpl& out, PinImpl& in)
{
    if (out.Direction() != PINDIR_OUTPUT || in.Direction() != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    if (!Contains(out.Owner()) || !Contains(in.Owner())) return VFW_E_NOT_IN_GRAPH;
    if (out.peer != nullptr || in.peer != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (m_running) return VFW_E_NOT_STOPPED;
    const MediaKind kind = out.Description().produces;
    if ((in.Description().accepts & KindBit(kind)) == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    GstPad* sinkPad = in.Owner().AcquireInputPad(in, kind);
    if (sinkPad == nullptr || out.Pad() == nullptr) {
        if (sinkPad != nullptr) in.Owner().ReleaseInputPad(in, sinkPad);
        return VFW_E_CANNOT_CONNECT;
    }

    std::vector<GstElement*> converters;
    bool linked = true;
    GstPad* from = GST_PAD(gst_object_ref(out.Pad()));
    for (const char* factory : in.Owner().InputConverters(kind)) {
        GstElement* converter = MakeElement(factory);
        if (converter == nullptr) {
            linked = false;
            break;
        }
        gst_bin_add(GST_BIN(m_pipeline), converter);
        converters.push_back(converter);
        GstPad* sink = StaticPad(converter, "sink");
        linked = gst_pad_link(from, sink) == GST_PAD_LINK_OK;
        gst_object_unref(sink);
        gst_object_unref(from);
        from = StaticPad(converter, "src");
        if (!linked) break;
    }
    if (linked) linked = gst_pad_link(from, sinkPad) == GST_PAD_LINK_OK;
    // The formats must meet: what arrives can be what the input takes.
    if (linked) {
        CapsRef offered(gst_pad_query_caps(from, nullptr));
        CapsRef wanted(gst_pad_query_caps(sinkPad, nullptr));
        linked = gst_caps_can_intersect(offered.caps, wanted.caps);
    }
    gst_object_unref(from);

    out.peer = &in;
    in.peer = &out;
    out.converters = std::move(converters);
    out.peerPad = sinkPad;
    out.linkedKind = kind;
    if (!linked) {
        Disconnect(out);
        return VFW_E_CANNOT_CONNECT;
    }
    in.Owner().InputConnected(in, &out);
    return S_OK;
}

void FilterGraph::Disconnect(PinImpl& out)
{
    PinImpl* in = out.peer;
    if (in == nullptr) return;
    // Unlink every pad along the chain, then take the converters out.
    GstPad* from = GST_PAD(gst_object_ref(out.Pad()));
    for (GstElement* converter : out.converters) {
        GstPad* peer = gst_pad_get_peer(from);
        if (peer != nullptr) {
            gst_pad_unlink(from, peer);
            gst_object_unref(peer);
        }
        gst_object_unref(from);
        from = StaticPad(converter, "src");
    }
    if (out.peerPad != nullptr && gst_pad_is_linked(from)) gst_pad_unlink(from, out.peerPad);
    gst_object_unref(from);
    for (GstElement* converter : out.converters) {
        gst_element_set_state(converter, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(m_pipeline), converter);
    }
    out.converters.clear();
    GstPad* pad = out.peerPad;
    out.peerPad = nullptr;
    out.peer = nullptr;
    in->peer = nullptr;
    in->Owner().ReleaseInputPad(*in, pad);
    in->Owner().InputConnected(*in, nullptr);
}

HRESULT FilterGraph::Run()
{
    if (m_running) return S_OK;
    // The AVI multiplexer's master stream chooses the clock: the audio source's
    // own clock (chosen by the pipeline from its clock providers) for audio,
    // else the system clock.
    bool systemClock = false;
    for (const FilterBase* filter : m_filters) {
        const LONG master = filter->MasterStream();
        if (master != -2 && master != 1) systemClock = true;
    }
    if (systemClock) {
        GstClock* clock = gst_system_clock_obtain();
        gst_pipeline_use_clock(GST_PIPELINE(m_pipeline), clock);
        gst_object_unref(clock);
    } else {
        gst_pipeline_auto_clock(GST_PIPELINE(m_pipeline));
    }
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_error = false;
        m_playing = false;
        ClearErrors(m_errors);
    }
    KeepLastPictures();
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        ForgetLastPictures();
        return E_FAIL;
    }
    m_running = true;
    for (FilterBase* filter : m_filters) filter->Started();
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, kRunSettleTimeout, [this] { return m_error || m_playing; });
    const bool failed = m_error;
    const bool playing = m_playing;
    lock.unlock();
    // A file writer that cannot write (a full disk) is heard of when the graph
    // stops, as when that happens later: the graph itself did start.
    if (failed && !WriterFailed()) {
        m_running = false;
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        ForgetLastPictures();
        return E_FAIL;
    }
    NoteRunning(this, true);
    return playing ? S_OK : S_FALSE;
}

HRESULT FilterGraph::Stop() { return StopGraph(); }

// Once stopped, each filter hears of the errors that stopped the graph: a file
// writer that could not write finishes what it could of its file. The result
// is the first failure a filter names as its own, E_FAIL for any other error.
HRESULT FilterGraph::StopGraph()
{
    NoteRunning(this, false);
    const bool wasRunning = m_running;
    // A writer that failed takes nothing more: a drain would only wait.
    if (m_running && !WriterFailed()) Drain();
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    ForgetLastPictures();
    m_running = false;
    if (!wasRunning) return S_OK;
    std::vector<GraphError> errors;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        errors.swap(m_errors);
    }
    HRESULT result = S_OK;
    for (FilterBase* filter : m_filters) {
        const HRESULT hr = filter->Stopped(errors);
        if (FAILED(hr) && result == S_OK) result = hr;
    }
    if (result == S_OK && !errors.empty()) result = E_FAIL;
    ClearErrors(errors);
    return result;
}

bool FilterGraph::WriterFailed()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    for (const FilterBase* filter : m_filters) {
        if (filter->EndOfStreamPad() == nullptr) continue;
        for (const GraphError& error : m_errors)
            if (filter->Posted(error)) return true;
    }
    return false;
}

void FilterGraph::NoteEndOfStream(GstPad* pad)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (std::find(m_endsSeen.begin(), m_endsSeen.end(), pad) == m_endsSeen.end()) m_endsSeen.push_back(pad);
    m_changed.notify_all();
}

// A recording ends with an end of stream that reaches the file: the AVI
// multiplexer then writes its header counts and its index.
//
// The end is pushed into the pad after each capture source's output, not sent
// to the source elements: an element's send_event holds its state lock while a
// source blocked downstream (its partner stream stalled) keeps it waiting, and
// going to NULL would then wait for that lock for ever. A push that waits for a
// stream lock instead is freed when going to NULL flushes the pads.
void FilterGraph::Drain()
{
    std::vector<std::pair<GstPad*, gulong>> probes;
    for (const FilterBase* filter : m_filters) {
        GstPad* pad = filter->EndOfStreamPad();
        if (pad == nullptr) continue;
        const gulong id = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
            [](GstPad* seen, GstPadProbeInfo* info, gpointer self) {
                if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
                    static_cast<FilterGraph*>(self)->NoteEndOfStream(seen);
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        probes.emplace_back(pad, id);
    }
    if (probes.empty()) return;
    const size_t wanted = probes.size();
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_endsSeen.clear();
    }
    // A source that failed, or stopped on its own, has already sent its end.
    for (const auto& probe : probes)
        if (GST_PAD_IS_EOS(probe.first)) NoteEndOfStream(probe.first);
    std::vector<GstPad*> outputs;
    for (const PinImpl* pin : CaptureOutputs()) outputs.push_back(pin->Pad());
    std::vector<std::pair<GstPad*, std::thread>> fillers;
    for (auto& held : CatchUp(outputs, fillers)) probes.push_back(held);
    std::vector<std::thread> pushers;
    auto pushEnd = [&pushers](GstPad* pad, std::thread* after = nullptr) {
        pushers.emplace_back([pad, after] {
            if (after != nullptr) after->join();
            gst_pad_send_event(pad, gst_event_new_eos());
            gst_object_unref(pad);
        });
    };
    // A stream's end follows its last picture.
    for (GstPad* output : outputs) {
        const auto filler =
            std::find_if(fillers.begin(), fillers.end(), [&](const auto& f) { return f.first == output; });
        if (GstPad* next = gst_pad_get_peer(output)) pushEnd(next, filler != fillers.end() ? &filler->second : nullptr);
    }

    std::unique_lock<std::mutex> lock(m_lock);
    bool done = m_changed.wait_for(lock, kDrainTimeout, [&] { return m_endsSeen.size() >= wanted; });
    lock.unlock();
    // A source that has stopped delivering may hold its end back in a blocked
    // element: push the end into the multiplexer's inputs directly.
    if (!done) {
        for (const FilterBase* filter : m_filters)
            for (GstPad* pad : filter->DrainPads()) pushEnd(GST_PAD(gst_object_ref(pad)));
        lock.lock();
        done = m_changed.wait_for(lock, kForcedDrainTimeout, [&] { return m_endsSeen.size() >= wanted; });
        lock.unlock();
    }
    if (!done) std::fprintf(stderr, "capture: the recording did not drain in time; its file may be incomplete\n");
    for (const auto& [pad, id] : probes) gst_pad_remove_probe(pad, id);
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    for (std::thread& pusher : pushers) pusher.join();
    for (auto& filler : fillers)
        if (filler.second.joinable()) filler.second.join();
}

std::vector<const PinImpl*> FilterGraph::CaptureOutputs() const
{
    std::vector<const PinImpl*> outputs;
    for (const FilterBase* filter : m_filters)
        for (const auto& pin : filter->Pins())
            if (pin->Direction() == PINDIR_OUTPUT && pin->peer != nullptr &&
                pin->Description().category == PIN_CATEGORY_CAPTURE)
                outputs.push_back(pin.get());
    return outputs;
}

// While a recording runs, each capture stream of pictures keeps its last one (a
// reference, not a copy): a camera that gave nothing for a while up to the stop
// has it repeated till then (CatchUp), as the rate converter fills a gap between two.
void FilterGraph::KeepLastPictures()
{
    const auto writes = [](const FilterBase* f) { return f->EndOfStreamPad() != nullptr; };
    if (std::none_of(m_filters.begin(), m_filters.end(), writes)) return;
    for (const PinImpl* pin : CaptureOutputs()) {
        if (!IsVideo(pin->linkedKind)) continue;
        auto* last = new std::atomic<GstBuffer*>(nullptr);
        const gulong probe = gst_pad_add_probe(
            pin->Pad(), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* kept = static_cast<std::atomic<GstBuffer*>*>(data);
                if (GstBuffer* old = kept->exchange(gst_buffer_ref(GST_PAD_PROBE_INFO_BUFFER(info))))
                    gst_buffer_unref(old);
                return GST_PAD_PROBE_OK;
            },
            last,
            [](gpointer data) {
                auto* kept = static_cast<std::atomic<GstBuffer*>*>(data);
                if (GstBuffer* buffer = kept->exchange(nullptr)) gst_buffer_unref(buffer);
                delete kept;
            });
        m_lastPictures.push_back({pin->Pad(), probe, last});
    }
}

void FilterGraph::ForgetLastPictures()
{
    for (const LastPicture& last : m_lastPictures) gst_pad_remove_probe(last.pad, last.probe);
    m_lastPictures.clear();
}

// What the sources captured before the stop may still be on its way (a sound server's
// latency, a loaded machine): each capture stream gets a moment to bring its data up to
// the stop's time before its end is pushed, so the file keeps the last moments' sound
// and pictures; what they captured after it is dropped. A stream that has stopped
// delivering only costs the moment; one that is still bringing its backlog (a sound
// server starved of the CPU hands on seconds late) gets another, up to a limit.
std::vector<std::pair<GstPad*, gulong>> FilterGraph::CatchUp(const std::vector<GstPad*>& outputs,
                                                            std::vector<std::pair<GstPad*, std::thread>>& fillers)
{
    std::vector<std::pair<GstPad*, gulong>> probes;
    GstClock* clock = gst_element_get_clock(m_pipeline);
    if (clock == nullptr) return probes;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(m_pipeline);
    if (now == GST_CLOCK_TIME_NONE || now < base) return probes;
    struct Stream {
        FilterGraph* graph;
        GstClockTime stop;
        bool reached;
        bool picture;
        std::atomic<bool> moved{false};
        bool filled = false;                    // up to the stop (the draining thread's own)
        std::atomic<GstBuffer*> last{nullptr};  // the last picture before the stop
    };
    // Each probe owns its stream's record: a call under way when it is removed may still read it.
    // It watches the stream where it enters the next element, under that pad's stream lock:
    // the end pushed there once the stop is reached then waits till the buffer that reached
    // it is in, and the sound before the stop in that buffer reaches the file.
    std::vector<Stream*> streams;
    for (GstPad* pad : outputs) {
        GstPad* next = gst_pad_get_peer(pad);
        if (next != nullptr) gst_object_unref(next);  // the graph holds it
        GstPad* watched = next != nullptr ? next : pad;
        streams.push_back(new Stream{this, now - base, GST_PAD_IS_EOS(pad) != FALSE, !IsSound(pad)});
        probes.emplace_back(watched, gst_pad_add_probe(
            watched, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* seen, GstPadProbeInfo* info, gpointer data) {
                auto* stream = static_cast<Stream*>(data);
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                GstEvent* event = gst_pad_get_sticky_event(seen, GST_EVENT_SEGMENT, 0);
                if (event == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) {
                    if (event != nullptr) gst_event_unref(event);
                    return GST_PAD_PROBE_OK;
                }
                const GstSegment* segment = nullptr;
                gst_event_parse_segment(event, &segment);
                GstClockTime end = GST_BUFFER_PTS(buffer);
                if (GST_BUFFER_DURATION_IS_VALID(buffer)) end += GST_BUFFER_DURATION(buffer);
                const GstClockTime start = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
                const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, end);
                gst_event_unref(event);
                if (running == GST_CLOCK_TIME_NONE || running < stream->stop) {
                    if (stream->picture)
                        if (GstBuffer* old = stream->last.exchange(gst_buffer_ref(buffer))) gst_buffer_unref(old);
                    stream->moved.store(true, std::memory_order_relaxed);
                    return GST_PAD_PROBE_OK;
                }
                {
                    const std::lock_guard<std::mutex> guard(stream->graph->m_lock);
                    stream->reached = true;
                    stream->graph->m_changed.notify_all();
                }
                // What was captured after the stop is not the recording's, though another
                // stream's wait lets it come.
                if (start == GST_CLOCK_TIME_NONE) return GST_PAD_PROBE_OK;
                if (start < stream->stop)
                    return KeepSoundBefore(seen, info, stream->stop - start) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
                return GST_PAD_PROBE_DROP;
            },
            streams.back(), [](gpointer data) {
                auto* stream = static_cast<Stream*>(data);
                if (GstBuffer* last = stream->last.exchange(nullptr)) gst_buffer_unref(last);
                delete stream;
            }));
    }
    // Till now the recording kept each stream's last picture; from here its probe does.
    for (const LastPicture& kept : m_lastPictures)
        for (size_t i = 0; i < outputs.size(); ++i) {
            GstBuffer* last = outputs[i] == kept.pad ? kept.buffer->exchange(nullptr) : nullptr;
            GstBuffer* none = nullptr;
            if (last != nullptr && !streams[i]->last.compare_exchange_strong(none, last)) gst_buffer_unref(last);
        }
    ForgetLastPictures();
    // A camera starved of the CPU may have given its last picture well before the stop, and
    // the file's pictures would end there, short of its sound: that picture comes again at
    // the camera's rate till the stop, and the sound the multiplexer held back behind the
    // missing pictures can follow. Pushed from a thread of its own, as the ends are: a
    // stream stalled downstream would hold the push.
    auto fill = [&fillers](Stream* stream, GstPad* pad) {
        if (!stream->picture || stream->last.load() == nullptr) return false;
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
        if (event == nullptr) return false;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        const GstClockTime stopAt = gst_segment_position_from_running_time(segment, GST_FORMAT_TIME, stream->stop);
        gst_event_unref(event);
        GstBuffer* last = stream->last.exchange(nullptr);
        if (last == nullptr) return false;
        const GstClockTime length = GST_BUFFER_DURATION(last);
        const GstClockTime from = GST_BUFFER_PTS_IS_VALID(last) && GST_CLOCK_TIME_IS_VALID(length)
                                      ? GST_BUFFER_PTS(last) + length : GST_CLOCK_TIME_NONE;
        // Up to half a picture short of the stop is the rate converter's to round.
        if (stopAt == GST_CLOCK_TIME_NONE || from == GST_CLOCK_TIME_NONE || length == 0 ||
            from + length / 2 > stopAt || stopAt - from > kLongestRepeat || stream->filled) {
            gst_buffer_unref(last);
            return false;
        }
        stream->filled = true;  // the copies pass the probe as pictures before the stop
        gst_object_ref(pad);
        fillers.emplace_back(pad, std::thread([pad, last, from, length, stopAt] {
            for (GstClockTime at = from; at + length / 2 <= stopAt; at += length) {
                GstBuffer* again = gst_buffer_copy(last);  // its memory is shared
                GST_BUFFER_PTS(again) = at;
                GST_BUFFER_DTS(again) = GST_CLOCK_TIME_NONE;
                if (gst_pad_push(pad, again) != GST_FLOW_OK) break;
            }
            gst_buffer_unref(last);
            gst_object_unref(pad);
        }));
        return true;
    };
    {
        const auto limit = std::chrono::steady_clock::now() + kCatchUpLimit;
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_changed.wait_for(lock, kCatchUpTimeout, [&] {
            return std::all_of(streams.begin(), streams.end(), [](const Stream* s) { return s->reached; });
        })) {
            bool moved = false;
            for (Stream* stream : streams) moved = stream->moved.exchange(false, std::memory_order_relaxed) || moved;
            if (!moved)
                for (size_t i = 0; i < streams.size(); ++i) moved = fill(streams[i], outputs[i]) || moved;
            if (!moved || std::chrono::steady_clock::now() >= limit) break;
        }
        for (size_t i = 0; i < streams.size(); ++i) fill(streams[i], outputs[i]);
    }
    // Kept till the ends have passed: until then what comes after the stop is dropped.
    return probes;
}

GstBusSyncReply FilterGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self)
{
    auto* graph = static_cast<FilterGraph*>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        std::fprintf(stderr, "capture: %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                     error != nullptr ? error->message : "error");
        GraphError record;
        record.source = GST_OBJECT(gst_object_ref(GST_MESSAGE_SRC(message)));
        if (error != nullptr) {
            record.domain = error->domain;
            record.code = error->code;
        }
        g_clear_error(&error);
        g_free(debug);
        const std::lock_guard<std::mutex> guard(graph->m_lock);
        graph->m_error = true;
        // The first errors tell the cause; the rest follow from them.
        if (graph->m_errors.size() < kKeptErrors) graph->m_errors.push_back(record);
        else gst_object_unref(record.source);
        graph->m_changed.notify_all();
        break;
    }
    case GST_MESSAGE_WARNING: {
        // Not a failure, but worth a word: a source that could not keep up has lost some of the recording.
        GError* warning = nullptr;
        gst_message_parse_warning(message, &warning, nullptr);
        std::fprintf(stderr, "capture: %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                     warning != nullptr ? warning->message : "warning");
        g_clear_error(&warning);
        break;
    }
    case GST_MESSAGE_STATE_CHANGED:
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(graph->m_pipeline)) {
            GstState oldState, newState, pending;
            gst_message_parse_state_changed(message, &oldState, &newState, &pending);
            if (newState == GST_STATE_PLAYING) {
                const std::lock_guard<std::mutex> guard(graph->m_lock);
                graph->m_playing = true;
                graph->m_changed.notify_all();
            }
        }
        break;
    default:
        break;
    }
    // A dropped message is the handler's to free; it holds its source.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

HRESULT CreateFilterGraph(REFIID riid, void** ppv)
{
    ComPtr<FilterGraph> graph(new FilterGraph());
    return graph->QueryInterface(riid, ppv);
}

}  // namespace dshow
