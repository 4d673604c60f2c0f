// Audio capture source filters: one capture output pin of 16-bit stereo sound
// at 44.1 kHz, gap-free (audiorate), so the AVI multiplexer, which keeps no
// timestamps, lays it beside the picture in step.
#include "platform/dshow/graph.h"
#include "platform/dshow/sources.h"

namespace dshow {

namespace {

constexpr guint64 kQueuedSound = 5 * GST_SECOND;

class AudioSource final : public FilterBase {
public:
    explicit AudioSource(GstElement* source) : FilterBase(gst_bin_new(nullptr))
    {
        // A sound source keeps a fifth of a second and drops what its thread has not handed on
        // by then. The queue takes the sound off that thread: while the multiplexer waits for a
        // late picture, or the compressor for the CPU, the sound waits here instead.
        GstElement* queue = MakeElement("queue");
        g_object_set(queue, "max-size-buffers", 0U, "max-size-bytes", 0U, "max-size-time", kQueuedSound, nullptr);
        GstElement* convert = MakeElement("audioconvert");
        GstElement* resample = MakeElement("audioresample");
        GstElement* format = MakeElement("capsfilter");
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                                            44100, "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING,
                                            "interleaved", nullptr);
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        GstElement* rate = MakeElement("audiorate");
        gst_bin_add_many(GST_BIN(Element()), source, queue, convert, resample, format, rate, nullptr);
        gst_element_link_many(source, queue, convert, resample, format, rate, nullptr);
        GstPad* src = gst_element_get_static_pad(rate, "src");
        AddPin({PINDIR_OUTPUT, MediaKind::RawAudio, 0, PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio},
               AddGhostPad(Element(), "src", src));
        gst_object_unref(src);
    }
};

}  // namespace

IBaseFilter* NewMicrophone(GstElement* source) { return source != nullptr ? new AudioSource(source) : nullptr; }

GstElement* MakeVirtualTone()
{
    GstElement* tone = MakeElement("audiotestsrc");
    if (tone != nullptr) g_object_set(tone, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
    return tone;
}

IBaseFilter* NewVirtualMicrophone() { return NewMicrophone(MakeVirtualTone()); }

IBaseFilter* NewDeviceMicrophone(GstDevice* device)
{
    EnsureGstreamer();
    return NewMicrophone(gst_device_create_element(device, nullptr));
}

}  // namespace dshow
