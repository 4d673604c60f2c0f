// Video and audio compressors: GStreamer encoders that work into avimux.
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/dshow/compressor_cache.h"
#include "platform/dshow/graph.h"
#include "platform/dshow/sources.h"

namespace dshow {

namespace {

struct Candidate {
    const char* factory;
    const char* settings;
    int format;  // candidates of one format stand in for each other: the first that works is listed
};

// The order of the list: Motion JPEG first, then the others a capture program
// offers. Pad templates alone cannot tell what works (some encoders link and
// then fail at their first frame), so each is tried once.
constexpr Candidate kVideoCandidates[] = {
    {"jpegenc", "quality=85", 0},
    {"avenc_mjpeg", "", 0},
    {"avenc_mpeg4", "bitrate=2000000", 1},
    {"x264enc", "tune=zerolatency speed-preset=ultrafast key-int-max=30 bitrate=2000", 2},
    {"openh264enc", "", 2},
    {"avenc_huffyuv", "", 3},
    {"vp8enc", "deadline=1 cpu-used=8 keyframe-max-dist=30 target-bitrate=2000000", 4},
    {"avenc_msmpeg4", "bitrate=2000000", 5},
};

// AVI times MP3 by its bytes at one rate a second: lame's default variable rate let the sound
// run 0.08 % ahead of its header, so it is held at a constant 128 kbit/s.
constexpr Candidate kAudioCandidates[] = {
    {"lamemp3enc", "target=bitrate cbr=true bitrate=128", 0}, {"alawenc", "", 1}, {"mulawenc", "", 2},
    {"avenc_ac3", "", 3},
    {"twolamemp2enc", "", 4}, {"avenc_mp2", "", 4}, {"avenc_aac", "", 5}, {"voaacenc", "", 5},
    {"fdkaacenc", "", 5},
};

// Beside the candidates, what a trial and a recording pass the pictures and sound through.
constexpr const char* kTrialElements[] = {"avimux", "videoconvert", "videorate", "audioconvert"};

bool AcceptsI420(GstElement* encoder)
{
    GstPad* sink = gst_element_get_static_pad(encoder, "sink");
    if (sink == nullptr) return false;
    CapsRef accepted(gst_pad_query_caps(sink, nullptr));
    gst_object_unref(sink);
    CapsRef i420(gst_caps_from_string("video/x-raw,format=I420"));
    return gst_caps_can_intersect(accepted.caps, i420.caps);
}

// avimux keeps no times, but it orders its streams by them: a picture stream
// whose times lie far ahead of the sound, or are missing, waits behind the sound
// for ever. Some encoders (libav's MPEG-4) start their time at 1000 hours to keep
// decoding times positive, and in a live graph stamp their packets with libav's
// "no time" (2^63 ns, which GStreamer takes for a time); their times are moved
// back to where the segment starts, and a packet without one follows the one
// before it by its duration.
struct EncoderTimes {
    GstClockTime offset = 0;
    GstClockTime next = 0;
};

GstClockTime FrameInterval(GstPad* pad, GstBuffer* buffer)
{
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) return GST_BUFFER_DURATION(buffer);
    GstClockTime interval = GST_SECOND / 30;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    int num = 0, den = 0;
    if (caps != nullptr && gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den) &&
        num > 0 && den > 0)
        interval = gst_util_uint64_scale_int(GST_SECOND, den, num);
    if (caps != nullptr) gst_caps_unref(caps);
    return interval;
}

GstPadProbeReturn KeepEncoderTimes(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* times = static_cast<EncoderTimes*>(data);
    if ((info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) != 0) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        if (segment->format != GST_FORMAT_TIME || segment->start == 0) return GST_PAD_PROBE_OK;
        const GstClockTime offset = segment->start;
        auto back = [offset](GstClockTime t) { return t >= offset ? t - offset : 0; };
        GstSegment moved;
        gst_segment_copy_into(segment, &moved);
        times->offset = offset;
        moved.start = 0;
        moved.time = back(segment->time);
        moved.position = back(segment->position);
        if (GST_CLOCK_TIME_IS_VALID(segment->stop)) moved.stop = back(segment->stop);
        GstEvent* replacement = gst_event_new_segment(&moved);
        gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
        gst_event_unref(event);
        GST_PAD_PROBE_INFO_DATA(info) = replacement;
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    auto back = [times](GstClockTime t) {
        if (!GST_CLOCK_TIME_IS_VALID(t) || t > static_cast<GstClockTime>(G_MAXINT64)) return GST_CLOCK_TIME_NONE;
        return t >= times->offset ? t - times->offset : 0;
    };
    GstClockTime pts = back(GST_BUFFER_PTS(buffer));
    GstClockTime dts = back(GST_BUFFER_DTS(buffer));
    if (!GST_CLOCK_TIME_IS_VALID(dts)) dts = GST_CLOCK_TIME_IS_VALID(pts) ? pts : times->next;
    if (!GST_CLOCK_TIME_IS_VALID(pts)) pts = dts;
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = dts;
    times->next = dts + FrameInterval(pad, buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// A recording's compressor bin. An encoder that fails in a recording passed its
// trial once, perhaps against libraries since replaced beneath its unchanged plugin:
// the kept result is dropped so that the next start tries every candidate again.
struct RecordingBin {
    GstBin bin;
    GstElement* encoder;  // borrowed: the bin holds it
};
struct RecordingBinClass {
    GstBinClass base;
};
GType RecordingBinType();

void RecordingBinHandleMessage(GstBin* bin, GstMessage* message)
{
    const auto* self = reinterpret_cast<RecordingBin*>(bin);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && self->encoder != nullptr &&
        (GST_MESSAGE_SRC(message) == GST_OBJECT(self->encoder) ||
         gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(self->encoder))))
        ForgetCompressorCache();
    auto* base = static_cast<GstBinClass*>(g_type_class_peek_parent(G_OBJECT_GET_CLASS(bin)));
    base->handle_message(bin, message);
}

GType RecordingBinType()
{
    static const GType type = [] {
        GTypeInfo info{};
        info.class_size = sizeof(RecordingBinClass);
        info.class_init = [](gpointer klass, gpointer) {
            static_cast<GstBinClass*>(klass)->handle_message = RecordingBinHandleMessage;
        };
        info.instance_size = sizeof(RecordingBin);
        return g_type_register_static(GST_TYPE_BIN, "CaptureRecordingCompressor", &info, static_cast<GTypeFlags>(0));
    }();
    return type;
}

// The encoder in a bin; a video encoder that takes I420 gets it (encoders
// would otherwise keep RGB, making RGB JPEGs or 4:4:4 H.264 few players read).
// Pictures first pass videorate: avimux keeps no timestamps, so a camera's late
// start and its dropped frames are filled with repeats to stay beside the sound.
// A video encoder works in a thread of its own behind a queue, so a slow one
// never holds back the camera or the frames the window shows.
GstElement* MakeCompressorBin(const CompressorChoice& choice, bool recording)
{
    GstElement* encoder = MakeElement(choice.factory.c_str());
    if (encoder == nullptr) return nullptr;
    SetProperties(encoder, choice.settings.c_str());
    GstElement* bin = recording ? GST_ELEMENT(g_object_new(RecordingBinType(), nullptr)) : gst_bin_new(nullptr);
    if (recording) reinterpret_cast<RecordingBin*>(bin)->encoder = encoder;
    gst_bin_add(GST_BIN(bin), encoder);
    GstElement* first = encoder;
    if (choice.video && AcceptsI420(encoder)) {
        GstElement* format = MakeElement("capsfilter");
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420");
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        gst_bin_add(GST_BIN(bin), format);
        gst_element_link(format, encoder);
        first = format;
    }
    if (choice.video) {
        GstElement* rate = MakeElement("videorate");
        GstElement* queue = MakeElement("queue");
        gst_bin_add_many(GST_BIN(bin), queue, rate, nullptr);
        gst_element_link_many(queue, rate, first, nullptr);
        first = queue;
    }
    GstPad* sink = gst_element_get_static_pad(first, "sink");
    AddGhostPad(bin, "sink", sink);
    gst_object_unref(sink);
    GstPad* src = gst_element_get_static_pad(encoder, "src");
    if (choice.video)
        gst_pad_add_probe(src, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          KeepEncoderTimes, new EncoderTimes, [](gpointer p) { delete static_cast<EncoderTimes*>(p); });
    AddGhostPad(bin, "src", src);
    gst_object_unref(src);
    return bin;
}

enum class Trial { Works, Fails, Unsure };

// A few frames or a little sound through the compressor into avimux. A trial that
// neither ended nor failed in its time says nothing lasting (a machine busy at the time).
Trial TrialEncode(const CompressorChoice& choice)
{
    if (!HaveElement(choice.factory.c_str())) return Trial::Fails;
    GstElement* compressor = MakeCompressorBin(choice, false);
    if (compressor == nullptr) return Trial::Fails;
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = MakeElement(choice.video ? "videotestsrc" : "audiotestsrc");
    GstElement* format = MakeElement("capsfilter");
    GstCaps* caps = choice.video ? gst_caps_from_string("video/x-raw,format=I420,width=320,height=240,framerate=30/1")
                                 : gst_caps_from_string("audio/x-raw,format=S16LE,rate=44100,channels=2");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(source, "num-buffers", choice.video ? 5 : 20, nullptr);
    GstElement* convert = MakeElement(choice.video ? "videoconvert" : "audioconvert");
    GstElement* mux = MakeElement("avimux");
    GstElement* sink = MakeElement("fakesink");
    bool ok = source != nullptr && format != nullptr && convert != nullptr && mux != nullptr && sink != nullptr;
    if (ok) {
        gst_bin_add_many(GST_BIN(pipeline), source, format, convert, compressor, mux, sink, nullptr);
        ok = gst_element_link_many(source, format, convert, compressor, mux, sink, nullptr);
    } else {
        for (GstElement* e : {source, format, convert, compressor, mux, sink})
            if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    }
    if (ok) ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    Trial result = ok ? Trial::Unsure : Trial::Fails;
    if (ok) {
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message != nullptr) result = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? Trial::Works : Trial::Fails;
        if (message != nullptr) gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return result;
}

struct Found {
    std::vector<CompressorChoice> working;
    bool sure = true;  // every trial ended or failed
};

// Of candidates of one format the first that works is listed.
template <std::size_t N, class Works>
std::vector<CompressorChoice> Listed(const Candidate (&candidates)[N], bool video, Works works)
{
    std::vector<CompressorChoice> listed;
    int takenFormat = -1;
    for (std::size_t i = 0; i < N; ++i) {
        if (works(i) && candidates[i].format != takenFormat) {
            listed.push_back({candidates[i].factory, candidates[i].settings, video});
            takenFormat = candidates[i].format;
        }
    }
    return listed;
}

template <std::size_t N>
Found FindWorking(const Candidate (&candidates)[N], bool video)
{
    EnsureGstreamer();
    // Trials run side by side: each is a separate pipeline.
    std::vector<std::future<Trial>> trials;
    for (const Candidate& c : candidates) {
        CompressorChoice choice{c.factory, c.settings, video};
        trials.push_back(std::async(std::launch::async, [choice] { return TrialEncode(choice); }));
    }
    std::vector<Trial> results;
    for (auto& trial : trials) results.push_back(trial.get());
    Found found;
    for (Trial t : results) found.sure = found.sure && t != Trial::Unsure;
    found.working = Listed(candidates, video, [&](std::size_t i) { return results[i] == Trial::Works; });
    return found;
}

struct CompressorLists {
    std::vector<CompressorChoice> video, audio;
};

// What the trials' result depends on: GStreamer, the candidates as this program
// sets them, and each element's plugin file. Ends with an empty line.
std::string TrialsKey()
{
    std::string key = "capture compressor trials 1\n";
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    key += "gstreamer " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro) + "." +
           std::to_string(nano) + "\n";
    for (const Candidate& c : kVideoCandidates)
        key += "candidate video " + std::to_string(c.format) + " " + c.factory + " " + c.settings + "\n";
    for (const Candidate& c : kAudioCandidates)
        key += "candidate audio " + std::to_string(c.format) + " " + c.factory + " " + c.settings + "\n";
    auto identify = [&key](const char* factory) { key += std::string("element ") + factory + " " + FactoryIdentity(factory) + "\n"; };
    for (const Candidate& c : kVideoCandidates) identify(c.factory);
    for (const Candidate& c : kAudioCandidates) identify(c.factory);
    for (const char* element : kTrialElements) identify(element);
    return key + "\n";
}

std::string KeptText(const std::string& key, const CompressorLists& lists)
{
    std::string text = key;
    for (const CompressorChoice& c : lists.video) text += "video " + c.factory + "\n";
    for (const CompressorChoice& c : lists.audio) text += "audio " + c.factory + "\n";
    return text + "end\n";
}

// The kept lists under this key; nothing when the file is missing, of another key or
// not of this program's making: each line names a candidate, in the candidates' order,
// and the last says the file is whole.
std::optional<CompressorLists> KeptLists(const std::string& key)
{
    const std::optional<std::string> text = ReadCompressorCache();
    if (!text || text->compare(0, key.size(), key) != 0) return std::nullopt;
    std::istringstream lines(text->substr(key.size()));
    std::vector<std::string> video, audio;
    std::string line;
    bool whole = false;
    while (std::getline(lines, line)) {
        if (whole) return std::nullopt;
        if (line == "end") whole = true;
        else if (line.rfind("video ", 0) == 0) video.push_back(line.substr(6));
        else if (line.rfind("audio ", 0) == 0) audio.push_back(line.substr(6));
        else return std::nullopt;
    }
    if (!whole || text->back() != '\n') return std::nullopt;
    // The named candidates, in order, are those the trials would have listed.
    auto kept = [](const auto& candidates, const std::vector<std::string>& names, bool isVideo) {
        std::vector<bool> named(std::size(candidates), false);
        std::size_t next = 0;
        for (const std::string& name : names) {
            while (next < std::size(candidates) && name != candidates[next].factory) ++next;
            if (next == std::size(candidates)) return std::optional<std::vector<CompressorChoice>>();
            named[next++] = true;
        }
        auto listed = Listed(candidates, isVideo, [&](std::size_t i) { return named[i]; });
        if (listed.size() != names.size()) return std::optional<std::vector<CompressorChoice>>();
        return std::optional<std::vector<CompressorChoice>>(std::move(listed));
    };
    std::optional<std::vector<CompressorChoice>> keptVideo = kept(kVideoCandidates, video, true);
    std::optional<std::vector<CompressorChoice>> keptAudio = kept(kAudioCandidates, audio, false);
    if (!keptVideo || !keptAudio) return std::nullopt;
    return CompressorLists{std::move(*keptVideo), std::move(*keptAudio)};
}

CompressorLists TryAll(const std::string& key)
{
    auto audio = std::async(std::launch::async, [] { return FindWorking(kAudioCandidates, false); });
    Found video = FindWorking(kVideoCandidates, true);
    Found sound = audio.get();
    CompressorLists lists{std::move(video.working), std::move(sound.working)};
    if (video.sure && sound.sure) WriteCompressorCache(KeptText(key, lists));
    return lists;
}

class Compressor final : public FilterBase {
public:
    Compressor(GstElement* bin, const CompressorChoice& choice) : FilterBase(bin)
    {
        const MediaKind raw = choice.video ? MediaKind::RawVideo : MediaKind::RawAudio;
        const MediaKind coded = choice.video ? MediaKind::CodedVideo : MediaKind::CodedAudio;
        const GUID major = choice.video ? MEDIATYPE_Video : MEDIATYPE_Audio;
        GstPad* sink = gst_element_get_static_pad(Element(), "sink");
        GstPad* src = gst_element_get_static_pad(Element(), "src");
        AddPin({PINDIR_INPUT, raw, KindBit(raw), {}, major}, sink);
        AddPin({PINDIR_OUTPUT, coded, 0, {}, major}, src);
        gst_object_unref(sink);
        gst_object_unref(src);
    }
};

}  // namespace

namespace {

std::once_flag g_searchOnce;
std::shared_future<CompressorLists> g_search;

}  // namespace

void StartCompressorSearch()
{
    std::call_once(g_searchOnce, [] {
        EnsureGstreamer();
        std::string key = TrialsKey();
        if (std::optional<CompressorLists> kept = KeptLists(key)) {
            std::promise<CompressorLists> known;
            known.set_value(std::move(*kept));
            g_search = known.get_future().share();
            return;
        }
        g_search = std::async(std::launch::async, [key = std::move(key)] { return TryAll(key); }).share();
    });
}

const std::vector<CompressorChoice>& WorkingCompressors(bool video)
{
    StartCompressorSearch();
    return video ? g_search.get().video : g_search.get().audio;
}

std::string CompressorName(const CompressorChoice& choice)
{
    EnsureGstreamer();
    GstElementFactory* factory = gst_element_factory_find(choice.factory.c_str());
    if (factory == nullptr) return choice.factory;
    const gchar* name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
    std::string result = name != nullptr ? name : choice.factory;
    gst_object_unref(factory);
    return result;
}

IBaseFilter* NewCompressor(const CompressorChoice& choice)
{
    GstElement* bin = MakeCompressorBin(choice, true);
    if (bin == nullptr) {
        // Listed but gone: the kept result no longer holds.
        ForgetCompressorCache();
        return nullptr;
    }
    return new Compressor(bin, choice);
}

}  // namespace dshow
