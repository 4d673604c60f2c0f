/*
 * Builds a GStreamer pipeline from a text description, lets it write an AVI file and waits until
 * the file is done. A finished recording is known by the end-of-stream message on the bus. For an
 * unfinished one, pad probes hold that event back from the multiplexer, so the wait watches the
 * file's size instead. Nothing here calls gst_init, so the caller must have done it first.
 */
#include "tests/support/made_recordings.h"

#include <gst/gst.h>

#include <chrono>
#include <filesystem>
#include <system_error>

bool MakeAvi(const std::string& path, const Codecs& codecs, bool finished)
{
    // 60 frames at 30 a second make the two seconds of picture.
    std::string description =
        "videotestsrc num-buffers=60 pattern=ball ! video/x-raw,width=160,height=120,framerate=30/1 ! videoconvert ! ";
    description += codecs.video;
    // Unbuffered, as the program writes: the file's size tells what reached it.
    description += " ! mux. avimux name=mux ! filesink buffer-mode=unbuffered location=\"" + path + "\"";
    // 86 buffers of 1024 samples are 88064 samples, at 44100 a second just under two seconds, so
    // sound and picture end together.
    if (codecs.audio[0] != '\0') {
        description += " audiotestsrc num-buffers=86 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! ";
        description += codecs.audio;
        description += " ! mux.";
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can return a pipeline and set an error as well, so both are checked and
    // each is released if present.
    if (pipeline == nullptr || error != nullptr) {
        if (error != nullptr) g_error_free(error);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return false;
    }
    GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "mux");
    if (!finished) {
        // Every end of stream stops before the multiplexer: it never finishes.
        GValue item = G_VALUE_INIT;
        // The probes must be in place before the pipeline plays, or an early end of stream could
        // slip through to the multiplexer.
        GstIterator* pads = gst_element_iterate_sink_pads(mux);
        while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
            gst_pad_add_probe(GST_PAD(g_value_get_object(&item)), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                              [](GstPad*, GstPadProbeInfo* info, gpointer) {
                                  return GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS
                                             ? GST_PAD_PROBE_DROP
                                             : GST_PAD_PROBE_OK;
                              },
                              nullptr, nullptr);
            // Drops the item's reference to this pad and leaves the value ready for the next step
            // of the iterator.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(pads);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    bool ok = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uintmax_t size = 0;
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        // Waits at most 50 ms for a message, so the file's size is looked at between waits.
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND,
                                                         GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message != nullptr) {
            ok = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
            gst_message_unref(message);
            break;
        }
        // Without an end, the file stops growing once avimux has written what it could.
        std::error_code ignored;
        const std::uintmax_t now = std::filesystem::file_size(path, ignored);
        if (now != size) {
            size = now;
            stableSince = std::chrono::steady_clock::now();
        } else if (!finished && size > 0 && std::chrono::steady_clock::now() - stableSince > std::chrono::milliseconds(400)) {
            // The size has to stand still for over 400 ms; the check for a size above zero keeps a
            // slow start from counting as the end.
            break;
        }
    }
    gst_object_unref(bus);
    // An element must be in the null state before its last reference goes; this also stops the
    // streaming and closes the file.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(mux);
    gst_object_unref(pipeline);
    return ok;
}
