// The fake device registry of the tests: the installed fakes stand in for their
// categories, the machine's devices answer for the rest.
#include "platform/testing/fake_devices.h"

#include <mutex>
#include <utility>

#include "platform/dshow/device_registry.h"
#include "platform/dshow/gst_support.h"
#include "platform/dshow/sources.h"
#include "platform/dshow/virtual_camera.h"

namespace {

// The virtual camera, changed as a fake describes it.
class FakeCamera final : public dshow::VirtualCamera {
public:
    // The base class sets up the whole camera first; the body then takes away what the fake lacks,
    // such as the RGB24 capability or the picture controls.
    explicit FakeCamera(const FakeDevice& fake)
        : VirtualCamera(fake.nativeWidth, fake.nativeHeight, fake.stallAfterSeconds), m_refusesSize(fake.refusesSize)
    {
        m_capabilitySize = fake.capabilitySize;
        if (!fake.offersRgb24)
            std::erase_if(m_caps, [](const dshow::Capability& c) { return c.subtype == MEDIASUBTYPE_RGB24; });
        m_fixedSize = fake.refusesSize;
        if (!fake.offersPropertyPages) m_controls.reset();
    }

protected:
    // A camera that refuses sizes answers as if it took one and goes on.
    HRESULT ApplySize(int width, int height) override
    {
        return m_refusesSize ? S_OK : VirtualCamera::ApplySize(width, height);
    }

private:
    bool m_refusesSize;
};

// A sound card hands on a buffer once its last sample is in; a live test source
// hands it on at its first.
GstPadProbeReturn HandOnWhenCaptured(GstPad* pad, GstPadProbeInfo* info, gpointer)
{
    // Runs on the thread that pushes the buffer, so waiting here holds the buffer back. With a
    // base time of 10 s, a buffer stamped 2 s and lasting 0.5 s is let through at 12.5 s on the
    // element's clock. Without a clock, a timestamp or a duration it passes at once.
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstElement* source = gst_pad_get_parent_element(pad);
    GstClock* clock = source != nullptr ? gst_element_get_clock(source) : nullptr;
    if (clock != nullptr && GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer)) {
        GstClockID end = gst_clock_new_single_shot_id(
            clock, gst_element_get_base_time(source) + GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer));
        gst_clock_id_wait(end, nullptr);
        gst_clock_id_unref(end);
    }
    // The parent and the clock each came with a reference of their own to give back, and either
    // may be null.
    if (clock != nullptr) gst_object_unref(clock);
    if (source != nullptr) gst_object_unref(source);
    return GST_PAD_PROBE_OK;
}

// The virtual microphone's tone, in buffers of the fake's length, held back or
// dropped as the fake says.
IBaseFilter* NewFakeMicrophone(const FakeDevice& fake)
{
    // Chains the elements inside one bin: the tone, then the optional delaying queue, then the
    // optional dropping queue. `last` is the end of the chain so far, and its source pad finally
    // becomes the bin's.
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* last = dshow::MakeVirtualTone();
    gst_bin_add(GST_BIN(bin), last);
    if (fake.soundBufferSeconds > 0) {
        // Half a second gives 0.5 * 44100 = 22050 samples a buffer.
        g_object_set(last, "samplesperbuffer", static_cast<gint>(fake.soundBufferSeconds * 44100), nullptr);
        GstPad* tone = gst_element_get_static_pad(last, "src");
        gst_pad_add_probe(tone, GST_PAD_PROBE_TYPE_BUFFER, HandOnWhenCaptured, nullptr, nullptr);
        gst_object_unref(tone);
    }
    auto then = [&](GstElement* next) {
        gst_bin_add(GST_BIN(bin), next);
        gst_element_link(last, next);
        last = next;
    };
    if (fake.soundLatencySeconds > 0) {
        GstElement* late = dshow::MakeElement("queue");
        // The three zeros lift the queue's limits, which could otherwise fill it before the
        // threshold is reached and stall the sound. It hands nothing on until it holds
        // soundLatencySeconds of sound.
        g_object_set(late, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64{0},
                     "min-threshold-time", static_cast<guint64>(fake.soundLatencySeconds * GST_SECOND), nullptr);
        then(late);
    }
    if (fake.dropsUntakenSound) {
        GstElement* card = dshow::MakeElement("queue");
        // With only the time limit left, the queue holds 200 ms; leaky mode 2 makes it drop its
        // oldest buffers when full instead of blocking the tone.
        g_object_set(card, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", GST_SECOND / 5, "leaky", 2,
                     nullptr);
        then(card);
    }
    GstPad* src = gst_element_get_static_pad(last, "src");
    dshow::AddGhostPad(bin, "src", src);
    gst_object_unref(src);
    return dshow::NewMicrophone(bin);
}

// A compressor that takes `seconds` over one frame, half a second in: its
// pictures reach the multiplexer that much late.
IBaseFilter* NewLateCompressor(const dshow::CompressorChoice& choice, double seconds)
{
    IBaseFilter* filter = dshow::NewCompressor(choice);
    if (filter == nullptr) return nullptr;
    GstPad* src = gst_element_get_static_pad(static_cast<dshow::FilterBase*>(filter)->Element(), "src");
    // Lives on the heap because the probe outlasts this call; the probe's destroy function deletes
    // it.
    struct Late {
        GstClockTime when;
        double seconds;
        bool done = false;
    };
    gst_pad_add_probe(
        src, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* late = static_cast<Late*>(data);
            const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            // Picks the first stamped buffer at or after 0.5 s and only that one: at 10 pictures a
            // second from 0, the sixth. Sleeping here blocks the streaming thread, so the pictures
            // behind it wait too.
            if (!late->done && GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_PTS(buffer) >= late->when) {
                late->done = true;
                g_usleep(static_cast<gulong>(late->seconds * G_USEC_PER_SEC));
            }
            return GST_PAD_PROBE_OK;
        },
        new Late{GST_SECOND / 2, seconds}, [](gpointer data) { delete static_cast<Late*>(data); });
    gst_object_unref(src);
    return filter;
}

// A compressor whose input takes nothing.
class RefusingCompressor final : public dshow::FilterBase {
public:
    // The pins are typed as a compressor's, raw in and coded out, though the element between them
    // is an identity that converts nothing.
    explicit RefusingCompressor(bool video) : FilterBase(dshow::MakeElement("identity"))
    {
        const GUID major = video ? MEDIATYPE_Video : MEDIATYPE_Audio;
        GstPad* sink = gst_element_get_static_pad(Element(), "sink");
        GstPad* src = gst_element_get_static_pad(Element(), "src");
        AddPin({PINDIR_INPUT, video ? dshow::MediaKind::RawVideo : dshow::MediaKind::RawAudio, 0, {}, major}, sink);
        AddPin({PINDIR_OUTPUT, video ? dshow::MediaKind::CodedVideo : dshow::MediaKind::CodedAudio, 0, {}, major}, src);
        gst_object_unref(sink);
        gst_object_unref(src);
    }
};

struct CategoryFakes {
    CLSID category;
    std::vector<FakeDevice> devices;
};

std::vector<dshow::DeviceEntry> EntriesOf(REFCLSID category, const std::vector<FakeDevice>& fakes)
{
    std::vector<dshow::DeviceEntry> entries;
    for (const FakeDevice& fake : fakes) {
        dshow::DeviceEntry entry;
        if (fake.friendlyName) entry.name = dshow::ToUtf16(*fake.friendlyName);
        if (category == CLSID_VideoInputDeviceCategory) {
            // The bind functions hold their own copy of the fake, so an entry stays usable after
            // the installed list is replaced or cleared. A successful call makes a new filter.
            entry.bind = [fake]() -> IBaseFilter* {
                return fake.bindFails || !dshow::CanMakeVirtualCamera() ? nullptr : new FakeCamera(fake);
            };
        } else if (category == CLSID_AudioInputDeviceCategory) {
            entry.bind = [fake]() -> IBaseFilter* {
                if (fake.bindFails) return nullptr;
                return NewFakeMicrophone(fake);
            };
        } else {
            // Whatever is neither video nor audio input ends here, and a category other than the
            // video compressors is taken as audio.
            const bool video = category == CLSID_VideoCompressorCategory;
            const dshow::CompressorChoice choice{video ? "jpegenc" : "alawenc", "", video};
            entry.bind = [choice, video, fake]() -> IBaseFilter* {
                // A failing bind outranks a refusing input, which outranks a late frame.
                if (fake.bindFails) return nullptr;
                if (fake.refusesInput) return new RefusingCompressor(video);
                return fake.lateFrameSeconds > 0 ? NewLateCompressor(choice, fake.lateFrameSeconds)
                                                 : dshow::NewCompressor(choice);
            };
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Looks a category up in a fixed order: a forced failure, then the installed fakes, then the
// machine's devices. `lock` guards the other three fields; queries and changes both take it.
class FakeRegistry final : public dshow::DeviceRegistry {
public:
    bool Available() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        return !failEnumerator;
    }
    HRESULT Entries(REFCLSID category, std::vector<dshow::DeviceEntry>* entries) override
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (const CLSID& c : failingCategories)
                if (c == category) return E_FAIL;
            for (const CategoryFakes& installedFakes : installed)
                if (installedFakes.category == category) {
                    *entries = EntriesOf(category, installedFakes.devices);
                    return S_OK;
                }
        }
        // Reached with the lock released, so a slow search of the machine's devices does not hold
        // up changes to the fakes.
        return dshow::MachineDevices().Entries(category, entries);
    }

    std::mutex lock;
    bool failEnumerator = false;
    std::vector<CategoryFakes> installed;
    std::vector<CLSID> failingCategories;
};

FakeRegistry& Registry()
{
    static FakeRegistry registry;
    return registry;
}

// Every change puts the fakes in the machine's place until they are cleared.
template <class Change>
void Edit(Change change)
{
    FakeRegistry& r = Registry();
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        change(r);
    }
    // Done after the lock is released, so the switch never runs while this registry's own lock is
    // held.
    dshow::UseDeviceRegistry(&r);
}

}  // namespace

void InstallFakeDevices(REFCLSID category, std::vector<FakeDevice> devices)
{
    Edit([&](FakeRegistry& r) {
        for (CategoryFakes& entry : r.installed)
            if (entry.category == category) {
                // Replaces the earlier list rather than adding to it. An empty list stays
                // installed and still hides the machine's devices, because the category is found.
                entry.devices = std::move(devices);
                return;
            }
        r.installed.push_back({category, std::move(devices)});
    });
}

void FailDeviceEnumeratorCreation(bool fail)
{
    Edit([&](FakeRegistry& r) { r.failEnumerator = fail; });
}

void FailClassEnumerator(REFCLSID category, bool fail)
{
    Edit([&](FakeRegistry& r) {
        // Removing first keeps at most one entry for the category, however often the failure is
        // set.
        std::erase_if(r.failingCategories, [&](const CLSID& c) { return c == category; });
        if (fail) r.failingCategories.push_back(category);
    });
}

void ClearFakeDevices()
{
    FakeRegistry& r = Registry();
    // The registry is withdrawn before it is emptied. The object itself lives on, so a query that
    // already reached it stays valid and, once the lists are empty, gets the machine's devices.
    dshow::UseDeviceRegistry(nullptr);
    const std::lock_guard<std::mutex> guard(r.lock);
    r.failEnumerator = false;
    r.installed.clear();
    r.failingCategories.clear();
}
